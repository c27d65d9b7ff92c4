// vespera: the options with which ParseWith reads a text, and the named
// readers built from them. They are documented with ParseWith in
// <vespera/dialects.hpp>, which includes this header; the parsing itself
// needs them too, so they have a header of their own.
//
// vespera needs C++20: an older language level gets this one error, and the
// rest of the header is skipped (its guard set) rather than failing at length.
#if __cplusplus < 202002L && (!defined(_MSVC_LANG) || _MSVC_LANG < 202002L)
#ifndef VESPERA_CXX20_REPORTED
#define VESPERA_CXX20_REPORTED
#error vespera needs C++20 (-std=c++20)
#endif
#define VESPERA_PARSE_OPTIONS_HPP
#endif
#ifndef VESPERA_PARSE_OPTIONS_HPP
#define VESPERA_PARSE_OPTIONS_HPP

#include <optional>
#include <string>
#include <utility>

namespace vespera {

// How six fields are read.
enum class SixFields {
  fivePlusYear,  // minute, hour, day of month, month, day of week, year
  secondsFirst,  // second, minute, hour, day of month, month, day of week
};

// How the day-of-month and day-of-week fields combine when both restrict
// the days; a field with a wildcard entry restricts nothing either way.
enum class DayFields {
  either,  // a day matches if either field names it
  both,    // a day matches if both fields name it
  // Exactly one of the two fields is "?", and the other alone chooses the
  // days; a text with neither or both "?" fails with "exactly one of the
  // day-of-month and day-of-week fields must be '?'".
  exactlyOneQuestionMark,
};

// Which day a weekday number names. Names (SUN to SAT, SUNDAY to SATURDAY)
// read alike in every numbering.
enum class WeekdayNumbers {
  // 0 Sunday to 6 Saturday, and 7 a second name for Sunday, as Parse reads
  // them: "0-7" is Sunday alone, "5-7" fails, "5/2" is Friday alone.
  sundayZero,
  // 0 Sunday to 6 Saturday, and 7 Sunday again as a value after Saturday:
  // "0-7" is every day, "5-7" Friday to Sunday, "5/2" Friday and Sunday;
  // "*/2" still begins on Sunday.
  zeroToSeven,
  // 1 Monday to 7 Sunday, and 0 Sunday too: "0-7" and "*" are every day,
  // "5/2" is Friday and Sunday, "*/2" Monday, Wednesday, Friday and Sunday.
  // A range from 7 (or SUN) to a lower day starts at Sunday: "7-5" and
  // "SUN-FRI" are Sunday to Friday.
  mondayOne,
  // 1 Sunday to 7 Saturday; 0 is an error. "3/2" is Tuesday, Thursday and
  // Saturday, "6L" the last Friday, "6#3" the third Friday, and a lone "L"
  // is Saturday, the week's last day.
  sundayOne,
};

// How many fields a text may have.
enum class FieldCount {
  fiveToSeven,  // five, six (as sixFields says) or seven; more are ignored
  five,         // minute to day of week
  six,          // as sixFields says
  sixOrSeven,   // six (as sixFields says) or seven
};

struct ParseOptions {
  SixFields sixFields = SixFields::fivePlusYear;
  DayFields dayFields = DayFields::either;
  // With a key, H entries are read as <vespera/dialects.hpp> describes;
  // without one they are errors.
  std::optional<std::string> hashKey = std::nullopt;
  WeekdayNumbers weekdayNumbers = WeekdayNumbers::sundayZero;
  // The day-of-week lists that Quartz reads: a "dL", or a lone "L", only as
  // the field's one entry ("1,5L" and "SAT,SUN,L" fail with "day-of-week
  // field: a last weekday (L or dL) cannot be listed with other days"), and
  // one "d#n" at most ("2#1,4#2" fails with "day-of-week field: only one nth
  // weekday (d#n) can be listed"). A "d#n" beside other days is read as
  // those days and the nth weekday, where Quartz reads it otherwise:
  // Diagnose warns (nthWeekdayList).
  bool weekdayListLimits = false;
  // Ranges whose end is below their start wrap past the field's end: "22-2"
  // in the hour field is 22, 23, 0, 1, 2, "FRI-MON" Friday to Monday, and
  // "25-3" in the day-of-month field the 25th to the 3rd of the next month
  // (every day from the 25th and from the 1st to the 3rd). A step continues
  // across the wrap: "22-2/2" is 22, 0, 2. Years never wrap.
  bool wrappingRanges = false;
  // "L-n" (n from 1 to 30) in the day-of-month field: n days before the
  // month's last day, nothing when that falls before the 1st; "L-nW" the
  // workday nearest that day, inside the month.
  bool lastDayOffsets = false;
  // With lastDayOffsets, "L-nW" as well as "L-n"; false reads "L-n" alone.
  bool lastDayOffsetWorkdays = true;
  FieldCount fieldCount = FieldCount::fiveToSeven;
  // With a hash key, the keywords are hashed times, so that jobs spread over
  // the period: @hourly is "H * * * *", @daily "H H * * *", @midnight
  // (otherwise read only with midnightKeyword) "H H(0-2) * * *", @weekly
  // "H H * * H", @monthly "H H H * *", @yearly and @annually "H H H H *".
  // Without, they are Parse's.
  bool hashedKeywords = false;
  // "@midnight" as a keyword, another name for @daily (with hashedKeywords
  // and a key, the hashed time above).
  bool midnightKeyword = false;
  // "CRON_TZ=<zone> " or "TZ=<zone> " before the fields names the zone the
  // schedule is meant for, by Zone::Named's rules: "CRON_TZ=Europe/Berlin 0 9
  // * * *". ParseZoned gives the zone with the schedule; an unknown zone fails
  // with "unknown time zone \"Mars/Base\"". A text without it reads as before.
  bool zonePrefix = false;

  // The named readers. Each is a preset of the options above; change any of
  // them one by one after choosing.
  //
  // What Parse reads: ParseOptions{}.
  static ParseOptions Default() { return {}; }
  // Quartz's notation, as Quartz 2.5 reads it: six or seven fields (second
  // to day of week, then a year), weekdays 1 (Sunday) to 7, exactly one day
  // field "?", "L-n" and "L-nW", ranges that wrap, and Quartz's limits on
  // weekday lists ("dL" alone, one "d#n").
  //   ParseWith("0 53 22 ? * 3", ParseOptions::Quartz()) fires on
  //   Tuesdays at 22:53. Its years end at 2099, as vespera's do, where
  //   Quartz goes further: a later year fails with a message that says
  //   "(years 1970 to 2099)".
  static ParseOptions Quartz() {
    return {.sixFields = SixFields::secondsFirst,
            .dayFields = DayFields::exactlyOneQuestionMark,
            .weekdayNumbers = WeekdayNumbers::sundayOne,
            .weekdayListLimits = true,
            .wrappingRanges = true,
            .lastDayOffsets = true,
            .fieldCount = FieldCount::sixOrSeven};
  }
  // Spring's notation, as Spring 6.2 reads it: exactly six fields, second
  // to day of week; a day must match both day fields; weekdays 0 to 7 with
  // 0 and 7 Sunday ("0-7" every day, "SUN-FRI" Sunday to Friday); "L-n" but
  // not "L-nW"; "@midnight" as @daily.
  static ParseOptions Spring() {
    return {.sixFields = SixFields::secondsFirst,
            .dayFields = DayFields::both,
            .weekdayNumbers = WeekdayNumbers::mondayOne,
            .lastDayOffsets = true,
            .lastDayOffsetWorkdays = false,
            .fieldCount = FieldCount::six,
            .midnightKeyword = true};
  }
  // Jenkins' notation, its hashed H form: exactly five fields, weekdays 0
  // to 7 with 7 a day of its own ("5-7" is Friday to Sunday), and H entries
  // and the keywords hashed by `key` (a job's name, say).
  static ParseOptions Jenkins(std::string key) {
    return {.hashKey = std::move(key),
            .weekdayNumbers = WeekdayNumbers::zeroToSeven,
            .fieldCount = FieldCount::five,
            .hashedKeywords = true};
  }
};

}  // namespace vespera

#endif  // VESPERA_PARSE_OPTIONS_HPP
