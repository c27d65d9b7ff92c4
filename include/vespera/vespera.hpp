// vespera: cron-style schedule expressions.
//
// An expression has five, six or seven fields separated by blanks:
//
//   5 fields: minute hour day-of-month month day-of-week
//   6 fields: minute hour day-of-month month day-of-week year
//   7 fields: second minute hour day-of-month month day-of-week year
//
// Without a seconds field the schedule fires at second 0; without a year field
// it covers 1970 to 2099. Each field is a comma-separated list of entries: a
// value or a month or weekday name, a range (9-17, mon-fri), a step over the
// whole field, a range or from a value (*/15, 10-40/10, 5/20), or a wildcard
// (* or ?). The day-of-month field also takes L (last day), LW (last workday)
// and nW (the workday nearest to day n); the day-of-week field takes dL (the
// last weekday d of the month) and d#n (the n-th weekday d). When both day
// fields restrict the days, a day matches if either names it. The keywords
// @yearly, @annually, @monthly, @weekly, @daily and @hourly stand for fixed
// expressions.
//
//   auto parsed = vespera::Parse("*/15 9-17 * * mon-fri");
//   if (!parsed) { /* parsed.error() is e.g. "missing field(s)" */ }
//   vespera::Moment start(1622541600, 0);          // 2021-06-01T10:00:00Z
//   if (vespera::Moment next = parsed->Next(start))
//     next.ToString();                            // "2021-06-01T10:15:00Z"
//   else { /* the zero moment: nothing is left */ }
//   parsed->NextN(start, 2);                      // 10:15:00Z, 10:30:00Z
//   parsed->Prev(start);                          // 2021-06-01T09:45:00Z
//   int n = 0;
//   for (const vespera::Moment& m : parsed->Upcoming(start)) {
//     if (++n > 3) break;
//     ...                                         // 10:15, 10:30, 10:45, lazily
//   }
//   parsed->Matches(vespera::Moment(1622542500, 0));  // true: 10:15:00Z
//
// The ranges are views for std::ranges algorithms and adaptors, and
// `Upcoming(start) | std::views::take(3)` compiles with g++ 12; clang 14
// cannot compile libstdc++ 12's range adaptors at all, so the examples loop
// and break, which every supported compiler takes.
//
// The search runs in the start moment's own zone and every result carries it.
// In a zone with changes a schedule is one set of instants. Every matching
// wall time (a date and clock time whose fields the expression lists) is
// placed at exactly one instant: the instant it names; when a change skips
// it, the instant it names in the offset in force before the change, so later
// than asked by the length of the skip (a 02:30 job on a New York
// spring-forward day runs at 03:30 EDT); when a change repeats it, the first
// occurrence west of UTC and the second east of UTC (01:30 on a New York
// fall-back day fires at 01:30 EDT only, 02:30 on a Berlin fall-back day at
// 02:30 CET only). Two wall times placed at one instant are one moment.
// `Next` and `Prev` are the successor and predecessor in that set, whatever
// the start, and `Matches` asks whether an instant is in it. When no moment
// is left (past the last listed year, or a date that never occurs such as
// "0 0 30 2 *"), `Next` gives the zero moment and `NextN` a shorter list.
//
// Threads: `Parse` may run on any number of threads at once. `Next(Moment)`
// and `NextN` keep the matching days of the month they took up last in the
// Expression (its `actualDaysOfMonthList`), so while one thread runs them no
// other thread may search that Expression. `Matches`, `Prev`, `Upcoming`,
// `Preceding` and the time-point `Next` and `Prev` change nothing in the
// Expression: any number of threads may run them on one Expression at once.
// Distinct Expressions may always be searched in parallel. Between calls the
// search keeps one per-thread cache, which never changes a result: where the
// zone's offset was last looked up.
//
// Expression's fields are the parsed schedule, in the types of
// <vespera/detail/expression_fields.hpp> (ValueList, DaySet, DayList), which this
// header includes. The ranges' machinery is in <vespera/detail/walk.hpp>,
// included at the end: nothing in namespace detail is API.
// vespera needs C++20: an older language level gets this one error, and the
// rest of the header is skipped (its guard set) rather than failing at length.
#if __cplusplus < 202002L && (!defined(_MSVC_LANG) || _MSVC_LANG < 202002L)
#ifndef VESPERA_CXX20_REPORTED
#define VESPERA_CXX20_REPORTED
#error vespera needs C++20 (-std=c++20)
#endif
#define VESPERA_VESPERA_HPP
#endif
#ifndef VESPERA_VESPERA_HPP
#define VESPERA_VESPERA_HPP

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <vespera/detail/expression_fields.hpp>
#include <vespera/export.hpp>
#include <vespera/moment.hpp>
#include <vespera/result.hpp>

namespace vespera {

namespace detail {
// The two ways a range walks; the range itself is defined in
// <vespera/detail/walk.hpp>, where Expression is complete.
enum class Direction { forward, backward };
template <Direction kDirection>
class WalkRange;
}  // namespace detail

// The moments of a schedule from a start on, lazily: see Expression::Upcoming
// and Expression::Preceding. Each call of begin() starts the walk afresh.
using UpcomingRange = detail::WalkRange<detail::Direction::forward>;
using PrecedingRange = detail::WalkRange<detail::Direction::backward>;

// One parsed schedule. The fields are what the expression says; read them
// freely, but change none of them: the search relies on the five value lists
// being non-empty, ascending and inside their fields' ranges.
class VESPERA_EXPORT Expression {
 public:
  // Every field starts empty by its own initializer; a constructor of its
  // own spares the zeroing that Expression{} would add before them.
  Expression() noexcept {}

  ValueList secondList;                // 0..59
  ValueList minuteList;                // 0..59
  ValueList hourList;                  // 0..23
  DaySet daysOfMonth;                  // plain days 1..31 of the day-of-month field
  DaySet workdaysOfMonth;              // the days n of the entries nW
  DaySet lastDayOffsets;               // the n (1..30) of the entries L-n
  DaySet lastDayOffsetWorkdays;        // the n (1..30) of the entries L-nW
  bool lastDayOfMonth = false;         // the entry L
  bool lastWorkdayOfMonth = false;     // the entry LW
  bool daysOfMonthRestricted = false;  // false when the field holds a wildcard
  // The matching days of the month the last search took up; empty after
  // parsing. Written by Next and NextN.
  DayList actualDaysOfMonthList;
  ValueList monthList;                // 1..12
  DaySet daysOfWeek;                  // plain weekdays 0 (Sunday)..6
  DaySet specificWeekDaysOfWeek;      // d#n as 7 * (n - 1) + d, 0..34
  DaySet lastWeekDaysOfWeek;          // the weekdays d of the entries dL
  bool daysOfWeekRestricted = false;  // false when the field holds a wildcard
  // When both day fields restrict the days, a day must match both rather
  // than either (ParseWith's DayFields::both; Parse leaves it false).
  bool bothDayFields = false;
  ValueList yearList;  // 1970..2099

  // The earliest moment after `start`, in start's zone, that matches; the
  // zero moment when none is left or when `start` is the zero moment. The
  // nanosecond part of `start` is ignored and every result has none.
  //   "0 12 * * *" from 2021-04-30T12:00:00Z gives 2021-05-01T12:00:00Z.
  //   "30 2 * * *" from 2021-03-13T12:00:00 America/New_York gives
  //   2021-03-14T03:30:00-04:00: 02:30 does not occur that day.
  //   "*/30 * * * *" from 2021-11-07T01:15:00-05:00 America/New_York gives
  //   2021-11-07T02:00:00-05:00: 01:30 fired at 01:30 EDT, not again.
  //   "* * * * * * 2021" from 2021-12-31T23:59:59Z gives the zero moment.
  // It writes actualDaysOfMonthList: while it runs, no other thread may
  // search this Expression (use the const operations below to share one).
  Moment Next(const Moment& start);
  // The first `n` moments after `start`, strictly increasing; fewer when the
  // listed years run out, none when n is 0. Memory grows with what is found,
  // never with n. Writes actualDaysOfMonthList, as Next(const Moment&) does.
  std::vector<Moment> NextN(const Moment& start, uint64_t n);

  // The operations below change nothing in the Expression: each keeps its
  // own cursor and matching days, so any number of threads may run them on
  // one Expression at once (while no thread runs Next or NextN on it).

  // True when the whole second of `m` is one of the schedule's moments in m's
  // zone, so a scheduler that asks every second fires what Upcoming lists.
  // Away from zone changes: its second, minute, hour, month and year are
  // listed and its day is among the matching days of its month. The
  // nanosecond part is ignored.
  //   "*/15 9-17 * * mon-fri": 2021-06-01T10:15:00Z (a Tuesday) matches,
  //   10:16:00Z and 2021-06-05T10:15:00Z (a Saturday) do not.
  //   "30 2 * * *" in America/New_York: 2021-03-14T03:30:00-04:00 matches
  //   (the skipped 02:30 runs then); "30 1 * * *": 2021-11-07T01:30:00-05:00
  //   does not (01:30 fired at 01:30 EDT).
  bool Matches(const Moment& m) const;

  // The latest moment before `m` (strictly: a moment with a nanosecond part
  // is after its whole second), in m's zone; the zero moment when there is
  // none or when `m` is the zero moment. Prev and Next walk one set of
  // moments: for any start s, Prev(s) < s and Next(Prev(s)) >= s, and for a
  // moment p of the schedule Next(Prev(p)) is p. At zone changes:
  //   "30 2 * * *" in America/New_York from 2021-03-15T00:00:00-04:00 gives
  //   2021-03-14T03:30:00-04:00: 02:30 was skipped and ran an hour late.
  //   "30 1 * * *" in America/New_York from 2021-11-08T00:00:00-05:00 gives
  //   2021-11-07T01:30:00-04:00, the first of the two 01:30s.
  //   "0 0 1 1 * 2030" from 2030-01-01T00:00:00Z gives the zero moment.
  // It costs about what Next costs, near zone changes too.
  Moment Prev(const Moment& m) const;

  // The moments Next(start) and then each later one would list, lazily: the
  // same as NextN(start, k) for every k, in constant memory and at the cost
  // of one step of NextN each. The range ends when the listed years run out.
  // The range holds a copy of the schedule (its lists are shared, so that
  // costs a few reference counts), as do its iterators: each stays valid on
  // its own, also when made from a temporary, such as
  //   for (const vespera::Moment& m : vespera::Parse("* * * * *")->Upcoming(start)) ...
  // Any number of ranges, on any threads, may walk one schedule.
  //   for (const vespera::Moment& m : expr.Upcoming(start)) if (m > end) break; else ...
  //   "0 0 0 * * * 2021" from 2021-12-30T12:00:00Z lists 2021-12-31T00:00:00Z, then ends.
  UpcomingRange Upcoming(const Moment& start) const;

  // The same backwards: Prev(start), then Prev of each, ending before the
  // first listed year. Each step costs about what a step of NextN costs,
  // across zone changes too.
  PrecedingRange Preceding(const Moment& start) const;

  // Next and Prev for system clock time points, searched in `zone`; no value
  // when there is none. Unlike Next(const Moment&) these change nothing in
  // the Expression and may run on many threads at once. Next ignores the
  // sub-second part of `after`; Prev finds a moment strictly before `before`.
  //   "0 12 * * *", Next(2021-04-30 12:00:00.5 UTC, UTC) is 2021-05-01 12:00:00 UTC.
  std::optional<std::chrono::system_clock::time_point> Next(
      std::chrono::system_clock::time_point after, const Zone& zone) const;
  std::optional<std::chrono::system_clock::time_point> Prev(
      std::chrono::system_clock::time_point before, const Zone& zone) const;

  // A canonical seven-field text of the schedule that Parse reads back to
  // the same schedule (ParseWith with DayFields::both when bothDayFields is
  // set and both day fields restrict, and with lastDayOffsets when it holds
  // L-n): "*/15 9-17 * * mon-fri" gives "0 */15 9-17 * * 1-5 *". See
  // <vespera/dialects.hpp> for SameSchedule, and Format for other readers.
  std::string ToString() const;
};

// Parses an expression. With `strict`, more than seven fields fail with "too
// many fields"; otherwise the first seven are used and the rest ignored.
// Fails with one message, such as "syntax error in hour field: 'ABC'".
VESPERA_EXPORT Result<Expression> parse(std::string_view cronLine, bool strict);
// parse(cronLine, false).
VESPERA_EXPORT Result<Expression> Parse(std::string_view cronLine);

}  // namespace vespera

// The ranges' machinery, which needs Expression complete.
#include <vespera/detail/walk.hpp>

#endif  // VESPERA_VESPERA_HPP
