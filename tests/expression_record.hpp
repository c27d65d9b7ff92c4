// Field-by-field equality of two parsed records, for checking that two ways
// of parsing give the same value. Header-only; the tests and the fuzzers use it.
#ifndef VESPERA_TESTS_EXPRESSION_RECORD_HPP
#define VESPERA_TESTS_EXPRESSION_RECORD_HPP

#include <vespera/vespera.hpp>

namespace vespera {

inline bool sameRecord(const Expression& a, const Expression& b) {
  return a.secondList == b.secondList && a.minuteList == b.minuteList && a.hourList == b.hourList &&
         a.daysOfMonth == b.daysOfMonth && a.workdaysOfMonth == b.workdaysOfMonth &&
         a.lastDayOfMonth == b.lastDayOfMonth && a.lastWorkdayOfMonth == b.lastWorkdayOfMonth &&
         a.lastDayOffsets == b.lastDayOffsets &&
         a.lastDayOffsetWorkdays == b.lastDayOffsetWorkdays &&
         a.daysOfMonthRestricted == b.daysOfMonthRestricted &&
         a.actualDaysOfMonthList.toVector() == b.actualDaysOfMonthList.toVector() &&
         a.monthList == b.monthList && a.daysOfWeek == b.daysOfWeek &&
         a.specificWeekDaysOfWeek == b.specificWeekDaysOfWeek &&
         a.lastWeekDaysOfWeek == b.lastWeekDaysOfWeek &&
         a.daysOfWeekRestricted == b.daysOfWeekRestricted && a.yearList == b.yearList &&
         a.bothDayFields == b.bothDayFields;
}

}  // namespace vespera

#endif  // VESPERA_TESTS_EXPRESSION_RECORD_HPP
