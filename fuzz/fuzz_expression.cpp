// Fuzzes expression parsing and the search. Any bytes go to the strict and the
// lenient parse: each gives an Expression or one non-empty message. On
// success:
//   - in UTC and in a fixed offset, from starts near month and year ends and
//     one drawn from the input, NextN, Upcoming, Prev, Preceding and Matches
//     agree with a second-by-second walk that decides matches from the field
//     rules alone (tests/schedule_oracle.hpp), over some weeks either side;
//   - in the zones with changes, the moments listed increase strictly from
//     the start and carry its zone, every start between s and Next(s) has
//     the same Next (no search depends on where it began), and Prev and Next
//     describe one sequence: Prev(s) is before s and its Next is s or later,
//     and Prev undoes each Next from a moment of it;
//   - a Timetable holding the schedule, asked about windows from the zero
//     moment, the zero moment plus some nanoseconds, near a zone change and
//     from a drawn start, one after another on the same Timetable, gives
//     what the schedule's own Upcoming lists: Due the firings of the window,
//     NextFire the first, Missed their count and the last;
//   - at the ends of the instants, of the fixed offsets and of the clock's
//     time points every entry point gives a defined answer.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string_view>
#include <vector>

#include <vespera/timetable.hpp>
#include <vespera/vespera.hpp>
#include "moment/detail.hpp"

#include "schedule_oracle.hpp"

namespace {

using vespera::Expression;
using vespera::Moment;
using vespera::Zone;

constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

void check(bool ok) {
  if (!ok) std::abort();
}

// The first `k` moments of a range.
template <class Range>
std::vector<Moment> firstOf(const Range& range, std::size_t k) {
  std::vector<Moment> out;
  for (auto it = range.begin(); out.size() < k && !(it == range.end()); ++it) out.push_back(*it);
  return out;
}

// The same moments, zones included.
bool identical(const std::vector<Moment>& a, const std::vector<Moment>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](const Moment& x, const Moment& y) { return x.IdenticalTo(y); });
}

// How many moments each side is compared, and how far the walk goes.
constexpr std::size_t kCompared = 12;
constexpr int64_t kSpan = 40 * 86400;

// `got` lists the moments after (or before) a start, the walk `want` those
// within kSpan of it: they agree on what the walk found, and whatever the
// search lists beyond that lies outside the walk's reach.
void agree(const std::vector<Moment>& got, const std::vector<int64_t>& want, const Zone& zone,
           int64_t from, bool forward) {
  for (std::size_t i = 0; i < got.size(); ++i) {
    check(got[i].zone() == zone && got[i].nanoseconds() == 0);
    if (i < want.size()) {
      check(got[i].seconds() == want[i]);
    } else {
      // The walk stopped at its span, short of kCompared.
      const int64_t distance = forward ? got[i].seconds() - from : from - got[i].seconds();
      check(distance > kSpan);
      break;
    }
  }
  check(got.size() >= want.size());
}

void compareWithWalk(const Expression& expr, const Moment& start) {
  const Zone& zone = start.zone();
  const int64_t offset = zone.FixedOffset();
  const int64_t s = start.seconds();

  const std::vector<int64_t> after =
      vespera::oracle::walk(expr, offset, s + 1, true, kCompared, kSpan);
  Expression searched = expr;
  const std::vector<Moment> listed = searched.NextN(start, kCompared);
  agree(listed, after, zone, s + 1, true);
  check(identical(firstOf(expr.Upcoming(start), kCompared), listed));
  const Moment next = searched.Next(start);
  check(listed.empty() ? vespera::isZeroMoment(next) : next.IdenticalTo(listed.front()));

  // Before: a moment with a nanosecond part is after its own whole second.
  const int64_t before = start.nanoseconds() > 0 ? s : s - 1;
  const std::vector<int64_t> earlier =
      vespera::oracle::walk(expr, offset, before, false, kCompared, kSpan);
  const std::vector<Moment> preceding = firstOf(expr.Preceding(start), kCompared);
  agree(preceding, earlier, zone, before, false);
  const Moment prev = expr.Prev(start);
  check(preceding.empty() ? vespera::isZeroMoment(prev) : prev.IdenticalTo(preceding.front()));

  check(expr.Matches(start) == vespera::oracle::matches(expr, s + offset));
  for (int64_t t : after) {
    for (int64_t u : {t - 1, t, t + 1}) {
      check(expr.Matches(Moment(u, 0, zone)) == vespera::oracle::matches(expr, u + offset));
    }
  }
}

void zoneChangeProperties(Expression expr, const Moment& start) {
  const std::vector<Moment> found = expr.NextN(start, 12);
  Moment previous = start;
  for (const Moment& m : found) {
    check(previous < m);
    check(m.nanoseconds() == 0 && m.zone() == start.zone());
    previous = m;
  }
  if (!found.empty()) {
    const Moment& next = found.front();
    check(expr.Next(start).IdenticalTo(next));
    for (int64_t later : {(start.seconds() + next.seconds()) / 2, next.seconds() - 1}) {
      if (later > start.seconds())
        check(expr.Next(Moment(later, 0, start.zone())).IdenticalTo(next));
    }
    check(expr.Next(expr.Prev(next)).IdenticalTo(next) || vespera::isZeroMoment(expr.Prev(next)));
  }

  const Moment prev = expr.Prev(start);
  if (vespera::isZeroMoment(prev)) return;
  check(prev < start && prev.zone() == start.zone());
  const std::vector<Moment> window = expr.NextN(prev, 4);
  check(window.empty() || window.front() >= start);
  Moment before = prev;
  for (const Moment& m : window) {
    check(expr.Prev(m).IdenticalTo(before));
    before = m;
  }
}

// Only definedness is asked of the extremes (the sanitizers judge it), and
// the properties that hold everywhere.
void extremes(Expression expr) {
  static const Zone kZones[] = {Zone(),
                                vespera::detail::wideFixedZone(kMin),
                                vespera::detail::wideFixedZone(kMax),
                                *Zone::Fixed(-86400),
                                *Zone::Fixed(86400),
                                *Zone::Named("America/New_York")};
  for (const Zone& zone : kZones) {
    for (int64_t s : {kMin, kMin + 1, vespera::kZeroMomentSeconds - 1, vespera::kZeroMomentSeconds,
                      kMax - 1, kMax}) {
      for (int64_t ns : {int64_t{0}, int64_t{999999999}}) {
        const Moment m(s, ns, zone);
        const Moment next = expr.Next(m);
        check(vespera::isZeroMoment(next) || next > m);
        const Moment prev = expr.Prev(m);
        check(vespera::isZeroMoment(prev) || prev < m);
        (void)expr.Matches(m);
        (void)firstOf(expr.Upcoming(m), 2);
        (void)firstOf(expr.Preceding(m), 2);
      }
    }
    using Clock = std::chrono::system_clock;
    for (Clock::time_point tp : {Clock::time_point::min(), Clock::time_point::max()}) {
      (void)expr.Next(tp, zone);
      (void)expr.Prev(tp, zone);
    }
  }
}

// One Timetable, one entry: every answer it gives about (start, start + 3h]
// is what the entry's own Upcoming(start) lists there. The starts come one
// after another, so what Due and NextFire remember between calls is tried
// too.
void timetableAgrees(const Expression& expr, const Zone& zone, const std::vector<Moment>& starts) {
  vespera::Timetable table;
  if (!table.Add(7, expr, zone)) return;  // never fires
  constexpr int64_t kWindow = 3 * 3600;
  for (const Moment& start : starts) {
    const Moment upTo(start.seconds() + kWindow, 0);  // the starts lie far from the ends
    std::vector<Moment> want;
    for (const Moment& m : expr.Upcoming(start.In(zone))) {
      if (m > upTo) break;
      want.push_back(m);
    }
    const std::vector<vespera::Firing> due = table.Due(start, upTo);
    check(due.size() == want.size());
    for (std::size_t i = 0; i < due.size(); ++i)
      check(due[i].id == 7 && due[i].moment.IdenticalTo(want[i]));
    const std::vector<Moment> first = firstOf(expr.Upcoming(start.In(zone)), 1);
    const Moment next = table.NextFire(start);
    check(first.empty() ? vespera::isZeroMoment(next) : next.IdenticalTo(first.front()));
    const std::vector<vespera::MissedRuns> missed = table.Missed(start, upTo);
    check(missed.size() == (want.empty() ? 0u : 1u));
    if (!want.empty()) {
      check(missed[0].id == 7 && missed[0].count == static_cast<int64_t>(want.size()));
      check(missed[0].latest.IdenticalTo(want.back()));
    }
  }
}

// A value drawn from the input bytes (FNV-1a), for one start and one offset
// that the input decides.
uint64_t hashOf(std::string_view text) {
  uint64_t h = 14695981039346656037u;
  for (unsigned char c : text) h = (h ^ c) * 1099511628211u;
  return h;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const Zone newYork = *Zone::Named("America/New_York");
  static const Zone lordHowe = *Zone::Named("Australia/Lord_Howe");
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  vespera::Result<Expression> strict = vespera::parse(text, true);
  vespera::Result<Expression> lenient = vespera::Parse(text);
  check(strict.has_value() != !strict.error().empty());
  check(lenient.has_value() != !lenient.error().empty());
  // Strict parsing only adds the field-count check.
  if (strict) check(lenient.has_value());
  if (!lenient) return 0;
  const Expression& expr = *lenient;

  // Starts before the default years, at a leap day, at month and year ends,
  // late in 2099, and one from the input; in UTC, at an offset of whole
  // hours and at one the input draws (seconds included).
  const uint64_t h = hashOf(text);
  const int64_t drawnStart = -86400 * 40 + static_cast<int64_t>(h % (4110000000u + 86400 * 80));
  const int64_t drawnOffset = static_cast<int64_t>((h >> 40) % (2 * 64800 + 1)) - 64800;
  const Zone utcAndFixed[] = {Zone(), *Zone::Fixed(-5 * 3600), *Zone::Fixed(drawnOffset)};
  for (int64_t seconds :
       {int64_t{-86400 * 3 + 17}, int64_t{951782400 - 600}, int64_t{1619740800 - 3600 * 5},
        int64_t{1640995200 - 86400 * 2}, int64_t{4102444000}, drawnStart}) {
    for (const Zone& zone : utcAndFixed) {
      // With a nanosecond part in one zone, so that Prev may take the
      // start's own second.
      compareWithWalk(expr, Moment(seconds, zone == utcAndFixed[1] ? 250'000'000 : 0, zone));
    }
  }
  // Near New York's changes in 2021, and around Lord Howe's half-hour
  // changes of 2021, where moved and real wall times interleave.
  for (int64_t seconds : {int64_t{1615705200 - 3600}, int64_t{1636264800 - 1800}, drawnStart}) {
    zoneChangeProperties(expr, Moment(seconds, 0, newYork));
  }
  for (int64_t seconds : {int64_t{1617462000 - 2000}, int64_t{1633188600 - 1000}}) {
    zoneChangeProperties(expr, Moment(seconds, 0, lordHowe));
  }
  // From the zero moment nothing is listed; a nanosecond later the search
  // starts before the listed years.
  check(vespera::isZeroMoment(Expression(expr).Next(Moment())) &&
        firstOf(expr.Upcoming(Moment()), 1).empty());
  const Moment zeroPlus(vespera::kZeroMomentSeconds, 1 + static_cast<int64_t>(h % 999999999));
  compareWithWalk(expr, zeroPlus);
  const int64_t nearChange = 1615705200 - 3 * 3600 + static_cast<int64_t>((h >> 20) % (6 * 3600));
  const std::vector<Moment> starts = {Moment(),
                                      zeroPlus,
                                      Moment(nearChange, static_cast<int64_t>(h % 1000)),
                                      Moment(drawnStart, 0),
                                      Moment(),
                                      Moment(drawnStart + 3 * 3600, 0),
                                      Moment(nearChange - 3600, 0)};
  timetableAgrees(expr, Zone(), starts);
  timetableAgrees(expr, newYork, starts);
  extremes(expr);
  return 0;
}
