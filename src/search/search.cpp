// The search: the schedule's moments in a zone, one after another.
//
// A schedule's moments are the instants its matching wall times are placed
// at (see search/placement.hpp). Inside one period of a zone, away from
// the instants that another period's wall times reach, wall order is instant
// order: the next moment is the next matching wall time less the period's
// offset, which is what nearly every step does. Near a change the search
// asks each period that can hold the answer for its nearest matching wall
// time, at most a few of them, and takes the nearest instant; equal instants
// count once. Forward and backward are mirror images, and each step costs a
// bounded amount of work however dense the schedule and however large the
// change.
#include "search/search.hpp"

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <iterator>
#include <limits>
#include <new>
#include <vector>

#include "parse/parse.hpp"
#include "search/cursor.hpp"
#include "search/placement.hpp"

namespace vespera {

namespace detail {

// Marks a search that writes an Expression's matching days; debug builds
// stop when a second one enters while the first runs.
struct ExclusiveSearch {
  explicit ExclusiveSearch(Expression& expr) : list(expr.actualDaysOfMonthList) {
#ifndef NDEBUG
    const unsigned before = list.writers_.fetch_add(1, std::memory_order_acquire);
    assert(before == 0 && "Next(Moment) or NextN ran on one Expression from two threads at once");
    (void)before;
#endif
  }
  ~ExclusiveSearch() {
#ifndef NDEBUG
    list.writers_.fetch_sub(1, std::memory_order_release);
#endif
  }
  ExclusiveSearch(const ExclusiveSearch&) = delete;
  ExclusiveSearch& operator=(const ExclusiveSearch&) = delete;
  DayList& list;
};

}  // namespace detail

namespace {

using cursor::WallSteps;
using detail::Direction;
using detail::Placement;
using zones::endOfPlaced;
using zones::firstPlaced;
using zones::kMax;
using zones::kMin;
using zones::placementAfter;
using zones::placementAt;
using zones::placementBefore;
using zones::placementOfWall;
using zones::saturatingAdd;
using zones::saturatingSub;

constexpr Direction kForward = Direction::forward;
constexpr Direction kBackward = Direction::backward;

// Where an answer near a change stands while the periods are asked.
struct Best {
  bool found = false;
  int64_t instant = 0;
  detail::WallCursor cursor;
  Placement placement;
};

// The search over one Expression in one zone, on the cursor of a
// SearchState: a matching wall time, the instant it was placed at and the
// period that placed it.
class Search {
 public:
  explicit Search(detail::SearchState& state) : st_(state), steps_(*state.expr, state.cursor) {}

  // Makes the cursor the earliest moment after the instant `s`; false when
  // there is none.
  bool after(int64_t s) {
    Placement& p = st_.placement;
    if (s < p.begin || s >= p.end) p = placementAt(st_.zone, s);
    if (s >= p.soleBegin && s < p.soleEnd) {
      steps_.seek(saturatingAdd(saturatingAdd(s, p.offset), 1));
      if (!steps_.nearest<kForward>()) return false;
      if (placeIfSole(steps_.wall(), p) || placeInOwnPeriod(steps_.wall())) return true;
    }
    return afterNearChange(s);
  }

  // Makes the cursor the latest moment at or before the instant `b`.
  bool atMost(int64_t b) {
    Placement& p = st_.placement;
    if (b < p.begin || b >= p.end) p = placementAt(st_.zone, b);
    if (b >= p.soleBegin && b < p.soleEnd) {
      steps_.seek(saturatingAdd(b, p.offset));
      if (!steps_.nearest<kBackward>()) return false;
      if (placeIfSole(steps_.wall(), p) || placeInOwnPeriod(steps_.wall())) return true;
    }
    return atMostNearChange(b);
  }

  // From the moment the cursor holds, the one after it.
  bool stepForward() {
    const Placement& p = st_.placement;
    const int64_t from = st_.cursor.instant;
    // Only this period's wall times reach the instants from the cursor's
    // on: the next matching wall time names the next moment.
    if (from >= p.soleBegin) {
      if (!steps_.second<kForward>()) return false;
      if (placeIfSole(steps_.wall(), p) || placeInOwnPeriod(steps_.wall())) return true;
    }
    return after(from);
  }

  // From the moment the cursor holds, the one before it.
  bool stepBackward() {
    const Placement& p = st_.placement;
    const int64_t from = st_.cursor.instant;
    if (from < p.soleEnd) {
      if (!steps_.second<kBackward>()) return false;
      if (placeIfSole(steps_.wall(), p) || placeInOwnPeriod(steps_.wall())) return true;
    }
    if (from == kMin) return false;
    return atMost(from - 1);
  }

  // For the mutable step operations: the instant of the cursor's wall time.
  bool placeCursor() {
    const int64_t w = steps_.wall();
    st_.placement = placementOfWall(st_.zone, w);
    return !__builtin_sub_overflow(w, st_.placement.offset, &st_.cursor.instant);
  }

  WallSteps& steps() { return steps_; }

 private:
  // Takes `w`, the matching wall time nearest to one among the sole wall
  // times of the period at hand and past them, when the period that places
  // it holds it among its own sole wall times: no matching wall time lies
  // between the two, so no other instant can come between. Mostly the
  // neighbouring period, when a step crosses a change far from its results.
  bool placeInOwnPeriod(int64_t w) {
    const Placement& p = st_.placement;
    Placement q;
    if (w >= p.wallEnd && p.end != kMax) {
      q = placementAfter(st_.zone, p);
      if (w >= q.wallEnd) q = placementOfWall(st_.zone, w);
    } else if (w < p.wallBegin && p.begin != kMin) {
      q = placementBefore(st_.zone, p);
      if (w < q.wallBegin) q = placementOfWall(st_.zone, w);
    } else {
      return false;
    }
    if (!placeIfSole(w, q)) return false;
    st_.placement = q;
    return true;
  }

  // Places `w` in period `p` when its instant is one that only p's wall times
  // reach.
  bool placeIfSole(int64_t w, const Placement& p) {
    int64_t instant;
    if (__builtin_sub_overflow(w, p.offset, &instant) || instant < p.soleBegin ||
        instant >= p.soleEnd) {
      return false;
    }
    st_.cursor.instant = instant;
    return true;
  }

  // after(s) where periods' instants may interleave: the earliest of what
  // each period that can hold the answer gives.
  bool afterNearChange(int64_t s) {
    const Zone& zone = st_.zone;
    Placement p = st_.placement;
    // Periods before s's whose moved wall times reach past s.
    for (int i = 0; i < 8 && p.begin != kMin; ++i) {
      const Placement q = placementBefore(zone, p);
      if (endOfPlaced(q) <= s) break;
      p = q;
    }
    Best best;
    bool haveWall = false;
    int64_t sought = 0, w = 0;  // w: the first matching wall time at or after sought
    for (int guard = 0; guard < 256; ++guard) {
      if (best.found && firstPlaced(p) >= best.instant) break;
      const int64_t lo = std::max(p.wallBegin, saturatingAdd(saturatingAdd(s, p.offset), 1));
      if (lo < p.wallEnd) {
        if (!haveWall || lo < sought || w < lo) {
          steps_.seek(lo);
          if (!steps_.nearest<kForward>()) break;
          w = steps_.wall();
          sought = lo;
          haveWall = true;
        }
        if (w < p.wallEnd) {
          offer(best, w, p, [](int64_t x, int64_t y) { return x < y; });
        } else if (p.end != kMax) {
          const Placement next = placementAfter(zone, p);
          // Nothing matches before a later period's wall times: go there.
          p = w >= next.wallEnd && next.end != kMax ? placementOfWall(zone, w) : next;
          continue;
        }
      }
      if (p.end == kMax) break;
      p = placementAfter(zone, p);
    }
    return take(best);
  }

  // The mirror of afterNearChange: the latest moment at or before b.
  bool atMostNearChange(int64_t b) {
    const Zone& zone = st_.zone;
    Placement p = st_.placement;
    // Periods after b's whose wall times reach back to b or before: the real
    // ones that follow a skip.
    for (int i = 0; i < 8 && p.end != kMax; ++i) {
      const Placement q = placementAfter(zone, p);
      if (firstPlaced(q) > b) break;
      p = q;
    }
    Best best;
    bool haveWall = false;
    int64_t sought = 0, w = 0;  // w: the last matching wall time at or before sought
    for (int guard = 0; guard < 256; ++guard) {
      if (best.found && saturatingSub(endOfPlaced(p), 1) <= best.instant) break;
      const int64_t hi = std::min(saturatingSub(p.wallEnd, 1), saturatingAdd(b, p.offset));
      if (hi >= p.wallBegin) {
        if (!haveWall || hi > sought || w > hi) {
          steps_.seek(hi);
          if (!steps_.nearest<kBackward>()) break;
          w = steps_.wall();
          sought = hi;
          haveWall = true;
        }
        if (w >= p.wallBegin) {
          offer(best, w, p, [](int64_t x, int64_t y) { return x > y; });
        } else if (p.begin != kMin) {
          const Placement previous = placementBefore(zone, p);
          p = w < previous.wallBegin && previous.begin != kMin ? placementOfWall(zone, w)
                                                               : previous;
          continue;
        }
      }
      if (p.begin == kMin) break;
      p = placementBefore(zone, p);
    }
    return take(best);
  }

  // Keeps the cursor's wall time `w`, placed by `p`, when it is nearer than
  // the best so far.
  template <class Nearer>
  void offer(Best& best, int64_t w, const Placement& p, Nearer nearer) {
    int64_t instant;
    if (__builtin_sub_overflow(w, p.offset, &instant)) return;
    if (best.found && !nearer(instant, best.instant)) return;
    best.found = true;
    best.instant = instant;
    best.cursor = st_.cursor;
    best.placement = p;
  }

  bool take(const Best& best) {
    if (!best.found) return false;
    st_.cursor = best.cursor;
    st_.cursor.instant = best.instant;
    st_.placement = best.placement;
    return true;
  }

  detail::SearchState& st_;
  WallSteps steps_;
};

// Writes the matching days the cursor holds into the expression's cache, as
// Next and the steps leave it.
void writeDays(Expression& expr, const detail::WallCursor& c) {
  if (c.daysKey >= 0) expr.actualDaysOfMonthList.assignBits(c.days);
}

// The state of a search from `instant` in `zone`: in the period `tabled`
// where the caller found it in the zone's table already.
detail::SearchState stateFor(const Expression& expr, const Zone& zone, int64_t instant,
                             const Placement* tabled = nullptr) {
  detail::SearchState state;
  state.expr = &expr;
  state.zone = zone;
  state.placement = tabled != nullptr ? *tabled : placementAt(zone, instant);
  return state;
}
detail::SearchState stateFor(const Expression& expr, const Moment& m) {
  return stateFor(expr, m.zone(), m.seconds());
}

// An upper bound of the moments left from the cursor's wall time: the
// product of the list lengths over the years left, with at most as many days
// in a month as the day fields can name.
uint64_t resultsLeftBound(const Expression& expr, const detail::WallCursor& c) {
  const ValueList& years = expr.yearList;
  const std::size_t yearsLeft = years.size() - firstAtLeast(years, c.year);
  uint64_t days = 31;
  if (!days::dayFieldsUnrestricted(expr)) {
    days = 0;
    if (expr.daysOfMonthRestricted) {
      days += (expr.lastDayOfMonth ? 1u : 0u) + (expr.lastWorkdayOfMonth ? 1u : 0u) +
              expr.daysOfMonth.size() + expr.workdaysOfMonth.size() + expr.lastDayOffsets.size() +
              expr.lastDayOffsetWorkdays.size();
    }
    if (expr.daysOfWeekRestricted) {
      days += 5 * expr.daysOfWeek.size() + expr.specificWeekDaysOfWeek.size() +
              expr.lastWeekDaysOfWeek.size();
    }
    days = std::min<uint64_t>(days, 31);
  }
  const double bound = static_cast<double>(yearsLeft) * static_cast<double>(expr.monthList.size()) *
                       static_cast<double>(days) * static_cast<double>(expr.hourList.size()) *
                       static_cast<double>(expr.minuteList.size()) *
                       static_cast<double>(expr.secondList.size());
  return bound >= 1e18 ? uint64_t{1} << 60 : static_cast<uint64_t>(bound);
}

// One level step of the mutable search from t: t's wall time moved by
// `step`, with the matching days the expression holds as those of t's month,
// placed in the zone; when that is not after t, the moment after t.
template <bool (WallSteps::*step)()>
Moment runStep(Expression& expr, const Moment& t) {
  const detail::ExclusiveSearch exclusive(expr);
  detail::SearchState state = stateFor(expr, t);
  Search search(state);
  WallSteps& steps = search.steps();
  steps.seek(saturatingAdd(t.seconds(), state.placement.offset));
  detail::WallCursor& c = state.cursor;
  c.days = expr.actualDaysOfMonthList.bits();
  c.daysKey = cursor::monthKey(c.year, c.month);
  bool found = (steps.*step)() && search.placeCursor();
  if (found && c.instant <= t.seconds()) found = search.after(t.seconds());
  writeDays(expr, c);
  return found ? Moment(c.instant, 0, t.zone()) : Moment();
}

// The whole second at or before which the latest moment strictly before m
// lies: m's own second when it has a nanosecond part, else the second
// before. False at the first instant, before which there is none.
bool secondBefore(const Moment& m, int64_t& b) {
  if (m.nanoseconds() > 0) {
    b = m.seconds();
    return true;
  }
  if (m.seconds() == kMin) return false;
  b = m.seconds() - 1;
  return true;
}

}  // namespace

// ---- Step operations -------------------------------------------------------

Moment nextYear(Expression& expr, const Moment& t) {
  return runStep<&WallSteps::year<kForward>>(expr, t);
}
Moment nextMonth(Expression& expr, const Moment& t) {
  return runStep<&WallSteps::month<kForward>>(expr, t);
}
Moment nextDayOfMonth(Expression& expr, const Moment& t) {
  return runStep<&WallSteps::day<kForward>>(expr, t);
}
Moment nextHour(Expression& expr, const Moment& t) {
  return runStep<&WallSteps::hour<kForward>>(expr, t);
}
Moment nextMinute(Expression& expr, const Moment& t) {
  return runStep<&WallSteps::minute<kForward>>(expr, t);
}
Moment nextSecond(Expression& expr, const Moment& t) { return findNext(expr, t); }

// ---- Entry points ----------------------------------------------------------

namespace detail {

bool walkFirst(SearchState& state, const Moment& start, Direction direction) {
  state.zone = start.zone();
  if (isZeroMoment(start)) return false;
  state.placement = placementAt(state.zone, start.seconds());
  Search search(state);
  if (direction == kForward) return search.after(start.seconds());
  int64_t b = 0;
  return secondBefore(start, b) && search.atMost(b);
}

bool walkOn(SearchState& state, Direction direction) {
  Search search(state);
  return direction == kForward ? search.stepForward() : search.stepBackward();
}

}  // namespace detail

bool matchesMoment(const Expression& expr, const Moment& m) {
  const Zone& zone = m.zone();
  const int64_t t = m.seconds();
  detail::WallCursor c;
  WallSteps steps(expr, c);
  const Placement p = placementAt(zone, t);
  const int64_t wt = saturatingAdd(t, p.offset);
  if (wt >= p.wallBegin && wt < p.wallEnd && steps.matchesAt(wt)) return true;
  if (t >= p.soleBegin && t < p.soleEnd) return false;
  // A wall time the period before moved past its change may be placed here.
  if (p.begin == kMin) return false;
  const Placement q = placementBefore(zone, p);
  if (t >= endOfPlaced(q)) return false;
  const int64_t wq = saturatingAdd(t, q.offset);
  return wq >= q.wallBegin && wq < q.wallEnd && steps.matchesAt(wq);
}

namespace {

// A schedule that fires on one even grid around the clock on every day of
// its listed years (every second, every minute, */15 * * * *): in a listed
// year every wall time whose second count is `first` more than a multiple of
// `step` matches, and no other. The grid's spacing divides an hour, so the
// grid runs on unbroken across midnight. step 0: the schedule is no such
// grid.
struct DayGrid {
  uint32_t step = 0;
  uint32_t first = 0;  // the first point of each day, below step
};

// Every second and every minute at one second, the common grids, are told
// by the lengths of two lists.
inline DayGrid dayGridOf(const Expression& expr) {
  DayGrid grid;
  if (!days::dayFieldsUnrestricted(expr) || expr.monthList.size() != 12 ||
      expr.hourList.size() != 24) {
    return grid;
  }
  const std::size_t seconds = expr.secondList.size(), minutes = expr.minuteList.size();
  if (minutes == 60 && seconds == 60) {
    grid.step = 1;
  } else if (minutes == 60 && seconds == 1) {
    grid.step = 60;
    grid.first = static_cast<uint32_t>(expr.secondList.front());
  } else {
    const int64_t spacing = detail::EvenRun::spacingOf(expr.minuteList, expr.secondList);
    if (spacing == 0) return grid;
    grid.step = static_cast<uint32_t>(spacing);
    grid.first = static_cast<uint32_t>(expr.minuteList.front() * 60 + expr.secondList.front());
  }
  return grid;
}

// The wall times of the tabled years, 1970 to 2099, as an unsigned 32-bit
// count of seconds.
constexpr uint32_t kTabledWallEnd =
    static_cast<uint32_t>(days::kMonthStarts.back()) * uint32_t{civil::kSecondsPerDay};

// How far the wall time `w` lies past the grid point at or before it. The
// spacings of every second and every minute divide by a constant.
inline uint32_t pastGridPoint(uint32_t w, const DayGrid& grid) {
  const uint32_t x = w + grid.step - grid.first;
  switch (grid.step) {
    case 1:
      return 0;
    case 60:
      return x % 60;
    default:
      return x % grid.step;
  }
}

// The wall time of a start in period p when the start lies among the
// instants only p's wall times reach and the wall time among the tabled
// years; false otherwise (near a change, beyond the tabled years, at the
// ends of the instants).
inline bool gridWallOf(const DayGrid& grid, const Placement& p, int64_t s, uint32_t& w) {
  int64_t wall = 0;
  if (grid.step == 0 || s < p.soleBegin || s >= p.soleEnd ||
      __builtin_add_overflow(s, p.offset, &wall) || wall < 0 || wall >= kTabledWallEnd) {
    return false;
  }
  w = static_cast<uint32_t>(wall);
  return true;
}

// The month of the grid point `point`, a wall time of the tabled years, when
// its year is listed: then the point matches.
inline bool listedGridMonth(const Expression& expr, uint32_t point, std::size_t& month) {
  month = days::tabledMonthIndexOf(point / uint32_t{civil::kSecondsPerDay});
  const int64_t year = days::kFirstTabledYear + static_cast<int64_t>(month / 12);
  const ValueList& years = expr.yearList;
  const std::size_t at = firstAtLeast(years, year);
  return at < years.size() && years[at] == year;
}

// A cold Next on a day grid: the next grid point after the start's wall
// time, when only the start's period places it and its year is listed.
// Every instant from the start to it is one that only that period's wall
// times reach, and no matching wall time lies between the two, so it is the
// next moment. False when that does not hold, and the search is left to
// find it.
[[gnu::always_inline]] inline bool nextOnGrid(Expression& expr, const Placement& p, int64_t s,
                                              int64_t& out) {
  const DayGrid grid = dayGridOf(expr);
  uint32_t w = 0;
  if (!gridWallOf(grid, p, s, w)) return false;
  const uint32_t next = w + grid.step - pastGridPoint(w, grid);
  int64_t instant = 0;
  std::size_t month = 0;
  if (next >= kTabledWallEnd || __builtin_sub_overflow(int64_t{next}, p.offset, &instant) ||
      instant >= p.soleEnd || !listedGridMonth(expr, next, month)) {
    return false;
  }
  // What the search leaves in the record: the matching days of the month it
  // ends in, every day of it.
  expr.actualDaysOfMonthList.assignBits(
      days::allDaysOf(days::kMonthStarts[month + 1] - days::kMonthStarts[month]));
  out = instant;
  return true;
}

// The mirror for a cold Prev: the grid point at or before the wall time of
// b, the latest moment at or before b.
[[gnu::always_inline]] inline bool atMostOnGrid(const Expression& expr, const Placement& p,
                                                int64_t b, int64_t& out) {
  const DayGrid grid = dayGridOf(expr);
  uint32_t w = 0;
  if (!gridWallOf(grid, p, b, w)) return false;
  const uint32_t point = w - pastGridPoint(w, grid);
  int64_t instant = 0;
  std::size_t month = 0;
  if (w < point || __builtin_sub_overflow(int64_t{point}, p.offset, &instant) ||
      instant < p.soleBegin || !listedGridMonth(expr, point, month)) {
    return false;
  }
  out = instant;
  return true;
}

// The moments after `from` at one spacing, as copies of one zoned moment:
// what a vector appends of an even stretch, in one pass. Only what the
// append needs of an iterator: a count of steps, and each moment made when
// read. The instants are counted unsigned, so that the end of a stretch
// near the last instant does not overflow.
class GridMoments {
 public:
  using iterator_category = std::random_access_iterator_tag;
  using value_type = Moment;
  using difference_type = std::ptrdiff_t;
  using pointer = const Moment*;
  using reference = Moment;

  GridMoments(const Moment& zoned, int64_t from, int64_t step)
      : zoned_(&zoned),
        from_(static_cast<uint64_t>(from)),
        step_(static_cast<uint64_t>(step)),
        at_(from_ + step_) {}

  Moment operator*() const {
    Moment m = *zoned_;
    detail::MomentAccess::setSeconds(m, static_cast<int64_t>(at_));
    return m;
  }
  GridMoments& operator++() {
    at_ += step_;
    ++index_;
    return *this;
  }
  GridMoments operator++(int) {
    GridMoments before = *this;
    ++*this;
    return before;
  }
  GridMoments& operator--() { return *this += -1; }
  GridMoments& operator+=(difference_type k) {
    index_ += k;
    at_ = from_ + static_cast<uint64_t>(index_ + 1) * step_;
    return *this;
  }
  GridMoments operator+(difference_type k) const {
    GridMoments moved = *this;
    return moved += k;
  }
  difference_type operator-(const GridMoments& other) const { return index_ - other.index_; }
  bool operator==(const GridMoments& other) const { return index_ == other.index_; }

 private:
  const Moment* zoned_;
  uint64_t from_, step_;
  uint64_t at_;                // the instant of the moment read next
  difference_type index_ = 0;  // steps from the first
};

}  // namespace

namespace {

// A cold Prev or Next where no grid gives the answer: the search, from the
// start's period in its zone's table, or from the period looked up here
// (a fixed zone, a named one beyond its table).
[[gnu::noinline]] FoundInstant searchAtMost(const Expression& expr, const Moment& m, int64_t b,
                                            const Placement* tabled) {
  detail::SearchState state = stateFor(expr, m.zone(), b, tabled);
  Search search(state);
  if (!search.atMost(b)) return {};
  return {state.cursor.instant, true};
}
[[gnu::noinline]] FoundInstant searchAfter(Expression& expr, const Moment& start,
                                           const Placement* tabled) {
  detail::SearchState state = stateFor(expr, start.zone(), start.seconds(), tabled);
  Search search(state);
  const bool found = search.after(start.seconds());
  writeDays(expr, state.cursor);
  if (!found) return {};
  return {state.cursor.instant, true};
}

// Tries `onGrid` with the period of `zone` that holds `s`: a named zone's
// in its table, where `tabled` is left for the search, or a fixed zone's
// made on the spot.
template <class OnGrid>
[[gnu::always_inline]] inline bool onGridAt(const Zone& zone, int64_t s, const Placement*& tabled,
                                            OnGrid&& onGrid) {
  if (zone.IsNamed()) {
    tabled = zones::tabledPlacementAt(zone, s);
    return tabled != nullptr && onGrid(*tabled);
  }
  Placement fixed;
  fixed.offset = zone.FixedOffset();
  return onGrid(fixed);
}

}  // namespace

// The cold searches return the instant alone, in registers, and take a
// named zone's period by its address in the table: with no moment returned
// through memory and no local period handed on, they need no stack guard.
FoundInstant prevInstant(const Expression& expr, const Moment& m) {
  int64_t b = 0;
  if (isZeroMoment(m) || !secondBefore(m, b)) return {};
  const Placement* tabled = nullptr;
  int64_t instant = 0;
  if (onGridAt(m.zone(), b, tabled,
               [&](const Placement& p) { return atMostOnGrid(expr, p, b, instant); })) {
    return {instant, true};
  }
  return searchAtMost(expr, m, b, tabled);
}

FoundInstant nextInstant(Expression& expr, const Moment& start) {
  const detail::ExclusiveSearch exclusive(expr);
  const int64_t s = start.seconds();
  const Placement* tabled = nullptr;
  int64_t instant = 0;
  if (onGridAt(start.zone(), s, tabled,
               [&](const Placement& p) { return nextOnGrid(expr, p, s, instant); })) {
    return {instant, true};
  }
  return searchAfter(expr, start, tabled);
}

std::vector<Moment> findNextN(Expression& expr, const Moment& start, uint64_t n) {
  std::vector<Moment> found;
  if (n == 0 || isZeroMoment(start)) return found;
  const detail::ExclusiveSearch exclusive(expr);
  detail::SearchState state = stateFor(expr, start);
  Search search(state);
  if (!search.after(start.seconds())) {
    writeDays(expr, state.cursor);
    return found;
  }
  // Room for what can be found, never for n alone, which may be far larger
  // than memory. Should memory run out all the same, the moments found so
  // far are returned.
  constexpr uint64_t kMostReserved = uint64_t{1} << 20;
  try {
    found.reserve(static_cast<std::size_t>(
        std::min({n, resultsLeftBound(expr, state.cursor), kMostReserved})));
    // Each result is a copy of one moment with its instant set: the
    // constructor's normalising is not needed.
    const Moment zoned(0, 0, start.zone());
    detail::EvenRun run(expr);
    run.enter<kForward>(state);
    for (;;) {
      found.push_back(zoned);
      detail::MomentAccess::setSeconds(found.back(), state.cursor.instant);
      if (found.size() >= n) break;
      // The rest of an even stretch, as far as n allows, in one pass.
      if (const uint64_t k = std::min(run.stepsLeft<kForward>(state), n - found.size()); k > 0) {
        const GridMoments first(zoned, state.cursor.instant, run.step());
        found.insert(found.end(), first, first + static_cast<std::ptrdiff_t>(k));
        run.moveTo(state, found.back().seconds());
        if (found.size() >= n) break;
      }
      // Past the day of a stretch through days, the cursor's date is still
      // the day's: it is found afresh at the stretch's last moment, as a
      // walk step by step would stand there.
      if (run.pastDay<kForward>(state.cursor.instant) && !search.after(state.cursor.instant - 1)) {
        break;
      }
      run.catchUp(state);
      if (!search.stepForward()) break;
      run.enter<kForward>(state);
    }
    // The same where the results end inside such a stretch, for the record
    // of the matching days of the last moment's month.
    if (found.size() >= n && run.pastDay<kForward>(state.cursor.instant)) {
      search.after(state.cursor.instant - 1);
    }
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
  writeDays(expr, state.cursor);
  return found;
}

}  // namespace vespera
