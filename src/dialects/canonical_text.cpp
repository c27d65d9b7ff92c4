// Canonical text: Expression::ToString, and the field texts Format writes
// for other readers.
#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include "dialects/internal.hpp"
#include "parse/parse.hpp"

namespace vespera {

namespace {

void appendNumber(std::string& out, int64_t v) { out += std::to_string(v); }

// The entries of an ascending, non-empty value list of a field from min to
// max: one stepped entry when the values are three or more at one distance
// above 1 (*/s when they run from min to the end of the field), otherwise
// runs of three or more consecutive values as ranges and the other values
// one by one. Steps stay at most 59, which every field reads as a step count.
void appendValues(std::string& out, std::span<const int64_t> values, int64_t min, int64_t max) {
  const std::size_t n = values.size();
  if (n >= 3) {
    const int64_t step = values[1] - values[0];
    bool progression = step > 1 && step <= 59;
    for (std::size_t i = 2; progression && i < n; ++i)
      progression = values[i] - values[i - 1] == step;
    if (progression) {
      const bool toMax = values[n - 1] + step > max;
      if (toMax && values[0] == min) {
        out.append("*/");
        appendNumber(out, step);
        return;
      }
      appendNumber(out, values[0]);
      if (!toMax) {
        out.push_back('-');
        appendNumber(out, values[n - 1]);
      }
      out.push_back('/');
      appendNumber(out, step);
      return;
    }
  }
  for (std::size_t i = 0; i < n;) {
    std::size_t j = i;
    while (j + 1 < n && values[j + 1] == values[j] + 1) ++j;
    if (!out.empty() && out.back() != ' ') out.push_back(',');
    if (j - i >= 2) {
      appendNumber(out, values[i]);
      out.push_back('-');
      appendNumber(out, values[j]);
    } else {
      for (std::size_t k = i; k <= j; ++k) {
        if (k > i) out.push_back(',');
        appendNumber(out, values[k]);
      }
    }
    i = j + 1;
  }
}

// A field's further entries, after a comma unless it is the field's first.
void appendEntry(std::string& out, std::string_view entry) {
  if (!out.empty() && out.back() != ' ') out.push_back(',');
  out.append(entry);
}

// Weekday d (0 Sunday to 6) as a number of `numbers`.
int64_t weekdayNumber(int64_t d, WeekdayNumbers numbers) {
  switch (numbers) {
    case WeekdayNumbers::sundayOne:
      return d + 1;
    case WeekdayNumbers::mondayOne:
      return d == 0 ? 7 : d;
    case WeekdayNumbers::sundayZero:
    case WeekdayNumbers::zeroToSeven:
      break;
  }
  return d;
}

}  // namespace

void appendField(std::string& out, const ValueList& list, const fieldDescriptor& desc) {
  if (list.size() == desc.defaultList.size()) {
    out.push_back('*');
  } else {
    appendValues(out, list.span(), desc.min, desc.max);
  }
}

// The text of the day-of-month field's restricting entries, as ToString
// writes them.
std::string dayOfMonthText(const Expression& e) {
  std::string out;
  const std::vector<int64_t> days = e.daysOfMonth.values();
  if (!days.empty()) appendValues(out, days, domDescriptor.min, domDescriptor.max);
  if (e.lastDayOfMonth) appendEntry(out, "L");
  if (e.lastWorkdayOfMonth) appendEntry(out, "LW");
  for (int64_t d : e.workdaysOfMonth.values()) appendEntry(out, std::to_string(d) + "W");
  for (int64_t d : e.lastDayOffsets.values()) appendEntry(out, "L-" + std::to_string(d));
  for (int64_t d : e.lastDayOffsetWorkdays.values())
    appendEntry(out, "L-" + std::to_string(d) + "W");
  return out;
}

// The day-of-week field's restricting entries in `numbers`' numbering; a
// stepped entry runs to the end of that numbering's field, as it reads it.
std::string dayOfWeekText(const Expression& e, WeekdayNumbers numbers) {
  std::string out;
  std::vector<int64_t> weekdays;
  for (int64_t d : e.daysOfWeek.values()) weekdays.push_back(weekdayNumber(d, numbers));
  std::sort(weekdays.begin(), weekdays.end());
  const fieldDescriptor& desc = dowDescriptorFor(numbers);
  if (!weekdays.empty()) appendValues(out, weekdays, desc.min, desc.max);
  for (int64_t d : e.lastWeekDaysOfWeek.values()) {
    appendEntry(out, std::to_string(weekdayNumber(d, numbers)) + "L");
  }
  for (int64_t key : e.specificWeekDaysOfWeek.values()) {
    appendEntry(
        out, std::to_string(weekdayNumber(key % 7, numbers)) + "#" + std::to_string(key / 7 + 1));
  }
  return out;
}

std::string Expression::ToString() const {
  std::string out;
  appendField(out, secondList, secondDescriptor);
  out.push_back(' ');
  appendField(out, minuteList, minuteDescriptor);
  out.push_back(' ');
  appendField(out, hourList, hourDescriptor);
  out.push_back(' ');
  out += daysOfMonthRestricted ? dayOfMonthText(*this) : "*";
  out.push_back(' ');
  appendField(out, monthList, monthDescriptor);
  out.push_back(' ');
  out += daysOfWeekRestricted ? dayOfWeekText(*this, WeekdayNumbers::sundayZero) : "*";
  out.push_back(' ');
  appendField(out, yearList, yearDescriptor);
  return out;
}

}  // namespace vespera
