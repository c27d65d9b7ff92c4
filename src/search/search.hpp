// Internal: the next-time search's step operations and entry points. Not
// installed; the tool and the tests use it. The search lives in rooms of its
// own: the matching days of a month (search/days), the cursor over
// matching wall times (search/cursor), where a zone places wall times
// (search/placement), and the search over instants (search/search.cpp).
//
// A schedule's moments in a zone are the instants its matching wall times are
// placed at: a wall time a change skips at the instant it names in the offset
// before the change, a repeated one at the first occurrence west of UTC and
// the second east of UTC, equal instants once. Every operation here walks
// that one set.
#ifndef VESPERA_VESPERA_NEXT_HPP
#define VESPERA_VESPERA_NEXT_HPP

#include <cstdint>
#include <vector>

#include <vespera/moment.hpp>
#include <vespera/vespera.hpp>
#include "search/cursor.hpp"
#include "search/days.hpp"

namespace vespera {

// The step operations. Each takes the moment t it works from, moves t's wall
// time to the next one its level allows (the next listed value above its
// own, the smaller levels at their first listed values, or what the level
// above gives when its list is used up) and returns that wall time's moment,
// or the next moment after t when that is not later; the zero moment when
// the listed years run out. The days of t's month are taken to be those in
// expr.actualDaysOfMonthList, and each leaves there the matching days of the
// month it took up last.
Moment nextYear(Expression& expr, const Moment& t);
Moment nextMonth(Expression& expr, const Moment& t);
Moment nextDayOfMonth(Expression& expr, const Moment& t);
Moment nextHour(Expression& expr, const Moment& t);
Moment nextMinute(Expression& expr, const Moment& t);
// The moment that follows t, so Next(start) then nextSecond from each result
// lists what NextN lists. It reads t afresh: t may come from any search.
Moment nextSecond(Expression& expr, const Moment& t);

// Where a cold search ends: the instant of the moment found, or found false
// when the listed years run out.
struct FoundInstant {
  int64_t seconds = 0;
  bool found = false;
};
// The instant of the next moment after `start`, not the zero moment, and of
// the latest moment before `m` (none before the zero moment).
FoundInstant nextInstant(Expression& expr, const Moment& start);
FoundInstant prevInstant(const Expression& expr, const Moment& m);

// Expression::Next, NextN, Matches and Prev.
inline Moment findNext(Expression& expr, const Moment& start) {
  if (isZeroMoment(start)) return start;
  const FoundInstant next = nextInstant(expr, start);
  return next.found ? detail::MomentAccess::inZoneOf(start, next.seconds) : Moment();
}
std::vector<Moment> findNextN(Expression& expr, const Moment& start, uint64_t n);
bool matchesMoment(const Expression& expr, const Moment& m);
inline Moment findPrev(const Expression& expr, const Moment& m) {
  const FoundInstant prev = prevInstant(expr, m);
  return prev.found ? detail::MomentAccess::inZoneOf(m, prev.seconds) : Moment();
}

}  // namespace vespera

#endif  // VESPERA_VESPERA_NEXT_HPP
