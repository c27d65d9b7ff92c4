// Test oracle for the search: which seconds a parsed schedule matches,
// decided from the field rules alone on cctz's civil calendar, and the
// matching seconds on either side of an instant, found by walking second by
// second. It shares no code with the search. It knows UTC and fixed offsets
// only, where a wall time is the instant plus one offset; the tests and the
// fuzzers compare the search with it there.
#ifndef VESPERA_TESTS_SCHEDULE_ORACLE_HPP
#define VESPERA_TESTS_SCHEDULE_ORACLE_HPP

#include <cctz/civil_time.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include <vespera/vespera.hpp>

namespace vespera::oracle {

inline bool listed(const ValueList& list, int64_t v) {
  return std::binary_search(list.begin(), list.end(), v);
}

// 0 = Sunday .. 6 = Saturday.
inline int64_t weekdayOf(const cctz::civil_day& d) {
  switch (cctz::get_weekday(d)) {
    case cctz::weekday::sunday:
      return 0;
    case cctz::weekday::monday:
      return 1;
    case cctz::weekday::tuesday:
      return 2;
    case cctz::weekday::wednesday:
      return 3;
    case cctz::weekday::thursday:
      return 4;
    case cctz::weekday::friday:
      return 5;
    case cctz::weekday::saturday:
      return 6;
  }
  return -1;
}

// Whether day `d` of its month matches the two day fields.
inline bool dayMatches(const Expression& e, const cctz::civil_day& d) {
  const int64_t day = d.day();
  const int64_t last = (cctz::civil_day(cctz::civil_month(d) + 1) - 1).day();
  const int64_t weekday = weekdayOf(d);
  // The workday nearest to day n of this month, never leaving it.
  const auto workday = [&](int64_t n) {
    const int64_t w = weekdayOf(cctz::civil_day(d.year(), d.month(), static_cast<int>(n)));
    if (w == 6) return n > 1 ? n - 1 : n + 2;
    if (w == 0) return n < last ? n + 1 : n - 2;
    return n;
  };
  bool byMonth = e.daysOfMonth.contains(day) || (e.lastDayOfMonth && day == last) ||
                 (e.lastWorkdayOfMonth && day == workday(last));
  for (int64_t n = 1; n <= last && !byMonth; ++n) {
    byMonth = e.workdaysOfMonth.contains(n) && workday(n) == day;
  }
  // L-k is day last - k when that is the 1st or later; L-kW the workday
  // nearest that day.
  for (int64_t k = 1; k <= 30 && !byMonth; ++k) {
    if (last - k < 1) break;
    byMonth = (e.lastDayOffsets.contains(k) && day == last - k) ||
              (e.lastDayOffsetWorkdays.contains(k) && day == workday(last - k));
  }
  const bool byWeek = e.daysOfWeek.contains(weekday) ||
                      e.specificWeekDaysOfWeek.contains(7 * ((day - 1) / 7) + weekday) ||
                      (e.lastWeekDaysOfWeek.contains(weekday) && day + 7 > last);
  if (e.daysOfMonthRestricted && e.daysOfWeekRestricted) {
    return e.bothDayFields ? byMonth && byWeek : byMonth || byWeek;
  }
  if (e.daysOfMonthRestricted) return byMonth;
  if (e.daysOfWeekRestricted) return byWeek;
  return true;
}

// How far a local second count lies into its day, hour and minute.
inline int64_t into(int64_t local, int64_t unit) {
  const int64_t r = local % unit;
  return r < 0 ? r + unit : r;
}

// Whether the local day `daysSince1970` has its year, month and day listed.
inline bool dayListed(const Expression& e, int64_t daysSince1970) {
  const cctz::civil_day d = cctz::civil_day(1970, 1, 1) + daysSince1970;
  return listed(e.yearList, d.year()) && listed(e.monthList, d.month()) && dayMatches(e, d);
}

// What fails first, from the day down, for a local second count on a day
// whose match is known: 0 the day (its year, month or day), 1 the hour, 2
// the minute, 3 the second; 4 when the second matches.
inline int firstMismatch(const Expression& e, int64_t local, bool dayOk) {
  if (!dayOk) return 0;
  const int64_t ofDay = into(local, 86400);
  if (!listed(e.hourList, ofDay / 3600)) return 1;
  if (!listed(e.minuteList, ofDay / 60 % 60)) return 2;
  if (!listed(e.secondList, ofDay % 60)) return 3;
  return 4;
}

inline int64_t dayOf(int64_t local) { return (local - into(local, 86400)) / 86400; }

// Whether the whole second of local second count `local` matches.
inline bool matches(const Expression& e, int64_t local) {
  return firstMismatch(e, local, dayListed(e, dayOf(local))) == 4;
}

// The matching instants in a zone of fixed `offset`, walking from `from`
// (itself included) forwards or backwards, at most `most` of them and no
// further than `span` seconds from `from`. Every second is looked at, except
// that a second whose day, hour or minute does not match passes over the
// rest of that day, hour or minute, none of which can match either.
inline std::vector<int64_t> walk(const Expression& e, int64_t offset, int64_t from, bool forward,
                                 std::size_t most, int64_t span) {
  static constexpr int64_t kUnit[] = {86400, 3600, 60, 1};
  std::vector<int64_t> found;
  int64_t day = 0;
  bool dayOk = false, known = false;
  for (int64_t t = from; found.size() < most && (forward ? t - from : from - t) <= span;) {
    const int64_t local = t + offset;
    if (!known || dayOf(local) != day) {
      day = dayOf(local);
      dayOk = dayListed(e, day);
      known = true;
    }
    const int level = firstMismatch(e, local, dayOk);
    if (level == 4) found.push_back(t);
    const int64_t unit = kUnit[level == 4 ? 3 : level];
    t = forward ? t + (unit - into(local, unit)) : t - into(local, unit) - 1;
  }
  return found;
}

}  // namespace vespera::oracle

#endif  // VESPERA_TESTS_SCHEDULE_ORACLE_HPP
