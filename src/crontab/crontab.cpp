// ReadCrontab: a crontab's text, line by line, into entries and errors.
#include <vespera/crontab.hpp>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "crontab/line.hpp"
#include "dialects/zone_prefix.hpp"
#include "parse/parse.hpp"

namespace vespera {

// What the reader sets that users only read.
struct detail::CrontabAccess {
  static void share(CrontabEntry& e, const std::shared_ptr<const void>& storage) {
    e.storage_ = storage;
  }
};

namespace {

using crontab::Assignment;
using crontab::skipBlanks;
using crontab::slice;
using crontab::wordEnd;

// What the scan of a schedule notes about a byte: a blank ends a field; the
// others make the parse cut the fields itself.
enum : uint8_t { kBlank = 1, kUnsplit = 2 };
constexpr std::array<uint8_t, 256> kScheduleBytes = [] {
  std::array<uint8_t, 256> notes{};
  notes[' '] = notes['\t'] = kBlank;
  notes['@'] = notes['\r'] = notes['\f'] = notes['\n'] = kUnsplit;
  return notes;
}();

// The setting that gives the jobs after it their zone.
constexpr std::string_view kZoneVariable = "CRON_TZ";

// How cron reads the five fields: weekdays 0 to 7 with 7 Sunday in ranges
// too, @midnight another name for @daily, and, when a day field begins with '*', a day that both
// fields name (the starred field alone restricts nothing, so "*" leaves the other field to choose
// and "*/2" narrows it); otherwise a day either field names.
const ParseOptions& fieldOptions(bool starredDayField) {
  static const ParseOptions either{.dayFields = DayFields::either,
                                   .weekdayNumbers = WeekdayNumbers::zeroToSeven,
                                   .fieldCount = FieldCount::five,
                                   .midnightKeyword = true};
  static const ParseOptions both{.dayFields = DayFields::both,
                                 .weekdayNumbers = WeekdayNumbers::zeroToSeven,
                                 .fieldCount = FieldCount::five,
                                 .midnightKeyword = true};
  return starredDayField ? both : either;
}

// What the entries of one crontab view: a copy of its text, and the
// decoded commands and inputs of its "%" jobs, in blocks that never move.
class Storage {
 public:
  explicit Storage(std::string_view text) : text_(text) {}
  std::string_view text() const noexcept { return text_; }

  // Room for `n` bytes; use(k) keeps the first k of them.
  char* room(std::size_t n) {
    if (n > left_) {
      constexpr std::size_t kBlock = 4096;
      left_ = std::max(n, kBlock);
      blocks_.push_back(std::make_unique_for_overwrite<char[]>(left_));
      next_ = blocks_.back().get();
    }
    return next_;
  }
  void use(std::size_t k) noexcept {
    next_ += k;
    left_ -= k;
  }

 private:
  std::string text_;
  std::vector<std::unique_ptr<char[]>> blocks_;
  char* next_ = nullptr;
  std::size_t left_ = 0;
};

class Reader {
 public:
  Reader(const CrontabOptions& options, std::string_view text, Crontab& out)
      : options_(options),
        storage_(std::make_shared<Storage>(text)),
        shared_(storage_),
        out_(out) {}

  // Every line of the text.
  void readAll() {
    const std::string_view text = storage_->text();
    std::size_t number = 0;
    for (std::size_t begin = 0; begin < text.size();) {
      std::size_t end = text.find('\n', begin);
      if (end == std::string_view::npos) end = text.size();
      read(++number, text.substr(begin, end - begin));
      begin = end + 1;
    }
  }

 private:
  void read(std::size_t number, std::string_view text) {
    const std::size_t first = skipBlanks(text, 0);
    if (first == text.size()) {
      keep(CrontabEntryKind::blank, number, text);
    } else if (text[first] == '#') {
      keep(CrontabEntryKind::comment, number, text);
    } else if (const std::optional<ZonePrefix> prefix =
                   options_.zonePrefix ? findZonePrefix(text) : std::nullopt;
               prefix && prefix->fieldsBegin < text.size()) {
      Result<Zone> zone = Zone::Named(std::string(slice(text, prefix->name)));
      if (!zone) return fail(number, text, zone.error(), prefix->name);
      job(number, text, prefix->fieldsBegin, std::move(*zone));
    } else if (const std::optional<Assignment> a = crontab::readAssignment(text)) {
      setting(number, text, *a);
    } else {
      job(number, text, first);
    }
  }

  CrontabEntry& keep(CrontabEntryKind kind, std::size_t number, std::string_view text) {
    CrontabEntry& e = out_.entries.emplace_back();
    e.kind = kind;
    e.line = number;
    e.text = text;
    detail::CrontabAccess::share(e, shared_);
    return e;
  }

  void fail(std::size_t number, std::string_view text, std::string message, TextSpan span) {
    out_.errors.push_back(CrontabError{number, std::string(text), std::move(message), span});
  }

  void setting(std::size_t number, std::string_view text, const Assignment& a) {
    const std::string_view name = slice(text, a.name);
    const std::string_view value = slice(text, a.unquoted());
    if (name == kZoneVariable) {
      if (value.empty()) {
        zone_.reset();
      } else {
        Result<Zone> zone = Zone::Named(std::string(value));
        if (!zone) return fail(number, text, zone.error(), a.value);
        zone_ = std::move(*zone);
      }
    }
    CrontabEntry& e = keep(CrontabEntryKind::environment, number, text);
    e.name = name;
    e.value = value;
  }

  // A job: the schedule from `begin`, the user in the system format, the
  // command; in the zone of its own prefix, or else of the last setting.
  // The schedule is parsed straight into the entry, which a bad line drops.
  void job(std::size_t number, std::string_view text, std::size_t begin,
           std::optional<Zone> ownZone = std::nullopt) {
    const Fields fields = scheduleFields(text, begin);
    TextSpan user{fields.end, fields.end};
    std::size_t at = skipBlanks(text, fields.end);
    if (options_.format == CrontabFormat::system && at < text.size()) {
      user = {at, wordEnd(text, at)};
      at = skipBlanks(text, user.end);
    }

    CrontabEntry& e = keep(CrontabEntryKind::job, number, text);
    const std::string_view schedule = text.substr(begin, fields.end - begin);
    if (!fields.reboot) {
      const ParseOptions& options = fieldOptions(fields.starred);
      Expression& parsed = e.schedule.emplace();
      if (std::optional<Error> err =
              fields.split
                  ? parseFieldsInto(parsed, std::span(fields.fields).first(fields.count), options)
                  : parseInto(parsed, schedule, false, options)) {
        out_.entries.pop_back();
        // Where the parser's message points, from the diagnosis of the same
        // fields; the message is the parse's own.
        TextSpan span{begin, fields.end};
        if (text[begin] != '@') {
          const Diagnosis d = Diagnose(schedule, fieldOptions(fields.starred));
          if (d.error) span = {begin + d.error->span.begin, begin + d.error->span.end};
        }
        return fail(number, text, std::move(err->message), span);
      }
    }
    if (options_.format == CrontabFormat::system && user.begin == user.end) {
      out_.entries.pop_back();
      return fail(number, text, "missing user name", {begin, fields.end});
    }
    if (at == text.size()) {
      out_.entries.pop_back();
      return fail(number, text, "missing command", {begin, user.end});
    }

    // The entry's zone starts empty: only a zone in force is written.
    if (ownZone) {
      e.zone = std::move(ownZone);
    } else if (zone_) {
      e.zone = zone_;
    }
    e.user = slice(text, user);
    const std::string_view rest = text.substr(at);
    if (rest.find('%') == std::string_view::npos) {
      e.command = rest;
      return;
    }
    const crontab::Command command = crontab::readCommand(rest, storage_->room(rest.size()));
    storage_->use(command.used);
    e.command = command.command;
    e.input = command.input;
  }

  // The schedule of a job line from `begin`, ending at `end`: a keyword, or
  // five fields (fewer when the line has no more); `reboot` for @reboot,
  // which has none; `starred` when the day-of-month or the day-of-week field
  // begins with '*'. With `split`, the parse may take the `count` fields as
  // they are: none is empty or holds a byte that the parse reads otherwise
  // ('@', which may begin a keyword; a carriage return or a form feed, which
  // end a field there).
  struct Fields {
    std::size_t end = 0;
    bool reboot = false;
    bool starred = false;
    bool split = false;
    std::size_t count = 0;
    std::array<std::string_view, 5> fields;
  };
  static Fields scheduleFields(std::string_view text, std::size_t begin) noexcept {
    Fields f;
    if (text[begin] == '@') {
      f.end = wordEnd(text, begin);
      f.reboot = text.substr(begin, f.end - begin) == "@reboot";
      return f;
    }
    const char* const data = text.data();
    const char* const stop = data + text.size();
    const char* p = data + begin;
    uint8_t notes = 0;
    while (f.count < f.fields.size() && p != stop) {
      if ((f.count == 2 || f.count == 4) && *p == '*') f.starred = true;
      const char* const start = p;
      for (; p != stop; ++p) {
        const uint8_t note = kScheduleBytes[static_cast<unsigned char>(*p)];
        if (note == kBlank) break;
        notes |= note;
      }
      if (p == start) notes |= kUnsplit;
      f.fields[f.count++] = std::string_view(start, static_cast<std::size_t>(p - start));
      while (p != stop && crontab::isBlank(*p)) ++p;
    }
    f.end = f.count == 0 ? begin : static_cast<std::size_t>(f.fields[f.count - 1].end() - data);
    f.split = notes == 0;
    return f;
  }

  const CrontabOptions& options_;
  std::shared_ptr<Storage> storage_;    // filled while reading
  std::shared_ptr<const void> shared_;  // the same, as the entries hold it
  Crontab& out_;
  std::optional<Zone> zone_;  // of the last CRON_TZ setting
};

// The line feeds of `text`, found by memchr, which skips the bytes between
// them many at a time.
std::size_t lineFeeds(std::string_view text) noexcept {
  std::size_t n = 0;
  for (std::size_t at = 0; at < text.size(); ++n) {
    const void* feed = std::memchr(text.data() + at, '\n', text.size() - at);
    if (feed == nullptr) break;
    at = static_cast<std::size_t>(static_cast<const char*>(feed) - text.data()) + 1;
  }
  return n;
}

}  // namespace

Crontab ReadCrontab(std::string_view text, const CrontabOptions& options) {
  Crontab out;
  try {
    out.entries.reserve(lineFeeds(text) + 1);
    Reader(options, text, out).readAll();
  } catch (...) {
    // Allocation is the only thing that can throw.
    Crontab none;
    try {
      none.errors.push_back(CrontabError{0, {}, "out of memory", {}});
    } catch (...) {
    }
    return none;
  }
  return out;
}

}  // namespace vespera
