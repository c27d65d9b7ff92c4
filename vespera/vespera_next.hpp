// Internal: the matching days of a month and the step operations of the
// next-time search. Not installed; the tool and the tests use it.
//
// The search walks the levels year, month, day, hour, minute and second. Each
// step moves a wall time to the next one its level allows: the next listed
// value above its own, with the smaller levels at their first listed values,
// or, past the end of its list, whatever the level above gives. The wall time
// is then placed in the zone later than the moment searched from: a wall time
// that a zone change skips names the instant it would have in the offset in
// force before the change (later than asked by the skip), and a repeated one
// takes the occurrence the zone's direction gives, unless that one is not
// later. A wall time whose instant is not later (one an earlier skipped wall
// time already took) is passed over. So results always move forward.
#ifndef VESPERA_VESPERA_NEXT_HPP
#define VESPERA_VESPERA_NEXT_HPP

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include <vespera/moment.hpp>
#include <vespera/vespera.hpp>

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

// The first position in the ascending `list` whose value is at least
// `probe`, or list.size() when every value is smaller.
inline std::size_t firstAtLeast(std::span<const int64_t> list, int64_t probe) noexcept {
  const std::size_t n = list.size();
  if (n == 0 || probe <= list.front()) return 0;
  if (probe > list.back()) return n;
  // A run of consecutive values, as every default list is, needs no search.
  if (list.back() - list.front() == static_cast<int64_t>(n - 1)) {
    return static_cast<std::size_t>(probe - list.front());
  }
  std::size_t lo = 1, hi = n - 1;  // list[lo - 1] < probe <= list[hi]
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    if (list[mid] < probe) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo;
}
inline std::size_t firstAtLeast(const ValueList& list, int64_t probe) noexcept {
  return firstAtLeast(list.span(), probe);
}

// The step operations. Each takes the moment t it works from and returns the
// next moment at its level (the zero moment when the listed years run out),
// in t's zone. Each leaves in expr.actualDaysOfMonthList the matching days of
// the month it took up last; nextDayOfMonth reads that list as the days of
// t's month. They keep nothing else between calls.
Moment nextYear(Expression& expr, const Moment& t);
Moment nextMonth(Expression& expr, const Moment& t);
Moment nextDayOfMonth(Expression& expr, const Moment& t);
Moment nextHour(Expression& expr, const Moment& t);
Moment nextMinute(Expression& expr, const Moment& t);
// The moment that follows t: from a result, the next one, so Next(start)
// then nextSecond from each result lists what NextN lists. It reads t afresh
// and takes up the matching days of t's month itself, so t may come from any
// search; when t's day is not among them, it searches from t as Next does.
Moment nextSecond(Expression& expr, const Moment& t);

// Expression::Next, NextN, Matches and Prev.
Moment findNext(Expression& expr, const Moment& start);
std::vector<Moment> findNextN(Expression& expr, const Moment& start, uint64_t n);
bool matchesMoment(const Expression& expr, const Moment& m);
Moment findPrev(const Expression& expr, const Moment& m);

}  // namespace vespera

#endif  // VESPERA_VESPERA_NEXT_HPP
