// ReadCrontab: a crontab's text, line by line, into entries and errors.
#include <vespera/crontab.hpp>

#include <algorithm>
#include <utility>

#include "crontab/line.hpp"
#include "dialects/zone_prefix.hpp"
#include "parse/parse.hpp"

namespace vespera {

// What the reader sets that users only read.
struct detail::CrontabAccess {
  static void share(CrontabEntry& e, const std::shared_ptr<const std::string>& text) {
    e.text_ = text;
  }
  static void decoded(CrontabEntry& e, std::shared_ptr<const std::string> decoded) {
    e.decoded_ = std::move(decoded);
  }
};

namespace {

using crontab::Assignment;
using crontab::skipBlanks;
using crontab::slice;
using crontab::wordEnd;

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

class Reader {
 public:
  Reader(const CrontabOptions& options, std::shared_ptr<const std::string> text, Crontab& out)
      : options_(options), text_(std::move(text)), out_(out) {}

  // Every line of the text.
  void readAll() {
    const std::string_view text = *text_;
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
    detail::CrontabAccess::share(e, text_);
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
  void job(std::size_t number, std::string_view text, std::size_t begin,
           std::optional<Zone> ownZone = std::nullopt) {
    std::size_t end = 0;
    bool reboot = false;
    Result<Expression> parsed = schedule(text, begin, end, reboot);
    if (!parsed) {
      // Where the parser's message points, from the diagnosis of the same
      // fields; the message is the parse's own.
      TextSpan span{begin, end};
      if (text[begin] != '@') {
        const std::string_view fields = text.substr(begin, end - begin);
        const Diagnosis d = Diagnose(fields, fieldOptions(starred(text, begin)));
        if (d.error) span = {begin + d.error->span.begin, begin + d.error->span.end};
      }
      return fail(number, text, parsed.error(), span);
    }

    TextSpan user{end, end};
    std::size_t at = skipBlanks(text, end);
    if (options_.format == CrontabFormat::system) {
      if (at == text.size()) return fail(number, text, "missing user name", {begin, end});
      user = {at, wordEnd(text, at)};
      at = skipBlanks(text, user.end);
    }
    if (at == text.size()) return fail(number, text, "missing command", {begin, user.end});

    CrontabEntry& e = keep(CrontabEntryKind::job, number, text);
    if (!reboot) e.schedule.emplace(std::move(*parsed));
    e.zone = ownZone ? std::move(ownZone) : zone_;
    e.user = slice(text, user);
    crontab::Command command = crontab::readCommand(text.substr(at));
    e.command = command.command;
    e.input = command.input;
    if (command.decoded) detail::CrontabAccess::decoded(e, std::move(command.decoded));
  }

  // The schedule of a job line from `begin`, ending at `end`: a keyword, or
  // five fields (fewer when the line has no more); `reboot` for @reboot,
  // which has none.
  static Result<Expression> schedule(std::string_view text, std::size_t begin, std::size_t& end,
                                     bool& reboot) {
    if (text[begin] == '@') {
      end = wordEnd(text, begin);
      const std::string_view keyword = text.substr(begin, end - begin);
      reboot = keyword == "@reboot";
      if (reboot) return Expression();
      return parseExpression(keyword, false, fieldOptions(false));
    }
    for (std::size_t at = begin, field = 0; field < 5 && at < text.size(); ++field) {
      end = wordEnd(text, at);
      at = skipBlanks(text, end);
    }
    return parseExpression(text.substr(begin, end - begin), false,
                           fieldOptions(starred(text, begin)));
  }

  // True when the day-of-month or the day-of-week field of the fields from
  // `at` begins with '*'.
  static bool starred(std::string_view text, std::size_t at) noexcept {
    for (int field = 0; field < 5 && at < text.size(); ++field) {
      if ((field == 2 || field == 4) && text[at] == '*') return true;
      at = skipBlanks(text, wordEnd(text, at));
    }
    return false;
  }

  const CrontabOptions& options_;
  std::shared_ptr<const std::string> text_;
  Crontab& out_;
  std::optional<Zone> zone_;  // of the last CRON_TZ setting
};

}  // namespace

Crontab ReadCrontab(std::string_view text, const CrontabOptions& options) {
  Crontab out;
  try {
    const auto lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
    out.entries.reserve(lines);
    Reader(options, std::make_shared<const std::string>(text), out).readAll();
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
