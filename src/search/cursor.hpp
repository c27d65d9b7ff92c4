// Internal: the cursor over matching wall times. It knows nothing of zones:
// a wall time is a date and clock time, kept both as fields and as a second
// count read as though in UTC. Each step moves the cursor to the nearest
// matching wall time in one direction, through the levels year, month, day,
// hour, minute and second; forward and backward are one step with a
// direction, the one the mirror of the other.
#ifndef VESPERA_VESPERA_NEXT_CURSOR_HPP
#define VESPERA_VESPERA_NEXT_CURSOR_HPP

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>

#include <vespera/vespera.hpp>
#include "base/civil.hpp"
#include "search/days.hpp"

namespace vespera {

using detail::firstAtLeast;
inline std::size_t firstAtLeast(const ValueList& list, int64_t probe) noexcept {
  return firstAtLeast(list.span(), probe);
}

namespace cursor {

using detail::Direction;

// Wall times outside these bounds read as years before 1970 or after 2099,
// the most any expression lists, so the cursor reads them at the bound and
// its arithmetic stays small.
inline constexpr int64_t kEarliestWall = civil::daysFromCivil(1960, 1, 1) * civil::kSecondsPerDay;
inline constexpr int64_t kLatestWall = civil::daysFromCivil(2101, 1, 1) * civil::kSecondsPerDay;

inline constexpr int64_t monthKey(int64_t year, int64_t month) { return year * 16 + month; }

// The value of `list` nearest to `probe` in direction d, `probe` included:
// the first at least probe forward, the last at most probe backward.
template <Direction d>
inline bool nearestIn(const ValueList& list, int64_t probe, int64_t& value) noexcept {
  if constexpr (d == Direction::forward) {
    const std::size_t p = firstAtLeast(list, probe);
    if (p == list.size()) return false;
    value = list[p];
  } else {
    const std::size_t p = firstAtLeast(list, probe + 1);
    if (p == 0) return false;
    value = list[p - 1];
  }
  return true;
}
// The value of `list` beyond `from` in direction d.
template <Direction d>
inline bool beyondIn(const ValueList& list, int64_t from, int64_t& value) noexcept {
  return nearestIn<d>(list, d == Direction::forward ? from + 1 : from - 1, value);
}
// The value a walk in direction d enters a level at: its first forward, its
// last backward.
template <Direction d>
inline int64_t edgeOf(const ValueList& list) noexcept {
  return d == Direction::forward ? list.front() : list.back();
}
// The day of `days` nearest to `day` in direction d, `day` included; 0 for
// none.
template <Direction d>
inline int64_t nearestDay(uint64_t days, int64_t day) noexcept {
  if constexpr (d == Direction::forward) {
    const uint64_t later = days & (~uint64_t{0} << day);
    return later == 0 ? 0 : std::countr_zero(later);
  } else {
    const uint64_t earlier = days & ((uint64_t{2} << day) - 1);
    return earlier == 0 ? 0 : 63 - std::countl_zero(earlier);
  }
}

// The steps over one expression's matching wall times, on a cursor held
// elsewhere (a search's state).
class WallSteps {
 public:
  WallSteps(const Expression& expr, detail::WallCursor& c) noexcept : expr_(expr), c_(c) {}

  // The cursor's wall time as a second count.
  int64_t wall() const noexcept {
    return c_.dayNumber * civil::kSecondsPerDay + c_.hour * 3600 + c_.minute * 60 + c_.second;
  }

  // Puts the cursor at the wall time `w` (a second count), read at the
  // bounds above when beyond them. The wall time need not match.
  void seek(int64_t w) noexcept {
    w = std::clamp(w, kEarliestWall, kLatestWall);
    c_.dayNumber = civil::floorDiv(w, civil::kSecondsPerDay);
    const int64_t secondOfDay = w - c_.dayNumber * civil::kSecondsPerDay;
    const CalendarFields date = civil::civilFromDays(c_.dayNumber);
    c_.year = date.year;
    c_.month = date.month;
    c_.day = date.day;
    c_.hour = secondOfDay / 3600;
    c_.minute = secondOfDay % 3600 / 60;
    c_.second = secondOfDay % 60;
  }

  // Moves the cursor to the matching wall time nearest to it in direction d,
  // its own included; false when none is left in the listed years.
  template <Direction d>
  bool nearest() noexcept {
    int64_t v;
    if (!nearestIn<d>(expr_.yearList, c_.year, v)) return false;
    if (v != c_.year) return takeUpMonths<d>(v, edgeOf<d>(expr_.monthList));
    if (!nearestIn<d>(expr_.monthList, c_.month, v)) return year<d>();
    if (v != c_.month) return takeUpMonths<d>(c_.year, v);
    takeUpCursorMonth();
    v = nearestDay<d>(c_.days, c_.day);
    if (v == 0) return month<d>();
    if (v != c_.day) return moveToDay<d>(v);
    if (!nearestIn<d>(expr_.hourList, c_.hour, v)) return day<d>();
    if (v != c_.hour) {
      c_.hour = v;
      return enterHour<d>();
    }
    if (!nearestIn<d>(expr_.minuteList, c_.minute, v)) return hour<d>();
    if (v != c_.minute) {
      c_.minute = v;
      c_.second = edgeOf<d>(expr_.secondList);
      return true;
    }
    if (!nearestIn<d>(expr_.secondList, c_.second, v)) return minute<d>();
    c_.second = v;
    return true;
  }

  // The level steps: each moves the cursor to the next matching wall time
  // beyond its own in direction d whose value at its level differs, the
  // smaller levels at the values a walk enters them at, or hands over to
  // the level above when its list is used up. The cursor must stand on a
  // day of the month whose matching days it holds. False when the listed
  // years run out.
  template <Direction d>
  bool second() noexcept {
    int64_t v;
    if (!beyondIn<d>(expr_.secondList, c_.second, v)) return minute<d>();
    c_.second = v;
    return true;
  }
  template <Direction d>
  bool minute() noexcept {
    int64_t v;
    if (!beyondIn<d>(expr_.minuteList, c_.minute, v)) return hour<d>();
    c_.minute = v;
    c_.second = edgeOf<d>(expr_.secondList);
    return true;
  }
  template <Direction d>
  bool hour() noexcept {
    int64_t v;
    if (!beyondIn<d>(expr_.hourList, c_.hour, v)) return day<d>();
    c_.hour = v;
    return enterHour<d>();
  }
  template <Direction d>
  bool day() noexcept {
    const int64_t v = nearestDay<d>(c_.days, d == Direction::forward ? c_.day + 1 : c_.day - 1);
    if (v == 0) return month<d>();
    return moveToDay<d>(v);
  }
  template <Direction d>
  bool month() noexcept {
    return takeUpMonths<d>(c_.year, d == Direction::forward ? c_.month + 1 : c_.month - 1);
  }
  template <Direction d>
  bool year() noexcept {
    int64_t v;
    if (!beyondIn<d>(expr_.yearList, c_.year, v)) return false;
    return takeUpMonths<d>(v, edgeOf<d>(expr_.monthList));
  }

  // Loads the matching days of the cursor's month, unless it holds them.
  void takeUpCursorMonth() noexcept {
    const int64_t key = monthKey(c_.year, c_.month);
    if (c_.daysKey == key) return;
    c_.days = days::matchingDayBits(expr_, days::monthSpanOf(c_.year, c_.month));
    c_.daysKey = key;
  }

  // Whether the wall time `w` matches: its fields listed and its day among
  // the matching days of its month. Leaves the cursor at `w`.
  bool matchesAt(int64_t w) noexcept {
    if (w < kEarliestWall || w > kLatestWall) return false;
    seek(w);
    auto listed = [](const ValueList& list, int64_t v) {
      const std::size_t p = firstAtLeast(list, v);
      return p < list.size() && list[p] == v;
    };
    if (!listed(expr_.yearList, c_.year) || !listed(expr_.monthList, c_.month) ||
        !listed(expr_.hourList, c_.hour) || !listed(expr_.minuteList, c_.minute) ||
        !listed(expr_.secondList, c_.second)) {
      return false;
    }
    takeUpCursorMonth();
    return ((c_.days >> c_.day) & 1) != 0;
  }

 private:
  template <Direction d>
  bool enterHour() noexcept {
    c_.minute = edgeOf<d>(expr_.minuteList);
    c_.second = edgeOf<d>(expr_.secondList);
    return true;
  }
  template <Direction d>
  bool moveToDay(int64_t v) noexcept {
    c_.dayNumber += v - c_.day;
    c_.day = v;
    c_.hour = edgeOf<d>(expr_.hourList);
    return enterHour<d>();
  }

  // Takes up the listed months from `probe` on in direction d in `year`,
  // then those of the following listed years, until one has matching days,
  // and moves to its edge day. Months without matching days are only looked
  // at, so none is taken up twice.
  template <Direction d>
  bool takeUpMonths(int64_t year, int64_t probe) noexcept {
    const ValueList& months = expr_.monthList;
    for (;;) {
      int64_t month;
      if (!nearestIn<d>(months, probe, month)) {
        if (!beyondIn<d>(expr_.yearList, year, year)) return false;
        probe = edgeOf<d>(months);
        continue;
      }
      const days::MonthSpan span = days::monthSpanOf(year, month);
      const uint64_t bits = days::matchingDayBits(expr_, span);
      if (bits != 0) {
        c_.days = bits;
        c_.daysKey = monthKey(year, month);
        c_.year = year;
        c_.month = month;
        c_.day = d == Direction::forward ? std::countr_zero(bits) : 63 - std::countl_zero(bits);
        c_.dayNumber = span.first + c_.day - 1;
        c_.hour = edgeOf<d>(expr_.hourList);
        return enterHour<d>();
      }
      probe = d == Direction::forward ? month + 1 : month - 1;
    }
  }

  const Expression& expr_;
  detail::WallCursor& c_;
};

}  // namespace cursor

}  // namespace vespera

#endif  // VESPERA_VESPERA_NEXT_CURSOR_HPP
