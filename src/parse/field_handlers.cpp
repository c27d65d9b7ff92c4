// The field handlers: each fills its part of an Expression from one field's
// text, through the entry walk of entries.cpp; the day fields add their own
// layouts (L, LW, nW, dL, d#n).
#include <algorithm>
#include <bit>
#include <utility>

#include <re2/re2.h>

#include "parse/internal.hpp"

namespace vespera {

Result<ValueList> genericFieldHandler(std::string_view s, const fieldDescriptor& desc,
                                      const FieldReading* reading) {
  ValueList list;
  if (std::optional<Error> err = fieldValues(s, desc, reading, list)) return std::move(*err);
  return list;
}

template <bool Read>
std::optional<Error> FieldHandlers<Read>::second(Expression& expr, std::string_view s,
                                                 const FieldReading* reading) {
  return fieldValuesRead<Read>(s, secondDescriptor, reading, expr.secondList);
}
template <bool Read>
std::optional<Error> FieldHandlers<Read>::minute(Expression& expr, std::string_view s,
                                                 const FieldReading* reading) {
  return fieldValuesRead<Read>(s, minuteDescriptor, reading, expr.minuteList);
}
template <bool Read>
std::optional<Error> FieldHandlers<Read>::hour(Expression& expr, std::string_view s,
                                               const FieldReading* reading) {
  return fieldValuesRead<Read>(s, hourDescriptor, reading, expr.hourList);
}
template <bool Read>
std::optional<Error> FieldHandlers<Read>::month(Expression& expr, std::string_view s,
                                                const FieldReading* reading) {
  return fieldValuesRead<Read>(s, monthDescriptor, reading, expr.monthList);
}
template <bool Read>
std::optional<Error> FieldHandlers<Read>::year(Expression& expr, std::string_view s,
                                               const FieldReading* reading) {
  return fieldValuesRead<Read>(s, yearDescriptor, reading, expr.yearList);
}

// The day fields' own layouts, for the entries that no generic layout
// matched. Each is tried only when the entry can match it: the two without a
// value pattern are literals of one and two bytes, the others end in a
// literal "w" or "l", or in '#' and one byte. L-n and L-nW, and a lone L in
// the day-of-week field, only some readings take.
namespace {

// n of "l-n" or "l-nw" (n from 1 to 30, one or two digits), or 0.
int64_t lastDayOffset(std::string_view snormal, bool workday) {
  std::string_view digits = snormal.substr(2);
  if (workday) digits.remove_suffix(1);
  if (digits.empty() || digits.size() > 2) return 0;
  int64_t n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return 0;
    n = 10 * n + (c - '0');
  }
  return n <= 30 ? n : 0;
}

bool domSpecialEntry(Expression& expr, std::string_view snormal, const FieldReading* reading) {
  const std::size_t n = snormal.size();
  if (n == 1 && wholeMatch(layoutPattern(LayoutId::lastDom, domDescriptor), snormal)) {
    expr.lastDayOfMonth = true;
  } else if (n == 2 && wholeMatch(layoutPattern(LayoutId::lastWorkdom, domDescriptor), snormal)) {
    expr.lastWorkdayOfMonth = true;
  } else if (reading != nullptr && reading->lastDayOffsets && snormal.starts_with("l-")) {
    const bool workday = snormal.ends_with('w');
    if (workday && !reading->lastDayOffsetWorkdays) return false;
    const int64_t offset = lastDayOffset(snormal, workday);
    if (offset == 0) return false;
    populateOne(workday ? expr.lastDayOffsetWorkdays : expr.lastDayOffsets, offset);
  } else if (snormal.ends_with('w') &&
             wholeMatch(layoutPattern(LayoutId::workdom, domDescriptor), snormal)) {
    populateOne(expr.workdaysOfMonth,
                domDescriptor.atoi(layoutGroups(LayoutId::workdom, snormal).first));
  } else {
    return false;
  }
  return true;
}

bool dowSpecialEntry(Expression& expr, std::string_view snormal, const FieldReading* reading) {
  const WeekdayNumbers numbers =
      reading != nullptr ? reading->weekdayNumbers : WeekdayNumbers::sundayZero;
  const fieldDescriptor& desc = dowDescriptorFor(numbers);
  const std::size_t n = snormal.size();
  if (n == 1 && snormal[0] == 'l' && numbers == WeekdayNumbers::sundayOne) {
    // The week's last day, Saturday, as a plain value of this numbering.
    populateOne(expr.daysOfWeek, 7);
  } else if (snormal.ends_with('l') &&
             wholeMatch(layoutPattern(LayoutId::dowOfLastWeek, desc), snormal)) {
    populateOne(
        expr.lastWeekDaysOfWeek,
        weekdayOfValue(desc.atoi(layoutGroups(LayoutId::dowOfLastWeek, snormal).first), numbers));
  } else if (n >= 2 && snormal[n - 2] == '#' &&
             wholeMatch(layoutPattern(LayoutId::dowOfSpecificWeek, desc), snormal)) {
    const EntryGroups g = layoutGroups(LayoutId::dowOfSpecificWeek, snormal);
    const int64_t week = numberTokens(g.second);
    const int64_t day = weekdayOfValue(desc.atoi(g.first), numbers);
    populateOne(expr.specificWeekDaysOfWeek, 7 * (week - 1) + day);
  } else {
    return false;
  }
  return true;
}

// The limits of ParseOptions::weekdayListLimits on a day-of-week field that
// parsed: an entry ending in L (dL, or a lone L) is the field's only entry,
// and at most one entry is a d#n. No weekday name ends in L.
std::optional<Error> weekdayListError(std::string_view s) {
  std::size_t entries = 0, last = 0, nth = 0;
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t end = std::min(s.find(',', i), s.size());
    if (end > i) {
      ++entries;
      if (s[end - 1] == 'l' || s[end - 1] == 'L') ++last;
      if (s.substr(i, end - i).find('#') != std::string_view::npos) ++nth;
    }
    i = end + 1;
  }
  if (last > 0 && entries > 1) return Error{std::string(kLastWeekdayListed)};
  if (nth > 1) return Error{std::string(kNthWeekdaysListed)};
  return std::nullopt;
}

}  // namespace

template <bool Read>
std::optional<Error> FieldHandlers<Read>::dom(Expression& expr, std::string_view s,
                                              const FieldReading* reading) {
  expr.daysOfMonthRestricted = true;
  expr.lastDayOfMonth = false;
  expr.lastWorkdayOfMonth = false;
  expr.daysOfMonth = DaySet();
  expr.workdaysOfMonth = DaySet();
  expr.lastDayOffsets = DaySet();
  expr.lastDayOffsetWorkdays = DaySet();
  return dayFieldEntriesRead<Read>(expr, s, domDescriptor, reading, expr.daysOfMonth,
                                   expr.daysOfMonthRestricted, domSpecialEntry);
}

template <bool Read>
std::optional<Error> FieldHandlers<Read>::dow(Expression& expr, std::string_view s,
                                              const FieldReading* reading) {
  expr.daysOfWeekRestricted = true;
  expr.daysOfWeek = DaySet();
  expr.lastWeekDaysOfWeek = DaySet();
  expr.specificWeekDaysOfWeek = DaySet();
  if constexpr (!Read) {
    return dayFieldEntriesRead<false>(expr, s, dowDescriptor, nullptr, expr.daysOfWeek,
                                      expr.daysOfWeekRestricted, dowSpecialEntry);
  } else {
    const WeekdayNumbers numbers = reading->weekdayNumbers;
    std::optional<Error> err =
        dayFieldEntriesRead<true>(expr, s, dowDescriptorFor(numbers), reading, expr.daysOfWeek,
                                  expr.daysOfWeekRestricted, dowSpecialEntry);
    if (err) return err;
    if (reading->weekdayListLimits) {
      if (std::optional<Error> limit = weekdayListError(s)) return limit;
    }
    if (numbers == WeekdayNumbers::sundayZero) return std::nullopt;
    // The plain values are in the numbering's own space: 1 (Sunday) to 7, or
    // 0 to 7 with 7 Sunday too. Bring them to 0 (Sunday) to 6.
    const uint64_t bits = expr.daysOfWeek.bits();
    const uint64_t weekdays =
        numbers == WeekdayNumbers::sundayOne ? bits >> 1 : (bits & 0x7f) | ((bits >> 7) & 1);
    expr.daysOfWeek = std::bit_cast<DaySet>(weekdays & 0x7f);
    return std::nullopt;
  }
}

template struct FieldHandlers<false>;
template struct FieldHandlers<true>;

// A null reading is Parse's own, with the walks of its own.
#define VESPERA_FIELD_HANDLER(name, member)                                                      \
  std::optional<Error> name(Expression& expr, std::string_view s, const FieldReading* reading) { \
    return reading == nullptr ? FieldHandlers<false>::member(expr, s, nullptr)                   \
                              : FieldHandlers<true>::member(expr, s, reading);                   \
  }
VESPERA_FIELD_HANDLER(secondFieldHandler, second)
VESPERA_FIELD_HANDLER(minuteFieldHandler, minute)
VESPERA_FIELD_HANDLER(hourFieldHandler, hour)
VESPERA_FIELD_HANDLER(monthFieldHandler, month)
VESPERA_FIELD_HANDLER(yearFieldHandler, year)
VESPERA_FIELD_HANDLER(domFieldHandler, dom)
VESPERA_FIELD_HANDLER(dowFieldHandler, dow)
#undef VESPERA_FIELD_HANDLER

}  // namespace vespera
