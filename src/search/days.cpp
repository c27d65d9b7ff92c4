// The matching days of a month: the day-of-month and day-of-week fields of
// an expression read against one month's calendar, as a bit set.
#include "search/days.hpp"

#include <bit>

#include "parse/parse.hpp"

namespace vespera {

namespace days {

namespace {

// Bit d for each day d of row k of dowNormalizedOffsets, and for each set of
// rows (bit k for row k) the union of their days.
constexpr std::array<uint64_t, 128> kDaysOfRows = [] {
  std::array<uint64_t, 128> masks{};
  for (std::size_t rows = 0; rows < 128; ++rows) {
    for (std::size_t k = 0; k < 7; ++k) {
      if ((rows >> k & 1) == 0) continue;
      const DowOffsetRow& row = dowNormalizedOffsets[k];
      for (std::size_t i = 0; i < row.size; ++i) masks[rows] |= uint64_t{1} << row.days[i];
    }
  }
  return masks;
}();

// The weekday set `weekdays` (bit d for weekday d) as distances from weekday
// w: bit k for each weekday (w + k) mod 7 of the set.
constexpr uint64_t distancesFrom(uint64_t weekdays, int64_t w) {
  weekdays &= 0x7f;
  return ((weekdays >> w) | (weekdays << (7 - w))) & 0x7f;
}

}  // namespace

uint64_t matchingDayBits(const Expression& expr, const MonthSpan& month) {
  const int64_t n = month.length;
  const uint64_t inMonth = allDaysOf(n);
  if (dayFieldsUnrestricted(expr)) return inMonth;
  uint64_t days = 0;
  const int64_t firstWeekday = civil::weekdayOfDays(month.first);
  auto weekdayOfDay = [&](int64_t day) { return (firstWeekday + day - 1) % 7; };
  if (expr.daysOfMonthRestricted) {
    if (expr.lastDayOfMonth) days |= uint64_t{1} << n;
    if (expr.lastWorkdayOfMonth) days |= uint64_t{1} << nearestWorkday(n, weekdayOfDay(n), n);
    days |= expr.daysOfMonth.bits() & inMonth;
    for (uint64_t w = expr.workdaysOfMonth.bits() & inMonth; w != 0; w &= w - 1) {
      const int64_t v = std::countr_zero(w);
      days |= uint64_t{1} << nearestWorkday(v, weekdayOfDay(v), n);
    }
    // L-n is day n - offset, when that is the 1st or later; L-nW the
    // workday nearest it.
    for (uint64_t w = expr.lastDayOffsets.bits(); w != 0; w &= w - 1) {
      const int64_t day = n - std::countr_zero(w);
      if (day >= 1) days |= uint64_t{1} << day;
    }
    for (uint64_t w = expr.lastDayOffsetWorkdays.bits(); w != 0; w &= w - 1) {
      const int64_t day = n - std::countr_zero(w);
      if (day >= 1) days |= uint64_t{1} << nearestWorkday(day, weekdayOfDay(day), n);
    }
  }
  // With bothDayFields, a day must be named by both restricted fields.
  const bool bothNamed =
      expr.bothDayFields && expr.daysOfMonthRestricted && expr.daysOfWeekRestricted;
  const uint64_t domDays = days;
  if (bothNamed) days = 0;
  if (expr.daysOfWeekRestricted) {
    // Weekday d falls on the days of row (d - w + 7) mod 7, w the weekday of
    // the 1st.
    days |= kDaysOfRows[distancesFrom(expr.daysOfWeek.bits(), firstWeekday)] & inMonth;
    // The n-th weekday d, key 7 (n - 1) + d: n - 1 weeks after the first.
    for (uint64_t w = expr.specificWeekDaysOfWeek.bits(); w != 0; w &= w - 1) {
      const int64_t v = std::countr_zero(w);
      if (v > 34) break;
      const int64_t day = 7 * (v / 7) + (v - firstWeekday + 7) % 7 + 1;
      if (day <= n) days |= uint64_t{1} << day;
    }
    // The last weekday d lies in the month's last seven days, n - 6 to n.
    const int64_t lastWeek = n - 6;
    days |= distancesFrom(expr.lastWeekDaysOfWeek.bits(), weekdayOfDay(lastWeek)) << lastWeek;
  }
  if (bothNamed) days &= domDays;
  return days;
}

}  // namespace days

int64_t workdayOfMonth(const Moment& targetDom, const Moment& lastDom) {
  return days::nearestWorkday(calendarFieldsOf(targetDom).day, weekdayOf(targetDom),
                              calendarFieldsOf(lastDom).day);
}

ValueList calculateActualDaysOfMonth(const Expression& expr, int64_t year, int64_t month) {
  const days::MonthSpan span = days::monthSpanOf(year, month);
  if (days::dayFieldsUnrestricted(expr)) {
    return ValueList::View(std::span<const int64_t>(genericDefaultList)
                               .subspan(1, static_cast<std::size_t>(span.length)));
  }
  ValueList list;
  list.assignBits(days::matchingDayBits(expr, span));
  return list;
}

}  // namespace vespera
