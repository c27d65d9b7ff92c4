// Internal: day counts of the proleptic Gregorian calendar, shared by the
// moment facility, the search and the time layouts. Not installed.
#ifndef VESPERA_CIVIL_HPP
#define VESPERA_CIVIL_HPP

#include <cctz/civil_time.h>

#include <cstdint>

#include <vespera/moment.hpp>

#include "base/arithmetic.hpp"

namespace vespera::civil {

inline constexpr int64_t kSecondsPerDay = 86400;

using base::floorDiv;
using base::floorMod;

inline constexpr cctz::civil_day kEpochDay(1970, 1, 1);

// Days from 1970-01-01 to a date (month 1..12; the day carries into later
// months, so day 0 is the last of the month before). Years up to about
// 2^40 in size.
constexpr int64_t daysFromCivil(int64_t year, int64_t month, int64_t day) {
  return cctz::civil_day(year, month, day) - kEpochDay;
}

// Eras of 400 years added to a day count so that civilFromDays divides
// non-negative numbers, which is cheaper than floor division. Enough for
// every day an int64 second count can name (|days| < 1.1e14).
inline constexpr uint64_t kEraShift = 800000000;

// The date `days` days after 1970-01-01. Written out rather than taken from
// cctz's civil_day arithmetic, whose day normalisation costs about 50 ns: a
// whole step of the search has a budget of some 25 ns. The tests compare it
// with cctz over tens of thousands of years.
constexpr CalendarFields civilFromDays(int64_t days) {
  const uint64_t n = static_cast<uint64_t>(days + 719468) + kEraShift * 146097;  // from 0000-03-01
  const uint64_t era = n / 146097;
  const uint64_t doe = n - era * 146097;                                       // 0..146096
  const uint64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;  // 0..399
  const uint64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);                // 0..365
  const uint64_t mp = (5 * doy + 2) / 153;                                     // 0 = March
  const uint64_t day = doy - (153 * mp + 2) / 5 + 1;
  const uint64_t month = mp < 10 ? mp + 3 : mp - 9;
  const int64_t year = static_cast<int64_t>(era * 400 + yoe) -
                       static_cast<int64_t>(kEraShift * 400) + (month <= 2 ? 1 : 0);
  return CalendarFields{year, static_cast<int64_t>(month), static_cast<int64_t>(day)};
}

constexpr bool isLeapYear(int64_t year) {
  return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}
constexpr int64_t daysInMonth(int64_t year, int64_t month) {
  constexpr int64_t kLengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && isLeapYear(year) ? 29 : kLengths[month - 1];
}
// 0 = Sunday .. 6 = Saturday; 1970-01-01 was a Thursday.
constexpr int64_t weekdayOfDays(int64_t days) { return floorMod(days + 4, 7); }

}  // namespace vespera::civil

#endif  // VESPERA_CIVIL_HPP
