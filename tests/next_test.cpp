#include "moment/detail.hpp"
#include "search/search.hpp"

#include <cctz/civil_time.h>
#include <gtest/gtest.h>
#include "test_ranges.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <limits>
#include <random>
#include <ranges>
#include <string>
#include <thread>
#include <vector>

#include <vespera/dialects.hpp>
#include <vespera/vespera.hpp>
#include "parse/parse.hpp"

#include "random_expressions.hpp"
#include "test_moments.hpp"
#include "test_zones.hpp"

namespace vespera {
namespace {

using test_support::Identical;
using test_support::IsIdenticalTo;

constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

// The absent zone for "UTC", else a test zone or the system's.
Zone zoneNamed(const std::string& name) { return name == "UTC" ? Zone() : namedZone(name); }

Expression parsed(const std::string& text) {
  Result<Expression> e = Parse(text);
  EXPECT_TRUE(e) << text << ": " << e.error();
  return e ? *e : Expression();
}

int64_t civilSeconds(int64_t y, int64_t mo, int64_t d, int64_t h, int64_t mi, int64_t s) {
  return cctz::civil_second(y, static_cast<int>(mo), static_cast<int>(d), static_cast<int>(h),
                            static_cast<int>(mi), static_cast<int>(s)) -
         cctz::civil_second(1970, 1, 1, 0, 0, 0);
}

// "2021-03-14T01:30:00-05:00" (or ...Z) in `zone`: the offset picks the
// occurrence of a repeated wall time.
Moment at(const std::string& text, const Zone& zone = Zone()) {
  long long y, mo, d, h, mi, s, oh = 0, om = 0;
  char sign = 'Z';
  const int n = std::sscanf(text.c_str(), "%lld-%lld-%lldT%lld:%lld:%lld%c%lld:%lld", &y, &mo, &d,
                            &h, &mi, &s, &sign, &oh, &om);
  EXPECT_TRUE(n == 7 || n == 9) << text;
  const int64_t offset = (sign == '-' ? -1 : 1) * (oh * 3600 + om * 60);
  return Moment(civilSeconds(y, mo, d, h, mi, s) - offset, 0, zone);
}

// The moment as its wall time and offset, or "zero".
std::string show(const Moment& m) {
  if (isZeroMoment(m)) return "zero";
  const CalendarFields c = calendarFieldsOf(m);
  const ClockFields k = clockFieldsOf(m);
  const int64_t offset = zonePeriodAt(m.zone(), m.seconds()).offset;
  const int64_t abs = offset < 0 ? -offset : offset;
  char buf[64];
  if (offset == 0 && m.zone().IsUTC()) {
    std::snprintf(buf, sizeof buf, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lldZ",
                  static_cast<long long>(c.year), static_cast<long long>(c.month),
                  static_cast<long long>(c.day), static_cast<long long>(k.hour),
                  static_cast<long long>(k.minute), static_cast<long long>(k.second));
  } else {
    std::snprintf(buf, sizeof buf, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lld%c%02lld:%02lld",
                  static_cast<long long>(c.year), static_cast<long long>(c.month),
                  static_cast<long long>(c.day), static_cast<long long>(k.hour),
                  static_cast<long long>(k.minute), static_cast<long long>(k.second),
                  offset < 0 ? '-' : '+', static_cast<long long>(abs / 3600),
                  static_cast<long long>(abs % 3600 / 60));
  }
  return buf;
}

std::vector<std::string> showAll(const std::vector<Moment>& ms) {
  std::vector<std::string> out;
  for (const Moment& m : ms) out.push_back(show(m));
  return out;
}

// ---- Matching days of a month ----------------------------------------------

TEST(MatchingDays, Table) {
  const struct {
    const char* expr;
    int64_t year, month;
    std::vector<int64_t> days;
  } kCases[] = {
      {"0 0 L 2 *", 2020, 2, {29}},
      {"0 0 LW * *", 2021, 1, {29}},   // the 31st is a Sunday
      {"0 0 LW * *", 2021, 7, {30}},   // the 31st is a Saturday
      {"0 0 1W * *", 2021, 5, {3}},    // Saturday the 1st: Monday the 3rd
      {"0 0 1W * *", 2021, 8, {2}},    // Sunday the 1st
      {"0 0 15W * *", 2021, 5, {14}},  // Saturday the 15th
      {"0 0 30W * *", 2023, 4, {28}},  // Sunday the 30th is the last day
      {"0 0 31 * *", 2021, 4, {}},
      {"0 0 31W * *", 2021, 4, {}},  // not moved to the last workday
      {"0 0 29-31 * *", 2021, 2, {}},
      {"0 0 ? * 0", 2021, 2, {7, 14, 21, 28}},
      {"0 0 ? * 6", 2021, 7, {3, 10, 17, 24, 31}},
      {"0 0 * * 5L", 2021, 2, {26}},
      {"0 0 * * 5#5", 2021, 2, {}},
      {"0 0 * * 5#5", 2021, 4, {30}},
      {"0 0 * * 6#5", 2021, 7, {31}},
      {"0 0 * * 0#1,sat#1", 2021, 5, {1, 2}},
      {"0 0 13 * 5", 2021, 2, {5, 12, 13, 19, 26}},  // either field
      {"0 0 29,LW * *", 2021, 1, {29}},
      {"0 0 ? * 1", 2021, 6, {7, 14, 21, 28}},
      {"0 0 15 * *", 2021, 6, {15}},
      {"0 0 L,15W,LW * *", 2021, 5, {14, 31}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.expr);
    Expression e = parsed(c.expr);
    EXPECT_EQ(calculateActualDaysOfMonth(e, c.year, c.month).toVector(), c.days);
  }
}

TEST(MatchingDays, UnrestrictedViewsTheSharedList) {
  Expression e = parsed("0 0 * * ?");
  const ValueList feb2021 = calculateActualDaysOfMonth(e, 2021, 2);
  const ValueList feb2020 = calculateActualDaysOfMonth(e, 2020, 2);
  EXPECT_TRUE(feb2021.isView());
  EXPECT_EQ(feb2021.begin(), genericDefaultList.data() + 1);
  EXPECT_EQ(feb2021.size(), 28u);
  EXPECT_EQ(feb2020.size(), 29u);
  EXPECT_EQ(calculateActualDaysOfMonth(e, 2021, 12).back(), 31);
}

// Thousands of distinct sets of restricted days all come out right, each
// asked for twice.
TEST(MatchingDays, ManyDistinctDaySets) {
  for (int64_t a = 1; a <= 29; ++a) {
    for (int64_t b = a + 1; b <= 30; ++b) {
      for (int64_t c = b + 1; c <= 31; ++c) {
        const std::string text =
            "0 0 " + std::to_string(a) + "," + std::to_string(b) + "," + std::to_string(c) + " * *";
        Expression e = parsed(text);
        const std::vector<int64_t> all = {a, b, c};
        ASSERT_EQ(calculateActualDaysOfMonth(e, 2021, 1).toVector(), all) << text;
        ASSERT_EQ(calculateActualDaysOfMonth(e, 2021, 1).toVector(), all) << text;
        std::vector<int64_t> april;
        for (int64_t d : all) {
          if (d <= 30) april.push_back(d);
        }
        ASSERT_EQ(calculateActualDaysOfMonth(e, 2021, 4).toVector(), april) << text;
      }
    }
  }
}

TEST(MatchingDays, WorkdayOfMonth) {
  const struct {
    const char* target;
    const char* last;
    int64_t day;
  } kCases[] = {
      {"2021-05-01T00:00:00Z", "2021-05-31T00:00:00Z", 3},   // Saturday the 1st
      {"2021-05-15T00:00:00Z", "2021-05-31T00:00:00Z", 14},  // Saturday
      {"2021-08-01T00:00:00Z", "2021-08-31T00:00:00Z", 2},   // Sunday the 1st
      {"2021-10-31T00:00:00Z", "2021-10-31T00:00:00Z", 29},  // Sunday, the last day
      {"2021-06-16T00:00:00Z", "2021-06-30T00:00:00Z", 16},  // Wednesday
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.target);
    EXPECT_EQ(workdayOfMonth(at(c.target), at(c.last)), c.day);
  }
}

TEST(FirstAtLeast, Table) {
  const std::vector<int64_t> run = {3, 4, 5, 6};
  const std::vector<int64_t> gaps = {0, 15, 30, 45};
  const struct {
    const std::vector<int64_t>* list;
    int64_t probe;
    std::size_t pos;
  } kCases[] = {
      {&run, kMin, 0}, {&run, 3, 0},    {&run, 5, 2},   {&run, 6, 3},
      {&run, 7, 4},    {&run, kMax, 4}, {&gaps, -1, 0}, {&gaps, 0, 0},
      {&gaps, 1, 1},   {&gaps, 45, 3},  {&gaps, 46, 4},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(firstAtLeast(*c.list, c.probe), c.pos) << c.probe;
  }
  EXPECT_EQ(firstAtLeast(std::span<const int64_t>(), 5), 0u);
}

// ---- Next and NextN --------------------------------------------------------

struct SearchCase {
  const char* zone;
  const char* expr;
  const char* start;
  std::vector<const char*> results;  // the first results of NextN
};

void checkSearches(const std::vector<SearchCase>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.zone) + " \"" + c.expr + "\" from " + c.start);
    const Zone zone = zoneNamed(c.zone);
    Expression e = parsed(c.expr);
    const Moment start = at(c.start, zone);
    const std::vector<std::string> expected(c.results.begin(), c.results.end());
    const std::vector<Moment> found = e.NextN(start, expected.size());
    EXPECT_EQ(showAll(found), expected);
    EXPECT_EQ(show(e.Next(start)), expected.empty() ? "zero" : expected.front());
    for (const Moment& m : found) {
      EXPECT_EQ(m.zone(), zone);
      EXPECT_EQ(m.nanoseconds(), 0);
    }
  }
}

TEST(Next, EdgeCases) {
  checkSearches({
      {"UTC",
       "0 12 * * *",
       "2021-04-29T12:00:00Z",
       {"2021-04-30T12:00:00Z", "2021-05-01T12:00:00Z"}},
      {"UTC", "0 12 * * *", "2021-04-30T12:00:00Z", {"2021-05-01T12:00:00Z"}},
      {"UTC", "* * * * * * 2021-2022", "2021-12-31T23:59:59Z", {"2022-01-01T00:00:00Z"}},
      {"UTC", "* * * * * * 2021-2022", "2022-12-31T23:59:59Z", {}},
      {"UTC",
       "0 0 31 * *",
       "2021-04-10T08:00:00Z",
       {"2021-05-31T00:00:00Z", "2021-07-31T00:00:00Z"}},
      {"UTC", "0 0 30 2 *", "2021-01-01T00:00:00Z", {}},
      {"UTC", "0 0 31 4,6,9,11 *", "1970-01-01T00:00:00Z", {}},
      {"UTC",
       "0 0 29 2 *",
       "2021-03-01T00:00:00Z",
       {"2024-02-29T00:00:00Z", "2028-02-29T00:00:00Z"}},
      {"UTC",
       "*/15 9-17 * * mon-fri",
       "2021-06-01T10:00:00Z",
       {"2021-06-01T10:15:00Z", "2021-06-01T10:30:00Z"}},
      {"UTC", "0 0 * * 5#3", "2021-06-18T00:00:00Z", {"2021-07-16T00:00:00Z"}},
      {"UTC", "@yearly", "2021-06-01T00:00:00Z", {"2022-01-01T00:00:00Z"}},
      // The start's own zone decides its fields.
      {"Test/WestSkip", "0 12 * * *", "2021-01-10T11:00:00-05:00", {"2021-01-10T12:00:00-05:00"}},
      // Before the first listed year, and after the last.
      {"UTC", "0 0 * * *", "1969-12-31T23:59:59Z", {"1970-01-01T00:00:00Z"}},
      {"UTC", "0 0 1 1 * 2050", "1900-06-01T00:00:00Z", {"2050-01-01T00:00:00Z"}},
      {"UTC", "* * * * *", "2099-12-31T23:59:00Z", {}},
      {"UTC", "* * * * *", "2100-01-01T00:00:00Z", {}},
      // 2100-01-01T04:30Z still reads 2099 five hours west of UTC.
      {"Test/WestSkip", "* * * * *", "2099-12-31T23:58:00-04:00", {"2099-12-31T23:59:00-04:00"}},
  });
}

TEST(Next, UnusualStarts) {
  Expression every = parsed("* * * * * * *");
  // The zero moment is returned as given, also in another zone.
  const Moment zeroAtPlusOne(kZeroMomentSeconds, 0, *Zone::Fixed(3600));
  EXPECT_THAT(every.Next(zeroAtPlusOne), IsIdenticalTo(zeroAtPlusOne));
  EXPECT_THAT(every.Next(Moment()), IsIdenticalTo(Moment()));
  EXPECT_TRUE(every.NextN(zeroAtPlusOne, 5).empty());
  // The nanosecond part is ignored, and results have none.
  const Moment half = Moment(at("2021-06-01T10:00:00Z").seconds(), 500000000);
  EXPECT_THAT(every.Next(half), IsIdenticalTo(at("2021-06-01T10:00:01Z")));
  // A moment just after the zero moment is an ordinary start before 1970.
  EXPECT_THAT(every.Next(Moment(kZeroMomentSeconds, 1)), IsIdenticalTo(at("1970-01-01T00:00:00Z")));

  // Extreme instants and offsets end without a crash, a loop or a result
  // before the start.
  const Zone zones[] = {Zone(),
                        detail::wideFixedZone(kMax),
                        detail::wideFixedZone(kMin),
                        detail::wideFixedZone(-1000000000000),
                        zoneNamed("America/New_York"),
                        zoneNamed("Asia/Tokyo")};
  // Schedules on an even grid (every second, every hour's first second,
  // every day's) take the walks' shortcuts, which must end at the ends too.
  for (const char* text : {"* * * * * * *", "@daily", "0 */15 * * * * *"}) {
    Expression expr = parsed(text);
    for (const Zone& zone : zones) {
      for (int64_t s : {kMin, kMin + 1, int64_t{-1}, int64_t{0}, kMax - 1, kMax}) {
        SCOPED_TRACE(std::string(text) + " " + zone.Name() + " " + std::to_string(s));
        const Moment start(s, 0, zone);
        const Moment next = expr.Next(start);
        EXPECT_TRUE(isZeroMoment(next) || next > start);
        const std::vector<Moment> list = expr.NextN(start, 3);
        for (std::size_t i = 0; i < list.size(); ++i) EXPECT_GT(list[i], i ? list[i - 1] : start);
        Moment later = start;
        int steps = 0;
        for (const Moment& m : expr.Preceding(start)) {
          EXPECT_LT(m, later);
          later = m;
          if (++steps == 3) break;
        }
      }
    }
  }
  EXPECT_EQ(show(every.Next(Moment(kMin, 0))), "1970-01-01T00:00:00Z");
  EXPECT_EQ(show(every.Next(Moment(kMax, 0))), "zero");
}

// A cold Next or Prev on an even grid through whole days is worked out by
// arithmetic inside one period; at the ends of the listed years and of the
// instants, and at the widest offsets, it must give what the general walks
// give, and Next must leave the days they leave.
TEST(Next, GridShortcutsAtTheEnds) {
  const Zone zones[] = {Zone(),
                        *Zone::Fixed(14 * 3600),
                        *Zone::Fixed(-12 * 3600),
                        detail::wideFixedZone(kMax),
                        detail::wideFixedZone(kMin),
                        detail::wideFixedZone(-1000000000000),
                        zoneNamed("America/New_York"),
                        zoneNamed("Pacific/Apia")};
  const struct {
    const char* text;
    int64_t step;
  } kGrids[] = {{"* * * * * * *", 1},
                {"* * * * *", 60},
                {"0 */15 * * * * *", 900},
                {"*/20 * * * * * 2021-2022", 20}};
  // Wall times at the ends of the listed years.
  const int64_t kWalls[] = {civilSeconds(1970, 1, 1, 0, 0, 0), civilSeconds(2021, 1, 1, 0, 0, 0),
                            civilSeconds(2023, 1, 1, 0, 0, 0), civilSeconds(2100, 1, 1, 0, 0, 0)};
  for (const auto& grid : kGrids) {
    Expression fast = parsed(grid.text), general = parsed(grid.text);
    for (const Zone& zone : zones) {
      std::vector<int64_t> starts = {kMin, kMin + 1, -1, 0, kMax - 1, kMax};
      for (int64_t wall : kWalls) {
        int64_t instant = 0;
        if (__builtin_sub_overflow(wall, zonePeriodAt(zone, wall).offset, &instant)) continue;
        for (int64_t k = -2 * grid.step - 2; k <= 2 * grid.step + 2; ++k) {
          if (!__builtin_add_overflow(instant, k, &starts.emplace_back())) continue;
          starts.pop_back();
        }
      }
      for (int64_t s : starts) {
        for (int64_t nanos : {0, 500000000}) {
          const Moment start(s, nanos, zone);
          SCOPED_TRACE(std::string(grid.text) + " " + zone.Name() + " " + std::to_string(s) + "." +
                       std::to_string(nanos));
          const std::vector<Moment> listed = general.NextN(start, 1);
          const Moment next = fast.Next(start);
          ASSERT_THAT(next, IsIdenticalTo(listed.empty() ? Moment() : listed[0]));
          if (!listed.empty()) {
            ASSERT_EQ(fast.actualDaysOfMonthList.bits(), general.actualDaysOfMonthList.bits());
          }
          const std::vector<Moment> preceding = test_support::firstOf(general.Preceding(start), 1);
          ASSERT_THAT(fast.Prev(start), IsIdenticalTo(preceding.empty() ? Moment() : preceding[0]));
        }
      }
    }
  }
}

TEST(NextN, Counts) {
  Expression e = parsed("0 0 0 1 1 * 2097-2099");
  EXPECT_TRUE(e.NextN(at("2000-01-01T00:00:00Z"), 0).empty());
  // More asked for than is left: what is left, and room only for that.
  for (uint64_t n : {uint64_t{4}, uint64_t{1} << 40, std::numeric_limits<uint64_t>::max()}) {
    const std::vector<Moment> found = e.NextN(at("2000-01-01T00:00:00Z"), n);
    EXPECT_EQ(showAll(found),
              (std::vector<std::string>{"2097-01-01T00:00:00Z", "2098-01-01T00:00:00Z",
                                        "2099-01-01T00:00:00Z"}));
    EXPECT_LE(found.capacity(), 64u);
  }
}

// Next from the start, then nextSecond from each result, lists what NextN
// lists: the way the tool streams.
TEST(NextN, StreamsThroughNextSecond) {
  const struct {
    const char* zone;
    const char* expr;
    const char* start;
  } kCases[] = {
      {"UTC", "*/15 9-17 * * mon-fri", "2021-06-01T16:50:00Z"},
      {"UTC", "0 0 L * *", "2021-01-15T00:00:00Z"},
      {"America/New_York", "*/20 * * * *", "2021-11-06T23:00:00-04:00"},
      {"America/New_York", "30 2 * * *", "2021-03-12T00:00:00-05:00"},
      {"Test/MidnightSkip", "0 0 1,15 * *", "2021-03-01T00:00:00-04:00"},
      {"Test/WestSkip", "0,20,40 * * * *", "2021-03-14T00:00:00-05:00"},
      {"Pacific/Apia", "0 12,18 * * *", "2011-12-25T00:00:00-10:00"},
      {"Pacific/Apia", "0 12,18 30 12 *", "2011-12-01T00:00:00-10:00"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.expr);
    const Zone zone = zoneNamed(c.zone);
    Expression listing = parsed(c.expr);
    Expression streaming = parsed(c.expr);
    const std::vector<Moment> listed = listing.NextN(at(c.start, zone), 40);
    ASSERT_EQ(listed.size(), 40u);
    Moment m = streaming.Next(at(c.start, zone));
    for (const Moment& expected : listed) {
      EXPECT_THAT(m, IsIdenticalTo(expected));
      m = nextSecond(streaming, m);
    }
    // The same, with another search run on the thread between the steps.
    Expression other = parsed("0 0 1 1 *");
    m = streaming.Next(at(c.start, zone));
    for (const Moment& expected : listed) {
      EXPECT_THAT(m, IsIdenticalTo(expected)) << "interleaved";
      other.Next(Moment(0, 0, zone));
      m = nextSecond(streaming, m);
    }
  }
  // A fresh expression has no month taken up: nextSecond searches as Next.
  Expression fresh = parsed("0 12 15 * *");
  EXPECT_EQ(show(nextSecond(fresh, at("2021-04-10T11:00:00Z"))), "2021-04-15T12:00:00Z");
}

// A step reads the moment it is given afresh, whatever was searched before:
// expressions parsed one after another into one variable share its address,
// and the month of the days left in the cache need not be the moment's.
TEST(NextSteps, ReadTheirMomentAfresh) {
  const Zone ny = zoneNamed("America/New_York");
  Expression e = parsed("15 3 * * *");
  const Moment m = e.Next(at("2021-03-13T12:00:00-05:00", ny));
  ASSERT_EQ(show(m), "2021-03-14T03:15:00-04:00");
  e = parsed("20 2 * * *");
  // 02:20 was skipped that day and is placed at 03:20, after m.
  EXPECT_EQ(show(nextSecond(e, m)), "2021-03-14T03:20:00-04:00");
  // The Mondays of February 2021 end on the 22nd, those of March on the 29th.
  Expression mondays = parsed("0 0 * * mon");
  mondays.Next(at("2021-02-01T12:00:00Z"));
  EXPECT_EQ(show(nextSecond(mondays, at("2021-03-22T00:00:00Z"))), "2021-03-29T00:00:00Z");
}

TEST(NextSteps, EachLevel) {
  Expression e = parsed("10,40 20,50 6,18 10,20 3,9 * 2021,2023");
  const Moment t = at("2021-03-10T06:20:10Z");
  e.actualDaysOfMonthList = calculateActualDaysOfMonth(e, 2021, 3);
  EXPECT_EQ(show(nextSecond(e, t)), "2021-03-10T06:20:40Z");
  EXPECT_EQ(show(nextMinute(e, t)), "2021-03-10T06:50:10Z");
  EXPECT_EQ(show(nextHour(e, t)), "2021-03-10T18:20:10Z");
  EXPECT_EQ(show(nextDayOfMonth(e, t)), "2021-03-20T06:20:10Z");
  EXPECT_EQ(show(nextMonth(e, t)), "2021-09-10T06:20:10Z");
  EXPECT_EQ(e.actualDaysOfMonthList.toVector(), (std::vector<int64_t>{10, 20}));
  EXPECT_EQ(show(nextYear(e, t)), "2023-03-10T06:20:10Z");
  // Each step hands over to the level above when its list is used up.
  const Moment late = at("2021-09-20T18:50:40Z");
  e.actualDaysOfMonthList = calculateActualDaysOfMonth(e, 2021, 9);
  EXPECT_EQ(show(nextSecond(e, late)), "2023-03-10T06:20:10Z");
  EXPECT_EQ(show(nextYear(e, at("2023-01-01T00:00:00Z"))), "zero");
}

// Next(Moment) and NextN write the Expression's matching days, so one thread
// at a time may run them on it. A breach must not corrupt memory: the days
// are held in place and never reallocated. Debug builds of the library stop
// at the second search.
void raceNext(Expression& shared) {
  auto run = [&shared](int64_t from) {
    for (int64_t k = 0; k < 20000; ++k) shared.Next(Moment(from + k * 86400 * 3, 0));
  };
  std::thread a(run, 0), b(run, 1000000000);
  a.join();
  b.join();
}
TEST(Next, SharedExpressionBreach) {
  Expression shared = parsed("0 0 L,15 * mon");
#ifdef NDEBUG
  raceNext(shared);
  EXPECT_LE(shared.actualDaysOfMonthList.size(), 31u);
#else
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(raceNext(shared), "from two threads at once");
#endif
}

// Months and years without matching days are passed over, each once.
TEST(Next, MonthsWithoutMatchingDays) {
  checkSearches({
      {"UTC", "0 0 31 2,4 * 2021,2022", "2020-06-01T00:00:00Z", {}},
      {"UTC", "0 0 30 2,3 *", "2021-03-30T00:00:00Z", {"2022-03-30T00:00:00Z"}},
      {"UTC",
       "0 0 * 2 5#5",
       "2021-01-01T00:00:00Z",
       {"2036-02-29T00:00:00Z", "2064-02-29T00:00:00Z"}},
  });
}

// ---- At zone changes ------------------------------------------------------
//
// A skipped wall time is taken at the instant it names in the offset before
// the change, so later than asked; a repeated one at the first occurrence
// west of UTC and the second east of UTC, whatever the start. Equal instants
// are one moment. (zone_change_test.cpp compares with a reference built from
// this rule.)

TEST(Next, SkippedWallTimes) {
  checkSearches({
      {"Test/WestSkip",
       "30 2 * * *",
       "2021-03-13T12:00:00-05:00",
       {"2021-03-14T03:30:00-04:00", "2021-03-15T02:30:00-04:00", "2021-03-16T02:30:00-04:00"}},
      {"Test/WestSkip",
       "0,20,40 * * * *",
       "2021-03-14T01:30:00-05:00",
       {"2021-03-14T01:40:00-05:00", "2021-03-14T03:00:00-04:00", "2021-03-14T03:20:00-04:00",
        "2021-03-14T03:40:00-04:00", "2021-03-14T04:00:00-04:00"}},
      {"Test/EastSkip",
       "30 2 * * *",
       "2021-03-27T12:00:00+01:00",
       {"2021-03-28T03:30:00+02:00", "2021-03-29T02:30:00+02:00"}},
      {"Test/ZeroSkip",
       "30 1 * * *",
       "2021-03-27T12:00:00Z",
       {"2021-03-28T02:30:00+01:00", "2021-03-29T01:30:00+01:00"}},
      // Midnight of day 1 skipped: 01:00 on day 1, then the next month.
      {"Test/MidnightSkip",
       "0 0 1 * *",
       "2021-03-15T00:00:00-04:00",
       {"2021-04-01T01:00:00-03:00", "2021-05-01T00:00:00-03:00"}},
      // A month without matching days whose first wall time is skipped.
      {"Test/MidnightSkip",
       "0 0 31 * *",
       "2021-03-31T12:00:00-04:00",
       {"2021-05-31T00:00:00-03:00"}},
      {"America/New_York",
       "30 2 * * *",
       "2021-03-13T12:00:00-05:00",
       {"2021-03-14T03:30:00-04:00", "2021-03-15T02:30:00-04:00"}},
      {"Europe/Berlin",
       "30 2 * * *",
       "2021-03-27T12:00:00+01:00",
       {"2021-03-28T03:30:00+02:00", "2021-03-29T02:30:00+02:00"}},
      // Havana skipped midnight on 1 April 2012.
      {"America/Havana",
       "0 0 1 * *",
       "2012-03-15T12:00:00-05:00",
       {"2012-04-01T01:00:00-04:00", "2012-05-01T00:00:00-04:00"}},
      {"America/Havana", "0 0 31 * *", "2012-03-31T12:00:00-05:00", {"2012-05-31T00:00:00-04:00"}},
      // Every second: the skipped hour's wall times take the hour after the
      // change, each instant once.
      {"America/New_York",
       "* * * * * * *",
       "2021-03-14T01:59:58-05:00",
       {"2021-03-14T01:59:59-05:00", "2021-03-14T03:00:00-04:00", "2021-03-14T03:00:01-04:00"}},
      {"America/New_York",
       "* * * * * * *",
       "2021-03-14T03:59:58-04:00",
       {"2021-03-14T03:59:59-04:00", "2021-03-14T04:00:00-04:00"}},
      // A start where skipped wall times were placed: the ones after it follow.
      {"America/New_York",
       "*/15 2 * * *",
       "2021-03-14T03:30:00-04:00",
       {"2021-03-14T03:45:00-04:00", "2021-03-15T02:00:00-04:00"}},
      // Apia skipped the whole of 30 December 2011: its wall times are taken a
      // day later, and the day after is no matching day of its own.
      {"Pacific/Apia",
       "0 12,18 30 12 *",
       "2011-12-01T00:00:00-10:00",
       {"2011-12-31T12:00:00+14:00", "2011-12-31T18:00:00+14:00", "2012-12-30T12:00:00+14:00"}},
      {"Pacific/Apia",
       "0 12 * * *",
       "2011-12-29T00:00:00-10:00",
       {"2011-12-29T12:00:00-10:00", "2011-12-31T12:00:00+14:00", "2012-01-01T12:00:00+14:00"}},
  });
}

TEST(Next, RepeatedWallTimes) {
  checkSearches({
      {"Test/WestRepeat",
       "30 1 * * *",
       "2021-11-06T12:00:00-04:00",
       {"2021-11-07T01:30:00-04:00", "2021-11-08T01:30:00-05:00"}},
      {"Test/WestRepeat",
       "0 * * * *",
       "2021-11-07T00:30:00-04:00",
       {"2021-11-07T01:00:00-04:00", "2021-11-07T02:00:00-05:00"}},
      // From the second pass: 01:30 fired in the first, not again.
      {"Test/WestRepeat",
       "*/30 * * * *",
       "2021-11-07T01:15:00-05:00",
       {"2021-11-07T02:00:00-05:00", "2021-11-07T02:30:00-05:00"}},
      {"Test/EastRepeat",
       "30 2 * * *",
       "2021-10-30T12:00:00+02:00",
       {"2021-10-31T02:30:00+01:00", "2021-11-01T02:30:00+01:00"}},
      // From the first pass: 02:00 fires in the second, which is later.
      {"Test/EastRepeat",
       "*/30 * * * *",
       "2021-10-31T02:10:00+02:00",
       {"2021-10-31T02:00:00+01:00", "2021-10-31T02:30:00+01:00"}},
      {"Europe/Berlin", "15 2 * * *", "2021-10-31T02:30:00+02:00", {"2021-10-31T02:15:00+01:00"}},
      {"Test/ZeroRepeat",
       "30 1 * * *",
       "2021-10-30T12:00:00+01:00",
       {"2021-10-31T01:30:00+00:00", "2021-11-01T01:30:00+00:00"}},
      {"America/New_York",
       "*/30 * * * *",
       "2021-11-07T00:45:00-04:00",
       {"2021-11-07T01:00:00-04:00", "2021-11-07T01:30:00-04:00", "2021-11-07T02:00:00-05:00"}},
      {"America/New_York",
       "*/30 * * * *",
       "2021-11-07T01:15:00-05:00",
       {"2021-11-07T02:00:00-05:00", "2021-11-07T02:30:00-05:00"}},
      {"Europe/Berlin", "30 2 * * *", "2021-10-30T12:00:00+02:00", {"2021-10-31T02:30:00+01:00"}},
  });
}

// ---- Prev, Matches and the ranges -------------------------------------------

using test_support::dayMatches;
using test_support::listed;
using test_support::Random;
using test_support::randomExpression;
using vespera::test_support::firstOf;

static_assert(std::ranges::input_range<UpcomingRange> && std::ranges::view<UpcomingRange>);
static_assert(std::ranges::input_range<PrecedingRange> && std::ranges::view<PrecedingRange>);

TEST(Prev, Table) {
  const struct {
    const char* zone;
    const char* expr;
    const char* from;
    const char* prev;
  } kCases[] = {
      {"UTC", "0 0 L * *", "2021-03-15T00:00:00Z", "2021-02-28T00:00:00Z"},
      {"UTC", "0 0 L * *", "2021-03-01T00:00:00Z", "2021-02-28T00:00:00Z"},
      {"UTC", "0 0 L 2 *", "2021-01-01T00:00:00Z", "2020-02-29T00:00:00Z"},
      {"UTC", "0 0 29 2 *", "2024-02-29T00:00:00Z", "2020-02-29T00:00:00Z"},
      {"UTC", "0 0 31 * *", "2021-05-01T00:00:00Z", "2021-03-31T00:00:00Z"},
      {"UTC", "0 0 LW * *", "2021-02-01T00:00:00Z",
       "2021-01-29T00:00:00Z"},  // the 31st is a Sunday
      {"UTC", "0 0 * * 5#3", "2021-07-16T00:00:00Z", "2021-06-18T00:00:00Z"},
      {"UTC", "0 0 * * 5L", "2021-03-01T00:00:00Z", "2021-02-26T00:00:00Z"},
      {"UTC", "*/15 9-17 * * mon-fri", "2021-06-07T09:00:00Z", "2021-06-04T17:45:00Z"},
      // The moment itself is not its own answer.
      {"UTC", "0 12 * * *", "2021-05-01T12:00:00Z", "2021-04-30T12:00:00Z"},
      {"UTC", "0 12 * * *", "2021-05-01T12:00:01Z", "2021-05-01T12:00:00Z"},
      // Before the first listed year nothing is left; after the last, its end.
      {"UTC", "0 0 1 1 * 2030", "2030-01-01T00:00:00Z", "zero"},
      {"UTC", "0 0 * * *", "1970-01-01T00:00:00Z", "zero"},
      {"UTC", "0 0 30 2 *", "2099-12-31T00:00:00Z", "zero"},
      {"UTC", "* * * * *", "2150-06-01T00:00:00Z", "2099-12-31T23:59:00Z"},
      {"America/New_York", "* * * * *", "2150-06-01T00:00:00-04:00", "2099-12-31T23:59:00-05:00"},
      // New York skips 02:00 to 02:59 on 14 March 2021: 02:30 ran at 03:30.
      {"America/New_York", "30 2 * * *", "2021-03-15T00:00:00-04:00", "2021-03-14T03:30:00-04:00"},
      {"America/New_York", "30 2 * * *", "2021-03-14T03:30:00-04:00", "2021-03-13T02:30:00-05:00"},
      // 02:00, 02:20 and 02:40 ran at 03:00, 03:20 and 03:40, taking those.
      {"America/New_York", "0,20,40 * * * *", "2021-03-14T04:00:00-04:00",
       "2021-03-14T03:40:00-04:00"},
      {"America/New_York", "0,20,40 * * * *", "2021-03-14T03:00:00-04:00",
       "2021-03-14T01:40:00-05:00"},
      {"America/New_York", "15 3 * * *", "2021-03-14T04:00:00-04:00", "2021-03-14T03:15:00-04:00"},
      // It repeats 01:00 to 01:59 on 7 November 2021: the first pass is the
      // one listed.
      {"America/New_York", "*/30 * * * *", "2021-11-07T02:00:00-05:00",
       "2021-11-07T01:30:00-04:00"},
      {"America/New_York", "*/30 * * * *", "2021-11-07T01:15:00-05:00",
       "2021-11-07T01:30:00-04:00"},
      {"America/New_York", "30 1 * * *", "2021-11-08T00:00:00-05:00", "2021-11-07T01:30:00-04:00"},
      // East of UTC the second pass is the one listed.
      {"Europe/Berlin", "30 2 * * *", "2021-11-01T00:00:00+01:00", "2021-10-31T02:30:00+01:00"},
      {"Europe/Berlin", "30 2 * * *", "2021-03-29T00:00:00+02:00", "2021-03-28T03:30:00+02:00"},
      // Midnight of day 1 skipped: it ran at 01:00.
      {"Test/MidnightSkip", "0 0 1 * *", "2021-04-15T00:00:00-03:00", "2021-04-01T01:00:00-03:00"},
      {"Pacific/Apia", "0 12 * * *", "2012-01-01T00:00:00+14:00", "2011-12-31T12:00:00+14:00"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.zone) + " \"" + c.expr + "\" before " + c.from);
    const Zone zone = zoneNamed(c.zone);
    const Expression e = parsed(c.expr);
    const Moment prev = e.Prev(at(c.from, zone));
    EXPECT_EQ(show(prev), c.prev);
    if (!isZeroMoment(prev)) {
      EXPECT_EQ(prev.zone(), zone);
    }
  }
}

TEST(Prev, UnusualMoments) {
  const Expression every = parsed("* * * * * * *");
  // A moment with a nanosecond part is after its whole second.
  const int64_t ten = at("2021-06-01T10:00:00Z").seconds();
  EXPECT_THAT(every.Prev(Moment(ten, 500000000)), IsIdenticalTo(Moment(ten, 0)));
  EXPECT_THAT(every.Prev(Moment(ten, 0)), IsIdenticalTo(Moment(ten - 1, 0)));
  EXPECT_THAT(every.Prev(Moment()), IsIdenticalTo(Moment()));
  const Zone zones[] = {Zone(), detail::wideFixedZone(kMax), detail::wideFixedZone(kMin),
                        zoneNamed("America/New_York")};
  for (const Zone& zone : zones) {
    for (int64_t s : {kMin, kMin + 1, int64_t{0}, kMax - 1, kMax}) {
      SCOPED_TRACE(zone.Name() + " " + std::to_string(s));
      const Moment m(s, 0, zone);
      const Moment prev = every.Prev(m);
      EXPECT_TRUE(isZeroMoment(prev) || prev < m);
    }
  }
}

TEST(Matches, Table) {
  const Zone ny = zoneNamed("America/New_York");
  const struct {
    const char* expr;
    Moment m;
    bool matches;
  } kCases[] = {
      {"*/15 9-17 * * mon-fri", at("2021-06-01T10:15:00Z"), true},
      {"*/15 9-17 * * mon-fri", at("2021-06-01T10:16:00Z"), false},
      {"*/15 9-17 * * mon-fri", at("2021-06-05T10:15:00Z"), false},  // a Saturday
      {"*/15 9-17 * * mon-fri", Moment(at("2021-06-01T10:15:00Z").seconds(), 999999999), true},
      {"0 0 L 2 *", at("2020-02-29T00:00:00Z"), true},
      {"0 0 L 2 *", at("2021-02-28T00:00:00Z"), true},
      {"0 0 L 2 *", at("2020-02-28T00:00:00Z"), false},
      {"0 0 * * 5#3", at("2021-06-18T00:00:00Z"), true},
      {"0 0 1 1 * 2030", at("2030-01-01T00:00:00Z"), true},
      {"0 0 1 1 *", at("2100-01-01T00:00:00Z"), false},
      // Read in the moment's own zone.
      {"0 9 * * *", at("2021-06-01T09:00:00-04:00", ny), true},
      {"0 9 * * *", at("2021-06-01T09:00:00Z", ny), false},
      // A skipped wall time fires where it was moved to; a repeated one in
      // one occurrence only.
      {"30 2 * * *", at("2021-03-14T03:30:00-04:00", ny), true},
      {"30 3 * * *", at("2021-03-14T03:30:00-04:00", ny), true},
      {"30 1 * * *", at("2021-11-07T01:30:00-04:00", ny), true},
      {"30 1 * * *", at("2021-11-07T01:30:00-05:00", ny), false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.expr) + " at " + show(c.m));
    EXPECT_EQ(parsed(c.expr).Matches(c.m), c.matches);
  }
}

TEST(Upcoming, RangesAndTimePoints) {
  const Zone ny = zoneNamed("America/New_York");
  Expression e = parsed("0 0 0 * * * 2021");
  const Moment start = at("2021-12-30T12:00:00-05:00", ny);
  std::vector<Moment> listed;
  for (const Moment& m : e.Upcoming(start)) listed.push_back(m);
  EXPECT_EQ(showAll(listed), (std::vector<std::string>{"2021-12-31T00:00:00-05:00"}));
  std::vector<Moment> back;
  for (const Moment& m : e.Preceding(at("2021-01-03T00:00:00-05:00", ny))) back.push_back(m);
  EXPECT_EQ(showAll(back),
            (std::vector<std::string>{"2021-01-02T00:00:00-05:00", "2021-01-01T00:00:00-05:00"}));
  // begin() starts afresh each time; an empty range stays empty.
  const Expression noon = parsed("0 12 * * *");
  const UpcomingRange range = noon.Upcoming(at("2021-04-30T12:00:00Z"));
  EXPECT_THAT(*range.begin(), IsIdenticalTo(at("2021-05-01T12:00:00Z")));
  EXPECT_THAT(*range.begin(), IsIdenticalTo(at("2021-05-01T12:00:00Z")));
  EXPECT_TRUE(UpcomingRange().begin() == std::default_sentinel);
  EXPECT_TRUE(e.Upcoming(Moment()).begin() == std::default_sentinel);

  using std::chrono::system_clock;
  const system_clock::time_point half =
      at("2021-04-30T12:00:00Z").ToTimePoint() + std::chrono::milliseconds(500);
  EXPECT_EQ(noon.Next(half, Zone()), at("2021-05-01T12:00:00Z").ToTimePoint());
  EXPECT_EQ(noon.Prev(half, Zone()), at("2021-04-30T12:00:00Z").ToTimePoint());
  EXPECT_EQ(noon.Next(half, ny), at("2021-04-30T12:00:00-04:00").ToTimePoint());
  // A range made from a temporary, and an iterator kept after its range,
  // walk a schedule of their own.
  std::vector<Moment> fromTemporary;
  for (const Moment& m : Parse("0 12 * * *")->Upcoming(at("2021-04-30T12:00:00Z"))) {
    fromTemporary.push_back(m);
    if (fromTemporary.size() == 2) break;
  }
  EXPECT_EQ(showAll(fromTemporary),
            (std::vector<std::string>{"2021-05-01T12:00:00Z", "2021-05-02T12:00:00Z"}));
  auto kept = Parse("0 12 * * *")->Preceding(at("2021-04-30T12:00:00Z")).begin();
  ++kept;
  EXPECT_EQ(show(*kept), "2021-04-28T12:00:00Z");
  const Expression once = parsed("0 0 1 1 * 2030");
  EXPECT_EQ(once.Next(at("2030-01-01T00:00:00Z").ToTimePoint(), Zone()), std::nullopt);
  EXPECT_EQ(once.Prev(at("2030-01-01T00:00:00Z").ToTimePoint(), Zone()), std::nullopt);
  // The clock's ends, "never" and "forever" in much code, lie before and
  // after the listed years.
  for (const Zone& zone : {Zone(), ny}) {
    SCOPED_TRACE(zone.Name());
    EXPECT_EQ(noon.Next(system_clock::time_point::min(), zone),
              momentFromFields(1970, 1, 1, 12, 0, 0, 0, zone).ToTimePoint());
    EXPECT_EQ(noon.Prev(system_clock::time_point::min(), zone), std::nullopt);
    EXPECT_EQ(noon.Next(system_clock::time_point::max(), zone), std::nullopt);
    EXPECT_EQ(noon.Prev(system_clock::time_point::max(), zone),
              momentFromFields(2099, 12, 31, 12, 0, 0, 0, zone).ToTimePoint());
  }
}

// Walked backwards across zone changes, Preceding lists what Upcoming lists
// forwards, and Prev from each instant there gives the latest of them
// before it: every second across a skipped hour, a repeated hour and the day
// Apia skipped, and every other second over the same skipped hour.
TEST(Preceding, AcrossZoneChanges) {
  const struct {
    const char* zone;
    const char* expr;
    const char* from;
    const char* until;
  } kCases[] = {
      {"America/New_York", "* * * * * * *", "2021-03-14T00:30:00-05:00",
       "2021-03-14T04:30:00-04:00"},
      {"America/New_York", "*/2 * * * * * *", "2021-03-14T00:30:00-05:00",
       "2021-03-14T04:30:00-04:00"},
      {"America/New_York", "* * * * * * *", "2021-11-07T00:00:00-04:00",
       "2021-11-07T02:30:00-05:00"},
      {"Europe/Berlin", "*/7 * * * * * *", "2021-10-31T01:00:00+02:00",
       "2021-10-31T04:00:00+01:00"},
      {"Pacific/Apia", "* * * * * * *", "2011-12-29T22:00:00-10:00", "2012-01-01T02:00:00+14:00"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.zone) + " \"" + c.expr + "\" from " + c.from);
    const Zone zone = zoneNamed(c.zone);
    const Expression e = parsed(c.expr);
    const Moment from = at(c.from, zone);
    const Moment until = at(c.until, zone);
    std::vector<Moment> forward;
    for (auto it = e.Upcoming(from).begin(); !(it == std::default_sentinel) && *it <= until; ++it) {
      forward.push_back(*it);
    }
    ASSERT_GT(forward.size(), 1000u);
    std::vector<Moment> backward;
    const PrecedingRange preceding = e.Preceding(Moment(until.seconds() + 1, 0, zone));
    for (auto it = preceding.begin(); !(it == std::default_sentinel) && *it > from; ++it) {
      backward.push_back(*it);
    }
    const std::vector<Moment> reversed(forward.rbegin(), forward.rend());
    ASSERT_EQ(backward.size(), reversed.size());
    for (std::size_t k = 0; k < reversed.size(); ++k) {
      ASSERT_EQ(show(backward[k]), show(reversed[k])) << "at " << k;
    }
    // Prev from every instant, earliest first.
    std::size_t next = 0;
    for (int64_t t = forward.front().seconds() + 1; t <= until.seconds(); ++t) {
      while (next + 1 < forward.size() && forward[next + 1].seconds() < t) ++next;
      ASSERT_EQ(show(e.Prev(Moment(t, 0, zone))), show(forward[next])) << "before " << t;
    }
  }
}

// ---- Properties over random expressions ------------------------------------

bool matches(const Expression& e, const Moment& m) {
  const CalendarFields c = calendarFieldsOf(m);
  const ClockFields k = clockFieldsOf(m);
  return listed(e.yearList, c.year) && listed(e.monthList, c.month) && listed(e.hourList, k.hour) &&
         listed(e.minuteList, k.minute) && listed(e.secondList, k.second) &&
         dayMatches(e, c.year, c.month, c.day);
}

// Every matching moment after `from` up to `until`, walked second by second,
// or minute by minute when only second 0 is listed.
std::vector<Moment> bruteForce(const Expression& e, int64_t from, int64_t until) {
  const bool minutes = e.secondList.size() == 1 && e.secondList.front() == 0;
  const int64_t step = minutes ? 60 : 1;
  std::vector<Moment> out;
  int64_t t = minutes ? (from / 60 + 1) * 60 : from + 1;
  int64_t dayChecked = -1;
  bool dayOk = false;
  for (; t <= until; t += step) {
    const Moment m(t, 0);
    if (t / 86400 != dayChecked) {
      dayChecked = t / 86400;
      const CalendarFields c = calendarFieldsOf(m);
      dayOk = listed(e.yearList, c.year) && listed(e.monthList, c.month) &&
              dayMatches(e, c.year, c.month, c.day);
    }
    if (!dayOk) continue;
    const ClockFields k = clockFieldsOf(m);
    if (listed(e.hourList, k.hour) && listed(e.minuteList, k.minute) &&
        listed(e.secondList, k.second)) {
      out.push_back(m);
    }
  }
  return out;
}

// A window for the brute-force walk: from a start in 2019 to 2026, half the
// time just before a match so that the walk sees some, over two days for a
// schedule of whole minutes and an hour for one with seconds.
struct Window {
  int64_t start, until;
};
Window drawWindow(Expression& e, Random& r) {
  int64_t start = civilSeconds(2019, 1, 1, 0, 0, 0) + r.between(0, 8 * 365 * 86400LL);
  if (r.chance(50)) {
    const Moment first = e.Next(Moment(start, 0));
    if (!isZeroMoment(first)) start = first.seconds() - r.between(1, 3 * 3600);
  }
  const bool minutes = e.secondList.size() == 1 && e.secondList.front() == 0;
  return {start, start + (minutes ? 2 * 86400 : 3600)};
}

TEST(NextN, PropertiesInUtc) {
  Random r(20210601);
  int compared = 0;
  for (int i = 0; i < 2500; ++i) {
    const std::string text = randomExpression(r);
    Result<Expression> p = Parse(text);
    if (!p) continue;  // a reversed range, say
    SCOPED_TRACE(text);
    Expression e = *p;
    const auto [start, until] = drawWindow(e, r);
    const std::vector<Moment> brute = bruteForce(e, start, until);
    const std::vector<Moment> found =
        e.NextN(Moment(start, r.between(0, 999999999)), brute.size() + 8);
    ASSERT_GE(found.size(), brute.size());
    for (std::size_t k = 0; k < found.size(); ++k) {
      ASSERT_TRUE(matches(e, found[k])) << show(found[k]);
      ASSERT_GT(found[k].seconds(), k ? found[k - 1].seconds() : start);
      if (k < brute.size()) {
        ASSERT_EQ(show(found[k]), show(brute[k]));
      } else {
        ASSERT_GT(found[k].seconds(), until);
      }
    }
    compared += static_cast<int>(brute.size());
  }
  EXPECT_GT(compared, 5000);  // the walks did meet matches
}

// The same for L-n and L-nW, read with ParseWith, a third of them with both
// day fields required: NextN lists the brute-force walk, Prev steps back
// through it, and Matches agrees with the matcher.
TEST(NextN, PropertiesWithLastDayOffsets) {
  Random r(20260131);
  int compared = 0, withOffsets = 0;
  for (int i = 0; i < 1500; ++i) {
    const std::string text = randomExpression(r, true);
    const ParseOptions options{.dayFields = i % 3 == 0 ? DayFields::both : DayFields::either,
                               .lastDayOffsets = true};
    Result<Expression> p = ParseWith(text, options);
    if (!p) continue;
    SCOPED_TRACE(text);
    Expression e = *p;
    withOffsets += e.lastDayOffsets.empty() && e.lastDayOffsetWorkdays.empty() ? 0 : 1;
    const auto [start, until] = drawWindow(e, r);
    const std::vector<Moment> brute = bruteForce(e, start, until);
    const std::vector<Moment> found = e.NextN(Moment(start, 0), brute.size() + 2);
    ASSERT_GE(found.size(), brute.size());
    for (std::size_t k = 0; k < found.size(); ++k) {
      if (k < brute.size()) {
        ASSERT_EQ(show(found[k]), show(brute[k]));
      } else {
        ASSERT_TRUE(matches(e, found[k])) << show(found[k]);
        ASSERT_GT(found[k].seconds(), until);
      }
      if (k > 0) {
        ASSERT_EQ(show(e.Prev(found[k])), show(found[k - 1]));
      }
    }
    const Moment any(start + r.between(-86400, 86400), 0);
    ASSERT_EQ(e.Matches(any), matches(e, any)) << show(any);
    compared += static_cast<int>(brute.size());
  }
  EXPECT_GT(withOffsets, 300);
  EXPECT_GT(compared, 2000);
}

TEST(NextN, PropertiesInNewYork) {
  const Zone ny = zoneNamed("America/New_York");
  Random r(20211107);
  const int64_t changes[] = {at("2021-03-14T07:00:00Z").seconds(),
                             at("2021-11-07T06:00:00Z").seconds()};
  for (int i = 0; i < 1500; ++i) {
    const std::string text = randomExpression(r);
    Result<Expression> p = Parse(text);
    if (!p) continue;
    SCOPED_TRACE(text);
    Expression e = *p;
    // Mostly within a day of a change in 2021, else anywhere in 2019 to 2026.
    const int64_t start = r.chance(70)
                              ? changes[r.between(0, 1)] + r.between(-86400, 86400)
                              : civilSeconds(2019, 1, 1, 0, 0, 0) + r.between(0, 8 * 365 * 86400LL);
    const Moment from(start, 0, ny);
    const std::vector<Moment> found = e.NextN(from, 40);
    for (std::size_t k = 0; k < found.size(); ++k) {
      ASSERT_GT(found[k], k ? found[k - 1] : from) << show(found[k]);
      const int64_t period = zonePeriodAt(ny, found[k].seconds()).begin;
      const int64_t next = zonePeriodAt(ny, found[k].seconds()).end;
      const bool nearChange =
          found[k].seconds() - period < 7200 || next - found[k].seconds() <= 7200;
      if (!nearChange) {
        ASSERT_TRUE(matches(e, found[k])) << show(found[k]);
      }
    }
  }
}

// Prev and Next describe one sequence, in zones with and without changes,
// from starts close to the changes on purpose; the ranges list the same
// moments as NextN and Prev step by step; Matches agrees with the matcher
// worked out on its own.
TEST(Prev, PropertiesOverRandomExpressions) {
  const struct {
    const char* zone;
    std::vector<const char*> changes;
  } kZones[] = {
      {"UTC", {}},
      {"America/New_York", {"2021-03-14T07:00:00Z", "2021-11-07T06:00:00Z"}},
      {"Europe/Berlin", {"2021-03-28T01:00:00Z", "2021-10-31T01:00:00Z"}},
  };
  Random r(20240229);
  constexpr std::size_t kWindow = 12;
  int windowsNearChanges = 0;
  for (const auto& z : kZones) {
    SCOPED_TRACE(z.zone);
    const Zone zone = zoneNamed(z.zone);
    for (int i = 0; i < 1000; ++i) {
      const std::string text = randomExpression(r);
      Result<Expression> p = Parse(text);
      if (!p) continue;
      SCOPED_TRACE(text);
      Expression e = *p;
      int64_t start = civilSeconds(2019, 1, 1, 0, 0, 0) + r.between(0, 8 * 365 * 86400LL);
      if (!z.changes.empty() && r.chance(70)) {
        const int64_t change = at(r.pick(z.changes)).seconds();
        start = change + (r.chance(50) ? r.between(-3 * 3600, 3 * 3600) : r.between(-86400, 86400));
      }
      const Moment s(start, r.chance(20) ? r.between(1, 999999999) : 0, zone);
      SCOPED_TRACE("from " + show(s));

      const std::vector<Moment> ahead = e.NextN(s, kWindow);
      ASSERT_THAT(firstOf(e.Upcoming(s), kWindow), testing::Pointwise(Identical(), ahead));

      const Moment prev = e.Prev(s);
      if (isZeroMoment(prev)) {
        // Nothing before s: the sequence begins at s or later.
        const Moment first = e.Next(Moment(civilSeconds(1969, 12, 30, 0, 0, 0), 0, zone));
        ASSERT_TRUE(isZeroMoment(first) || first >= s) << show(first);
        continue;
      }
      ASSERT_LT(prev, s) << show(prev);
      ASSERT_EQ(prev.zone(), zone);
      const Moment after = e.Next(prev);
      ASSERT_TRUE(isZeroMoment(after) || after >= s) << show(prev) << " then " << show(after);

      // From a moment of the sequence: each Prev undoes a Next, and
      // Preceding lists the window backwards.
      std::vector<Moment> window = {prev};
      for (const Moment& m : e.NextN(prev, kWindow - 1)) window.push_back(m);
      for (std::size_t k = 1; k < window.size(); ++k) {
        ASSERT_EQ(e.Prev(window[k]), window[k - 1]) << "before " << show(window[k]);
      }
      const std::vector<Moment> reversed(window.rbegin() + 1, window.rend());
      ASSERT_EQ(showAll(firstOf(e.Preceding(window.back()), window.size() - 1)), showAll(reversed));

      bool windowNearChange = false;
      for (const Moment& m : window) {
        const ZonePeriod period = zonePeriodAt(zone, m.seconds());
        const bool nearChange = (period.begin != kMin && m.seconds() - period.begin < 7200) ||
                                (period.end != kMax && period.end - m.seconds() <= 7200);
        windowNearChange = windowNearChange || nearChange;
        if (!nearChange) {
          ASSERT_TRUE(e.Matches(m)) << show(m);
        }
      }
      windowsNearChanges += windowNearChange ? 1 : 0;
      const Moment any(start + r.between(-86400, 86400), 0, zone);
      ASSERT_EQ(e.Matches(any), matches(e, any)) << show(any);
    }
  }
  EXPECT_GT(windowsNearChanges, 100);  // the windows did cross changes
}

}  // namespace
}  // namespace vespera
