// The matching days of a month and the next-time search.
//
// The search keeps a cursor: the wall time it has reached and the instant it
// works from. Steps move the wall time through the lists; placing it in the
// zone takes, in the common case, the offset of the period the cursor's
// instant lies in, without a lookup; only a wall time near a zone change goes
// through laterMomentFromFields. In UTC and fixed zones reading and placing
// are plain arithmetic. Backwards, near a zone change, the search walks
// forward over the moments there; each thread keeps its last such walk, of
// bounded size, for the backward steps that follow (see WindowWalk).
#include <vespera/vespera_next.hpp>

#include <vespera/civil.hpp>

#include <algorithm>
#include <array>
#include <limits>
#include <new>
#include <optional>
#include <vector>

#include <vespera/vespera_parse.hpp>

namespace vespera {

namespace {

using civil::civilFromDays;
using civil::daysFromCivil;
using civil::daysInMonth;
using civil::floorDiv;
using civil::floorMod;
using civil::kSecondsPerDay;
using civil::weekdayOfDays;

// The day counts of the first days of the months of the listed years, 1970
// to 2099, and of January 2100: a month's start and length are one look-up.
constexpr int64_t kFirstTabledYear = 1970;
constexpr int64_t kTabledYears = 130;
constexpr std::array<int32_t, kTabledYears * 12 + 1> kMonthStarts = [] {
  std::array<int32_t, kTabledYears * 12 + 1> starts{};
  for (int64_t i = 0; i <= kTabledYears * 12; ++i) {
    starts[static_cast<std::size_t>(i)] =
        static_cast<int32_t>(daysFromCivil(kFirstTabledYear + i / 12, i % 12 + 1, 1));
  }
  return starts;
}();

// The day count of the 1st of a month and the month's length.
struct MonthSpan {
  int64_t first;
  int64_t length;
};
constexpr MonthSpan monthSpanOf(int64_t year, int64_t month) {
  const int64_t i = (year - kFirstTabledYear) * 12 + month - 1;
  if (i >= 0 && i < kTabledYears * 12) {
    const auto at = static_cast<std::size_t>(i);
    return MonthSpan{kMonthStarts[at], kMonthStarts[at + 1] - kMonthStarts[at]};
  }
  return MonthSpan{daysFromCivil(year, month, 1), daysInMonth(year, month)};
}

// The workday nearest to day `dom` of weekday `dow` in a month whose last day
// is `lastDom`, without leaving the month.
constexpr int64_t nearestWorkday(int64_t dom, int64_t dow, int64_t lastDom) {
  if (dow == 6) return dom > 1 ? dom - 1 : dom + 2;
  if (dow == 0) return dom < lastDom ? dom + 1 : dom - 2;
  return dom;
}

int64_t saturatingAdd(int64_t a, int64_t b) {
  int64_t r;
  if (__builtin_add_overflow(a, b, &r)) return b > 0 ? std::numeric_limits<int64_t>::max()
                                                     : std::numeric_limits<int64_t>::min();
  return r;
}

// Local second counts outside these bounds read as years before 1970 or after
// 2099 in every case that matters, so the search reads them at the bound and
// its arithmetic stays small.
constexpr int64_t kEarliestLocal = daysFromCivil(1960, 1, 1) * kSecondsPerDay;
constexpr int64_t kLatestLocal = daysFromCivil(2101, 1, 1) * kSecondsPerDay;
constexpr int64_t kEarliestInstant = kEarliestLocal - 2 * kSecondsPerDay;

// Offsets of real zones never differ by anything near three days, so a wall
// time this far inside the period of the cursor is neither skipped nor
// repeated and names one instant in that period's offset.
constexpr int64_t kChangeReach = 3 * kSecondsPerDay;

// One period cache per thread, copied into each search that starts cold and
// back out of it, so that searches close together in time on one thread
// need no fresh lookup. It is looked up by the zone's identity.
ZonePeriodCache& threadPeriods(const Zone& zone) {
  thread_local ZonePeriodCache periods;
  if (!periods.serves(zone)) periods = ZonePeriodCache(zone);
  return periods;
}

bool dayFieldsUnrestricted(const Expression& expr) {
  return !expr.daysOfMonthRestricted && !expr.daysOfWeekRestricted;
}
uint64_t matchingDayBits(const Expression& expr, const MonthSpan& month);

// The position after the last value at most `probe`: 0 when every value is
// larger.
std::size_t afterLastAtMost(const ValueList& list, int64_t probe) {
  return probe == std::numeric_limits<int64_t>::max() ? list.size() : firstAtLeast(list, probe + 1);
}
constexpr int64_t lastBit(uint64_t bits) { return 63 - __builtin_clzll(bits); }
constexpr int64_t saturatingSub(int64_t a, int64_t b) {
  int64_t r;
  if (__builtin_sub_overflow(a, b, &r)) return b < 0 ? std::numeric_limits<int64_t>::max()
                                                     : std::numeric_limits<int64_t>::min();
  return r;
}

// Whether an instant lies clear of the zone changes at the bounds of its
// period: further from each bound than the change there moves the clock
// (and one second more at the end). Wall times of instants this clear name
// them alone, and no wall time of a later instant is placed at or before
// them. When not clear, `change` is the bound concerned and `gap` the
// amount the clock moved there.
struct Clearance {
  bool clear = true;
  int64_t change = 0;
  int64_t gap = 0;
};

// Whether two lists hold the same values. Lists that view the same storage
// do without looking: both read it while they live.
bool sameValues(const ValueList& a, const ValueList& b) {
  return a.size() == b.size() && (a.begin() == b.begin() || std::equal(a.begin(), a.end(), b.begin()));
}

// Whether two expressions name the same schedule: the same value lists and
// day fields. The matching days a search left behind do not count.
bool sameSchedule(const Expression& a, const Expression& b) {
  return sameValues(a.secondList, b.secondList) && sameValues(a.minuteList, b.minuteList) &&
         sameValues(a.hourList, b.hourList) && sameValues(a.monthList, b.monthList) &&
         sameValues(a.yearList, b.yearList) && a.daysOfMonth == b.daysOfMonth &&
         a.workdaysOfMonth == b.workdaysOfMonth && a.lastDayOfMonth == b.lastDayOfMonth &&
         a.lastWorkdayOfMonth == b.lastWorkdayOfMonth &&
         a.daysOfMonthRestricted == b.daysOfMonthRestricted && a.daysOfWeek == b.daysOfWeek &&
         a.specificWeekDaysOfWeek == b.specificWeekDaysOfWeek &&
         a.lastWeekDaysOfWeek == b.lastWeekDaysOfWeek &&
         a.daysOfWeekRestricted == b.daysOfWeekRestricted;
}

// A moment of a walk, as much of the cursor as gives it back: the instant,
// the wall time that named it (as a count of seconds read as though in UTC)
// and the matching days of that wall time's month.
struct WalkedMoment {
  int64_t instant;
  int64_t wall;
  uint64_t days;
};

// A forward walk over the sequence near a zone change, kept for the next
// backward step. Near a change the moment before an instant is found by
// walking forward from a moment of the sequence before the change; Preceding
// asks for one such moment after another, so the walk is kept, one per
// thread, and later answers inside it are looked up instead of walked again.
// It covers the moments from its first one (the walk's origin) up to
// `reach`: every moment of the sequence in that span is among them.
//
// Memory is bounded by the span walked, never by how many moments are read
// back: the walk keeps every kChunk-th moment (a mark) and the moments of
// one chunk of kChunk in full, 24 bytes each; a chunk left behind is walked
// again from its mark when it is needed. A walk over n moments thus holds
// at most kChunk + n / kChunk of them (about 100 KB), and n is at most the
// number of seconds from the origin to the last instant asked about: the
// hours around one change, or a few close together. The moments of a
// one-hour change fit in one chunk; where a day was skipped, each chunk is
// walked twice on the way down.
struct WindowWalk {
  static constexpr std::size_t kChunk = 4096;

  bool valid = false;
  Expression schedule;  // the schedule walked
  Zone zone;            // and its zone
  std::size_t count = 0;            // moments walked
  std::vector<WalkedMoment> marks;  // moment k * kChunk for each k
  std::vector<WalkedMoment> chunk;  // moments chunkAt * kChunk on
  std::size_t chunkAt = 0;
  std::size_t lastRead = 0;  // the position in the chunk read last
  WalkedMoment last{};       // the last moment walked
  int64_t reach = 0;

  int64_t first() const { return marks.front().instant; }
};

WindowWalk& threadWindowWalk() {
  thread_local WindowWalk walk;
  return walk;
}

// The search over one Expression in one zone, on a cursor held in a
// SearchState: a wall time and the instant it was placed at (the start, then
// the last result). The forward steps move the wall time forward through the
// lists; each candidate wall time is then placed in the zone, later than the
// instant worked from, and a candidate whose place is not later (a wall time
// after a skipped interval whose instant an earlier, moved result already
// took) is passed over. The backward steps mirror them for Prev.
class Search {
 public:
  explicit Search(detail::SearchState& state)
      : expr_(*state.expr),
        periods_(state.periods),
        c_(state.cursor),
        named_(state.periods.zone().isNamed()),
        fixedOffset_(state.periods.zone().fixedOffset()) {}

  // Starts from `instant`, at the wall time it reads. An instant within the
  // length of a skip after the change that made it reads in the offset before
  // the change: it is where the skipped wall times were placed, so the search
  // goes on from the skipped wall time that names it.
  void startAt(int64_t instant) {
    c_.instant = instant;
    int64_t offset = fixedOffset_;
    if (named_) {
      const ZonePeriod& period = periods_.at(instant);
      offset = period.offset;
      if (period.begin != std::numeric_limits<int64_t>::min() &&
          instant < saturatingAdd(period.begin, kChangeReach)) {
        const int64_t before = zonePeriodAt(periods_.zone(), period.begin - 1).offset;
        if (before < offset && instant - period.begin < offset - before) {
          offset = before;
          readBeforeChange_ = true;
        }
      }
    }
    readWall(instant, offset);
  }

  // True when the start reads after the last year any expression lists.
  bool pastLastYear() const { return pastLastYear_; }
  // True when the start lay just after a skip and was read before it.
  bool readBeforeChange() const { return readBeforeChange_; }
  // The instant of the last result.
  int64_t instant() const { return c_.instant; }
  // The month whose matching days the cursor took up last, if any.
  bool tookUpMonth() const { return tookUpMonth_; }

  // Takes `list`, the matching days of the cursor's month as a caller kept
  // them, as the days of the month.
  void useDays(const ValueList& list) {
    c_.days = 0;
    for (int64_t d : list) {
      if (d >= 0 && d < 64) c_.days |= uint64_t{1} << d;
    }
  }
  // Loads the matching days of the cursor's month.
  void takeUpCursorMonth() { takeUp(c_.year, c_.month, monthSpanOf(c_.year, c_.month)); }

  // An upper bound of the results left from the wall time reached: the
  // product of the list lengths over the years left, with at most as many
  // days in a month as the day fields can name.
  uint64_t resultsLeftBound() const {
    const ValueList& years = expr_.yearList;
    const std::size_t yearsLeft = years.size() - firstAtLeast(years, c_.year);
    uint64_t days = 31;
    if (!dayFieldsUnrestricted(expr_)) {
      days = 0;
      if (expr_.daysOfMonthRestricted) {
        days += (expr_.lastDayOfMonth ? 1 : 0) + (expr_.lastWorkdayOfMonth ? 1 : 0) +
                expr_.daysOfMonth.size() + expr_.workdaysOfMonth.size();
      }
      if (expr_.daysOfWeekRestricted) {
        days += 5 * expr_.daysOfWeek.size() + expr_.specificWeekDaysOfWeek.size() +
                expr_.lastWeekDaysOfWeek.size();
      }
      days = std::min<uint64_t>(days, 31);
    }
    const double bound = static_cast<double>(yearsLeft) * static_cast<double>(expr_.monthList.size()) *
                         static_cast<double>(days) * static_cast<double>(expr_.hourList.size()) *
                         static_cast<double>(expr_.minuteList.size()) *
                         static_cast<double>(expr_.secondList.size());
    return bound >= 1e18 ? uint64_t{1} << 60 : static_cast<uint64_t>(bound);
  }

  // Moves the wall time with `step`, then on until a wall time places later
  // than the instant worked from, and makes that the result. False when the
  // listed years run out.
  template <bool (Search::*step)()>
  bool advance() {
    if (!(this->*step)()) return false;
    for (;;) {
      int64_t placed;
      if (!place(placed)) return false;
      if (placed > c_.instant) {
        c_.instant = placed;
        return true;
      }
      if (!second()) return false;
    }
  }

  // ---- Forward steps. Each moves the wall time to the next one its level
  // allows, with the smaller levels at their first listed values, or hands
  // over to the level above; false when the listed years run out.

  // From the start: walks the levels down from the year.
  bool next() {
    const ValueList& years = expr_.yearList;
    std::size_t p = firstAtLeast(years, c_.year);
    if (p == years.size()) return false;
    if (years[p] != c_.year) return year();
    const ValueList& months = expr_.monthList;
    p = firstAtLeast(months, c_.month);
    if (p == months.size()) return year();
    if (months[p] != c_.month) return month();
    takeUpCursorMonth();
    const uint64_t days = c_.days & (~uint64_t{0} << c_.day);
    if (days == 0) return month();
    if (__builtin_ctzll(days) != c_.day) return day();
    const ValueList& hours = expr_.hourList;
    p = firstAtLeast(hours, c_.hour);
    if (p == hours.size()) return day();
    if (hours[p] != c_.hour) return hour();
    const ValueList& minutes = expr_.minuteList;
    p = firstAtLeast(minutes, c_.minute);
    if (p == minutes.size()) return hour();
    if (minutes[p] != c_.minute) return minute();
    // The second is never compared for equality: the start is not its own
    // answer.
    return second();
  }

  // From a moment on a day of the month whose days the cursor holds; a wall
  // time on any other day is searched from as a start.
  bool resume() {
    if (((c_.days >> c_.day) & 1) == 0) return next();
    return second();
  }

  bool second() {
    const ValueList& list = expr_.secondList;
    const std::size_t p = firstAtLeast(list, c_.second + 1);
    if (p == list.size()) return minute();
    c_.second = list[p];
    return true;
  }
  bool minute() {
    const ValueList& list = expr_.minuteList;
    const std::size_t p = firstAtLeast(list, c_.minute + 1);
    if (p == list.size()) return hour();
    c_.minute = list[p];
    c_.second = expr_.secondList.front();
    return true;
  }
  bool hour() {
    const ValueList& list = expr_.hourList;
    const std::size_t p = firstAtLeast(list, c_.hour + 1);
    if (p == list.size()) return day();
    c_.hour = list[p];
    c_.minute = expr_.minuteList.front();
    c_.second = expr_.secondList.front();
    return true;
  }
  bool day() {
    const uint64_t later = c_.days & (~uint64_t{1} << c_.day);
    if (later == 0) return month();
    const int64_t d = __builtin_ctzll(later);
    c_.dayNumber += d - c_.day;
    c_.day = d;
    firstClock();
    return true;
  }
  bool month() { return takeUpMonths(c_.year, c_.month + 1); }
  bool year() {
    const ValueList& years = expr_.yearList;
    const std::size_t p = firstAtLeast(years, c_.year + 1);
    if (p == years.size()) return false;
    return takeUpMonths(years[p], expr_.monthList.front());
  }

  // ---- Backward steps, the mirror of the forward ones: each moves the wall
  // time to the last one its level allows below its own, with the smaller
  // levels at their last listed values; false when no listed year is left.

  // The last listed wall time at or before the cursor's.
  bool previous() {
    const ValueList& years = expr_.yearList;
    std::size_t p = afterLastAtMost(years, c_.year);
    if (p == 0) return false;
    if (years[p - 1] != c_.year) return takeUpMonthsBack(years[p - 1], expr_.monthList.back());
    const ValueList& months = expr_.monthList;
    p = afterLastAtMost(months, c_.month);
    if (p == 0) return yearBack();
    if (months[p - 1] != c_.month) return monthBack();
    takeUpCursorMonth();
    const uint64_t days = c_.days & ((uint64_t{2} << c_.day) - 1);
    if (days == 0) return monthBack();
    if (lastBit(days) != c_.day) return dayBack();
    const ValueList& hours = expr_.hourList;
    p = afterLastAtMost(hours, c_.hour);
    if (p == 0) return dayBack();
    if (hours[p - 1] != c_.hour) return hourBack();
    const ValueList& minutes = expr_.minuteList;
    p = afterLastAtMost(minutes, c_.minute);
    if (p == 0) return hourBack();
    if (minutes[p - 1] != c_.minute) return minuteBack();
    const ValueList& seconds = expr_.secondList;
    p = afterLastAtMost(seconds, c_.second);
    if (p == 0) return minuteBack();
    c_.second = seconds[p - 1];
    return true;
  }
  bool secondBack() {
    const ValueList& list = expr_.secondList;
    const std::size_t p = firstAtLeast(list, c_.second);
    if (p == 0) return minuteBack();
    c_.second = list[p - 1];
    return true;
  }
  bool minuteBack() {
    const ValueList& list = expr_.minuteList;
    const std::size_t p = firstAtLeast(list, c_.minute);
    if (p == 0) return hourBack();
    c_.minute = list[p - 1];
    c_.second = expr_.secondList.back();
    return true;
  }
  bool hourBack() {
    const ValueList& list = expr_.hourList;
    const std::size_t p = firstAtLeast(list, c_.hour);
    if (p == 0) return dayBack();
    c_.hour = list[p - 1];
    c_.minute = expr_.minuteList.back();
    c_.second = expr_.secondList.back();
    return true;
  }
  bool dayBack() {
    const uint64_t earlier = c_.days & ((uint64_t{1} << c_.day) - 1);
    if (earlier == 0) return monthBack();
    const int64_t d = lastBit(earlier);
    c_.dayNumber += d - c_.day;
    c_.day = d;
    lastClock();
    return true;
  }
  bool monthBack() { return takeUpMonthsBack(c_.year, c_.month - 1); }
  bool yearBack() {
    const ValueList& years = expr_.yearList;
    const std::size_t p = firstAtLeast(years, c_.year);
    if (p == 0) return false;
    return takeUpMonthsBack(years[p - 1], expr_.monthList.back());
  }

  // ---- The sequence backwards.
  //
  // The sequence is what the forward search lists from before the first
  // listed year. Where the instant `b` and the wall time found below it are
  // both clear of zone changes, the last listed wall time at or before b's
  // names the latest moment of the sequence at or before b. Otherwise the
  // search starts from a moment of the sequence just before the change
  // concerned (see originBefore) or, failing that, goes back to an instant
  // safely before it and finds the sequence's moment there the same way,
  // and walks forward to b, which is exact by construction. The walk covers
  // the moments around one change (or a few close together), since the wall
  // time found lies there, and is kept (see WindowWalk) for the answers
  // that follow inside it.

  // Makes the cursor the latest moment of the sequence at or before `b`.
  // False when there is none.
  bool latestAtMost(int64_t b) {
    if (!named_) {
      readWall(b, fixedOffset_);
      if (!previous()) return false;
      return placeFixed(c_.instant);
    }
    // Deep inside one period, as nearly always: the last listed wall time
    // at or before b's, in that period's offset.
    {
      const ZonePeriod& period = periods_.at(b);
      if (period.begin <= saturatingSub(b, kChangeReach) && saturatingAdd(b, kChangeReach) < period.end) {
        readWall(b, period.offset);
        if (!previous()) return false;
        const int64_t placed = wall() - period.offset;
        if (period.begin <= placed - kChangeReach) {
          c_.instant = placed;
          return true;
        }
      }
    }
    if (fromWindowWalk(b)) return true;
    bool fromStart = false;  // walk from before the first listed year
    for (int64_t x = b;;) {
      Clearance cx = clearance(x);
      if (cx.clear) {
        readWall(x, periods_.at(x).offset);
        if (!previous()) {
          if (x == b) return false;
          fromStart = true;
          break;
        }
        int64_t placed;
        cx = placeClear(placed, periods_.at(x).offset);
        if (cx.clear) {
          c_.instant = placed;
          if (x == b) return true;
          break;
        }
      }
      if (const std::optional<bool> found = latestFromOriginBefore(cx.change, b)) return *found;
      const int64_t back = saturatingSub(saturatingSub(cx.change, cx.gap), 2);
      x = std::min(back, x - 1);
      // Instants this early read before every listed year in every zone.
      if (x < kEarliestInstant) {
        fromStart = true;
        break;
      }
    }
    return walkTo(b, fromStart);
  }

  // From the moment of the sequence the cursor holds, the one before it.
  bool stepBack() {
    const int64_t b = c_.instant - 1;
    if (!named_) {
      if (!secondBack()) return false;
      return placeFixed(c_.instant);
    }
    // Deep inside one period, as nearly always, the step is the mirror step
    // and the wall time's instant in that period's offset.
    {
      const ZonePeriod& period = periods_.at(b);
      if (period.begin <= b - kChangeReach && b + kChangeReach < period.end &&
          b + period.offset == wall() - 1) {
        const detail::WallCursor saved = c_;
        if (!secondBack()) return false;
        const int64_t placed = wall() - period.offset;
        if (period.begin <= placed - kChangeReach) {
          c_.instant = placed;
          return true;
        }
        c_ = saved;
      }
    }
    // Inside a walk kept from an earlier step, the moment before is read
    // from it.
    if (fromWindowWalk(b)) return true;
    const Clearance cb = clearance(b);
    const int64_t offset = periods_.at(b).offset;
    if (cb.clear && saturatingAdd(b, offset) == wall() - 1) {
      const detail::WallCursor saved = c_;
      if (secondBack()) {
        int64_t placed;
        if (placeClear(placed, offset).clear) {
          c_.instant = placed;
          return true;
        }
      }
      c_ = saved;
    }
    if (!cb.clear) {
      if (const std::optional<bool> found = latestFromOriginBefore(cb.change, b)) return *found;
    }
    return latestAtMost(b);
  }

 private:
  enum class Origin { none, answer, walk, fromStart };

  // The moment of the sequence just before the wall times that the change
  // at `change` skips or repeats: the last listed wall time below them, and
  // at or below b's read in the offset before the change, placed in that
  // offset. Wall times below the interval name the instants of the period
  // before the change one by one and in order, and every wall time from the
  // interval on is placed at or after its first instant, so when the moment
  // found is clear of the period's earlier end, no earlier wall time is
  // placed after it, no later one at or before it, and it is a moment of the
  // sequence. It is the answer itself when b lies below the interval too.
  // Leaves the cursor on it; `none` when it is not clear, `fromStart` when
  // no listed wall time lies below.
  Origin originBefore(int64_t change, int64_t b) {
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    if (change == kMin) return Origin::none;
    const ZonePeriod before = periods_.at(change - 1);
    if (before.end != change) return Origin::none;
    const int64_t after = zonePeriodAt(periods_.zone(), change).offset;
    // The wall count of the first wall time skipped or repeated, less one.
    const int64_t below = saturatingAdd(change, std::min(before.offset, after)) - 1;
    const int64_t bWall = saturatingAdd(b, before.offset);
    const int64_t asked = std::min(below, bWall);
    readWall(saturatingSub(asked, before.offset), before.offset);
    if (!previous()) return Origin::fromStart;
    const int64_t placed = wall() - before.offset;
    if (placed < before.begin || placed > b) return Origin::none;
    if (before.begin != kMin && placed - before.begin < kChangeReach) {
      const Clearance c = unclearAt(before.begin);
      if (placed - before.begin <= c.gap) return Origin::none;
    }
    c_.instant = placed;
    return asked == bWall ? Origin::answer : Origin::walk;
  }

  // latestAtMost(b) from originBefore(change, b); nothing when that finds
  // no origin.
  std::optional<bool> latestFromOriginBefore(int64_t change, int64_t b) {
    switch (originBefore(change, b)) {
      case Origin::answer:
        return true;
      case Origin::walk:
        return walkTo(b, false);
      case Origin::fromStart:
        return walkTo(b, true);
      case Origin::none:
        break;
    }
    return std::nullopt;
  }

  // Leaves the cursor on the latest moment at or before `b` when the walk
  // this thread kept is of this schedule and zone and covers b.
  bool fromWindowWalk(int64_t b) {
    WindowWalk& w = threadWindowWalk();
    if (!w.valid || b < w.first() || b > w.reach || !periods_.serves(w.zone) ||
        !sameSchedule(w.schedule, expr_)) {
      return false;
    }
    // Stepping back, the answer is the moment before the last one read.
    const std::size_t h = w.lastRead;
    if (h > 0 && h < w.chunk.size() && w.chunk[h - 1].instant <= b && b < w.chunk[h].instant) {
      w.lastRead = h - 1;
      restore(w.chunk[h - 1]);
      return true;
    }
    const auto byInstant = [](int64_t instant, const WalkedMoment& m) { return instant < m.instant; };
    const auto mark = std::upper_bound(w.marks.begin(), w.marks.end(), b, byInstant);
    if (!loadChunk(w, static_cast<std::size_t>(mark - w.marks.begin()) - 1)) return false;
    const auto at = std::upper_bound(w.chunk.begin(), w.chunk.end(), b, byInstant) - 1;
    w.lastRead = static_cast<std::size_t>(at - w.chunk.begin());
    restore(*at);
    return true;
  }

  WalkedMoment walked() const { return WalkedMoment{c_.instant, wall(), c_.days}; }
  void restore(const WalkedMoment& m) {
    readWall(m.wall, 0);
    c_.instant = m.instant;
    c_.days = m.days;
  }

  // Makes chunk i of the kept walk the one held in full, walking it again
  // from its mark. False, and the walk dropped, should it end early.
  bool loadChunk(WindowWalk& w, std::size_t i) {
    if (w.chunkAt == i && !w.chunk.empty()) return true;
    w.valid = false;
    w.chunk.clear();
    restore(w.marks[i]);
    w.chunk.push_back(w.marks[i]);
    const std::size_t size = std::min(WindowWalk::kChunk, w.count - i * WindowWalk::kChunk);
    while (w.chunk.size() < size) {
      if (!advance<&Search::second>()) return false;
      w.chunk.push_back(walked());
    }
    w.chunkAt = i;
    w.valid = true;
    return true;
  }

  // Adds the cursor's moment to the walk, as its next moment.
  void record(WindowWalk& w) {
    const WalkedMoment m = walked();
    if (w.count % WindowWalk::kChunk == 0) {
      w.marks.push_back(m);
      w.chunk.clear();
      w.chunkAt = w.count / WindowWalk::kChunk;
    }
    w.chunk.push_back(m);
    w.last = m;
    ++w.count;
  }

  // Walks forward from the cursor's moment (or from before the first listed
  // year) and leaves the cursor on the last moment at or before `b`. The
  // walk, and the first moment after b, are kept for the thread; a walk
  // kept from the same origin goes on from where it stopped.
  bool walkTo(int64_t b, bool fromStart) {
    if (fromStart) {
      const int64_t early =
          (monthSpanOf(expr_.yearList.front(), 1).first - 2) * kSecondsPerDay;
      startAt(early);
      if (!advance<&Search::next>()) return false;
    }
    if (c_.instant > b) return false;
    WindowWalk& w = threadWindowWalk();
    const detail::WallCursor origin = c_;
    const bool sameWalk = w.valid && w.first() == origin.instant && b > w.reach &&
                          periods_.serves(w.zone) && sameSchedule(w.schedule, expr_);
    if (sameWalk && loadChunk(w, (w.count - 1) / WindowWalk::kChunk)) {
      restore(w.last);
    } else {
      c_ = origin;
      w.valid = false;
      if (!periods_.serves(w.zone)) w.zone = periods_.zone();
      if (!sameSchedule(w.schedule, expr_)) w.schedule = expr_;
      w.count = 0;
      w.marks.clear();
      w.chunk.clear();
      record(w);
    }
    w.valid = false;
    detail::WallCursor found = c_;
    for (;;) {
      if (!advance<&Search::second>()) {
        // Nothing follows: the walk covers every later instant.
        w.reach = std::numeric_limits<int64_t>::max();
        break;
      }
      record(w);
      if (c_.instant > b) {
        w.reach = c_.instant;
        break;
      }
      found = c_;
    }
    w.valid = true;
    c_ = found;
    return true;
  }

  // The wall time's instant in the offset `offset` or, failing that, in the
  // offset of the period that instant lies in, when that instant is clear of
  // zone changes; otherwise the change concerned.
  Clearance placeClear(int64_t& instant, int64_t offset) {
    const int64_t w = wall();
    instant = saturatingSub(w, offset);
    ZonePeriod period = periods_.at(instant);
    if (period.offset == offset) return clearance(instant);
    const int64_t first = instant;
    instant = saturatingSub(w, period.offset);
    offset = period.offset;
    period = periods_.at(instant);
    if (period.offset == offset) return clearance(instant);
    // Neither offset names the wall time in its own period: it lies in the
    // skip or the repeat of the change between the two instants tried.
    return unclearAt(first < instant ? period.begin : period.end);
  }

  Clearance unclearAt(int64_t change) {
    const int64_t gap = zonePeriodAt(periods_.zone(), change).offset -
                        zonePeriodAt(periods_.zone(), change - 1).offset;
    return Clearance{false, change, gap < 0 ? -gap : gap};
  }

  Clearance clearance(int64_t instant) {
    const ZonePeriod period = periods_.at(instant);
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    if (period.begin != kMin && saturatingSub(instant, period.begin) < kChangeReach) {
      const Clearance c = unclearAt(period.begin);
      if (instant - period.begin <= c.gap) return c;
    }
    if (period.end != kMax && saturatingSub(period.end, instant) <= kChangeReach) {
      const Clearance c = unclearAt(period.end);
      if (period.end - instant <= c.gap + 1) return c;
    }
    return Clearance{};
  }

  bool placeFixed(int64_t& instant) const {
    return !__builtin_sub_overflow(wall(), fixedOffset_, &instant);
  }

  // Reads the wall time of `instant` in `offset`.
  void readWall(int64_t instant, int64_t offset) {
    int64_t local = saturatingAdd(instant, offset);
    pastLastYear_ = local > kLatestLocal;
    local = std::clamp(local, kEarliestLocal, kLatestLocal);
    c_.dayNumber = floorDiv(local, kSecondsPerDay);
    const int64_t secondOfDay = local - c_.dayNumber * kSecondsPerDay;
    const CalendarFields date = civilFromDays(c_.dayNumber);
    c_.year = date.year;
    c_.month = date.month;
    c_.day = date.day;
    c_.hour = secondOfDay / 3600;
    c_.minute = secondOfDay % 3600 / 60;
    c_.second = secondOfDay % 60;
  }

  int64_t wall() const {
    return c_.dayNumber * kSecondsPerDay + c_.hour * 3600 + c_.minute * 60 + c_.second;
  }

  void takeUp(int64_t year, int64_t month, const MonthSpan& span) {
    c_.days = matchingDayBits(expr_, span);
    tookUpMonth_ = true;
    takenYear_ = year;
    takenMonth_ = month;
  }

  // Takes up the listed months from `probe` on in `year`, then those of the
  // later listed years, until one has matching days, and moves to its first
  // day. Months without matching days are only looked at, so none is taken
  // up twice whatever a zone change does to its wall times.
  bool takeUpMonths(int64_t year, int64_t probe) {
    const ValueList& months = expr_.monthList;
    const ValueList& years = expr_.yearList;
    for (;;) {
      const std::size_t p = firstAtLeast(months, probe);
      if (p == months.size()) {
        const std::size_t y = firstAtLeast(years, year + 1);
        if (y == years.size()) return false;
        year = years[y];
        probe = months.front();
        continue;
      }
      const int64_t month = months[p];
      const MonthSpan span = monthSpanOf(year, month);
      takeUp(year, month, span);
      if (c_.days != 0) {
        c_.year = year;
        c_.month = month;
        c_.day = __builtin_ctzll(c_.days);
        c_.dayNumber = span.first + c_.day - 1;
        firstClock();
        return true;
      }
      probe = month + 1;
    }
  }

  // The mirror of takeUpMonths: the listed months from `probe` down in
  // `year`, then those of the earlier listed years, to the last day of the
  // first one that has matching days.
  bool takeUpMonthsBack(int64_t year, int64_t probe) {
    const ValueList& months = expr_.monthList;
    const ValueList& years = expr_.yearList;
    for (;;) {
      const std::size_t p = afterLastAtMost(months, probe);
      if (p == 0) {
        const std::size_t y = firstAtLeast(years, year);
        if (y == 0) return false;
        year = years[y - 1];
        probe = months.back();
        continue;
      }
      const int64_t month = months[p - 1];
      const MonthSpan span = monthSpanOf(year, month);
      takeUp(year, month, span);
      if (c_.days != 0) {
        c_.year = year;
        c_.month = month;
        c_.day = lastBit(c_.days);
        c_.dayNumber = span.first + c_.day - 1;
        lastClock();
        return true;
      }
      probe = month - 1;
    }
  }

  void firstClock() {
    c_.hour = expr_.hourList.front();
    c_.minute = expr_.minuteList.front();
    c_.second = expr_.secondList.front();
  }
  void lastClock() {
    c_.hour = expr_.hourList.back();
    c_.minute = expr_.minuteList.back();
    c_.second = expr_.secondList.back();
  }

  // The instant of the cursor's wall time, placed later than the instant
  // worked from where the zone leaves a choice. False when it is beyond what
  // a moment can hold (only for absurd fixed offsets).
  bool place(int64_t& instant) {
    if (!named_) return placeFixed(instant);
    const int64_t w = wall();
    // Deep inside the period of the instant worked from, a wall time names
    // one instant in that period's offset.
    const ZonePeriod& period = periods_.at(c_.instant);
    instant = w - period.offset;
    if (period.begin <= instant - kChangeReach && instant + kChangeReach < period.end) return true;
    instant = laterMomentFromFields(c_.year, c_.month, c_.day, c_.hour, c_.minute, c_.second,
                                    periods_, Moment(c_.instant, 0, periods_.zone()))
                  .seconds();
    return true;
  }

 public:
  // Writes the matching days last taken up into the expression's cache, as
  // Next and the steps leave it: a view of the shared values 1 to N when the
  // day fields restrict nothing.
  void writeDaysTo(Expression& expr) const {
    if (!tookUpMonth_) return;
    if (dayFieldsUnrestricted(expr_)) {
      const auto n = static_cast<std::size_t>(monthSpanOf(takenYear_, takenMonth_).length);
      expr.actualDaysOfMonthList =
          ValueList::View(std::span<const int64_t>(genericDefaultList).subspan(1, n));
    } else {
      expr.actualDaysOfMonthList.assignBits(c_.days);
    }
  }

 private:
  const Expression& expr_;
  ZonePeriodCache& periods_;
  detail::WallCursor& c_;
  bool named_;
  int64_t fixedOffset_;
  bool pastLastYear_ = false;
  bool readBeforeChange_ = false;
  bool tookUpMonth_ = false;
  int64_t takenYear_ = 0, takenMonth_ = 0;
};

// A search state for `expr` in `zone`, with the thread's period cache.
detail::SearchState coldState(const Expression& expr, const Zone& zone) {
  return detail::SearchState{&expr, threadPeriods(zone), {}};
}
// Hands the state's period cache back to the thread.
void returnPeriods(const detail::SearchState& state) {
  ZonePeriodCache& periods = threadPeriods(state.periods.zone());
  periods = state.periods;
}

// Runs one step of the search from t, with the matching days the expression
// holds, and hands back its result in t's zone.
template <bool (Search::*step)()>
Moment runStep(Expression& expr, const Moment& t) {
  detail::SearchState state = coldState(expr, t.zone());
  Search search(state);
  search.startAt(t.seconds());
  search.useDays(expr.actualDaysOfMonthList);
  const bool found = !search.pastLastYear() && search.template advance<step>();
  search.writeDaysTo(expr);
  returnPeriods(state);
  if (!found) return Moment();
  return Moment(search.instant(), 0, t.zone());
}

}  // namespace

// ---- Matching days of a month ---------------------------------------------

int64_t workdayOfMonth(const Moment& targetDom, const Moment& lastDom) {
  return nearestWorkday(calendarFieldsOf(targetDom).day, weekdayOf(targetDom),
                        calendarFieldsOf(lastDom).day);
}

namespace {

// Bit d for each day d of row k of dowNormalizedOffsets, and for each set of
// rows (bit k for row k) the union of their days.
constexpr std::array<uint64_t, 128> kDaysOfRows = [] {
  std::array<uint64_t, 128> masks{};
  for (std::size_t rows = 0; rows < 128; ++rows) {
    for (std::size_t k = 0; k < 7; ++k) {
      if ((rows >> k & 1) == 0) continue;
      const DowOffsetRow& row = dowNormalizedOffsets[k];
      for (std::size_t i = 0; i < row.size; ++i) masks[rows] |= uint64_t{1} << row.days[i];
    }
  }
  return masks;
}();

// The weekday set `weekdays` (bit d for weekday d) as distances from weekday
// w: bit k for each weekday (w + k) mod 7 of the set.
constexpr uint64_t distancesFrom(uint64_t weekdays, int64_t w) {
  weekdays &= 0x7f;
  return ((weekdays >> w) | (weekdays << (7 - w))) & 0x7f;
}

// Bit d for each matching day d of the month.
uint64_t matchingDayBits(const Expression& expr, const MonthSpan& month) {
  const int64_t n = month.length;
  const uint64_t inMonth = ((uint64_t{1} << (n + 1)) - 1) & ~uint64_t{1};
  if (dayFieldsUnrestricted(expr)) return inMonth;
  uint64_t days = 0;
  const int64_t firstWeekday = weekdayOfDays(month.first);
  auto weekdayOfDay = [&](int64_t day) { return (firstWeekday + day - 1) % 7; };
  if (expr.daysOfMonthRestricted) {
    if (expr.lastDayOfMonth) days |= uint64_t{1} << n;
    if (expr.lastWorkdayOfMonth) days |= uint64_t{1} << nearestWorkday(n, weekdayOfDay(n), n);
    days |= expr.daysOfMonth.bits() & inMonth;
    for (uint64_t w = expr.workdaysOfMonth.bits() & inMonth; w != 0; w &= w - 1) {
      const int64_t v = __builtin_ctzll(w);
      days |= uint64_t{1} << nearestWorkday(v, weekdayOfDay(v), n);
    }
  }
  if (expr.daysOfWeekRestricted) {
    // Weekday d falls on the days of row (d - w + 7) mod 7, w the weekday of
    // the 1st.
    days |= kDaysOfRows[distancesFrom(expr.daysOfWeek.bits(), firstWeekday)] & inMonth;
    // The n-th weekday d, key 7 (n - 1) + d: n - 1 weeks after the first.
    for (uint64_t w = expr.specificWeekDaysOfWeek.bits(); w != 0; w &= w - 1) {
      const int64_t v = __builtin_ctzll(w);
      if (v > 34) break;
      const int64_t day = 7 * (v / 7) + (v - firstWeekday + 7) % 7 + 1;
      if (day <= n) days |= uint64_t{1} << day;
    }
    // The last weekday d lies in the month's last seven days, n - 6 to n.
    const int64_t lastWeek = n - 6;
    days |= distancesFrom(expr.lastWeekDaysOfWeek.bits(), weekdayOfDay(lastWeek)) << lastWeek;
  }
  return days;
}

}  // namespace

ValueList calculateActualDaysOfMonth(const Expression& expr, int64_t year, int64_t month) {
  const MonthSpan span = monthSpanOf(year, month);
  if (dayFieldsUnrestricted(expr)) {
    return ValueList::View(
        std::span<const int64_t>(genericDefaultList).subspan(1, static_cast<std::size_t>(span.length)));
  }
  ValueList list;
  list.assignBits(matchingDayBits(expr, span));
  return list;
}

// ---- Step operations -------------------------------------------------------

Moment nextYear(Expression& expr, const Moment& t) { return runStep<&Search::year>(expr, t); }
Moment nextMonth(Expression& expr, const Moment& t) { return runStep<&Search::month>(expr, t); }
Moment nextDayOfMonth(Expression& expr, const Moment& t) { return runStep<&Search::day>(expr, t); }
Moment nextHour(Expression& expr, const Moment& t) { return runStep<&Search::hour>(expr, t); }
Moment nextMinute(Expression& expr, const Moment& t) { return runStep<&Search::minute>(expr, t); }
Moment nextSecond(Expression& expr, const Moment& t) {
  detail::SearchState state = coldState(expr, t.zone());
  Search search(state);
  search.startAt(t.seconds());
  bool found = false;
  if (!search.pastLastYear()) {
    // The days are those of the month t reads in, whatever search ran last.
    search.takeUpCursorMonth();
    // A moment read before a change may have its wall time in the month
    // before the one its instant reads in: searched from as a start.
    found = search.readBeforeChange() ? search.advance<&Search::next>()
                                      : search.advance<&Search::resume>();
  }
  search.writeDaysTo(expr);
  returnPeriods(state);
  if (!found) return Moment();
  return Moment(search.instant(), 0, t.zone());
}

// ---- Entry points ----------------------------------------------------------

namespace detail {

bool walkFirst(SearchState& state, const Moment& start, Direction direction) {
  state.periods = threadPeriods(start.zone());
  if (isZeroMoment(start)) return false;
  Search search(state);
  if (direction == Direction::forward) {
    search.startAt(start.seconds());
    return !search.pastLastYear() && search.advance<&Search::next>();
  }
  // The latest moment strictly before start: at or before its whole second
  // when it has a nanosecond part, else at or before the second before.
  if (start.nanoseconds() == 0 && start.seconds() == std::numeric_limits<int64_t>::min()) return false;
  return search.latestAtMost(start.nanoseconds() > 0 ? start.seconds() : start.seconds() - 1);
}

bool walkOn(SearchState& state, Direction direction) {
  Search search(state);
  return direction == Direction::forward ? search.advance<&Search::second>() : search.stepBack();
}

}  // namespace detail

bool matchesMoment(const Expression& expr, const Moment& m) {
  int64_t offset = 0;
  if (m.zone().isFixed()) {
    offset = m.zone().fixedOffset();
  } else if (m.zone().isNamed()) {
    offset = threadPeriods(m.zone()).at(m.seconds()).offset;
  }
  const int64_t local = saturatingAdd(m.seconds(), offset);
  if (local < kEarliestLocal || local > kLatestLocal) return false;
  const int64_t days = floorDiv(local, kSecondsPerDay);
  const int64_t secondOfDay = local - days * kSecondsPerDay;
  const CalendarFields date = civilFromDays(days);
  auto listed = [](const ValueList& list, int64_t v) {
    const std::size_t p = firstAtLeast(list, v);
    return p < list.size() && list[p] == v;
  };
  return listed(expr.yearList, date.year) && listed(expr.monthList, date.month) &&
         listed(expr.hourList, secondOfDay / 3600) && listed(expr.minuteList, secondOfDay % 3600 / 60) &&
         listed(expr.secondList, secondOfDay % 60) &&
         ((matchingDayBits(expr, monthSpanOf(date.year, date.month)) >> date.day) & 1) != 0;
}

Moment findPrev(const Expression& expr, const Moment& m) {
  detail::SearchState state;
  state.expr = &expr;
  const bool found = detail::walkFirst(state, m, detail::Direction::backward);
  returnPeriods(state);
  return found ? Moment(state.cursor.instant, 0, m.zone()) : Moment();
}

Moment findNext(Expression& expr, const Moment& start) {
  if (isZeroMoment(start)) return start;
  detail::SearchState state = coldState(expr, start.zone());
  Search search(state);
  search.startAt(start.seconds());
  const bool found = !search.pastLastYear() && search.advance<&Search::next>();
  search.writeDaysTo(expr);
  returnPeriods(state);
  if (!found) return Moment();
  return Moment(search.instant(), 0, start.zone());
}

std::vector<Moment> findNextN(Expression& expr, const Moment& start, uint64_t n) {
  std::vector<Moment> found;
  if (n == 0 || isZeroMoment(start)) return found;
  detail::SearchState state = coldState(expr, start.zone());
  Search search(state);
  search.startAt(start.seconds());
  if (search.pastLastYear() || !search.advance<&Search::next>()) {
    search.writeDaysTo(expr);
    return found;
  }
  // Room for what can be found, never for n alone, which may be far larger
  // than memory. Should memory run out all the same, the moments found so
  // far are returned.
  constexpr uint64_t kMostReserved = uint64_t{1} << 20;
  try {
    found.reserve(static_cast<std::size_t>(std::min({n, search.resultsLeftBound(), kMostReserved})));
    for (;;) {
      found.emplace_back(search.instant(), 0, start.zone());
      if (found.size() >= n) break;
      // Every result's wall time is on a matching day of the cursor's month.
      if (!search.advance<&Search::second>()) break;
    }
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
  search.writeDaysTo(expr);
  returnPeriods(state);
  return found;
}

}  // namespace vespera
