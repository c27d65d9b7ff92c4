// vespera: schedules written for other cron readers, diagnostics with
// positions, and what a parsed schedule fires on.
//
// `ParseWith` reads the syntax of `Parse` with options for the ways other
// readers differ. Its default options give `Parse` exactly: the same value or
// the same message for every text. Choose a reader by name, or set options
// one by one:
//
//   ParseOptions::Default()        what Parse reads
//   ParseOptions::Quartz()         Quartz 2.5: second to day of week, a year
//                                  as a seventh field; weekdays 1 (Sunday)
//                                  to 7; exactly one day field "?"; L-n and
//                                  L-nW; ranges that wrap ("22-2")
//   ParseOptions::Spring()         Spring 6.2: exactly six fields, second to
//                                  day of week; a day matches both day
//                                  fields; weekdays 0 to 7, "0-7" every day;
//                                  L-n
//   ParseOptions::Jenkins("job")   Jenkins' hashed H form: five fields with
//                                  hashed H entries; the keywords as hashed
//                                  times; weekdays 0 to 7, "5-7" Friday to
//                                  Sunday
//
// The options one by one, and what they read:
//
//   {.sixFields = SixFields::secondsFirst}
//       the seconds-first six-field form: "0 0 12 * * ?" is noon every day
//       and "*/30 * * * * *" every half minute. Five fields are still minute
//       to day of week, seven still second to year.
//   {.dayFields = DayFields::both}
//       a day must match both day fields when both restrict the days:
//       "0 0 13 * fri" is only a Friday the 13th.
//   {.dayFields = DayFields::exactlyOneQuestionMark}
//       one day field is "?" and the other chooses the days.
//   {.hashKey = "nightly-backup"}
//       the hashed form that spreads many jobs over the hours: "H H * * *"
//       runs once a day at a time fixed by the key.
//   {.weekdayNumbers = WeekdayNumbers::sundayOne}, or mondayOne
//       the other weekday numberings (see WeekdayNumbers below).
//   {.wrappingRanges = true}, {.lastDayOffsets = true}, {.fieldCount = ...},
//   {.hashedKeywords = true}
//       ranges past the field's end, L-n and L-nW, how many fields, and
//       keywords as hashed times.
//   {.weekdayListLimits = true}, {.lastDayOffsetWorkdays = false},
//   {.midnightKeyword = true}
//       Quartz's limits on weekday lists, L-n without L-nW (as Spring), and
//       "@midnight" as @daily.
//   {.zonePrefix = true}
//       "CRON_TZ=Europe/Berlin 0 9 * * *": the zone the schedule is for, which
//       ParseZoned gives with it (see ZonedExpression below).
//
// The options combine freely; an enum option outside its enum fails with
// "invalid option: fieldCount = -3 is not a FieldCount value". A text whose weekday numbers another
// reader reads as other days gets a warning from Diagnose; names (MON-FRI, FRI#3) read alike in
// every reader. `Format` writes a parsed schedule out in any reader's text.
//
// Hashed entries, with a key, in any field (letters in any case):
//
//   H          one value of the field; in the day-of-month field one of 1 to
//              28, so that it exists in every month
//   H/s        every s-th value from a hashed start below s: "H/15" in the
//              minute field is one of 0,15,30,45 ... 14,29,44,59
//   H(a-b)     one value from a to b: "H(0-29)"
//   H(a-b)/s   every s-th value from a hashed start from a to b
//
// The hash is FNV-1a with 64 bits (offset basis 14695981039346656037, prime
// 1099511628211) over the bytes of the key, one zero byte, and the field's
// name as messages give it ("minute", "day-of-month"). A bare H in a field
// of count values takes the lowest value plus the hash modulo count; H/s
// starts at the lowest value plus the hash modulo s (modulo the count of
// the range, when that is smaller). So the values depend on the key and the
// field alone, on every platform and in every version, and every H of one
// field gives the same value. In the day-of-week field H and H/s run over
// the seven weekdays from Sunday in every weekday numbering, so they name
// the same days whichever the reader. Without a key H is the syntax error
// it is for Parse. Steps and range ends follow the field's usual rules, with the same
// messages ("invalid interval h/0").
//
// `Diagnose` is for editors, forms and linters: for a text that does not
// parse, the message ParseWith gives and where it points; for one that does,
// warnings about schedules that are probably not what was meant. Positions
// are byte offsets in the text as given, keywords included.
//
//   auto d = vespera::Diagnose("0 0 30 2 *");
//   // d.error is empty; d.warnings[0].kind is DiagnosticKind::neverFires
//   auto e = vespera::Diagnose("0 25 * * *");
//   // e.error->message "syntax error in hour field: '25'", fieldIndex 1,
//   // fieldName "hour", span [2, 4)
//
// `SameSchedule` compares what two expressions fire on, whatever their text:
// "*/15 * * * *" and "0,15,30,45 * * * *" are the same schedule.
//
// Everything here may run on any number of threads at once, as Parse may.
// vespera needs C++20: an older language level gets this one error, and the
// rest of the header is skipped (its guard set) rather than failing at length.
#if __cplusplus < 202002L && (!defined(_MSVC_LANG) || _MSVC_LANG < 202002L)
#ifndef VESPERA_CXX20_REPORTED
#define VESPERA_CXX20_REPORTED
#error vespera needs C++20 (-std=c++20)
#endif
#define VESPERA_DIALECTS_HPP
#endif
#ifndef VESPERA_DIALECTS_HPP
#define VESPERA_DIALECTS_HPP

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <vespera/export.hpp>
#include <vespera/parse_options.hpp>
#include <vespera/result.hpp>
#include <vespera/vespera.hpp>

namespace vespera {

// Parses `text` with `options`; lenient about fields beyond the seventh, as
// Parse is. With default options it is Parse.
//   ParseWith("0 0 12 * * ?", {.sixFields = SixFields::secondsFirst})
//   fires at 12:00:00 every day.
VESPERA_EXPORT Result<Expression> ParseWith(std::string_view text, const ParseOptions& options);

// A schedule and the zone its text names, none where it names none.
struct ZonedExpression {
  Expression expression;
  std::optional<Zone> zone;
};

// ParseWith, and with options.zonePrefix the zone of a "CRON_TZ=<zone> " or
// "TZ=<zone> " prefix; ParseWith itself reads the prefix and checks its zone
// alike, and gives the schedule alone.
//   ParseZoned("CRON_TZ=Asia/Tokyo 0 9 * * *", {.zonePrefix = true})
//   gives 09:00 every day and Asia/Tokyo; "0 9 * * *" gives no zone.
//   ParseZoned("TZ=Mars/Base 0 9 * * *", {.zonePrefix = true}) fails:
//   "unknown time zone \"Mars/Base\"".
VESPERA_EXPORT Result<ZonedExpression> ParseZoned(std::string_view text,
                                                  const ParseOptions& options);

// The text of `expression` in the notation `options` read, such that
// ParseWith(*Format(e, o), o) is the same schedule as e; or a message that
// says what that notation cannot say: seconds or a year where it has no
// field for them, "L-n" or "L-nW" where it does not read it, both day fields
// restricting where it takes either (or the other way round), or both where
// one must be "?"; with weekdayListLimits, a weekday list that Quartz does
// not read, or reads otherwise ("1,5L", "2#1,4#2", "2,6#3"), so that for
// Quartz() the one schedule Quartz() reads but Format does not write is such
// a "2,6#3". Weekdays are written as numbers in the notation's own
// numbering; hashed entries as the values they stand for.
//   Format(*Parse("0 9 * * 1-5"), ParseOptions::Quartz())
//   gives "0 0 9 ? * 2-6".
//   Format(*Parse("*/30 * * * * * *"), ParseOptions::Jenkins("job"))
//   fails: "five fields cannot say seconds".
VESPERA_EXPORT Result<std::string> Format(const Expression& expression,
                                          const ParseOptions& options);

// Bytes [begin, end) of the text a diagnostic is about.
struct TextSpan {
  std::size_t begin = 0;
  std::size_t end = 0;
  friend bool operator==(const TextSpan&, const TextSpan&) = default;
};

enum class DiagnosticKind {
  error,           // the text does not parse
  neverFires,      // no listed month of the listed years has a matching day
  leapYearsOnly,   // it fires, but only in leap years, though others are listed
  daysEither,      // both day fields restrict the days, so either one matches
  sixFieldsYear,   // six fields read as five plus a year, which a seconds-first
                   // reader would take otherwise
  weekdayNumbers,  // weekday numbers that a reader counting Sunday otherwise
                   // (as 1, or as 0) reads as other days
  weekdaySteps,    // a weekday range or step that reads otherwise in another
                   // numbering with Monday 1 ("0-7", "*/2", "5/2")
  ignored,         // text that lenient parsing reads past: fields after the
                   // seventh, or entries after a wildcard in a field of values
  nthWeekdayList,  // with weekdayListLimits, a d#n beside other days, which
                   // Quartz reads otherwise ("2,6#3")
  keywordInText,   // a keyword that is not the whole text: it is replaced
                   // where it stands ("@monthly/2" reads as
                   // "0 0 0 1 * * */2"); also for a text that does not parse
};

struct Diagnostic {
  DiagnosticKind kind = DiagnosticKind::error;
  std::string message;
  // The field's position among the text's fields (0 for the first) and its
  // name as messages give it ("day-of-month"); -1 and empty when the
  // diagnostic is about several fields or about the text as a whole.
  int fieldIndex = -1;
  std::string_view fieldName;
  // For an error in a field, the offending entry (a field without entries:
  // the whole field); for the field count, all of the text.
  TextSpan span;
};

struct Diagnosis {
  std::optional<Diagnostic> error;  // set exactly when ParseWith fails
  // For a text that parses, its warnings; for one that does not, only a
  // keywordInText warning, which tells what the error's message quotes.
  std::vector<Diagnostic> warnings;
};

// The message ParseWith(text, options) fails with, and where; or, for a text
// that parses, its warnings in the order of the kinds above.
//   Diagnose("0 0 13 * fri") warns daysEither over "13 * fri", [4, 12).
//   Diagnose("0 0 29 2 *") warns leapYearsOnly.
//   Diagnose("0 12 * * * ?") warns sixFieldsYear on "?": seconds first it
//   would fire at minute 12 of every hour.
VESPERA_EXPORT Diagnosis Diagnose(std::string_view text, const ParseOptions& options = {});

// True when `a` and `b` fire at the same moments: the same matching days in
// every month of the listed years, and, unless neither ever fires, the same
// hours, minutes and seconds. Judged from the parsed schedule, not its text:
// "0 0 * * 7" and "0 0 * * 0" are the same, and so are two schedules that
// never fire. Costs a few microseconds; changes neither expression.
VESPERA_EXPORT bool SameSchedule(const Expression& a, const Expression& b);

}  // namespace vespera

#endif  // VESPERA_DIALECTS_HPP
