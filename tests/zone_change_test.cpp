// At zone changes a schedule is one set of instants: every matching wall time
// placed at one instant (a skipped one in the offset before the change, a
// repeated one at the first occurrence west of UTC and the second east of
// it), equal instants once. The reference here builds that set straight from
// the rule, with cctz's own lookups, and the search must list exactly it,
// forwards and backwards, from any start.
#include <cctz/civil_time.h>
#include <cctz/time_zone.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <vespera/dialects.hpp>
#include <vespera/vespera.hpp>

#include "placement_reference.hpp"
#include "random_expressions.hpp"
#include "test_ranges.hpp"
#include "test_zones.hpp"

namespace vespera {
namespace {

using test_support::dayMatches;
using test_support::firstOf;
using test_support::listed;
using test_support::Random;
using test_support::randomExpression;
using test_support::reference;

constexpr int64_t kDay = 86400;
const cctz::civil_second kEpoch(1970, 1, 1, 0, 0, 0);

Expression parsed(const std::string& text) {
  Result<Expression> e = Parse(text);
  EXPECT_TRUE(e) << text << ": " << e.error();
  return e ? *e : Expression();
}

// "2021-10-03T02:35:00+11:00" as an instant.
int64_t instantOf(const std::string& text) {
  int y, mo, d, h, mi, s, oh = 0, om = 0;
  char sign = 'Z';
  const int n = std::sscanf(text.c_str(), "%d-%d-%dT%d:%d:%d%c%d:%d", &y, &mo, &d, &h, &mi, &s,
                            &sign, &oh, &om);
  EXPECT_TRUE(n == 7 || n == 9) << text;
  const int64_t offset = (sign == '-' ? -1 : 1) * (oh * 3600 + om * 60);
  return (cctz::civil_second(y, mo, d, h, mi, s) - kEpoch) - offset;
}

// The instant as local time with its offset, through cctz's own formatting.
std::string show(const Zone& zone, int64_t instant) {
  const auto tp = cctz::time_point<cctz::seconds>(cctz::seconds(instant));
  const cctz::time_zone tz =
      zone.IsNamed() ? zone.Rules() : cctz::fixed_time_zone(cctz::seconds(zone.FixedOffset()));
  return cctz::format("%Y-%m-%dT%H:%M:%S%Ez", tp, tz);
}
std::string show(const Moment& m) { return isZeroMoment(m) ? "zero" : show(m.zone(), m.seconds()); }

// The instants at which the zone's offset changes in [from, until).
std::vector<int64_t> changesOf(const Zone& zone, int64_t from, int64_t until) {
  std::vector<int64_t> out;
  for (int64_t t = from;;) {
    const int64_t end = zonePeriodAt(zone, t).end;
    if (end >= until) break;
    out.push_back(end);
    t = end;
  }
  return out;
}

struct TestedZone {
  const char* name;
  int year;  // the year of the changes tested
};
// The test zones, each a shape of change, and real zones with unusual ones.
const TestedZone kZones[] = {
    {"Test/WestSkip", 2021},       {"Test/EastSkip", 2021},    {"Test/ZeroSkip", 2021},
    {"Test/MidnightSkip", 2021},   {"Test/WestRepeat", 2021},  {"Test/EastRepeat", 2021},
    {"Test/ZeroRepeat", 2021},     {"Test/HalfHour", 2021},    {"Test/Quarter", 2021},
    {"Test/TwoHours", 2021},       {"Test/SkippedDay", 2021},  {"Test/MidnightRepeat", 2021},
    {"Test/NegativeSave", 2021},   {"America/New_York", 2021}, {"Europe/Berlin", 2021},
    {"Australia/Lord_Howe", 2021}, {"Pacific/Chatham", 2021},  {"Europe/Dublin", 2021},
    {"America/Havana", 2012},      {"Pacific/Apia", 2011},     {"Antarctica/Troll", 2021},
};

// Expressions that fire often near any change, besides random ones.
const char* const kDense[] = {
    "* * * * * * *", "*/5 * * * *", "*/20 1-3 * * *",  "10,35 2 * * *", "30 2 * * *",
    "0 0 * * *",     "0 0 L * *",   "*/7 * * * * * *", "15,45 * * * *", "0 * * * *",
};

// Skips and repeats of unusual sizes, where moved and real wall times meet.
TEST(OneSequence, Cases) {
  const struct {
    const char* zone;
    const char* expr;
    const char* start;
    std::vector<const char*> moments;
  } kCases[] = {
      // A one-hour skip at :45: the real 03:45 to 03:55 come before the
      // moved 03:00 to 03:40 (04:00 to 04:40).
      {"Pacific/Chatham",
       "*/5 3 * * *",
       "2021-09-26T03:50:00+13:45",
       {"2021-09-26T03:55:00+13:45", "2021-09-26T04:00:00+13:45", "2021-09-26T04:05:00+13:45"}},
      {"Pacific/Chatham",
       "*/5 3 * * *",
       "2021-09-26T00:00:00+12:45",
       {"2021-09-26T03:45:00+13:45", "2021-09-26T03:50:00+13:45", "2021-09-26T03:55:00+13:45",
        "2021-09-26T04:00:00+13:45"}},
      // A 30-minute skip: the moved 02:10 (02:40) after the real 02:35.
      {"Australia/Lord_Howe",
       "10,35 2 * * *",
       "2021-10-03T02:30:00+11:00",
       {"2021-10-03T02:35:00+11:00", "2021-10-03T02:40:00+11:00", "2021-10-04T02:10:00+11:00"}},
      // A repeated wall time east of UTC fires at its second occurrence, after
      // a start in the first pass.
      {"Europe/Berlin", "15 2 * * *", "2021-10-31T02:30:00+02:00", {"2021-10-31T02:15:00+01:00"}},
      {"Europe/Berlin",
       "*/30 * * * *",
       "2021-10-31T02:15:00+02:00",
       {"2021-10-31T02:00:00+01:00", "2021-10-31T02:30:00+01:00", "2021-10-31T03:00:00+01:00"}},
      // West of UTC at its first: from the second pass it does not fire again.
      {"America/New_York",
       "*/30 * * * *",
       "2021-11-07T01:15:00-05:00",
       {"2021-11-07T02:00:00-05:00", "2021-11-07T02:30:00-05:00"}},
      // A skipped day: its wall times a day later, one moment where they
      // meet the real ones.
      {"Test/SkippedDay",
       "0 12 * * *",
       "2021-12-29T00:00:00-10:00",
       {"2021-12-29T12:00:00-10:00", "2021-12-31T12:00:00+14:00", "2022-01-01T12:00:00+14:00"}},
      // Two hours skipped on the hour, and repeated.
      {"Test/TwoHours",
       "30 1,2,3 * * *",
       "2021-03-28T00:00:00+00:00",
       {"2021-03-28T03:30:00+02:00", "2021-03-28T04:30:00+02:00", "2021-03-29T01:30:00+02:00"}},
      {"Test/TwoHours",
       "30 1,2,3 * * *",
       "2021-10-31T01:45:00+02:00",
       {"2021-10-31T01:30:00+00:00", "2021-10-31T02:30:00+00:00", "2021-10-31T03:30:00+00:00"}},
      // Midnight repeated west of UTC: the first pass.
      {"Test/MidnightRepeat",
       "30 23 * * *",
       "2021-11-06T23:45:00-03:00",
       {"2021-11-07T23:30:00-04:00"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.zone) + " \"" + c.expr + "\" from " + c.start);
    const Zone zone = namedZone(c.zone);
    Expression e = parsed(c.expr);
    const Moment start(instantOf(c.start), 0, zone);
    std::vector<std::string> found;
    for (const Moment& m : e.NextN(start, c.moments.size())) found.push_back(show(m));
    EXPECT_EQ(found, std::vector<std::string>(c.moments.begin(), c.moments.end()));
  }
}

// Every way of walking the schedule lists the reference near every change of
// every tested zone, from starts spread over the hours around it, inside
// skipped and repeated intervals too.
TEST(OneSequence, ListsTheReference) {
  Random r(20211003);
  int compared = 0;
  for (const TestedZone& z : kZones) {
    SCOPED_TRACE(z.name);
    const Zone zone = namedZone(z.name);
    const int64_t yearStart = cctz::civil_second(z.year, 1, 1, 0, 0, 0) - kEpoch;
    const std::vector<int64_t> changes = changesOf(zone, yearStart, yearStart + 366 * kDay);
    ASSERT_FALSE(changes.empty());
    for (const int64_t change : changes) {
      std::vector<std::string> texts(std::begin(kDense), std::end(kDense));
      // The random texts take L-n and L-nW too, read with that option.
      for (int i = 0; i < 40; ++i) texts.push_back(randomExpression(r, true));
      for (const std::string& text : texts) {
        Result<Expression> p = ParseWith(text, {.lastDayOffsets = true});
        if (!p) continue;
        SCOPED_TRACE(text);
        Expression e = *p;
        const int64_t from = change - kDay, until = change + kDay;
        const std::vector<int64_t> ref = reference(e, zone, from, until);
        for (int k = 0; k < 3; ++k) {
          // Within three hours of the change, to the second.
          const int64_t s = change + r.between(-3 * 3600, 3 * 3600);
          SCOPED_TRACE("from " + show(zone, s));
          const Moment start(s, 0, zone);
          const auto after = std::upper_bound(ref.begin(), ref.end(), s);
          const auto before = std::lower_bound(ref.begin(), ref.end(), s);
          std::vector<std::string> ahead, behind;
          for (auto it = after; it != ref.end() && ahead.size() < 30; ++it)
            ahead.push_back(show(zone, *it));
          for (auto it = before; it != ref.begin() && behind.size() < 30;)
            behind.push_back(show(zone, *--it));
          std::vector<std::string> listed, upcoming, preceding;
          for (const Moment& m : e.NextN(start, ahead.size())) listed.push_back(show(m));
          for (const Moment& m : firstOf(e.Upcoming(start), ahead.size()))
            upcoming.push_back(show(m));
          for (const Moment& m : firstOf(e.Preceding(start), behind.size()))
            preceding.push_back(show(m));
          ASSERT_EQ(listed, ahead);
          ASSERT_EQ(upcoming, ahead);
          ASSERT_EQ(preceding, behind);
          if (!ahead.empty()) {
            ASSERT_EQ(show(e.Next(start)), ahead.front());
          }
          if (!behind.empty()) {
            ASSERT_EQ(show(e.Prev(start)), behind.front());
          }
          // Matches sees the same set, around s.
          for (int64_t t = s - 120; t <= s + 120; ++t) {
            ASSERT_EQ(e.Matches(Moment(t, 0, zone)), std::binary_search(ref.begin(), ref.end(), t))
                << show(zone, t);
          }
          compared += static_cast<int>(ahead.size() + behind.size());
        }
      }
    }
  }
  EXPECT_GT(compared, 20000);
}

// Schedules whose moments in a day follow one another at one distance are
// walked by additions through such stretches: listings through every change
// of every tested zone, from a few stretch steps before it to two hours
// after, and up to the ends of the listed years, are the reference's.
TEST(OneSequence, EvenStretchesThroughChanges) {
  const struct {
    const char* text;
    int64_t spacing;
  } kEven[] = {{"* * * * * * *", 1},   {"*/10 * * * * * *", 10}, {"30 * * * * * *", 60},
               {"* * 1-3 * * * *", 1}, {"*/15 * * * *", 900},    {"*/20 9-17 * * mon-fri", 1200},
               {"5 * * * *", 3600},    {"7 0-4 * * *", 3600}};
  const auto compare = [](const Expression& expr, const Zone& zone, int64_t from, int64_t until) {
    Expression e = expr;
    const std::vector<int64_t> ref = reference(e, zone, from - 1, until + 1);
    std::vector<std::string> ahead, behind;
    for (int64_t t : ref) {
      if (t > from && t <= until) ahead.push_back(show(zone, t));
    }
    for (auto it = ref.rbegin(); it != ref.rend(); ++it) {
      if (*it < until && *it >= from) behind.push_back(show(zone, *it));
    }
    std::vector<std::string> listed, upcoming, preceding;
    for (const Moment& m : e.NextN(Moment(from, 0, zone), ahead.size())) listed.push_back(show(m));
    for (const Moment& m : firstOf(e.Upcoming(Moment(from, 0, zone)), ahead.size()))
      upcoming.push_back(show(m));
    for (const Moment& m : firstOf(e.Preceding(Moment(until, 0, zone)), behind.size()))
      preceding.push_back(show(m));
    ASSERT_EQ(listed, ahead);
    ASSERT_EQ(upcoming, ahead);
    ASSERT_EQ(preceding, behind);
    // A cold Next from starts through the window, some inside a stretch.
    for (int64_t t = from; t < until; t += 997) {
      const auto next = std::upper_bound(ref.begin(), ref.end(), t);
      if (next == ref.end() || *next > until) continue;
      ASSERT_EQ(show(e.Next(Moment(t, 0, zone))), show(zone, *next)) << "from " << show(zone, t);
    }
  };
  for (const auto& even : kEven) {
    SCOPED_TRACE(even.text);
    const Expression e = parsed(even.text);
    for (const TestedZone& z : kZones) {
      SCOPED_TRACE(z.name);
      const Zone zone = namedZone(z.name);
      const int64_t yearStart = cctz::civil_second(z.year, 1, 1, 0, 0, 0) - kEpoch;
      for (const int64_t change : changesOf(zone, yearStart, yearStart + 366 * kDay)) {
        for (int64_t before : {int64_t{1}, 3 * even.spacing + 1, int64_t{2 * 3600}}) {
          SCOPED_TRACE("from " + show(zone, change - before));
          compare(e, zone, change - before, change + 2 * 3600);
        }
      }
    }
    // The ends of the listed years, walked into from either side.
    for (const Zone& zone : {Zone(), namedZone("Pacific/Apia"), namedZone("America/New_York")}) {
      const int64_t first = cctz::civil_second(1970, 1, 1, 0, 0, 0) - kEpoch;
      const int64_t last = cctz::civil_second(2100, 1, 1, 0, 0, 0) - kEpoch;
      compare(e, zone, first - 2 * kDay, first + 2 * kDay);
      compare(e, zone, last - 2 * kDay, last + 2 * kDay);
      Expression copy = e;
      EXPECT_TRUE(isZeroMoment(copy.Next(Moment(last + 2 * kDay, 0, zone))));
      EXPECT_TRUE(isZeroMoment(copy.Next(Moment())));
    }
  }
}

// A cold Next or Prev of a schedule on one even grid through whole days is
// worked out by arithmetic where the start's period alone places the answer.
// From every second around the changes of zones that skip or repeat an hour,
// half an hour and a day, both are the reference's and the general walks',
// and Next leaves the month's days that the search leaves.
TEST(OneSequence, GridShortcutsFromEverySecond) {
  const char* const kGrids[] = {"* * * * * * *",      "* * * * * *",       "* * * * *",
                                "*/15 * * * *",       "30 */10 * * * * *", "*/20 * * * * * *",
                                "* * * * * 2011-2021"};
  // Casablanca's changes around Ramadan lie weeks apart, two to a span of
  // the zone's table of periods.
  const TestedZone kGridZones[] = {{"America/New_York", 2021},
                                   {"Australia/Lord_Howe", 2021},
                                   {"Pacific/Apia", 2011},
                                   {"Europe/Dublin", 2021},
                                   {"Africa/Casablanca", 2021}};
  for (const char* text : kGrids) {
    SCOPED_TRACE(text);
    Expression fast = parsed(text), general = parsed(text);
    for (const TestedZone& z : kGridZones) {
      SCOPED_TRACE(z.name);
      const Zone zone = namedZone(z.name);
      const int64_t yearStart = cctz::civil_second(z.year, 1, 1, 0, 0, 0) - kEpoch;
      for (const int64_t change : changesOf(zone, yearStart, yearStart + 366 * kDay)) {
        const int64_t size =
            std::abs(zonePeriodAt(zone, change).offset - zonePeriodAt(zone, change - 1).offset);
        const int64_t from = change - size - 3600, until = change + size + 3600;
        const std::vector<int64_t> ref = reference(fast, zone, from - 3600, until + 3600);
        for (int64_t s = from; s <= until; ++s) {
          const Moment start(s, 0, zone);
          const auto after = std::upper_bound(ref.begin(), ref.end(), s);
          const auto before = std::lower_bound(ref.begin(), ref.end(), s);
          ASSERT_TRUE(after != ref.end() && before != ref.begin()) << show(zone, s);
          const Moment next = fast.Next(start), prev = fast.Prev(start);
          ASSERT_EQ(next.seconds(), *after) << "Next from " << show(zone, s);
          ASSERT_EQ(prev.seconds(), *(before - 1)) << "Prev from " << show(zone, s);
          const std::vector<Moment> listed = general.NextN(start, 1);
          ASSERT_EQ(listed.size(), 1u);
          ASSERT_TRUE(listed[0].IdenticalTo(next)) << show(zone, s);
          ASSERT_EQ(fast.actualDaysOfMonthList.bits(), general.actualDaysOfMonthList.bits())
              << show(zone, s);
          ASSERT_TRUE(firstOf(fast.Preceding(start), 1).at(0).IdenticalTo(prev)) << show(zone, s);
        }
      }
    }
  }
}

// Around the clock on every day, a stretch of a walk runs through days,
// months and years, up to a zone change or the end of the listed years.
// Listings of up to some days from just before month and year ends, zone
// changes and the last listed year are loops of Next and of Prev, and NextN
// leaves the record of matching days that a loop of Next leaves.
TEST(OneSequence, StretchesThroughDays) {
  const char* const kGrids[] = {"* * * * *", "*/15 * * * *", "30 */10 * * * * *",
                                "*/20 * * * * 2021-2022"};
  const struct {
    const char* zone;
    const char* start;
  } kStarts[] = {
      {"UTC", "2021-01-30T23:58:30Z"},                    // into February
      {"UTC", "2022-12-31T12:00:00Z"},                    // out of 2022
      {"America/New_York", "2021-03-13T22:00:00-05:00"},  // through a skip
      {"America/New_York", "2021-11-05T23:59:00-04:00"},  // through a repeat
      {"Pacific/Apia", "2011-12-28T00:00:00-10:00"},      // through a skipped day
      {"UTC", "2099-12-29T00:00:30Z"},                    // to the end of the years
  };
  const auto shown = [](const std::vector<Moment>& moments) {
    std::vector<std::string> out;
    for (const Moment& m : moments) out.push_back(show(m));
    return out;
  };
  for (const char* text : kGrids) {
    SCOPED_TRACE(text);
    for (const auto& at : kStarts) {
      SCOPED_TRACE(at.start);
      const Zone zone = std::string(at.zone) == "UTC" ? Zone() : namedZone(at.zone);
      const Moment start(instantOf(at.start), 0, zone);
      for (const std::size_t k : {std::size_t{1}, std::size_t{1441}, std::size_t{4 * 1440 + 7}}) {
        Expression listing = parsed(text), stepping = parsed(text);
        std::vector<Moment> ahead;
        for (Moment m = start; ahead.size() < k;) {
          m = stepping.Next(m);
          if (isZeroMoment(m)) break;
          ahead.push_back(m);
        }
        ASSERT_EQ(shown(listing.NextN(start, k)), shown(ahead)) << k;
        if (ahead.size() == k) {
          ASSERT_EQ(listing.actualDaysOfMonthList.bits(), stepping.actualDaysOfMonthList.bits())
              << k;
        }
        ASSERT_EQ(shown(firstOf(listing.Upcoming(start), k)), shown(ahead)) << k;
        if (ahead.empty()) continue;
        const Moment end(ahead.back().seconds() + 1, 0, zone);
        std::vector<Moment> behind;
        for (Moment m = end; behind.size() < k;) {
          m = stepping.Prev(m);
          if (isZeroMoment(m)) break;
          behind.push_back(m);
        }
        ASSERT_EQ(shown(firstOf(listing.Preceding(end), k)), shown(behind)) << k;
      }
    }
  }
}

// Next and Prev are the successor and predecessor in one set: nothing
// depends on where a search starts.
// A civil time made a moment with CivilChoice::schedule lands where a
// schedule of that one wall time fires: every few minutes around each change.
TEST(OneSequence, FromCivilPlacesAsTheSchedule) {
  for (const TestedZone& z : kZones) {
    SCOPED_TRACE(z.name);
    const Zone zone = namedZone(z.name);
    const int64_t yearStart =
        cctz::civil_second(z.year, 1, 1, 0, 0, 0) - cctz::civil_second(1970, 1, 1, 0, 0, 0);
    for (ZonePeriod p = zonePeriodAt(zone, yearStart); p.end < yearStart + 366 * 86400;
         p = zonePeriodAt(zone, p.end)) {
      // Around the change, and around two days either side of it, where
      // FromCivil stops asking what kind of wall time it has.
      for (int64_t wall = p.end + p.offset - 2 * 86400 - 3 * 3600;
           wall < p.end + p.offset + 2 * 86400 + 3 * 3600; wall += 11 * 60) {
        const int64_t fromChange = wall - p.end - p.offset;
        if (std::abs(fromChange) > 3 * 3600 && std::abs(fromChange - 2 * 86400) > 3 * 3600 &&
            std::abs(fromChange + 2 * 86400) > 3 * 3600) {
          continue;
        }
        const CivilTime c = Moment(wall, 0).Civil();
        char text[64];
        std::snprintf(text, sizeof text, "0 %lld %lld %lld %lld * %lld",
                      static_cast<long long>(c.minute), static_cast<long long>(c.hour),
                      static_cast<long long>(c.day), static_cast<long long>(c.month),
                      static_cast<long long>(c.year));
        Result<Expression> once = Parse(text);
        ASSERT_TRUE(once) << text;
        const Result<Moment> placed = Moment::FromCivil(c, zone);
        ASSERT_TRUE(placed) << placed.error();
        EXPECT_EQ(once->Next(Moment(wall - 3 * 86400, 0, zone)).seconds(), placed->seconds())
            << text;
        // The earlier and the later occurrence are cctz's own.
        const cctz::time_zone::civil_lookup found = zone.Rules().lookup(
            cctz::civil_second(c.year, static_cast<int>(c.month), static_cast<int>(c.day),
                               static_cast<int>(c.hour), static_cast<int>(c.minute), 0));
        const int64_t pre = found.pre.time_since_epoch().count(),
                      post = found.post.time_since_epoch().count();
        const Result<Moment> earlier = Moment::FromCivil(c, zone, CivilChoice::earlier),
                             later = Moment::FromCivil(c, zone, CivilChoice::later);
        ASSERT_TRUE(earlier && later);
        EXPECT_EQ(earlier->seconds(), std::min(pre, post)) << text;
        EXPECT_EQ(later->seconds(), std::max(pre, post)) << text;
      }
    }
  }
}

TEST(OneSequence, NextAndPrevAreInverses) {
  Random r(20110329);
  for (const TestedZone& z : kZones) {
    SCOPED_TRACE(z.name);
    const Zone zone = namedZone(z.name);
    const int64_t yearStart = cctz::civil_second(z.year, 1, 1, 0, 0, 0) - kEpoch;
    const std::vector<int64_t> changes = changesOf(zone, yearStart, yearStart + 366 * kDay);
    for (int i = 0; i < 150; ++i) {
      const std::string text = i < 10 ? kDense[i] : randomExpression(r);
      Result<Expression> p = Parse(text);
      if (!p) continue;
      SCOPED_TRACE(text);
      Expression e = *p;
      int64_t s = yearStart + r.between(0, 365 * kDay);
      if (!changes.empty() && r.chance(70)) s = r.pick(changes) + r.between(-3 * 3600, 3 * 3600);
      const Moment start(s, 0, zone);
      SCOPED_TRACE("from " + show(start));
      const Moment next = e.Next(start);
      if (!isZeroMoment(next)) {
        ASSERT_GT(next, start);
        // Every start in [s, Next(s)) has the same successor.
        for (int64_t later : {s + 1, (s + next.seconds()) / 2, next.seconds() - 1}) {
          if (later >= next.seconds()) continue;
          ASSERT_EQ(show(e.Next(Moment(later, 0, zone))), show(next))
              << "from " << show(zone, later);
        }
        const Moment back = e.Prev(next);
        ASSERT_LT(back, next);
        if (!isZeroMoment(back)) {
          ASSERT_EQ(show(e.Next(back)), show(next));
        }
        // A whole second matches when it is the successor of the second before.
        for (int64_t t : {next.seconds(), next.seconds() - 1, next.seconds() + 1, s}) {
          ASSERT_EQ(e.Matches(Moment(t, 0, zone)),
                    e.Next(Moment(t - 1, 0, zone)) == Moment(t, 0, zone))
              << show(zone, t);
        }
      }
      const Moment prev = e.Prev(start);
      if (!isZeroMoment(prev)) {
        ASSERT_LT(prev, start);
        const Moment again = e.Next(prev);
        ASSERT_TRUE(isZeroMoment(again) || again >= start) << show(again);
      }
    }
  }
}

}  // namespace
}  // namespace vespera
