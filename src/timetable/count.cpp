// Counting a schedule's firings over a window: closed form away from zone
// changes, the schedule's own walk around them.
#include "timetable/count.hpp"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <limits>
#include <span>

#include "base/civil.hpp"
#include "search/days.hpp"
#include "search/placement.hpp"

namespace vespera::detail {

namespace {

using civil::kSecondsPerDay;

int64_t countBelow(std::span<const int64_t> list, int64_t v) {
  return std::lower_bound(list.begin(), list.end(), v) - list.begin();
}
bool listed(std::span<const int64_t> list, int64_t v) {
  return std::binary_search(list.begin(), list.end(), v);
}

// The wall times of one matching day, from the hour, minute and second lists.
class ClockCount {
 public:
  explicit ClockCount(const Expression& expr)
      : hours_(expr.hourList.span()),
        minutes_(expr.minuteList.span()),
        seconds_(expr.secondList.span()) {}
  int64_t perDay() const { return size(hours_) * size(minutes_) * size(seconds_); }
  // Those before the second of the day `sod` (0 to 86400).
  int64_t before(int64_t sod) const {
    const int64_t h = sod / 3600, m = sod % 3600 / 60, s = sod % 60;
    int64_t n = countBelow(hours_, h) * size(minutes_) * size(seconds_);
    if (listed(hours_, h)) {
      n += countBelow(minutes_, m) * size(seconds_);
      if (listed(minutes_, m)) n += countBelow(seconds_, s);
    }
    return n;
  }

 private:
  static int64_t size(std::span<const int64_t> list) { return static_cast<int64_t>(list.size()); }
  std::span<const int64_t> hours_, minutes_, seconds_;
};

// Bits lo to hi (1 <= lo, hi <= 31); none when hi < lo.
uint64_t bitsBetween(int64_t lo, int64_t hi) {
  if (hi < lo) return 0;
  return ((uint64_t{2} << hi) - 1) & ~((uint64_t{1} << lo) - 1);
}

// The instants from which no firing of the listed years can be more than two
// days away, whatever the offset.
int64_t yearsBegin(const Expression& expr) {
  return (civil::daysFromCivil(expr.yearList.front(), 1, 1) - 2) * kSecondsPerDay;
}
int64_t yearsEnd(const Expression& expr) {
  return (civil::daysFromCivil(expr.yearList.back() + 1, 1, 1) + 2) * kSecondsPerDay;
}

// The matching days of the months asked, one month remembered.
class DayMatch {
 public:
  explicit DayMatch(const Expression& expr) : expr_(expr) {}
  bool operator()(int64_t dayNumber) {
    const CalendarFields date = civil::civilFromDays(dayNumber);
    if (date.year != year_ || date.month != month_) {
      year_ = date.year;
      month_ = date.month;
      days_ = listed(expr_.yearList.span(), year_) && listed(expr_.monthList.span(), month_)
                  ? days::matchingDayBits(expr_, days::monthSpanOf(year_, month_))
                  : 0;
    }
    return ((days_ >> date.day) & 1) != 0;
  }

 private:
  const Expression& expr_;
  int64_t year_ = 0, month_ = 0;
  uint64_t days_ = 0;
};

// The wall times w in [wallBegin, wallEnd) listed together with w + shift,
// for a shift of whole minutes: where a skip places both at one instant, it
// fires once. Whole minutes are tested as such, and the listed seconds of
// each counted inside the range.
int64_t countSharedInstants(const Expression& expr, int64_t wallBegin, int64_t wallEnd,
                            int64_t shift) {
  if (wallEnd <= wallBegin) return 0;
  DayMatch dayMatches(expr);
  const auto minuteListed = [&](int64_t minute) {
    const int64_t day = civil::floorDiv(minute, 1440), ofDay = minute - day * 1440;
    return listed(expr.hourList.span(), ofDay / 60) && listed(expr.minuteList.span(), ofDay % 60) &&
           dayMatches(day);
  };
  const std::span<const int64_t> seconds = expr.secondList.span();
  int64_t shared = 0;
  for (int64_t m = civil::floorDiv(wallBegin, 60); m * 60 < wallEnd; ++m) {
    if (!minuteListed(m) || !minuteListed(m + shift / 60)) continue;
    // The listed seconds of minute m inside the range.
    const int64_t from = std::max<int64_t>(wallBegin - m * 60, 0),
                  to = std::min<int64_t>(wallEnd - m * 60, 60);
    shared += countBelow(seconds, to) - countBelow(seconds, from);
  }
  return shared;
}

// The instants around a zone change where wall times are skipped, repeated
// or moved: [at - size, at + size) for a change of `size` seconds at `at`,
// from offset `before` to `after`. Spans that overlap are joined; `changes`
// counts the changes in one, and `cut` tells a span the window cuts short.
struct Span {
  int64_t begin = 0, end = 0;
  int64_t at = 0, before = 0, after = 0;
  // The least and greatest offsets of the changes joined in the span: its
  // firings place wall times in those offsets and the ones between.
  int64_t lowOffset = 0, highOffset = 0;
  int changes = 1;
  bool cut = false;
};

// Walks [begin, end) of a named zone in time order: the closed form over the
// stretches of one offset and over the spans of single changes, the
// schedule's own walk over what is left (spans cut by the window's ends or
// joined with others).
class WindowCount {
 public:
  WindowCount(const Expression& expr, const Zone& zone, int64_t begin, int64_t end)
      : expr_(expr), zone_(zone), counted_(begin), end_(end) {}

  // Spans must come in time order.
  void offer(Span s) {
    s.cut = s.begin < counted_ || s.end > end_;
    s.begin = std::max(s.begin, counted_);
    s.end = std::min(s.end, end_);
    if (s.begin >= s.end) return;
    if (hasPending_ && s.begin <= pending_.end) {
      pending_.begin = std::min(pending_.begin, s.begin);
      pending_.end = std::max(pending_.end, s.end);
      pending_.lowOffset = std::min(pending_.lowOffset, s.lowOffset);
      pending_.highOffset = std::max(pending_.highOffset, s.highOffset);
      pending_.changes += s.changes;
      pending_.cut = pending_.cut || s.cut;
      return;
    }
    flush();
    pending_ = s;
    hasPending_ = true;
  }
  int64_t finish() {
    flush();
    countRegular(end_);
    return total_;
  }

 private:
  void flush() {
    if (!hasPending_) return;
    countRegular(pending_.begin);
    countSpan(pending_);
    hasPending_ = false;
  }
  // [counted_, upTo) holds no zone change.
  void countRegular(int64_t upTo) {
    if (upTo <= counted_) return;
    const int64_t o = zonePeriodAt(zone_, counted_).offset;
    total_ += countWallTimes(expr_, counted_ + o, upTo + o);
    counted_ = upTo;
  }
  void countSpan(const Span& s) {
    counted_ = s.end;
    if (s.changes == 1 && (s.after - s.before) % 60 == 0) {
      total_ += countOneChange(s);
      return;
    }
    // A firing in the span places some listed wall time with the offset
    // before or after one of its changes, even where the window cuts the
    // span after a change (a skipped wall time keeps the offset before it):
    // without any such wall time there is nothing to walk.
    if (countWallTimes(expr_, s.begin + s.lowOffset, s.end + s.highOffset) == 0) return;
    for (const Moment& m : expr_.Upcoming(Moment(s.begin - 1, 0, zone_))) {
      if (m.seconds() >= s.end) break;
      ++total_;
    }
  }

  // The firings in [s.begin, s.end) around one change, in closed form. The
  // period before the change and the period after it each place their own
  // wall times, in wall order, at the instants their offset gives; only at a
  // skip do the two reach the same instants, [at, at + skip): the skipped
  // wall times moved there and the real ones after the skip, and an instant
  // both name fires once.
  int64_t countOneChange(const Span& s) const {
    const Placement before = zones::placementAt(zone_, s.at - 1);
    const Placement after = zones::placementAt(zone_, s.at);
    const auto placedIn = [&](const Placement& p) {
      const int64_t wallBegin = std::max(p.wallBegin, s.begin + p.offset);
      const int64_t wallEnd = std::min(p.wallEnd, s.end + p.offset);
      return countWallTimes(expr_, wallBegin, wallEnd);
    };
    int64_t total = placedIn(before) + placedIn(after);
    if (after.offset > before.offset) {
      const int64_t begin = std::max(s.begin, s.at),
                    end = std::min(s.end, s.at + (after.offset - before.offset));
      total -= countSharedInstants(expr_, begin + before.offset, end + before.offset,
                                   after.offset - before.offset);
    }
    return total;
  }

  const Expression& expr_;
  const Zone& zone_;
  int64_t counted_;  // the instants before it are counted
  int64_t end_;
  // A plain member and a flag rather than an optional, which g++ 12 warns
  // of as read uninitialized once the walks inline into this file.
  Span pending_;
  bool hasPending_ = false;
  int64_t total_ = 0;
};

}  // namespace

int64_t countWallTimes(const Expression& expr, int64_t wallBegin, int64_t wallEnd) {
  if (wallEnd <= wallBegin) return 0;
  const std::span<const int64_t> years = expr.yearList.span(), months = expr.monthList.span();
  const ClockCount clock(expr);
  const int64_t perDay = clock.perDay();
  const int64_t firstDay = civil::floorDiv(wallBegin, kSecondsPerDay);
  const int64_t lastDay = civil::floorDiv(wallEnd - 1, kSecondsPerDay);
  const int64_t beginSod = wallBegin - firstDay * kSecondsPerDay;
  const int64_t endSod = wallEnd - lastDay * kSecondsPerDay;  // 1 to 86400

  const CalendarFields first = civil::civilFromDays(firstDay);
  int64_t year = first.year, month = first.month;
  int64_t total = 0;
  for (;;) {
    const int64_t monthStart = civil::daysFromCivil(year, month, 1);  // its day 1
    if (monthStart > lastDay) break;
    // Unlisted years and months are passed over whole.
    const auto y = std::lower_bound(years.begin(), years.end(), year);
    if (y == years.end()) break;
    if (*y != year) {
      year = *y;
      month = 1;
      continue;
    }
    const auto mo = std::lower_bound(months.begin(), months.end(), month);
    if (mo == months.end()) {
      ++year;
      month = 1;
      continue;
    }
    if (*mo != month) {
      month = *mo;
      continue;
    }
    const int64_t length = civil::daysInMonth(year, month);
    const uint64_t days = days::matchingDayBits(expr, days::monthSpanOf(year, month));
    const int64_t lo = std::max<int64_t>(firstDay - monthStart + 1, 1);
    const int64_t hi = std::min<int64_t>(lastDay - monthStart + 1, length);
    total += std::popcount(days & bitsBetween(lo, hi)) * perDay;
    // The end days count only from the window's first second and up to its
    // last.
    const auto has = [&](int64_t day) {
      const int64_t d = day - monthStart + 1;
      return d >= 1 && d <= length && ((days >> d) & 1) != 0;
    };
    if (has(firstDay)) total -= clock.before(beginSod);
    if (has(lastDay)) total -= perDay - clock.before(endSod);
    if (++month > 12) {
      ++year;
      month = 1;
    }
  }
  return total;
}

int64_t countFirings(const Expression& expr, const Zone& zone, int64_t begin, int64_t end) {
  begin = std::max(begin, yearsBegin(expr));
  end = std::min(end, yearsEnd(expr));
  if (end <= begin) return 0;
  if (!zone.IsNamed()) {
    const int64_t o = zone.FixedOffset();
    return countWallTimes(expr, begin + o, end + o);
  }
  // Every change whose span can reach into the window, in time order: the
  // spans of all zones' changes are shorter than two days.
  WindowCount window(expr, zone, begin, end);
  ZonePeriod period = zonePeriodAt(zone, begin - 2 * kSecondsPerDay);
  while (period.end != std::numeric_limits<int64_t>::max() &&
         period.end < end + 2 * kSecondsPerDay) {
    const ZonePeriod next = zonePeriodAt(zone, period.end);
    const int64_t size = std::abs(next.offset - period.offset);
    window.offer({period.end - size, period.end + size, period.end, period.offset, next.offset,
                  std::min(period.offset, next.offset), std::max(period.offset, next.offset)});
    period = next;
  }
  return window.finish();
}

}  // namespace vespera::detail
