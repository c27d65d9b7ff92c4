// Describe: a parsed schedule in English words. Each field's value set is
// rendered in full (as a step, a range or a list), so that no two different
// schedules read alike; common shapes get the shorter words people use
// ("Every 15 minutes from 09:00 through 17:45", "At 30 minutes past every
// hour", "on the 13th and on every Friday").
#include <vespera/describe.hpp>

#include <algorithm>
#include <array>
#include <bit>
#include <cctype>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "search/days.hpp"

namespace vespera {

namespace {

constexpr std::array<std::string_view, 7> kWeekdays = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                       "Thursday", "Friday", "Saturday"};
constexpr std::array<std::string_view, 13> kMonths = {
    "",     "January", "February",  "March",   "April",    "May",     "June",
    "July", "August",  "September", "October", "November", "December"};
constexpr std::array<std::string_view, 5> kWeeks = {"first", "second", "third", "fourth", "fifth"};

constexpr int64_t kDefaultYears = days::kTabledYears;
// A progression of at most this many values, not from 0, reads as the list
// of its values ("at minutes 10, 30 and 50"), one of more as a step.
constexpr std::size_t kListedSteps = 6;

// What a value list looks like: its ends, and whether its values (two or
// more) lie at one distance.
struct Shape {
  std::size_t count = 0;
  int64_t first = 0;
  int64_t last = 0;
  int64_t step = 0;
  bool progression = false;
};

Shape shapeOf(std::span<const int64_t> v) {
  Shape s;
  s.count = v.size();
  if (v.empty()) return s;
  s.first = v.front();
  s.last = v.back();
  if (v.size() >= 2) {
    s.step = v[1] - v[0];
    s.progression = true;
    for (std::size_t i = 2; s.progression && i < v.size(); ++i)
      s.progression = v[i] - v[i - 1] == s.step;
  }
  return s;
}

// As shapeOf, but the values may also be one progression that runs past the
// field's end and on from its start, as 22, 0, 2 in the hour field: then
// `first` is above `last`.
Shape cyclicShapeOf(std::span<const int64_t> v, int64_t size) {
  Shape s = shapeOf(v);
  if (s.progression || v.size() < 3) return s;
  const auto gap = [&](std::size_t i) {
    return (i + 1 < v.size() ? v[i + 1] : v[0] + size) - v[i];
  };
  // The one gap wider than the others is where the progression starts.
  std::size_t wide = 0;
  for (std::size_t i = 1; i < v.size(); ++i) {
    if (gap(i) > gap(wide)) wide = i;
  }
  const int64_t step = gap(wide == 0 ? 1 : 0);
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (i != wide && gap(i) != step) return s;
  }
  s.first = v[(wide + 1) % v.size()];
  s.last = v[wide];
  s.step = step;
  s.progression = true;
  return s;
}

// Evenly spaced around a field of `size` values: from the last value to the
// first of the next hour (or day) is one step too.
bool wraps(const Shape& s, int64_t size) {
  return s.progression && static_cast<int64_t>(s.count) * s.step == size;
}
// One progression worth naming as such: three values or more, or two that wrap.
bool stepped(const Shape& s, int64_t size) {
  return s.progression && (s.count >= 3 || wraps(s, size));
}
bool consecutive(const Shape& s) { return s.count == 1 || (s.progression && s.step == 1); }

void appendNumber(std::string& out, int64_t v) { out += std::to_string(v); }

void appendTwoDigits(std::string& out, int64_t v) {
  out.push_back(static_cast<char>('0' + v / 10 % 10));
  out.push_back(static_cast<char>('0' + v % 10));
}

void appendOrdinal(std::string& out, int64_t n) {
  appendNumber(out, n);
  const int64_t tens = n % 100, units = n % 10;
  if (tens >= 11 && tens <= 13) {
    out += "th";
  } else if (units == 1) {
    out += "st";
  } else if (units == 2) {
    out += "nd";
  } else if (units == 3) {
    out += "rd";
  } else {
    out += "th";
  }
}

// `count` items, as "a", "a and b" or "a, b and c".
template <class AppendItem>
void appendJoined(std::string& out, std::size_t count, AppendItem item) {
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) out += i + 1 == count ? " and " : ", ";
    item(i);
  }
}

// The values as runs: three or more consecutive ones as "a through b", the
// others one by one, each named by `name`.
template <class AppendName>
void appendRuns(std::string& out, std::span<const int64_t> values, AppendName name) {
  struct Run {
    int64_t first, last;
  };
  std::vector<Run> runs;
  for (std::size_t i = 0; i < values.size();) {
    std::size_t j = i;
    while (j + 1 < values.size() && values[j + 1] == values[j] + 1) ++j;
    if (j - i >= 2) {
      runs.push_back({values[i], values[j]});
    } else {
      for (std::size_t k = i; k <= j; ++k) runs.push_back({values[k], values[k]});
    }
    i = j + 1;
  }
  appendJoined(out, runs.size(), [&](std::size_t i) {
    name(runs[i].first);
    if (runs[i].last != runs[i].first) {
      out += " through ";
      name(runs[i].last);
    }
  });
}

// As appendRuns, for the values 0 to size - 1 of a field that goes round,
// in the order people list them: a set that is one run past the end and on
// from the start keeps its range ("Friday through Monday").
template <class AppendName>
void appendCyclicRuns(std::string& out, std::span<const int64_t> values, int64_t size,
                      AppendName name) {
  const auto n = static_cast<int64_t>(values.size());
  if (n >= 3 && n < size) {
    // A run starts at each value whose predecessor round the field is absent.
    std::size_t starts = 0, start = 0;
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (!std::binary_search(values.begin(), values.end(), (values[i] + size - 1) % size)) {
        ++starts;
        start = i;
      }
    }
    if (starts == 1) {
      name(values[start]);
      out += " through ";
      name((values[start] + n - 1) % size);
      return;
    }
  }
  appendRuns(out, values, name);
}

class Describer {
 public:
  Describer(const Expression& e, const DescribeOptions& options) : e_(e), options_(options) {}

  std::string run() {
    if (!fires()) return "Never";
    const bool daily = appendClock();
    appendDays(daily);
    appendYears();
    if (options_.zone) {
      out_ += " in ";
      out_ += options_.zone->Name();
    }
    out_[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(out_[0])));
    return std::move(out_);
  }

 private:
  // Whether any listed month of the listed years has a matching day.
  bool fires() const {
    if (e_.secondList.empty() || e_.minuteList.empty() || e_.hourList.empty()) return false;
    for (int64_t y : e_.yearList) {
      for (int64_t m : e_.monthList) {
        if (days::matchingDayBits(e_, days::monthSpanOf(y, m)) != 0) return true;
      }
    }
    return false;
  }

  void appendTime(int64_t h, int64_t m, int64_t s, bool seconds) {
    if (options_.clock == Clock::twelveHour) {
      appendNumber(out_, h % 12 == 0 ? 12 : h % 12);
    } else {
      appendTwoDigits(out_, h);
    }
    out_.push_back(':');
    appendTwoDigits(out_, m);
    if (seconds) {
      out_.push_back(':');
      appendTwoDigits(out_, s);
    }
    if (options_.clock == Clock::twelveHour) out_ += h < 12 ? " AM" : " PM";
  }

  // "every minute", "every 5 minutes".
  void appendEvery(int64_t step, std::string_view unit) {
    out_ += "every ";
    if (step != 1) {
      appendNumber(out_, step);
      out_.push_back(' ');
    }
    out_ += unit;
    if (step != 1) out_.push_back('s');
  }

  void appendFromThrough(int64_t h0, int64_t m0, int64_t s0, int64_t h1, int64_t m1, int64_t s1,
                         bool seconds) {
    out_ += " from ";
    appendTime(h0, m0, s0, seconds);
    out_ += " through ";
    appendTime(h1, m1, s1, seconds);
  }

  // The clock fields; true when the words name times of day ("At 02:30"),
  // which a day part follows with "every day" or "on".
  bool appendClock() {
    const std::span<const int64_t> sv = e_.secondList.span(), mv = e_.minuteList.span(),
                                   hv = e_.hourList.span();
    // Hours that run past midnight read as one window ("from 22:00 through
    // 02:00") only when every day matches: with some days, the window would
    // read as running on into a day that may not match.
    const bool everyDay = !e_.daysOfMonthRestricted && !e_.daysOfWeekRestricted;
    const Shape s = shapeOf(sv), m = shapeOf(mv),
                h = everyDay ? cyclicShapeOf(hv, 24) : shapeOf(hv);
    const bool oneSecond = s.count == 1;
    const bool zeroSecond = oneSecond && s.first == 0;
    const bool allHours = h.count == 24, allMinutes = m.count == 60;
    // Every hour, or every n-th from midnight.
    const bool hourly = wraps(h, 24) && h.first == 0;

    if (oneSecond && m.count == 1) {
      // One time in each listed hour.
      if (h.count == 1) {
        out_ += "At ";
        appendTime(h.first, m.first, s.first, !zeroSecond);
        return true;
      }
      if (hourly && zeroSecond && m.first == 0) {
        appendEvery(h.step, "hour");
        return false;
      }
      if (hourly && zeroSecond) {
        out_ += "At ";
        appendNumber(out_, m.first);
        out_ += m.first == 1 ? " minute past " : " minutes past ";
        appendHours(hv, h);
        return false;
      }
      if (stepped(h, 24)) {
        appendEvery(h.step, "hour");
        appendFromThrough(h.first, m.first, s.first, h.last, m.first, s.first, !zeroSecond);
        return false;
      }
      out_ += "At ";
      appendJoined(out_, hv.size(),
                   [&](std::size_t i) { appendTime(hv[i], m.first, s.first, !zeroSecond); });
      return true;
    }

    // Minutes spaced evenly round every hour but not from minute 0 read as
    // minutes of the hour ("at minutes 10, 30 and 50 of every hour"), below.
    const bool offTheHour = allHours && zeroSecond && wraps(m, 60) && m.first != 0;
    if (oneSecond && !offTheHour &&
        ((wraps(m, 60) && consecutive(h)) || (h.count == 1 && stepped(m, 60)))) {
      // The times are one progression of minutes.
      appendEvery(m.step, "minute");
      if (!(allHours && m.first == 0 && zeroSecond))
        appendFromThrough(h.first, m.first, s.first, h.last, m.last, s.first, !zeroSecond);
      return false;
    }

    if ((wraps(s, 60) && ((allMinutes && consecutive(h)) || (h.count == 1 && consecutive(m)))) ||
        (stepped(s, 60) && m.count == 1 && h.count == 1)) {
      // The times are one progression of seconds.
      appendEvery(s.step, "second");
      if (!(allHours && allMinutes && s.first == 0))
        appendFromThrough(h.first, m.first, s.first, h.last, m.last, s.last, true);
      return false;
    }

    // Any other clock: each field on its own.
    if (!zeroSecond) {
      appendUnits(sv, s, "second");
      out_ += ", ";
    }
    appendUnits(mv, m, "minute");
    // "every 2 minutes" of every hour needs no hours named.
    if (allHours && everyUnit(m)) return false;
    out_ += " of ";
    appendHours(hv, h);
    return false;
  }

  // Every value of a second or minute field, or every n-th from 0.
  static bool everyUnit(const Shape& shape) {
    return shape.count == 60 || (wraps(shape, 60) && shape.first == 0);
  }

  // A second or minute list on its own: "every minute", "every 15 minutes",
  // "at odd minutes", "every 5 minutes from minute 1 through 56", "at
  // minutes 10, 30 and 50", "at minutes 5, 17 and 43".
  void appendUnits(std::span<const int64_t> values, const Shape& shape, std::string_view unit) {
    if (everyUnit(shape)) {
      appendEvery(shape.step, unit);
    } else if (shape.count == 30 && shape.step == 2 && shape.first == 1) {
      out_ += "at odd ";
      out_ += unit;
      out_.push_back('s');
    } else if (stepped(shape, 60) && shape.count > kListedSteps) {
      appendEvery(shape.step, unit);
      out_ += " from ";
      out_ += unit;
      out_.push_back(' ');
      appendNumber(out_, shape.first);
      out_ += " through ";
      appendNumber(out_, shape.last);
    } else {
      out_ += "at ";
      out_ += unit;
      if (shape.count > 1) out_.push_back('s');
      out_.push_back(' ');
      appendRuns(out_, values, [&](int64_t v) { appendNumber(out_, v); });
    }
  }

  // The hour list after a list of minutes: "every hour", "every 2nd hour",
  // "every hour from 09:00 through 17:00", "the 09:00 and 17:00 hours".
  void appendHours(std::span<const int64_t> values, const Shape& shape) {
    if (shape.count == 24) {
      out_ += "every hour";
      return;
    }
    if (stepped(shape, 24)) {
      out_ += "every ";
      if (shape.step != 1) {
        appendOrdinal(out_, shape.step);
        out_.push_back(' ');
      }
      out_ += "hour";
      if (!(wraps(shape, 24) && shape.first == 0)) {
        appendFromThrough(shape.first, 0, 0, shape.last, 0, 0, false);
      }
      return;
    }
    out_ += "the ";
    appendJoined(out_, values.size(), [&](std::size_t i) { appendTime(values[i], 0, 0, false); });
    out_ += values.size() == 1 ? " hour" : " hours";
  }

  void appendMonths() {
    std::array<int64_t, 12> months{};
    std::size_t n = 0;
    for (int64_t m : e_.monthList.span()) months[n++] = m - 1;
    appendCyclicRuns(out_, std::span<const int64_t>(months.data(), n), 12,
                     [&](int64_t m) { out_ += kMonths[static_cast<std::size_t>(m + 1)]; });
  }

  // Monday first, as people list the week: "Saturday and Sunday".
  void appendWeekdays(uint64_t bits) {
    std::array<int64_t, 7> values{};
    std::size_t n = 0;
    for (int64_t i = 0; i < 7; ++i) {
      if ((bits >> ((i + 1) % 7) & 1) != 0) values[n++] = i;
    }
    appendCyclicRuns(out_, std::span<const int64_t>(values.data(), n), 7,
                     [&](int64_t i) { out_ += kWeekdays[static_cast<std::size_t>((i + 1) % 7)]; });
  }

  void appendTheOrdinal(int64_t day) {
    out_ += "the ";
    appendOrdinal(out_, day);
  }

  // The entries of the day-of-month field: plain days, L, LW, then nW.
  void appendMonthDays() {
    const std::vector<int64_t> plain = DaySet(e_.daysOfMonth).values();
    std::vector<int64_t> days;
    for (int64_t d : plain) {
      if (d >= 1 && d <= 31) days.push_back(d);
    }
    std::vector<int64_t> workdays;
    for (int64_t d : e_.workdaysOfMonth.values()) {
      if (d >= 1 && d <= 31) workdays.push_back(d);
    }
    const Shape shape = shapeOf(days);
    // A step of many days is one item; a short one is listed ("the 1st,
    // 11th, 21st and 31st").
    const bool dayStep = shape.count > kListedSteps && shape.progression && shape.step >= 2;
    // From the 1st (or, by twos, the 2nd) to the last day a step reaches.
    const bool wholeMonthStep =
        dayStep && shape.first <= (shape.step == 2 ? 2 : 1) && shape.last + shape.step > 31;
    // The items in order: the plain days (one item as a step, or one per
    // run, "the" said once before them), the last day, the last workday, the
    // workdays nearest.
    enum Kind { kRun, kStep, kLast, kLastWorkday, kWorkdays, kBeforeLast, kWorkdayBeforeLast };
    struct Item {
      Kind kind;
      int64_t first, last;
    };
    std::vector<Item> items;
    if (dayStep) {
      items.push_back({kStep, shape.first, shape.last});
    } else {
      for (std::size_t i = 0; i < days.size();) {
        std::size_t j = i;
        while (j + 1 < days.size() && days[j + 1] == days[j] + 1) ++j;
        if (j - i >= 2) {
          items.push_back({kRun, days[i], days[j]});
        } else {
          for (std::size_t k = i; k <= j; ++k) items.push_back({kRun, days[k], days[k]});
        }
        i = j + 1;
      }
    }
    if (e_.lastDayOfMonth) items.push_back({kLast, 0, 0});
    if (e_.lastWorkdayOfMonth) items.push_back({kLastWorkday, 0, 0});
    if (!workdays.empty()) items.push_back({kWorkdays, 0, 0});
    for (int64_t n : e_.lastDayOffsets.values()) items.push_back({kBeforeLast, n, n});
    for (int64_t n : e_.lastDayOffsetWorkdays.values()) items.push_back({kWorkdayBeforeLast, n, n});
    appendJoined(out_, items.size(), [&](std::size_t i) {
      const Item& item = items[i];
      switch (item.kind) {
        case kRun:
          if (i == 0) out_ += "the ";
          appendOrdinal(out_, item.first);
          if (item.last != item.first) {
            out_ += " through ";
            appendOrdinal(out_, item.last);
          }
          break;
        case kStep:
          if (wholeMonthStep && shape.step == 2) {
            out_ += shape.first == 1 ? "odd days" : "even days";
            break;
          }
          out_ += "every ";
          appendOrdinal(out_, shape.step);
          out_ += " day";
          if (wholeMonthStep) break;
          out_ += " from ";
          appendTheOrdinal(item.first);
          out_ += " through ";
          appendTheOrdinal(item.last);
          break;
        case kLast:
          out_ += "the last day";
          break;
        case kLastWorkday:
          out_ += "the last workday";
          break;
        case kWorkdays:
          out_ += workdays.size() == 1 ? "the workday nearest " : "the workdays nearest ";
          appendJoined(out_, workdays.size(),
                       [&](std::size_t k) { appendTheOrdinal(workdays[k]); });
          break;
        case kWorkdayBeforeLast:
          out_ += "the workday nearest ";
          [[fallthrough]];
        case kBeforeLast:
          out_ += "the ";
          if (item.first > 1) {
            appendOrdinal(out_, item.first);
            out_.push_back(' ');
          }
          out_ += "day before the last day";
          break;
      }
    });
  }

  // The entries of the day-of-week field: plain weekdays, dL, then d#n.
  void appendWeekDays() {
    const uint64_t plain = e_.daysOfWeek.bits() & 0x7f;
    const uint64_t last = e_.lastWeekDaysOfWeek.bits() & 0x7f;
    const uint64_t nth = e_.specificWeekDaysOfWeek.bits() & ((uint64_t{1} << 35) - 1);
    std::size_t pieces = 0;
    const auto separate = [&](bool final) {
      if (pieces++ > 0) out_ += final ? " and " : ", ";
    };
    const std::size_t total = (plain != 0 ? 1 : 0) + static_cast<std::size_t>(std::popcount(last)) +
                              static_cast<std::size_t>(std::popcount(nth));
    if (plain != 0) {
      separate(pieces + 1 == total);
      appendWeekdays(plain);
    }
    for (uint64_t b = last; b != 0; b &= b - 1) {
      separate(pieces + 1 == total);
      out_ += "the last ";
      out_ += kWeekdays[static_cast<std::size_t>(std::countr_zero(b))];
    }
    for (uint64_t b = nth; b != 0; b &= b - 1) {
      const auto key = static_cast<std::size_t>(std::countr_zero(b));
      separate(pieces + 1 == total);
      out_ += "the ";
      out_ += kWeeks[key / 7];
      out_.push_back(' ');
      out_ += kWeekdays[key % 7];
    }
  }

  void appendDays(bool daily) {
    const bool dom = e_.daysOfMonthRestricted, dow = e_.daysOfWeekRestricted;
    const bool allMonths = e_.monthList.size() == 12;
    if (!dom && !dow) {
      if (daily) out_ += " every day";
      if (!allMonths) {
        out_ += " in ";
        appendMonths();
      }
      return;
    }
    const bool plainWeekdaysOnly =
        !dom && e_.lastWeekDaysOfWeek.empty() && e_.specificWeekDaysOfWeek.empty();
    if (plainWeekdaysOnly) {
      out_ += daily ? " on " : ", ";
      appendWeekdays(e_.daysOfWeek.bits());
      if (!allMonths) {
        out_ += " in ";
        appendMonths();
      }
      return;
    }
    out_ += " on ";
    const bool both = dom && dow && e_.bothDayFields;
    if (dom) appendMonthDays();
    if (dom && dow && !both) {
      // Either field's days: "on the 13th and on every Friday".
      out_ += " and on ";
      if (e_.lastWeekDaysOfWeek.empty() && e_.specificWeekDaysOfWeek.empty()) {
        out_ += "every ";
        appendWeekdays(e_.daysOfWeek.bits());
        if (!allMonths) {
          out_ += " in ";
          appendMonths();
        }
        return;
      }
      appendWeekDays();
    }
    if (dow && !dom) appendWeekDays();
    if (allMonths) {
      out_ += " of every month";
    } else {
      out_ += " of ";
      appendMonths();
    }
    if (both) {
      out_ += " if it is also ";
      appendWeekDays();
    }
  }

  void appendYears() {
    const std::span<const int64_t> years = e_.yearList.span();
    if (static_cast<int64_t>(years.size()) == kDefaultYears) return;
    out_ += " in ";
    const Shape shape = shapeOf(years);
    if (shape.count >= 3 && shape.progression && shape.step >= 2) {
      out_ += "every ";
      appendOrdinal(out_, shape.step);
      out_ += " year from ";
      appendNumber(out_, shape.first);
      out_ += " through ";
      appendNumber(out_, shape.last);
    } else {
      appendRuns(out_, years, [&](int64_t y) { appendNumber(out_, y); });
    }
  }

  const Expression& e_;
  const DescribeOptions& options_;
  std::string out_;
};

}  // namespace

std::string Describe(const Expression& expr, const DescribeOptions& options) {
  return Describer(expr, options).run();
}

}  // namespace vespera
