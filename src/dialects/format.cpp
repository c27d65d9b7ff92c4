// Format: a parsed schedule in the text of another reader.
#include <vespera/dialects.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <utility>

#include "dialects/internal.hpp"
#include "parse/parse.hpp"

namespace vespera {

Result<std::string> Format(const Expression& e, const ParseOptions& options) {
  try {
    if (!optionsKnown(options)) return optionsError(options);
    const bool hasSeconds = !(e.secondList.size() == 1 && e.secondList[0] == 0);
    const bool hasYears = e.yearList.size() != yearDescriptor.defaultList.size();
    const bool secondsFirst = options.sixFields == SixFields::secondsFirst;
    bool writeSeconds = false, writeYear = false;
    switch (options.fieldCount) {
      case FieldCount::fiveToSeven:
        // Five fields, or else all seven: six would be read two ways.
        writeSeconds = writeYear = hasSeconds || hasYears;
        break;
      case FieldCount::five:
        if (hasSeconds) return Error{"five fields cannot say seconds"};
        if (hasYears) return Error{"five fields cannot say a year"};
        break;
      case FieldCount::six:
        if (secondsFirst && hasYears) return Error{"six fields from the second cannot say a year"};
        if (!secondsFirst && hasSeconds) {
          return Error{"six fields with a year cannot say seconds"};
        }
        writeSeconds = secondsFirst;
        writeYear = !secondsFirst;
        break;
      case FieldCount::sixOrSeven:
        writeSeconds = secondsFirst || hasSeconds;
        writeYear = !secondsFirst || hasYears;
        break;
    }

    // Days that both fields restrict, in a reader that combines them
    // otherwise, may still be the days of one field alone, or of both
    // combined the reader's way: then that is what is written.
    const bool oneField = options.dayFields == DayFields::exactlyOneQuestionMark;
    Expression days = e;
    if (e.daysOfMonthRestricted && e.daysOfWeekRestricted) {
      const bool readerBoth = options.dayFields == DayFields::both;
      if (oneField || e.bothDayFields != readerBoth) {
        Expression monthDays = e, weekDays = e, combined = e;
        monthDays.daysOfWeekRestricted = false;
        weekDays.daysOfMonthRestricted = false;
        combined.bothDayFields = readerBoth;
        if (SameSchedule(monthDays, e)) {
          days = std::move(monthDays);
        } else if (SameSchedule(weekDays, e)) {
          days = std::move(weekDays);
        } else if (!oneField && SameSchedule(combined, e)) {
          days = std::move(combined);
        } else if (oneField) {
          return Error{
              "both day fields restrict the days; this reader needs one of them to be '?'"};
        } else if (e.bothDayFields) {
          return Error{
              "both day fields restrict the days and a day must match both; this reader "
              "takes a day that matches either"};
        } else {
          return Error{
              "both day fields restrict the days and a day matches either; this reader "
              "takes only a day that matches both"};
        }
      }
    }
    const bool dom = days.daysOfMonthRestricted, dow = days.daysOfWeekRestricted;
    if (!options.lastDayOffsets && dom &&
        (!e.lastDayOffsets.empty() || !e.lastDayOffsetWorkdays.empty())) {
      return Error{"this reader cannot say L-n, a day before the month's last day"};
    }
    if (!options.lastDayOffsetWorkdays && dom && !e.lastDayOffsetWorkdays.empty()) {
      return Error{
          "this reader cannot say L-nW, the workday nearest a day before the month's last day"};
    }
    if (options.weekdayListLimits && dow) {
      const bool plain = !days.daysOfWeek.empty();
      const std::size_t last = days.lastWeekDaysOfWeek.size();
      const std::size_t nth = days.specificWeekDaysOfWeek.size();
      if (last > 0 && (plain || last > 1 || nth > 0)) {
        return Error{"this reader cannot list a last weekday (dL) with other days"};
      }
      if (nth > 1) return Error{"this reader cannot list more than one nth weekday (d#n)"};
      if (nth > 0 && plain) {
        return Error{
            "this reader reads an nth weekday (d#n) listed with other days as another schedule"};
      }
    }

    std::string out;
    if (writeSeconds) {
      appendField(out, e.secondList, secondDescriptor);
      out.push_back(' ');
    }
    appendField(out, e.minuteList, minuteDescriptor);
    out.push_back(' ');
    appendField(out, e.hourList, hourDescriptor);
    out.push_back(' ');
    out += dom ? dayOfMonthText(days) : (oneField && dow ? "?" : "*");
    out.push_back(' ');
    appendField(out, e.monthList, monthDescriptor);
    out.push_back(' ');
    out += dow ? dayOfWeekText(days, options.weekdayNumbers) : (oneField ? "?" : "*");
    if (writeYear) {
      out.push_back(' ');
      appendField(out, e.yearList, yearDescriptor);
    }
    return out;
  } catch (...) {
    return Error{"out of memory"};
  }
}

}  // namespace vespera
