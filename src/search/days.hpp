// Internal: the matching days of a month, from the day fields of an
// expression. The search keeps them as a bit set (bit d for day d); the
// calendar of the listed years is a table, so a month's start and length are
// one look-up.
#ifndef VESPERA_VESPERA_NEXT_DAYS_HPP
#define VESPERA_VESPERA_NEXT_DAYS_HPP

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include <vespera/vespera.hpp>
#include "base/civil.hpp"

namespace vespera {

// The days of a month on which a weekday falls, for each distance k (0 to 6)
// in days from the weekday of the 1st: k + 1, k + 8, k + 15, k + 22 and, for
// k up to 2, k + 29. The first four always exist; the fifth only in a month
// long enough.
struct DowOffsetRow {
  std::array<int64_t, 5> days;
  std::size_t size;
};
inline constexpr std::array<DowOffsetRow, 7> dowNormalizedOffsets = {{
    {{1, 8, 15, 22, 29}, 5},
    {{2, 9, 16, 23, 30}, 5},
    {{3, 10, 17, 24, 31}, 5},
    {{4, 11, 18, 25, 0}, 4},
    {{5, 12, 19, 26, 0}, 4},
    {{6, 13, 20, 27, 0}, 4},
    {{7, 14, 21, 28, 0}, 4},
}};

namespace days {

// The day counts of the first days of the months of the listed years, 1970
// to 2099, and of January 2100.
inline constexpr int64_t kFirstTabledYear = 1970;
inline constexpr int64_t kTabledYears = 130;
inline constexpr std::array<int32_t, kTabledYears* 12 + 1> kMonthStarts = [] {
  std::array<int32_t, kTabledYears * 12 + 1> starts{};
  for (int64_t i = 0; i <= kTabledYears * 12; ++i) {
    starts[static_cast<std::size_t>(i)] =
        static_cast<int32_t>(civil::daysFromCivil(kFirstTabledYear + i / 12, i % 12 + 1, 1));
  }
  return starts;
}();

// The day count of the 1st of a month and the month's length.
struct MonthSpan {
  int64_t first;
  int64_t length;
};
constexpr MonthSpan monthSpanOf(int64_t year, int64_t month) {
  const int64_t i = (year - kFirstTabledYear) * 12 + month - 1;
  if (i >= 0 && i < kTabledYears * 12) {
    const auto at = static_cast<std::size_t>(i);
    return MonthSpan{kMonthStarts[at], kMonthStarts[at + 1] - kMonthStarts[at]};
  }
  return MonthSpan{civil::daysFromCivil(year, month, 1), civil::daysInMonth(year, month)};
}

// The place in kMonthStarts of the month of the tabled years that holds the
// day count `day`, which must lie in them.
constexpr std::size_t tabledMonthIndexOf(int64_t day) {
  // Months of 30.44 days from mid-January 1970 on: right for 97% of the
  // days, and off by one for the rest.
  auto i =
      static_cast<std::size_t>(std::min<int64_t>((day * 2153 + 6000) >> 16, kTabledYears * 12 - 1));
  while (kMonthStarts[i] > day) --i;
  while (kMonthStarts[i + 1] <= day) ++i;
  return i;
}
constexpr MonthSpan tabledMonthOf(int64_t day) {
  const std::size_t i = tabledMonthIndexOf(day);
  return MonthSpan{kMonthStarts[i], kMonthStarts[i + 1] - kMonthStarts[i]};
}

// Bit d for each day d of a month of `length` days.
constexpr uint64_t allDaysOf(int64_t length) {
  return ((uint64_t{1} << (length + 1)) - 1) & ~uint64_t{1};
}

// The workday nearest to day `dom` of weekday `dow` in a month whose last day
// is `lastDom`, without leaving the month.
constexpr int64_t nearestWorkday(int64_t dom, int64_t dow, int64_t lastDom) {
  if (dow == 6) return dom > 1 ? dom - 1 : dom + 2;
  if (dow == 0) return dom < lastDom ? dom + 1 : dom - 2;
  return dom;
}

inline bool dayFieldsUnrestricted(const Expression& expr) {
  return !expr.daysOfMonthRestricted && !expr.daysOfWeekRestricted;
}

// Bit d for each matching day d of the month.
uint64_t matchingDayBits(const Expression& expr, const MonthSpan& month);

}  // namespace days

// The workday (Monday to Friday) nearest to the day of `targetDom`, without
// leaving its month; `lastDom` is the last day of the same month. A Saturday
// gives the Friday before (Monday the 3rd for Saturday the 1st), a Sunday the
// Monday after (the Friday before when it is the last day).
int64_t workdayOfMonth(const Moment& targetDom, const Moment& lastDom);

// The days of `month` (1 to 12) of `year` that match the expression's
// day-of-month and day-of-week fields, ascending, possibly empty. When
// neither field restricts the days, the result views the shared values 1 to N
// of genericDefaultList and allocates nothing. Reads only the day fields.
//   "0 0 L * *", 2020, 2 gives {29}; "0 0 * * 5#5", 2021, 4 gives {30}.
ValueList calculateActualDaysOfMonth(const Expression& expr, int64_t year, int64_t month);

}  // namespace vespera

#endif  // VESPERA_VESPERA_NEXT_DAYS_HPP
