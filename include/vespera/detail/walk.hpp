// vespera: the machinery of the lazy ranges, Expression::Upcoming and
// Expression::Preceding. Nothing here is API: <vespera/vespera.hpp> includes
// this header after Expression, which the ranges hold and walk, and its
// aliases UpcomingRange and PrecedingRange are the names to use. The common
// step of a walk is inline here, so that a range costs no more per step than
// NextN; the rest of the search is in the library.
// vespera needs C++20: an older language level gets one error, and the rest
// of the header is skipped.
#if __cplusplus < 202002L && (!defined(_MSVC_LANG) || _MSVC_LANG < 202002L)
#ifndef VESPERA_CXX20_REPORTED
#define VESPERA_CXX20_REPORTED
#error vespera needs C++20 (-std=c++20)
#endif
#define VESPERA_DETAIL_WALK_HPP
#endif
#ifndef VESPERA_DETAIL_WALK_HPP
#define VESPERA_DETAIL_WALK_HPP

// Included on its own, this header has vespera.hpp define Expression first
// (the include of this header at vespera.hpp's end then finds the guard set).
#include <vespera/vespera.hpp>

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <limits>
#include <memory>
#include <ranges>
#include <span>
#include <utility>

#include <vespera/detail/expression_fields.hpp>
#include <vespera/export.hpp>
#include <vespera/moment.hpp>

namespace vespera {

namespace detail {

// Where the wall times that one period of a zone places lie. A zone change
// splits the wall times: those before the split are placed in the offset of
// the period before, the rest in the offset after. A skipped wall time thus
// takes the offset before the change; a repeated one the first occurrence
// west of UTC and the second east of UTC. `wallBegin` and `wallEnd` bound the
// wall times (as second counts read as though in UTC) placed in this
// period's offset; `soleBegin` and `soleEnd` bound the instants that only
// this period's wall times reach, where wall order is instant order. An
// unbounded side is INT64_MIN or INT64_MAX. UTC and fixed zones are one
// period without bounds.
struct Placement {
  int64_t offset = 0;
  int64_t begin = std::numeric_limits<int64_t>::min();  // the period's instants [begin, end)
  int64_t end = std::numeric_limits<int64_t>::max();
  int64_t wallBegin = std::numeric_limits<int64_t>::min();
  int64_t wallEnd = std::numeric_limits<int64_t>::max();
  int64_t soleBegin = std::numeric_limits<int64_t>::min();
  int64_t soleEnd = std::numeric_limits<int64_t>::max();
};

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
  // A short list is counted without branches, which a search by halves
  // cannot do: its branches follow the data.
  if (n <= 16) {
    std::size_t below = 0;
    for (std::size_t i = 0; i < n; ++i) below += list[i] < probe ? std::size_t{1} : std::size_t{0};
    return below;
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

struct MomentAccess {
  static void setSeconds(Moment& m, int64_t seconds) noexcept { m.seconds_ = seconds; }
  // The whole second `seconds` in the zone of `m`, without the constructor's
  // normalising and the zone's copy into it.
  static Moment inZoneOf(const Moment& m, int64_t seconds) noexcept {
    Moment at = m;
    at.seconds_ = seconds;
    at.nanos_ = 0;
    return at;
  }
};

// Where a walk through a schedule stands: the matching wall time it has
// reached, the instant that wall time was placed at, and the matching days
// of its month (bit d for day d, for the month `daysKey` names). Internal to
// the search; the ranges below hold one each.
struct WallCursor {
  int64_t instant = 0;
  int64_t year = 0, month = 0, day = 0, dayNumber = 0, hour = 0, minute = 0, second = 0;
  uint64_t days = 0;
  int64_t daysKey = -1;  // year * 16 + month of `days`; -1 for none
};
struct SearchState {
  const Expression* expr = nullptr;
  Zone zone;            // the zone searched in
  Placement placement;  // the period of the cursor's wall time
  WallCursor cursor;
};

// The first moment of a walk from `start` (Next or Prev of it) and each one
// after it; false when none is left. Defined with the search.
VESPERA_EXPORT bool walkFirst(SearchState& state, const Moment& start, Direction direction);
VESPERA_EXPORT bool walkOn(SearchState& state, Direction direction);

// The step of a walk to the next matching wall time of the same day, where
// only one period's wall times reach: the common step, done inline. False
// when it does not apply.
template <Direction kDirection>
[[gnu::always_inline]] inline bool stepWithinDay(SearchState& state) noexcept {
  WallCursor& c = state.cursor;
  const Placement& p = state.placement;
  const ValueList& seconds = state.expr->secondList;
  const ValueList& minutes = state.expr->minuteList;
  const ValueList& hours = state.expr->hourList;
  int64_t second, minute = c.minute, hour = c.hour;
  if constexpr (kDirection == Direction::forward) {
    if (c.instant < p.soleBegin) return false;
    const std::size_t s = firstAtLeast(seconds.span(), c.second + 1);
    if (s < seconds.size()) {
      second = seconds[s];
    } else {
      second = seconds.front();
      const std::size_t m = firstAtLeast(minutes.span(), c.minute + 1);
      if (m < minutes.size()) {
        minute = minutes[m];
      } else {
        const std::size_t h = firstAtLeast(hours.span(), c.hour + 1);
        if (h == hours.size()) return false;
        hour = hours[h];
        minute = minutes.front();
      }
    }
  } else {
    if (c.instant >= p.soleEnd) return false;
    const std::size_t s = firstAtLeast(seconds.span(), c.second);
    if (s > 0) {
      second = seconds[s - 1];
    } else {
      second = seconds.back();
      const std::size_t m = firstAtLeast(minutes.span(), c.minute);
      if (m > 0) {
        minute = minutes[m - 1];
      } else {
        const std::size_t h = firstAtLeast(hours.span(), c.hour);
        if (h == 0) return false;
        hour = hours[h - 1];
        minute = minutes.back();
      }
    }
  }
  const int64_t instant =
      c.instant + (hour - c.hour) * 3600 + (minute - c.minute) * 60 + (second - c.second);
  if (instant < p.soleBegin || instant >= p.soleEnd) return false;
  c.instant = instant;
  c.hour = hour;
  c.minute = minute;
  c.second = second;
  return true;
}

// A stretch of a walk in which the moments follow one another at one fixed
// distance: schedules such as every second, every minute or */15 9-17,
// whose matching wall times in a day are one even grid from the start of
// their first listed hour to the end of their last, inside a period of the
// zone where only that period's wall times reach (wall order is instant
// order there). Such a step is one addition; the cursor's clock fields catch
// up with its instant only when the walk leaves the stretch.
class EvenRun {
 public:
  EvenRun() = default;
  // The grid of `expr`, if its hours are one run and its minutes and
  // seconds one spacing throughout; else none, and no stretch is entered.
  explicit EvenRun(const Expression& expr) noexcept {
    const ValueList& hours = expr.hourList;
    const ValueList& minutes = expr.minuteList;
    const ValueList& seconds = expr.secondList;
    if (hours.back() - hours.front() != static_cast<int64_t>(hours.size()) - 1) return;
    step_ = spacingOf(minutes, seconds);
    hoursBegin_ = hours.front() * 3600;
    hoursEnd_ = (hours.back() + 1) * 3600;
    // Around the clock on every day of a run of years, the grid runs on
    // unbroken across midnight (its spacing divides an hour), and a stretch
    // reaches to the end of the years.
    const ValueList& years = expr.yearList;
    if (step_ != 0 && hours.size() == 24 && !expr.daysOfMonthRestricted &&
        !expr.daysOfWeekRestricted && expr.monthList.size() == 12 &&
        years.back() - years.front() == static_cast<int64_t>(years.size()) - 1) {
      yearsBegin_ = daysBeforeYear(years.front()) * 86400;
      yearsEnd_ = daysBeforeYear(years.back() + 1) * 86400;
      throughDays_ = true;
    }
  }

  // The grid's spacing, 0 for none.
  int64_t step() const noexcept { return step_; }
  // The spacing of the grid of these minutes and seconds in an hour when
  // they lie at one spacing throughout it, 0 when they do not.
  static int64_t spacingOf(const ValueList& minutes, const ValueList& seconds) noexcept {
    if (seconds.size() == 1) {
      return evenOverAMinute(minutes) ? 60 * (60 / static_cast<int64_t>(minutes.size())) : 0;
    }
    if (minutes.size() == 60 && evenOverAMinute(seconds)) {
      return 60 / static_cast<int64_t>(seconds.size());
    }
    return 0;
  }

  // After a step of the search: the stretch that the cursor stands in.
  template <Direction kDirection>
  void enter(const SearchState& state) noexcept {
    behind_ = false;
    dayBound_ = kDirection == Direction::forward ? std::numeric_limits<int64_t>::max()
                                                 : std::numeric_limits<int64_t>::min();
    const WallCursor& c = state.cursor;
    const Placement& p = state.placement;
    if (step_ == 0 || c.instant < p.soleBegin || c.instant >= p.soleEnd) {
      bound_ = kDirection == Direction::forward ? std::numeric_limits<int64_t>::min()
                                                : std::numeric_limits<int64_t>::max();
      return;
    }
    // The day's start as an instant, its end in the walk's direction, and
    // the stretch's end: the day's last listed hour, or through days the
    // end of the years. A day at the ends of the instants, where these do
    // not fit, has no stretch.
    constexpr bool kForward = kDirection == Direction::forward;
    int64_t dayStart = 0, dayEnd = 0, end = 0;
    bool fits = !__builtin_mul_overflow(c.dayNumber, int64_t{86400}, &dayStart) &&
                !__builtin_sub_overflow(dayStart, p.offset, &dayStart);
    if (fits && throughDays_) {
      fits = !__builtin_add_overflow(dayStart, kForward ? 86400 : 0, &dayEnd) &&
             !__builtin_sub_overflow(kForward ? yearsEnd_ : yearsBegin_, p.offset, &end);
      if (fits) dayBound_ = dayEnd;
    } else if (fits) {
      fits = !__builtin_add_overflow(dayStart, kForward ? hoursEnd_ : hoursBegin_, &end);
    }
    if (!fits) {
      bound_ = kForward ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
      return;
    }
    if constexpr (kDirection == Direction::forward) {
      bound_ = std::min(end, p.soleEnd);
    } else {
      bound_ = std::max(end, p.soleBegin);
    }
  }

  // How many more moments the stretch holds past the cursor: those within
  // it that a step of the grid at a time reaches. 0 outside a stretch.
  template <Direction kDirection>
  [[nodiscard]] uint64_t stepsLeft(const SearchState& state) const noexcept {
    const auto at = static_cast<uint64_t>(state.cursor.instant);
    const auto bound = static_cast<uint64_t>(bound_);
    const auto step = static_cast<uint64_t>(step_);
    // The differences are taken unsigned, where they cannot overflow.
    if constexpr (kDirection == Direction::forward) {
      if (step_ == 0 || bound_ <= state.cursor.instant) return 0;
      return (bound - at - 1) / step;
    } else {
      if (step_ == 0 || state.cursor.instant < bound_) return 0;
      return (at - bound) / step;
    }
  }

  // The signed distance of one step of the stretch.
  template <Direction kDirection>
  [[nodiscard]] int64_t stride() const noexcept {
    return kDirection == Direction::forward ? step_ : -step_;
  }

  // Whether `instant`, a moment of the stretch, lies past the day of the
  // cursor that entered it, whose date the cursor then no longer tells.
  template <Direction kDirection>
  [[nodiscard]] bool pastDay(int64_t instant) const noexcept {
    return kDirection == Direction::forward ? instant >= dayBound_ : instant < dayBound_;
  }

  // Moves the cursor to `instant`, a moment of the stretch it stands in
  // that a walk reached by steps of the grid.
  void moveTo(SearchState& state, int64_t instant) noexcept {
    if (instant == state.cursor.instant) return;
    state.cursor.instant = instant;
    behind_ = true;
  }

  // Brings the cursor's clock fields up to its instant, before the search
  // takes the next step.
  void catchUp(SearchState& state) const noexcept {
    if (!behind_) return;
    WallCursor& c = state.cursor;
    const int64_t secondOfDay = c.instant + state.placement.offset - c.dayNumber * 86400;
    c.hour = secondOfDay / 3600;
    c.minute = secondOfDay / 60 % 60;
    c.second = secondOfDay % 60;
  }

 private:
  // The days from 1970-01-01 to the 1st of January of `year` (1970 to
  // 2100).
  static constexpr int64_t daysBeforeYear(int64_t year) noexcept {
    const auto leapYearsTo = [](int64_t y) { return y / 4 - y / 100 + y / 400; };
    return 365 * (year - 1970) + leapYearsTo(year - 1) - leapYearsTo(1969);
  }

  // {v, v + d, ..., v + 60 - d} for some d dividing 60, v below d.
  static bool evenOverAMinute(const ValueList& list) noexcept {
    const auto n = static_cast<int64_t>(list.size());
    if (n == 60) return true;  // distinct values of 0 to 59: all of them
    if (60 % n != 0 || list.front() >= 60 / n) return false;
    for (std::size_t i = 1; i < list.size(); ++i) {
      if (list[i] - list[i - 1] != 60 / n) return false;
    }
    return true;
  }

  int64_t step_ = 0;                       // 0: the schedule has no stretches
  int64_t hoursBegin_ = 0, hoursEnd_ = 0;  // seconds of a wall day
  // Around the clock on every day: the wall times of the listed years.
  int64_t yearsBegin_ = 0, yearsEnd_ = 0;
  bool throughDays_ = false;
  int64_t bound_ = 0;  // forward the first instant past the stretch, backward its first
  // The same for the day of the cursor that entered a stretch through days;
  // beyond every instant otherwise.
  int64_t dayBound_ = 0;
  bool behind_ = false;
};

// The iterator of UpcomingRange and PrecedingRange: it holds the walk's
// cursor, so each step costs what one step of NextN costs.
template <Direction kDirection>
class WalkIterator {
 public:
  using value_type = Moment;
  using difference_type = std::ptrdiff_t;
  using iterator_concept = std::input_iterator_tag;

  WalkIterator() = default;
  const Moment& operator*() const noexcept { return current_; }
  const Moment* operator->() const noexcept { return &current_; }
  WalkIterator& operator++() {
    // Inside an even stretch a step is one addition to the moment; the
    // cursor takes up the moment reached when the walk leaves the stretch.
    if (left_ != 0) {
      --left_;
      MomentAccess::setSeconds(current_, current_.seconds() + stride_);
      return *this;
    }
    stepOn();
    return *this;
  }
  void operator++(int) { ++*this; }
  friend bool operator==(const WalkIterator& it, std::default_sentinel_t) noexcept {
    return it.done_;
  }

 private:
  template <Direction>
  friend class WalkRange;
  WalkIterator(std::shared_ptr<const Expression> expr, const Moment& start)
      : schedule_(std::move(expr)) {
    if (schedule_ == nullptr) return;
    state_.expr = schedule_.get();
    run_ = EvenRun(*schedule_);
    done_ = !walkFirst(state_, start, kDirection);
    if (done_) return;
    run_.template enter<kDirection>(state_);
    left_ = run_.template stepsLeft<kDirection>(state_);
    stride_ = run_.template stride<kDirection>();
    current_ = Moment(state_.cursor.instant, 0, start.zone());
  }

  // The step that leaves a stretch, or that no stretch holds.
  void stepOn() {
    if (run_.template pastDay<kDirection>(current_.seconds())) {
      // A stretch through days: the walk starts afresh from its last moment.
      done_ = !walkFirst(state_, current_, kDirection);
      if (done_) return;
    } else {
      run_.moveTo(state_, current_.seconds());
      run_.catchUp(state_);
      if (!detail::stepWithinDay<kDirection>(state_) && !walkOn(state_, kDirection)) {
        done_ = true;
        return;
      }
    }
    run_.template enter<kDirection>(state_);
    left_ = run_.template stepsLeft<kDirection>(state_);
    MomentAccess::setSeconds(current_, state_.cursor.instant);
  }

  // The schedule walked, shared with the range: the iterator keeps it alive
  // on its own. state_ points into it.
  std::shared_ptr<const Expression> schedule_;
  SearchState state_;
  EvenRun run_;
  uint64_t left_ = 0;   // the moments left in the stretch after current_
  int64_t stride_ = 0;  // the distance from one of them to the next
  Moment current_;
  bool done_ = true;
};

// A range over a copy of the schedule, shared by the range, its copies and
// its iterators, so that each stays valid on its own: a range made from a
// temporary Expression, and an iterator kept after its range is gone, walk
// what they were made from.
template <Direction kDirection>
class WalkRange : public std::ranges::view_base {
 public:
  WalkRange() = default;
  WalkRange(const Expression& expr, Moment start)
      : schedule_(std::make_shared<const Expression>(expr)), start_(std::move(start)) {}
  WalkIterator<kDirection> begin() const { return WalkIterator<kDirection>(schedule_, start_); }
  std::default_sentinel_t end() const noexcept { return {}; }

 private:
  std::shared_ptr<const Expression> schedule_;
  Moment start_;
};

}  // namespace detail

}  // namespace vespera

#endif  // VESPERA_DETAIL_WALK_HPP
