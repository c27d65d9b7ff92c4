// Fuzzes ReadCrontab and the zone prefix. For any bytes, read as a user's
// crontab and as a system one, with and without zone prefixes: every line of
// a plain split at the line feeds comes back exactly once, in order and as
// written, as an entry or as an error; each entry is of the kind its text
// shows, each error has a message and a span inside its line, and a job
// without a "%" runs the tail of its line. Reading never throws. The text
// as one schedule reads alike through ParseZoned, ParseWith and Diagnose.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <vespera/crontab.hpp>
#include <vespera/dialects.hpp>
#include <vespera/vespera.hpp>

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

// The lines of `text`, cut at each line feed; no line after a final one.
std::vector<std::string_view> plainLines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t begin = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\n') continue;
    lines.push_back(text.substr(begin, i - begin));
    begin = i + 1;
  }
  if (begin < text.size()) lines.push_back(text.substr(begin));
  return lines;
}

bool blank(char c) { return c == ' ' || c == '\t'; }

std::string_view trimmedFront(std::string_view line) {
  while (!line.empty() && blank(line.front())) line.remove_prefix(1);
  return line;
}

void checkEntry(const vespera::CrontabEntry& e, std::string_view line,
                const vespera::CrontabOptions& options) {
  const std::string_view rest = trimmedFront(line);
  switch (e.kind) {
    case vespera::CrontabEntryKind::blank:
      check(rest.empty());
      break;
    case vespera::CrontabEntryKind::comment:
      check(!rest.empty() && rest.front() == '#');
      break;
    case vespera::CrontabEntryKind::environment:
      check(!e.name.empty() && line.find('=') != std::string_view::npos);
      check(line.find(e.name) != std::string_view::npos);
      check(e.command.empty() && !e.schedule && e.user.empty());
      break;
    case vespera::CrontabEntryKind::job:
      check(!rest.empty() && rest.front() != '#');
      check(e.name.empty() && e.value.empty());
      check(e.schedule.has_value() || line.find("@reboot") != std::string_view::npos);
      check((options.format == vespera::CrontabFormat::system) != e.user.empty());
      check(e.command.find('\n') == std::string::npos);
      if (line.find('%') == std::string_view::npos) {
        check(e.input.empty() && line.ends_with(e.command) && !e.command.empty());
      }
      if (e.schedule) {
        // The search gives a later moment or none.
        const vespera::Moment start(1609459200, 0);
        const vespera::Moment next = vespera::Expression(*e.schedule).Next(start);
        check(!next || next > start);
      }
      break;
  }
}

void checkCrontab(std::string_view text, const vespera::CrontabOptions& options) {
  const vespera::Crontab tab = vespera::ReadCrontab(text, options);
  const std::vector<std::string_view> lines = plainLines(text);
  check(tab.entries.size() + tab.errors.size() == lines.size());
  std::vector<bool> seen(lines.size(), false);
  std::size_t last = 0;
  for (const vespera::CrontabEntry& e : tab.entries) {
    check(e.line > last && e.line <= lines.size() && !seen[e.line - 1]);
    last = e.line;
    seen[e.line - 1] = true;
    check(e.text == lines[e.line - 1]);
    checkEntry(e, lines[e.line - 1], options);
  }
  last = 0;
  for (const vespera::CrontabError& e : tab.errors) {
    check(e.line > last && e.line <= lines.size() && !seen[e.line - 1]);
    last = e.line;
    seen[e.line - 1] = true;
    check(e.text == lines[e.line - 1]);
    check(!e.message.empty() && e.span.begin <= e.span.end && e.span.end <= e.text.size());
  }
}

// The text as one schedule with a zone prefix: ParseZoned, ParseWith and
// Diagnose read it alike.
void checkZonePrefix(std::string_view text) {
  const vespera::ParseOptions options{.zonePrefix = true};
  const vespera::Result<vespera::ZonedExpression> zoned = vespera::ParseZoned(text, options);
  const vespera::Result<vespera::Expression> plain = vespera::ParseWith(text, options);
  check(zoned.has_value() == plain.has_value() && zoned.error() == plain.error());
  const vespera::Diagnosis d = vespera::Diagnose(text, options);
  check(d.error.has_value() == !zoned.has_value());
  if (d.error) {
    check(d.error->message == zoned.error());
    check(d.error->span.begin <= d.error->span.end && d.error->span.end <= text.size());
  }
  for (const vespera::Diagnostic& w : d.warnings) check(w.span.end <= text.size());
  // Without a prefix the zone is none and the schedule Parse's.
  if (zoned && !zoned->zone) check(vespera::Parse(text).has_value());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size > 4096) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const vespera::CrontabFormat format :
       {vespera::CrontabFormat::user, vespera::CrontabFormat::system}) {
    for (const bool zonePrefix : {false, true}) {
      checkCrontab(text, {.format = format, .zonePrefix = zonePrefix});
    }
  }
  checkZonePrefix(text.substr(0, 256));
  return 0;
}
