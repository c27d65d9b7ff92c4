// vespera: cron-style schedule expressions.
//
// An expression has five, six or seven fields separated by blanks:
//
//   5 fields: minute hour day-of-month month day-of-week
//   6 fields: minute hour day-of-month month day-of-week year
//   7 fields: second minute hour day-of-month month day-of-week year
//
// Without a seconds field the schedule fires at second 0; without a year field
// it covers 1970 to 2099. Each field is a comma-separated list of entries: a
// value or a month or weekday name, a range (9-17, mon-fri), a step over the
// whole field, a range or from a value (*/15, 10-40/10, 5/20), or a wildcard
// (* or ?). The day-of-month field also takes L (last day), LW (last workday)
// and nW (the workday nearest to day n); the day-of-week field takes dL (the
// last weekday d of the month) and d#n (the n-th weekday d). When both day
// fields restrict the days, a day matches if either names it. The keywords
// @yearly, @annually, @monthly, @weekly, @daily and @hourly stand for fixed
// expressions.
//
//   auto parsed = vespera::Parse("*/15 9-17 * * mon-fri");
//   if (!parsed) { /* parsed.error() is e.g. "missing field(s)" */ }
//   vespera::Moment start(1622541600, 0);          // 2021-06-01T10:00:00Z
//   if (vespera::Moment next = parsed->Next(start))
//     next.ToString();                            // "2021-06-01T10:15:00Z"
//   else { /* the zero moment: nothing is left */ }
//   parsed->NextN(start, 2);                      // 10:15:00Z, 10:30:00Z
//   parsed->Prev(start);                          // 2021-06-01T09:45:00Z
//   int n = 0;
//   for (const vespera::Moment& m : parsed->Upcoming(start)) {
//     if (++n > 3) break;
//     ...                                         // 10:15, 10:30, 10:45, lazily
//   }
//   parsed->Matches(vespera::Moment(1622542500, 0));  // true: 10:15:00Z
//
// The ranges are views for std::ranges algorithms and adaptors, and
// `Upcoming(start) | std::views::take(3)` compiles with g++ 12; clang 14
// cannot compile libstdc++ 12's range adaptors at all, so the examples loop
// and break, which every supported compiler takes.
//
// The search runs in the start moment's own zone and every result carries it.
// In a zone with changes a schedule is one set of instants. Every matching
// wall time (a date and clock time whose fields the expression lists) is
// placed at exactly one instant: the instant it names; when a change skips
// it, the instant it names in the offset in force before the change, so later
// than asked by the length of the skip (a 02:30 job on a New York
// spring-forward day runs at 03:30 EDT); when a change repeats it, the first
// occurrence west of UTC and the second east of UTC (01:30 on a New York
// fall-back day fires at 01:30 EDT only, 02:30 on a Berlin fall-back day at
// 02:30 CET only). Two wall times placed at one instant are one moment.
// `Next` and `Prev` are the successor and predecessor in that set, whatever
// the start, and `Matches` asks whether an instant is in it. When no moment
// is left (past the last listed year, or a date that never occurs such as
// "0 0 30 2 *"), `Next` gives the zero moment and `NextN` a shorter list.
//
// Threads: `Parse` may run on any number of threads at once. `Next(Moment)`
// and `NextN` keep the matching days of the month they took up last in the
// Expression (its `actualDaysOfMonthList`), so while one thread runs them no
// other thread may search that Expression. `Matches`, `Prev`, `Upcoming`,
// `Preceding` and the time-point `Next` and `Prev` change nothing in the
// Expression: any number of threads may run them on one Expression at once.
// Distinct Expressions may always be searched in parallel. Between calls the
// search keeps one per-thread cache, which never changes a result: where the
// zone's offset was last looked up.
#ifndef VESPERA_VESPERA_HPP
#define VESPERA_VESPERA_HPP

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <ranges>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <vespera/export.hpp>
#include <vespera/moment.hpp>
#include <vespera/result.hpp>

namespace vespera {

// An ascending list of distinct integers. Its values never change: it views
// either constant storage shared by the whole process (the default lists) or
// storage it shares with its copies, so copying a list (and an Expression)
// costs at most a reference count.
class ValueList {
 public:
  ValueList() = default;
  explicit ValueList(std::vector<int64_t> values)
      : owned_(std::make_shared<const std::vector<int64_t>>(std::move(values))), view_(*owned_) {}
  // A list over storage that outlives every holder.
  static ValueList View(std::span<const int64_t> shared) {
    ValueList list;
    list.view_ = shared;
    return list;
  }
  ValueList(const ValueList&) = default;
  ValueList& operator=(const ValueList&) = default;
  ValueList(ValueList&& other) noexcept
      : owned_(std::move(other.owned_)), view_(std::exchange(other.view_, {})) {}
  ValueList& operator=(ValueList&& other) noexcept {
    owned_ = std::move(other.owned_);
    view_ = std::exchange(other.view_, {});
    return *this;
  }

  const int64_t* begin() const noexcept { return view_.data(); }
  const int64_t* end() const noexcept { return view_.data() + view_.size(); }
  std::size_t size() const noexcept { return view_.size(); }
  bool empty() const noexcept { return view_.empty(); }
  int64_t operator[](std::size_t i) const noexcept { return view_[i]; }
  int64_t front() const noexcept { return view_.front(); }
  int64_t back() const noexcept { return view_.back(); }
  std::span<const int64_t> span() const noexcept { return view_; }
  std::vector<int64_t> toVector() const { return {view_.begin(), view_.end()}; }
  // Makes the list the members of `bits` (bit v for value v, 0 to 63), in
  // ascending order, in new storage of its own.
  void assignBits(uint64_t bits) {
    std::vector<int64_t> values;
    for (; bits != 0; bits &= bits - 1) values.push_back(__builtin_ctzll(bits));
    *this = ValueList(std::move(values));
  }
  // True when the list views the process's constant storage.
  bool isView() const noexcept { return owned_ == nullptr && !view_.empty(); }

  friend bool operator==(const ValueList& a, const ValueList& b) noexcept {
    return a.view_.size() == b.view_.size() &&
           std::equal(a.view_.begin(), a.view_.end(), b.view_.begin());
  }

 private:
  std::shared_ptr<const std::vector<int64_t>> owned_;
  std::span<const int64_t> view_;
};

// A set of small integers (0 to 63), as the day fields record them.
class DaySet {
 public:
  constexpr DaySet() = default;
  constexpr void insert(int64_t v) noexcept {
    if (v >= 0 && v < 64) bits_ |= uint64_t{1} << v;
  }
  constexpr bool contains(int64_t v) const noexcept { return v >= 0 && v < 64 && ((bits_ >> v) & 1) != 0; }
  constexpr bool empty() const noexcept { return bits_ == 0; }
  constexpr std::size_t size() const noexcept { return static_cast<std::size_t>(__builtin_popcountll(bits_)); }
  constexpr uint64_t bits() const noexcept { return bits_; }
  // The members in ascending order.
  std::vector<int64_t> values() const {
    std::vector<int64_t> out;
    for (uint64_t b = bits_; b != 0; b &= b - 1) out.push_back(__builtin_ctzll(b));
    return out;
  }
  friend constexpr bool operator==(DaySet, DaySet) = default;

 private:
  uint64_t bits_ = 0;
};

namespace detail {
struct ExclusiveSearch;
}  // namespace detail

// The matching days of one month, as the search leaves them in an
// Expression: a set of days 1 to 31, read in ascending order. It is one word
// that a search overwrites, so the storage never moves under a reader.
class DayList {
 public:
  class Iterator {
   public:
    using value_type = int64_t;
    using difference_type = std::ptrdiff_t;
    using iterator_concept = std::forward_iterator_tag;
    Iterator() = default;
    int64_t operator*() const noexcept { return __builtin_ctzll(rest_); }
    Iterator& operator++() noexcept {
      rest_ &= rest_ - 1;
      return *this;
    }
    Iterator operator++(int) noexcept {
      Iterator before = *this;
      ++*this;
      return before;
    }
    friend bool operator==(Iterator a, Iterator b) noexcept { return a.rest_ == b.rest_; }

   private:
    friend class DayList;
    explicit Iterator(uint64_t rest) noexcept : rest_(rest) {}
    uint64_t rest_ = 0;
  };

  DayList() = default;
  DayList(const DayList& other) noexcept : bits_(other.bits_) {}
  DayList& operator=(const DayList& other) noexcept {
    bits_ = other.bits_;
    return *this;
  }
  // The days of `list` that a month can have.
  DayList& operator=(const ValueList& list) noexcept {
    bits_ = 0;
    for (int64_t d : list) {
      if (d >= 1 && d <= 31) bits_ |= uint64_t{1} << d;
    }
    return *this;
  }
  // Makes the list the members of `bits` (bit d for day d, 1 to 31).
  void assignBits(uint64_t bits) noexcept { bits_ = bits & uint64_t{0xfffffffe}; }

  Iterator begin() const noexcept { return Iterator(bits_); }
  Iterator end() const noexcept { return Iterator(0); }
  std::size_t size() const noexcept { return static_cast<std::size_t>(__builtin_popcountll(bits_)); }
  bool empty() const noexcept { return bits_ == 0; }
  bool contains(int64_t day) const noexcept { return day >= 1 && day <= 31 && ((bits_ >> day) & 1) != 0; }
  uint64_t bits() const noexcept { return bits_; }
  std::vector<int64_t> toVector() const { return {begin(), end()}; }

 private:
  friend struct detail::ExclusiveSearch;
  uint64_t bits_ = 0;
  // The searches writing the list; debug builds of the library check that
  // there is never more than one.
  std::atomic<unsigned> writers_{0};
};

class Expression;

namespace detail {

// Where the wall times that one period of a zone places lie. A zone change
// splits the wall times: those before the split are placed in the offset of
// the period before, the rest in the offset after. A skipped wall time thus
// takes the offset before the change; a repeated one the first occurrence
// west of UTC and the second east of UTC. `wallBegin` and `wallEnd` bound the
// wall times (as second counts read as though in UTC) placed in this
// period's offset; `soleWallBegin` and `soleWallEnd` bound those of them
// whose instants no wall time of another period reaches or passes, so that
// there wall order is instant order. An unbounded side is INT64_MIN or
// INT64_MAX. UTC and fixed zones are one period without bounds.
struct Placement {
  int64_t offset = 0;
  int64_t begin = std::numeric_limits<int64_t>::min();  // the period's instants [begin, end)
  int64_t end = std::numeric_limits<int64_t>::max();
  int64_t wallBegin = std::numeric_limits<int64_t>::min();
  int64_t wallEnd = std::numeric_limits<int64_t>::max();
  int64_t soleWallBegin = std::numeric_limits<int64_t>::min();
  int64_t soleWallEnd = std::numeric_limits<int64_t>::max();
  // The instants of the sole wall times: [soleBegin, soleEnd).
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

enum class Direction { forward, backward };

// The first moment of a walk from `start` (Next or Prev of it) and each one
// after it; false when none is left. Defined with the search.
VESPERA_EXPORT bool walkFirst(SearchState& state, const Moment& start, Direction direction);
VESPERA_EXPORT bool walkOn(SearchState& state, Direction direction);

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
    if (!stepWithinDay()) {
      done_ = !walkOn(state_, kDirection);
      if (done_) return *this;
    }
    MomentAccess::setSeconds(current_, state_.cursor.instant);
    return *this;
  }
  void operator++(int) { ++*this; }
  friend bool operator==(const WalkIterator& it, std::default_sentinel_t) noexcept { return it.done_; }

 private:
  template <Direction>
  friend class WalkRange;
  WalkIterator(std::shared_ptr<const Expression> expr, const Moment& start) : schedule_(std::move(expr)) {
    if (schedule_ == nullptr) return;
    state_.expr = schedule_.get();
    done_ = !walkFirst(state_, start, kDirection);
    if (!done_) current_ = Moment(state_.cursor.instant, 0, start.zone());
  }

  // The step to the next matching wall time of the same day, where only one
  // period's wall times reach: the common step, done inline. False when it
  // does not apply. Defined after Expression.
  [[gnu::always_inline]] inline bool stepWithinDay() noexcept;

  // The schedule walked, shared with the range: the iterator keeps it alive
  // on its own. state_ points into it.
  std::shared_ptr<const Expression> schedule_;
  SearchState state_;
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
  WalkRange(const Expression& expr, Moment start);  // defined after Expression
  WalkIterator<kDirection> begin() const { return WalkIterator<kDirection>(schedule_, start_); }
  std::default_sentinel_t end() const noexcept { return {}; }

 private:
  std::shared_ptr<const Expression> schedule_;
  Moment start_;
};

}  // namespace detail

// The moments of a schedule from a start on, lazily: see Expression::Upcoming
// and Expression::Preceding. Each call of begin() starts the walk afresh.
using UpcomingRange = detail::WalkRange<detail::Direction::forward>;
using PrecedingRange = detail::WalkRange<detail::Direction::backward>;

// One parsed schedule. The fields are what the expression says; read them
// freely, but change none of them: the search relies on the five value lists
// being non-empty, ascending and inside their fields' ranges.
class VESPERA_EXPORT Expression {
 public:
  ValueList secondList;     // 0..59
  ValueList minuteList;     // 0..59
  ValueList hourList;       // 0..23
  DaySet daysOfMonth;       // plain days 1..31 of the day-of-month field
  DaySet workdaysOfMonth;   // the days n of the entries nW
  bool lastDayOfMonth = false;         // the entry L
  bool lastWorkdayOfMonth = false;     // the entry LW
  bool daysOfMonthRestricted = false;  // false when the field holds a wildcard
  // The matching days of the month the last search took up; empty after
  // parsing. Written by Next and NextN.
  DayList actualDaysOfMonthList;
  ValueList monthList;              // 1..12
  DaySet daysOfWeek;                // plain weekdays 0 (Sunday)..6
  DaySet specificWeekDaysOfWeek;    // d#n as 7 * (n - 1) + d, 0..34
  DaySet lastWeekDaysOfWeek;        // the weekdays d of the entries dL
  bool daysOfWeekRestricted = false;  // false when the field holds a wildcard
  ValueList yearList;               // 1970..2099
  // When both day fields restrict the days, a day must match both rather
  // than either (ParseWith's DayFields::both; Parse leaves it false).
  bool bothDayFields = false;

  // The earliest moment after `start`, in start's zone, that matches; the
  // zero moment when none is left or when `start` is the zero moment. The
  // nanosecond part of `start` is ignored and every result has none.
  //   "0 12 * * *" from 2021-04-30T12:00:00Z gives 2021-05-01T12:00:00Z.
  //   "30 2 * * *" from 2021-03-13T12:00:00 America/New_York gives
  //   2021-03-14T03:30:00-04:00: 02:30 does not occur that day.
  //   "*/30 * * * *" from 2021-11-07T01:15:00-05:00 America/New_York gives
  //   2021-11-07T02:00:00-05:00: 01:30 fired at 01:30 EDT, not again.
  //   "* * * * * * 2021" from 2021-12-31T23:59:59Z gives the zero moment.
  // It writes actualDaysOfMonthList: while it runs, no other thread may
  // search this Expression (use the const operations below to share one).
  Moment Next(const Moment& start);
  // The first `n` moments after `start`, strictly increasing; fewer when the
  // listed years run out, none when n is 0. Memory grows with what is found,
  // never with n. Writes actualDaysOfMonthList, as Next(const Moment&) does.
  std::vector<Moment> NextN(const Moment& start, uint64_t n);

  // The operations below change nothing in the Expression: each keeps its
  // own cursor and matching days, so any number of threads may run them on
  // one Expression at once (while no thread runs Next or NextN on it).

  // True when the whole second of `m` is one of the schedule's moments in m's
  // zone, so a scheduler that asks every second fires what Upcoming lists.
  // Away from zone changes: its second, minute, hour, month and year are
  // listed and its day is among the matching days of its month. The
  // nanosecond part is ignored.
  //   "*/15 9-17 * * mon-fri": 2021-06-01T10:15:00Z (a Tuesday) matches,
  //   10:16:00Z and 2021-06-05T10:15:00Z (a Saturday) do not.
  //   "30 2 * * *" in America/New_York: 2021-03-14T03:30:00-04:00 matches
  //   (the skipped 02:30 runs then); "30 1 * * *": 2021-11-07T01:30:00-05:00
  //   does not (01:30 fired at 01:30 EDT).
  bool Matches(const Moment& m) const;

  // The latest moment before `m` (strictly: a moment with a nanosecond part
  // is after its whole second), in m's zone; the zero moment when there is
  // none or when `m` is the zero moment. Prev and Next walk one set of
  // moments: for any start s, Prev(s) < s and Next(Prev(s)) >= s, and for a
  // moment p of the schedule Next(Prev(p)) is p. At zone changes:
  //   "30 2 * * *" in America/New_York from 2021-03-15T00:00:00-04:00 gives
  //   2021-03-14T03:30:00-04:00: 02:30 was skipped and ran an hour late.
  //   "30 1 * * *" in America/New_York from 2021-11-08T00:00:00-05:00 gives
  //   2021-11-07T01:30:00-04:00, the first of the two 01:30s.
  //   "0 0 1 1 * 2030" from 2030-01-01T00:00:00Z gives the zero moment.
  // It costs about what Next costs, near zone changes too.
  Moment Prev(const Moment& m) const;

  // The moments Next(start) and then each later one would list, lazily: the
  // same as NextN(start, k) for every k, in constant memory and at the cost
  // of one step of NextN each. The range ends when the listed years run out.
  // The range holds a copy of the schedule (its lists are shared, so that
  // costs a few reference counts), as do its iterators: each stays valid on
  // its own, also when made from a temporary, such as
  //   for (const vespera::Moment& m : vespera::Parse("* * * * *")->Upcoming(start)) ...
  // Any number of ranges, on any threads, may walk one schedule.
  //   for (const vespera::Moment& m : expr.Upcoming(start)) if (m > end) break; else ...
  //   "0 0 0 * * * 2021" from 2021-12-30T12:00:00Z lists 2021-12-31T00:00:00Z, then ends.
  UpcomingRange Upcoming(const Moment& start) const;

  // The same backwards: Prev(start), then Prev of each, ending before the
  // first listed year. Each step costs about what a step of NextN costs,
  // across zone changes too.
  PrecedingRange Preceding(const Moment& start) const;

  // Next and Prev for system clock time points, searched in `zone`; no value
  // when there is none. Unlike Next(const Moment&) these change nothing in
  // the Expression and may run on many threads at once. Next ignores the
  // sub-second part of `after`; Prev finds a moment strictly before `before`.
  //   "0 12 * * *", Next(2021-04-30 12:00:00.5 UTC, UTC) is 2021-05-01 12:00:00 UTC.
  std::optional<std::chrono::system_clock::time_point> Next(std::chrono::system_clock::time_point after,
                                                            const Zone& zone) const;
  std::optional<std::chrono::system_clock::time_point> Prev(std::chrono::system_clock::time_point before,
                                                            const Zone& zone) const;

  // A canonical seven-field text of the schedule that Parse reads back to
  // the same schedule (ParseWith with DayFields::both when bothDayFields is
  // set and both day fields restrict): "*/15 9-17 * * mon-fri" gives
  // "0 */15 9-17 * * 1-5 *". See <vespera/dialects.hpp> for SameSchedule.
  std::string ToString() const;
};

namespace detail {

template <Direction kDirection>
WalkRange<kDirection>::WalkRange(const Expression& expr, Moment start)
    : schedule_(std::make_shared<const Expression>(expr)), start_(std::move(start)) {}

template <Direction kDirection>
bool WalkIterator<kDirection>::stepWithinDay() noexcept {
  WallCursor& c = state_.cursor;
  const Placement& p = state_.placement;
  const ValueList& seconds = state_.expr->secondList;
  const ValueList& minutes = state_.expr->minuteList;
  const ValueList& hours = state_.expr->hourList;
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
  const int64_t instant = c.instant + (hour - c.hour) * 3600 + (minute - c.minute) * 60 + (second - c.second);
  if (instant < p.soleBegin || instant >= p.soleEnd) return false;
  c.instant = instant;
  c.hour = hour;
  c.minute = minute;
  c.second = second;
  return true;
}

}  // namespace detail

// Parses an expression. With `strict`, more than seven fields fail with "too
// many fields"; otherwise the first seven are used and the rest ignored.
// Fails with one message, such as "syntax error in hour field: 'ABC'".
VESPERA_EXPORT Result<Expression> parse(std::string_view cronLine, bool strict);
// parse(cronLine, false).
VESPERA_EXPORT Result<Expression> Parse(std::string_view cronLine);

}  // namespace vespera

#endif  // VESPERA_VESPERA_HPP
