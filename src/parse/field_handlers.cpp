// The field handlers: each fills its part of an Expression from one field's
// text, through the entry walk of entries.cpp; the day fields add their own
// layouts (L, LW, nW, dL, d#n).
#include <utility>

#include <re2/re2.h>

#include "parse/internal.hpp"

namespace vespera {

Result<ValueList> genericFieldHandler(std::string_view s, const fieldDescriptor& desc,
                                      const HashSeed* seed) {
  ValueList list;
  if (std::optional<Error> err = fieldValues(s, desc, seed, list)) return std::move(*err);
  return list;
}

std::optional<Error> secondFieldHandler(Expression& expr, std::string_view s,
                                        const HashSeed* seed) {
  return fieldValues(s, secondDescriptor, seed, expr.secondList);
}
std::optional<Error> minuteFieldHandler(Expression& expr, std::string_view s,
                                        const HashSeed* seed) {
  return fieldValues(s, minuteDescriptor, seed, expr.minuteList);
}
std::optional<Error> hourFieldHandler(Expression& expr, std::string_view s, const HashSeed* seed) {
  return fieldValues(s, hourDescriptor, seed, expr.hourList);
}
std::optional<Error> monthFieldHandler(Expression& expr, std::string_view s, const HashSeed* seed) {
  return fieldValues(s, monthDescriptor, seed, expr.monthList);
}
std::optional<Error> yearFieldHandler(Expression& expr, std::string_view s, const HashSeed* seed) {
  return fieldValues(s, yearDescriptor, seed, expr.yearList);
}

// The day fields' own layouts, for the entries that no generic layout
// matched. Each is tried only when the entry can match it: the two without a
// value pattern are literals of one and two bytes, the others end in a
// literal "w" or "l", or in '#' and one byte.
namespace {

bool domSpecialEntry(Expression& expr, std::string_view snormal) {
  const std::size_t n = snormal.size();
  if (n == 1 && wholeMatch(layoutPattern(LayoutId::lastDom, domDescriptor), snormal)) {
    expr.lastDayOfMonth = true;
  } else if (n == 2 && wholeMatch(layoutPattern(LayoutId::lastWorkdom, domDescriptor), snormal)) {
    expr.lastWorkdayOfMonth = true;
  } else if (snormal.ends_with('w') &&
             wholeMatch(layoutPattern(LayoutId::workdom, domDescriptor), snormal)) {
    populateOne(expr.workdaysOfMonth,
                domDescriptor.atoi(layoutGroups(LayoutId::workdom, snormal).first));
  } else {
    return false;
  }
  return true;
}

bool dowSpecialEntry(Expression& expr, std::string_view snormal) {
  const std::size_t n = snormal.size();
  if (snormal.ends_with('l') &&
      wholeMatch(layoutPattern(LayoutId::dowOfLastWeek, dowDescriptor), snormal)) {
    populateOne(expr.lastWeekDaysOfWeek,
                dowDescriptor.atoi(layoutGroups(LayoutId::dowOfLastWeek, snormal).first));
  } else if (n >= 2 && snormal[n - 2] == '#' &&
             wholeMatch(layoutPattern(LayoutId::dowOfSpecificWeek, dowDescriptor), snormal)) {
    const EntryGroups g = layoutGroups(LayoutId::dowOfSpecificWeek, snormal);
    const int64_t week = dowDescriptor.atoi(g.second);
    const int64_t day = dowDescriptor.atoi(g.first);
    populateOne(expr.specificWeekDaysOfWeek, 7 * (week - 1) + day % 7);
  } else {
    return false;
  }
  return true;
}

}  // namespace

std::optional<Error> domFieldHandler(Expression& expr, std::string_view s, const HashSeed* seed) {
  expr.daysOfMonthRestricted = true;
  expr.lastDayOfMonth = false;
  expr.lastWorkdayOfMonth = false;
  expr.daysOfMonth = DaySet();
  expr.workdaysOfMonth = DaySet();
  return dayFieldEntries(expr, s, domDescriptor, seed, expr.daysOfMonth, expr.daysOfMonthRestricted,
                         domSpecialEntry);
}

std::optional<Error> dowFieldHandler(Expression& expr, std::string_view s, const HashSeed* seed) {
  expr.daysOfWeekRestricted = true;
  expr.daysOfWeek = DaySet();
  expr.lastWeekDaysOfWeek = DaySet();
  expr.specificWeekDaysOfWeek = DaySet();
  return dayFieldEntries(expr, s, dowDescriptor, seed, expr.daysOfWeek, expr.daysOfWeekRestricted,
                         dowSpecialEntry);
}

}  // namespace vespera
