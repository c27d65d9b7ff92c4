// Random expressions of every entry form, and a matcher for them worked out
// from the calendar on its own, for the property tests.
#ifndef VESPERA_TESTS_RANDOM_EXPRESSIONS_HPP
#define VESPERA_TESTS_RANDOM_EXPRESSIONS_HPP

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <vespera/moment.hpp>
#include <vespera/vespera.hpp>

namespace vespera::test_support {

class Random {
 public:
  explicit Random(uint64_t seed) : engine_(seed) {}
  int64_t between(int64_t lo, int64_t hi) {
    return std::uniform_int_distribution<int64_t>(lo, hi)(engine_);
  }
  bool chance(int percent) { return between(1, 100) <= percent; }
  template <class T>
  const T& pick(const std::vector<T>& v) {
    return v[static_cast<std::size_t>(between(0, static_cast<int64_t>(v.size()) - 1))];
  }

 private:
  std::mt19937_64 engine_;
};

// One entry of a generic field over lo..hi, of any kind.
inline std::string genericEntry(Random& r, int64_t lo, int64_t hi) {
  const int64_t a = r.between(lo, hi);
  const int64_t b = r.between(a, hi);
  const std::string step = std::to_string(r.between(1, (hi - lo) / 2 + 1));
  switch (r.between(0, 6)) {
    case 0:
      return std::to_string(a);
    case 1:
      return std::to_string(a) + "-" + std::to_string(b);
    case 2:
      return "*/" + step;
    case 3:
      return std::to_string(a) + "/" + step;
    case 4:
      return std::to_string(a) + "-" + std::to_string(b) + "/" + step;
    case 5:
      return "*";
    default:
      return std::to_string(a) + "," + std::to_string(r.between(lo, hi));
  }
}

inline std::string field(Random& r, int64_t lo, int64_t hi, int wildcardPercent) {
  if (r.chance(wildcardPercent)) return r.chance(50) ? "*" : "?";
  std::string f = genericEntry(r, lo, hi);
  if (r.chance(25)) f += "," + genericEntry(r, lo, hi);
  return f;
}

// With `lastDayOffsets`, L-n and L-nW are drawn too.
inline std::string domField(Random& r, bool lastDayOffsets = false) {
  if (r.chance(45)) return r.chance(80) ? "*" : "?";
  std::string f;
  const int entries = static_cast<int>(r.between(1, 2));
  for (int i = 0; i < entries; ++i) {
    if (i) f += ",";
    switch (r.between(0, lastDayOffsets ? 5 : 3)) {
      case 4:
        f += "L-" + std::to_string(r.chance(70) ? r.between(1, 6) : r.between(1, 30));
        break;
      case 5:
        f += "L-" + std::to_string(r.chance(70) ? r.between(1, 6) : r.between(1, 30)) + "W";
        break;
      case 0:
        f += "L";
        break;
      case 1:
        f += "LW";
        break;
      case 2:
        f += std::to_string(r.between(1, 31)) + "W";
        break;
      default:
        f += genericEntry(r, 1, 31);
    }
  }
  return f;
}

inline std::string dowField(Random& r) {
  static const std::vector<std::string> kNames = {"sun", "MON", "tue", "wed", "thu", "fri", "sat"};
  if (r.chance(45)) return r.chance(80) ? "*" : "?";
  std::string f;
  const int entries = static_cast<int>(r.between(1, 2));
  for (int i = 0; i < entries; ++i) {
    if (i) f += ",";
    const int64_t d = r.between(0, 6);
    switch (r.between(0, 4)) {
      case 0:
        f += std::to_string(d) + "L";
        break;
      case 1:
        f += (r.chance(50) ? kNames[static_cast<std::size_t>(d)] : std::to_string(d)) + "#" +
             std::to_string(r.between(1, 5));
        break;
      case 2:
        f += r.pick(kNames) + "-" + kNames[6];
        break;
      default:
        f += genericEntry(r, 0, 6);
    }
  }
  return f;
}

// An expression that Parse reads, or with `lastDayOffsets` one for
// ParseWith with that option; either may fail on a reversed range.
inline std::string randomExpression(Random& r, bool lastDayOffsets = false) {
  const int fields = static_cast<int>(r.between(5, 7));
  std::string text;
  if (fields == 7) text += field(r, 0, 59, 30) + " ";
  text += field(r, 0, 59, 20) + " " + field(r, 0, 23, 30) + " " + domField(r, lastDayOffsets) +
          " " + field(r, 1, 12, 50) + " " + dowField(r);
  if (fields >= 6) text += " " + (r.chance(40) ? std::string("*") : field(r, 2019, 2026, 0));
  return text;
}

// Whether day d of a month matches the day fields, worked out from the
// calendar on its own.
inline bool dayMatches(const Expression& e, int64_t year, int64_t month, int64_t day) {
  const int64_t n = calendarFieldsOf(momentFromFields(year, month + 1, 0, 0, 0, 0, 0, Zone())).day;
  auto weekday = [&](int64_t d) {
    return weekdayOf(momentFromFields(year, month, d, 0, 0, 0, 0, Zone()));
  };
  auto workday = [&](int64_t d) { return weekday(d) >= 1 && weekday(d) <= 5; };
  // The workday nearest to day v: v itself, else the closer neighbour inside
  // the month (the earlier one when both are equally close).
  auto nearestWorkday = [&](int64_t v) {
    if (workday(v)) return v;
    for (int64_t k = 1; k <= 2; ++k) {
      if (v - k >= 1 && workday(v - k) && (weekday(v) == 6 || v + k > n)) return v - k;
      if (v + k <= n && workday(v + k)) return v + k;
    }
    return int64_t{-1};
  };
  bool byDom = e.daysOfMonth.contains(day) || (e.lastDayOfMonth && day == n);
  if (e.lastWorkdayOfMonth) {
    int64_t last = n;
    while (!workday(last)) --last;
    byDom = byDom || day == last;
  }
  for (int64_t v : e.workdaysOfMonth.values())
    byDom = byDom || (v <= n && nearestWorkday(v) == day);
  // L-k: k days before the last day, when that is in the month; L-kW the
  // workday nearest that day.
  for (int64_t k : e.lastDayOffsets.values()) byDom = byDom || (n - k >= 1 && day == n - k);
  for (int64_t k : e.lastDayOffsetWorkdays.values())
    byDom = byDom || (n - k >= 1 && nearestWorkday(n - k) == day);
  const int64_t wd = weekday(day);
  const bool byDow = e.daysOfWeek.contains(wd) ||
                     (e.lastWeekDaysOfWeek.contains(wd) && day + 7 > n) ||
                     e.specificWeekDaysOfWeek.contains(7 * ((day - 1) / 7) + wd);
  if (e.daysOfMonthRestricted && e.daysOfWeekRestricted)
    return e.bothDayFields ? byDom && byDow : byDom || byDow;
  if (e.daysOfMonthRestricted) return byDom;
  if (e.daysOfWeekRestricted) return byDow;
  return true;
}

inline bool listed(const ValueList& list, int64_t v) {
  return std::find(list.begin(), list.end(), v) != list.end();
}

}  // namespace vespera::test_support

#endif  // VESPERA_TESTS_RANDOM_EXPRESSIONS_HPP
