#include <vespera/moment.hpp>
#include <vespera/vespera.hpp>
#include "base/quote.hpp"
#include "moment/detail.hpp"
#include "moment/zone_rule.hpp"

#include <cctz/civil_time.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <ostream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "test_moments.hpp"
#include "test_zones.hpp"

namespace vespera {

namespace {

using test_support::IsIdenticalTo;

// Besides being the extreme inputs, these two mark open ends of a zone period: one with no earlier
// change begins at kMin, and one with no later change ends at kMax.
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kHour = 3600;

// Seconds since 1970 of a UTC date and time, computed by cctz.
int64_t utcSeconds(int64_t y, int64_t mo, int64_t d, int64_t h = 0, int64_t mi = 0, int64_t s = 0) {
  // Subtracting two civil_second values gives the seconds between them with no zone involved, so
  // 1970-01-02 00:00:00 gives 86400 and dates before 1970 give negative numbers.
  return cctz::civil_second(y, static_cast<int>(mo), static_cast<int>(d), static_cast<int>(h),
                            static_cast<int>(mi), static_cast<int>(s)) -
         cctz::civil_second(1970, 1, 1, 0, 0, 0);
}

// A clock reading without a zone or an offset. It can't name an instant by itself, as a repeated
// hour shows the same reading twice, so the tables pair it with an offset where that matters.
struct Wall {
  int64_t year, month, day, hour, minute;
};

// The instant that reads `w` at `offset`.
int64_t instantOf(const Wall& w, int64_t offset) {
  // Local time is UTC plus the offset, so the offset is taken away to get back to UTC: 01:30 at -5
  // hours is 06:30 UTC, and 03:30 at +2 hours is 01:30 UTC.
  return utcSeconds(w.year, w.month, w.day, w.hour, w.minute) - offset;
}

// Text for failure messages. It goes through the field readers and the zone's period, not through
// ToString, so it also shows which offset the moment was read with.
std::string describe(const Moment& m) {
  const CalendarFields c = calendarFieldsOf(m);
  const ClockFields k = clockFieldsOf(m);
  char buf[128];
  // The casts make the arguments match %lld on platforms where int64_t is long. snprintf cuts the
  // text at the buffer's size instead of writing past it.
  std::snprintf(buf, sizeof buf, "%lld-%02lld-%02lld %02lld:%02lld:%02lld offset %lld",
                static_cast<long long>(c.year), static_cast<long long>(c.month),
                static_cast<long long>(c.day), static_cast<long long>(k.hour),
                static_cast<long long>(k.minute), static_cast<long long>(k.second),
                static_cast<long long>(zonePeriodAt(m.zone(), m.seconds()).offset));
  return buf;
}

// ---- Building moments ------------------------------------------------------

TEST(MomentFromFields, ZoneChanges) {
  // The rule at a zone change depends on the side of UTC. In a skipped hour the western zones move
  // back and the others forward; in a repeated hour the western zones take the first pass and the
  // others the second. The rows cover west, east and zero for both kinds of change.
  const struct {
    const char* zone;
    Wall asked;
    Wall local;  // what the result reads
    // The offset in force at the resulting instant. It decides between the two passes of a
    // repeated hour: 02:30 in Test/EastRepeat at +1 hour is 01:30 UTC, while the first pass at +2
    // hours would be 00:30 UTC.
    int64_t offset;
  } kCases[] = {
      // Skipped west of UTC: back by the skip.
      {"Test/WestSkip", {2021, 3, 14, 2, 30}, {2021, 3, 14, 1, 30}, -5 * kHour},
      {"Test/EastSkip", {2021, 3, 28, 2, 30}, {2021, 3, 28, 3, 30}, 2 * kHour},
      {"Test/ZeroSkip", {2021, 3, 28, 1, 30}, {2021, 3, 28, 2, 30}, 1 * kHour},
      // Midnight of day 1 skipped: the last day of the month before.
      {"Test/MidnightSkip", {2021, 4, 1, 0, 0}, {2021, 3, 31, 23, 0}, -4 * kHour},
      // Repeated: first occurrence west of UTC, second east and at zero.
      {"Test/WestRepeat", {2021, 11, 7, 1, 30}, {2021, 11, 7, 1, 30}, -4 * kHour},
      {"Test/EastRepeat", {2021, 10, 31, 2, 30}, {2021, 10, 31, 2, 30}, 1 * kHour},
      {"Test/ZeroRepeat", {2021, 10, 31, 1, 30}, {2021, 10, 31, 1, 30}, 0},
      // The same rule in real zones.
      {"America/New_York", {2021, 3, 14, 2, 30}, {2021, 3, 14, 1, 30}, -5 * kHour},
      {"America/New_York", {2021, 11, 7, 1, 30}, {2021, 11, 7, 1, 30}, -4 * kHour},
      {"Europe/Berlin", {2021, 3, 28, 2, 30}, {2021, 3, 28, 3, 30}, 2 * kHour},
      {"Europe/Berlin", {2021, 10, 31, 2, 30}, {2021, 10, 31, 2, 30}, 1 * kHour},
      {"America/Havana", {2012, 4, 1, 0, 0}, {2012, 3, 31, 23, 0}, -5 * kHour},
      // Away from changes.
      {"Test/WestSkip", {2021, 3, 14, 1, 59}, {2021, 3, 14, 1, 59}, -5 * kHour},
      {"Test/WestSkip", {2021, 3, 14, 3, 0}, {2021, 3, 14, 3, 0}, -4 * kHour},
      {"Asia/Kolkata", {2021, 6, 1, 0, 0}, {2021, 6, 1, 0, 0}, 19800},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.zone) + " " + std::to_string(c.asked.month) + "/" +
                 std::to_string(c.asked.day) + " " + std::to_string(c.asked.hour) + ":" +
                 std::to_string(c.asked.minute));
    const Zone zone = namedZone(c.zone);
    const Moment m = momentFromFields(c.asked.year, c.asked.month, c.asked.day, c.asked.hour,
                                      c.asked.minute, 0, 0, zone);
    // The expected instant comes from the expected reading and offset, not from the fields asked
    // for, because in a skipped hour the two readings differ.
    EXPECT_EQ(m.seconds(), instantOf(c.local, c.offset)) << describe(m);
    // Confirms that the zone really uses the table's offset at that instant. Without it, a row
    // with a mismatched reading and offset could still add up to the right second.
    EXPECT_EQ(zonePeriodAt(zone, m.seconds()).offset, c.offset);
    EXPECT_EQ(m.zone(), zone);
  }
}

// Civil times in range name one instant, or the one the choice picks at a
// zone change; out-of-range fields are errors, never carried.
TEST(MomentFromCivil, InstantsAndChoices) {
  const Zone newYork = namedZone("America/New_York");
  const Zone berlin = namedZone("Europe/Berlin");
  const struct {
    CivilTime civil;
    Zone zone;
    // For a skipped time west of UTC, `schedule` and momentFromFields disagree: 02:30 in New York
    // on 14 March 2021 is 07:30 UTC here but 06:30 UTC there. In the repeated hours of these rows
    // they pick the same pass.
    CivilChoice choice;
    // The expected instant, written as the UTC reading: 23:59:59 at +05:30 is 18:29:59 UTC, and
    // 02:30 EST is 07:30 UTC.
    int64_t seconds;
  } kCases[] = {
      {{.year = 2021, .month = 6, .day = 1, .hour = 10},
       Zone(),
       CivilChoice::schedule,
       utcSeconds(2021, 6, 1, 10)},
      {{.year = 2021, .month = 6, .day = 1, .hour = 10},
       berlin,
       CivilChoice::schedule,
       utcSeconds(2021, 6, 1, 8)},
      {{.year = 2020, .month = 2, .day = 29, .hour = 23, .minute = 59, .second = 59},
       *Zone::Fixed(19800),
       CivilChoice::later,
       utcSeconds(2020, 2, 29, 18, 29, 59)},
      {{.year = 1, .month = 1, .day = 1}, Zone(), CivilChoice::schedule, kZeroMomentSeconds},
      // New York skips 02:00 to 02:59 on 14 March 2021: 02:30 runs at 03:30
      // EDT, as "30 2 * * *" does; the earlier instant is 01:30 EST.
      {{.year = 2021, .month = 3, .day = 14, .hour = 2, .minute = 30},
       newYork,
       CivilChoice::schedule,
       utcSeconds(2021, 3, 14, 7, 30)},
      {{.year = 2021, .month = 3, .day = 14, .hour = 2, .minute = 30},
       newYork,
       CivilChoice::earlier,
       utcSeconds(2021, 3, 14, 6, 30)},
      {{.year = 2021, .month = 3, .day = 14, .hour = 2, .minute = 30},
       newYork,
       CivilChoice::later,
       utcSeconds(2021, 3, 14, 7, 30)},
      // It repeats 01:00 to 01:59 on 7 November: first pass west of UTC.
      {{.year = 2021, .month = 11, .day = 7, .hour = 1, .minute = 30},
       newYork,
       CivilChoice::schedule,
       utcSeconds(2021, 11, 7, 5, 30)},
      {{.year = 2021, .month = 11, .day = 7, .hour = 1, .minute = 30},
       newYork,
       CivilChoice::later,
       utcSeconds(2021, 11, 7, 6, 30)},
      // Berlin repeats 02:00 to 02:59 on 31 October: second pass east of UTC.
      {{.year = 2021, .month = 10, .day = 31, .hour = 2, .minute = 30},
       berlin,
       CivilChoice::schedule,
       utcSeconds(2021, 10, 31, 1, 30)},
      {{.year = 2021, .month = 10, .day = 31, .hour = 2, .minute = 30},
       berlin,
       CivilChoice::earlier,
       utcSeconds(2021, 10, 31, 0, 30)},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.seconds) + " in " + c.zone.Name());
    const Result<Moment> m = Moment::FromCivil(c.civil, c.zone, c.choice);
    // Stops the test on an error before the next line reads the value, since dereferencing a
    // failed result throws.
    ASSERT_TRUE(m) << m.error();
    // Equality of moments compares the instant alone, so the matcher is needed to see that the
    // result also carries the zone passed in.
    EXPECT_THAT(*m, IsIdenticalTo(Moment(c.seconds, 0, c.zone)));
  }
}

TEST(MomentFromCivil, OutOfRangeFields) {
  const struct {
    CivilTime civil;
    const char* message;
  } kCases[] = {
      {{.year = 2021, .month = 13}, "month 13 out of range (1 to 12)"},
      {{.year = 2021, .month = 0}, "month 0 out of range (1 to 12)"},
      {{.year = 2021, .month = 2, .day = 29}, "day 29 out of range (1 to 28 in 2021-02)"},
      {{.year = 2021, .month = 4, .day = 31}, "day 31 out of range (1 to 30 in 2021-04)"},
      {{.year = 2021, .month = 1, .day = 0}, "day 0 out of range (1 to 31 in 2021-01)"},
      {{.year = 2021, .hour = 24}, "hour 24 out of range (0 to 23)"},
      {{.year = 2021, .minute = -1}, "minute -1 out of range (0 to 59)"},
      {{.year = 2021, .second = 60}, "second 60 out of range (0 to 59)"},
      {{.year = 0}, "year 0 out of range (1 to 9999)"},
      {{.year = 10000}, "year 10000 out of range (1 to 9999)"},
      {{.year = 2024, .month = 2, .day = 30}, "day 30 out of range (1 to 29 in 2024-02)"},
      {{.year = 1900, .month = 2, .day = 29}, "day 29 out of range (1 to 28 in 1900-02)"},
      {{.year = 9999, .month = 12, .day = 32}, "day 32 out of range (1 to 31 in 9999-12)"},
      // The first field out of range is named; the ends of int64 are not
      // wrapped into range.
      {{.year = 2021, .month = 2, .day = 30, .hour = 24},
       "day 30 out of range (1 to 28 in 2021-02)"},
      {{.year = kMin, .month = 13}, "year -9223372036854775808 out of range (1 to 9999)"},
      {{.year = 2021, .day = kMax}, "day 9223372036854775807 out of range (1 to 31 in 2021-01)"},
      {{.year = 2021, .minute = 59, .second = kMin},
       "second -9223372036854775808 out of range (0 to 59)"},
  };
  for (const auto& c : kCases) {
    const Result<Moment> m = Moment::FromCivil(c.civil, Zone());
    ASSERT_FALSE(m);
    EXPECT_EQ(m.error(), c.message);
  }
}

// FromCivil gives the instants cctz's own lookup gives: the one instant of a
// wall time that no change skips or repeats, whatever the choice, and the two
// around a change for the earlier and later choices. Wall times around every
// change from 1900 to 2100 and in the zones' last years, to the second at the
// ends of each gap and overlap, and at random over years 1 to 9999.
TEST(MomentFromCivil, AgreesWithZoneRules) {
  std::mt19937_64 random(20211107);
  for (const char* name :
       {"Test/WestSkip", "Test/EastSkip", "Test/WestRepeat", "Test/EastRepeat", "Test/HalfHour",
        "Test/TwoHours", "Test/SkippedDay", "Test/MidnightRepeat", "Test/NegativeSave",
        "America/New_York", "Australia/Lord_Howe", "Pacific/Apia", "Europe/Dublin", "Asia/Kolkata",
        "UTC"}) {
    SCOPED_TRACE(name);
    const Zone zone = namedZone(name);
    const cctz::time_zone& rules = zone.Rules();
    int64_t checked = 0;
    auto check = [&](int64_t wall) {
      const CivilTime c = Moment(wall, 0).Civil();
      const cctz::civil_second cs(c.year, static_cast<int>(c.month), static_cast<int>(c.day),
                                  static_cast<int>(c.hour), static_cast<int>(c.minute),
                                  static_cast<int>(c.second));
      const cctz::time_zone::civil_lookup found = rules.lookup(cs);
      const int64_t pre = found.pre.time_since_epoch().count();
      const int64_t post = found.post.time_since_epoch().count();
      const Result<Moment> schedule = Moment::FromCivil(c, zone);
      const Result<Moment> earlier = Moment::FromCivil(c, zone, CivilChoice::earlier);
      const Result<Moment> later = Moment::FromCivil(c, zone, CivilChoice::later);
      ASSERT_TRUE(schedule && earlier && later) << wall;
      EXPECT_THAT(*earlier, IsIdenticalTo(Moment(std::min(pre, post), 0, zone))) << wall;
      EXPECT_THAT(*later, IsIdenticalTo(Moment(std::max(pre, post), 0, zone))) << wall;
      switch (found.kind) {
        case cctz::time_zone::civil_lookup::UNIQUE:
        case cctz::time_zone::civil_lookup::SKIPPED:
          EXPECT_THAT(*schedule, IsIdenticalTo(Moment(pre, 0, zone))) << wall;
          break;
        case cctz::time_zone::civil_lookup::REPEATED:
          EXPECT_TRUE(schedule->seconds() == pre || schedule->seconds() == post) << wall;
          break;
      }
      ++checked;
    };
    for (const auto& [from, to] : {std::pair{utcSeconds(1900, 1, 1), utcSeconds(2100, 1, 1)},
                                   std::pair{utcSeconds(9997, 1, 1), utcSeconds(9999, 12, 30)}}) {
      for (ZonePeriod p = zonePeriodAt(zone, from); p.end < to; p = zonePeriodAt(zone, p.end)) {
        const ZonePeriod next = zonePeriodAt(zone, p.end);
        for (int64_t wall = p.end + p.offset - 2 * 86400; wall < p.end + p.offset + 2 * 86400;
             wall += 97 * 60) {
          check(wall);
        }
        for (int64_t edge : {p.end + p.offset, p.end + next.offset}) {
          for (int64_t wall = edge - 2; wall <= edge + 1; ++wall) check(wall);
        }
      }
    }
    for (int i = 0; i < 20000; ++i) {
      check(std::uniform_int_distribution<int64_t>(utcSeconds(1, 1, 1),
                                                   utcSeconds(9999, 12, 31, 23, 59, 59))(random));
    }
    EXPECT_GE(checked, 20000);
  }
}

// Every civil minute around each change of the test zones reads back from
// its moment, unless the change skips it; the choices bracket the schedule's.
TEST(MomentFromCivil, CivilReadsBack) {
  for (const char* name :
       {"Test/WestSkip", "Test/EastSkip", "Test/WestRepeat", "Test/EastRepeat", "Test/HalfHour",
        "Test/TwoHours", "Test/SkippedDay", "Test/MidnightRepeat", "Test/NegativeSave",
        "America/New_York", "Australia/Lord_Howe"}) {
    SCOPED_TRACE(name);
    const Zone zone = namedZone(name);
    // Walks from one zone change to the next through 2021. A period's end is the first instant of
    // the following one, so looking up p.end moves on by exactly one period. A zone with no
    // further change has its end at kMax, which stops the loop.
    for (ZonePeriod p = zonePeriodAt(zone, utcSeconds(2021, 1, 1)); p.end < utcSeconds(2022, 1, 1);
         p = zonePeriodAt(zone, p.end)) {
      // Starts 26 hours before the change and, with the 52 hours below, ends about as far after
      // it. More than a day on either side leaves room for a change that moves the clock by a
      // whole day.
      const CivilTime from = Moment(p.end - 26 * kHour, 0, zone).Civil();
      // Seven shares no factor with 60, so the samples fall on different minutes from hour to hour
      // rather than on the same few.
      for (int64_t minute = 0; minute < 52 * 60; minute += 7) {
        // Counts the minutes forward in UTC, where no reading is skipped or repeated, and lets
        // momentFromFields carry the excess minutes into hours and days. Counting in the zone
        // itself would step over the skipped readings that are to be tested.
        const CivilTime c = momentFromFields(from.year, from.month, from.day, from.hour,
                                             from.minute + minute, 0, 0, Zone())
                                .Civil();
        const Result<Moment> m = Moment::FromCivil(c, zone);
        ASSERT_TRUE(m) << m.error();
        const Moment earlier = *Moment::FromCivil(c, zone, CivilChoice::earlier);
        const Moment later = *Moment::FromCivil(c, zone, CivilChoice::later);
        EXPECT_TRUE(earlier <= *m && *m <= later);
        // A reading is skipped when neither choice gives it back. For New York's 02:30 on 14 March
        // the earlier moment reads 01:30 and the later 03:30. In a repeated hour both read back as
        // asked, and away from a change the two are the same moment.
        const bool skipped = !(earlier.Civil() == c) && !(later.Civil() == c);
        if (!skipped) {
          EXPECT_EQ(m->Civil(), c) << m->ToString();
        }
      }
    }
  }
}

// Fields outside their usual range count on from the start of the larger unit. Months are settled
// before days: month -11 of 2021 is January 2020, and day 0 of March is the last day of February,
// 28 or 29 by the year. Nanoseconds round down to a whole second, so -2500000000 takes three
// seconds away and leaves 500000000.
TEST(MomentFromFields, Carries) {
  const struct {
    // The fields as passed in, in the order of momentFromFields' parameters.
    int64_t y, mo, d, h, mi, s, ns;
    // The same moment with its fields in their normal ranges.
    int64_t ey, emo, ed, eh, emi, es, ens;
  } kCases[] = {
      {2021, 13, 1, 0, 0, 0, 0, /**/ 2022, 1, 1, 0, 0, 0, 0},
      {2021, 0, 15, 0, 0, 0, 0, /**/ 2020, 12, 15, 0, 0, 0, 0},
      {2021, -11, 1, 0, 0, 0, 0, /**/ 2020, 1, 1, 0, 0, 0, 0},
      {2021, 25, 1, 0, 0, 0, 0, /**/ 2023, 1, 1, 0, 0, 0, 0},
      {2021, 3, 0, 0, 0, 0, 0, /**/ 2021, 2, 28, 0, 0, 0, 0},
      {2024, 3, 0, 0, 0, 0, 0, /**/ 2024, 2, 29, 0, 0, 0, 0},
      {2021, 4, 31, 0, 0, 0, 0, /**/ 2021, 5, 1, 0, 0, 0, 0},  // 30-day month
      {2021, 1, 366, 0, 0, 0, 0, /**/ 2022, 1, 1, 0, 0, 0, 0},
      {2021, 1, -30, 0, 0, 0, 0, /**/ 2020, 12, 1, 0, 0, 0, 0},
      {2021, 1, 1, 0, 0, -1, 0, /**/ 2020, 12, 31, 23, 59, 59, 0},
      {2021, 12, 31, 24, 0, 0, 0, /**/ 2022, 1, 1, 0, 0, 0, 0},
      {2021, 6, 1, -1, 0, 0, 0, /**/ 2021, 5, 31, 23, 0, 0, 0},
      {2021, 6, 1, 0, 90, 75, 0, /**/ 2021, 6, 1, 1, 31, 15, 0},
      {2021, 1, 1, 0, 0, 0, -1, /**/ 2020, 12, 31, 23, 59, 59, 999999999},
      {2021, 1, 1, 0, 0, 0, 2500000000, /**/ 2021, 1, 1, 0, 0, 2, 500000000},
      {2021, 1, 1, 0, 0, 0, -2500000000, /**/ 2020, 12, 31, 23, 59, 57, 500000000},
      {0, 1, 1, 0, 0, 0, 0, /**/ 0, 1, 1, 0, 0, 0, 0},  // year 0, a leap year
      {0, 2, 29, 0, 0, 0, 0, /**/ 0, 2, 29, 0, 0, 0, 0},
      {1900, 2, 29, 0, 0, 0, 0, /**/ 1900, 3, 1, 0, 0, 0, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.y) + "-" + std::to_string(c.mo) + "-" + std::to_string(c.d) +
                 " " + std::to_string(c.h) + ":" + std::to_string(c.mi) + ":" +
                 std::to_string(c.s) + "." + std::to_string(c.ns));
    // Built from the normalised columns, so the expected value doesn't depend on how cctz would
    // carry the odd ones.
    const int64_t expected = utcSeconds(c.ey, c.emo, c.ed, c.eh, c.emi, c.es);
    const Moment utc = momentFromFields(c.y, c.mo, c.d, c.h, c.mi, c.s, c.ns, Zone::UTC());
    EXPECT_EQ(utc.seconds(), expected);
    EXPECT_EQ(utc.nanoseconds(), c.ens);
    EXPECT_TRUE(utc.zone().IsUTC());
    const Zone plus530 = *Zone::Fixed(19800);
    const Moment fixed = momentFromFields(c.y, c.mo, c.d, c.h, c.mi, c.s, c.ns, plus530);
    // A fixed zone has no changes, so the same fields name an instant exactly 19800 seconds
    // earlier than in UTC, whatever was carried.
    EXPECT_EQ(fixed.seconds(), expected - 19800);
    EXPECT_EQ(fixed.nanoseconds(), c.ens);
    EXPECT_EQ(fixed.zone(), plus530);
  }
}

// The amounts are added to the date's fields first and the sum is then normalised, not clamped to
// the end of the month. 31 January plus a month is 31 February, which is 3 March in 2021 and 2
// March in 2024. With -1, -14 and -1, 1 March 2021 becomes month -11 of 2020, which is January
// 2019, and then day 0 of it, 31 December 2018.
TEST(AddYearsMonthsDays, MonthEnds) {
  const struct {
    Wall from;
    int64_t years, months, days;
    Wall to;
  } kCases[] = {
      {{2021, 1, 31, 10, 15}, 0, 1, 0, {2021, 3, 3, 10, 15}},
      {{2024, 1, 31, 10, 15}, 0, 1, 0, {2024, 3, 2, 10, 15}},
      {{2021, 2, 1, 0, 0}, 0, 1, -1, {2021, 2, 28, 0, 0}},
      {{2024, 2, 1, 0, 0}, 0, 1, -1, {2024, 2, 29, 0, 0}},
      {{2021, 12, 1, 0, 0}, 0, 1, -1, {2021, 12, 31, 0, 0}},
      {{2024, 2, 29, 12, 0}, 1, 0, 0, {2025, 3, 1, 12, 0}},
      {{2021, 12, 31, 23, 59}, 0, 0, 1, {2022, 1, 1, 23, 59}},
      {{2021, 3, 1, 0, 0}, -1, -14, -1, {2018, 12, 31, 0, 0}},
  };
  const Zone berlin = namedZone("Europe/Berlin");
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.from.year) + "-" + std::to_string(c.from.month) + "-" +
                 std::to_string(c.from.day) + " + " + std::to_string(c.years) + "y" +
                 std::to_string(c.months) + "m" + std::to_string(c.days) + "d");
    // The odd 123 nanoseconds are there to show that shifting the date leaves the part below a
    // second alone.
    const Moment utc(utcSeconds(c.from.year, c.from.month, c.from.day, c.from.hour, c.from.minute),
                     123);
    const Moment shifted = addYearsMonthsDays(utc, c.years, c.months, c.days);
    EXPECT_THAT(shifted, IsIdenticalTo(Moment(instantOf(c.to, 0), 123)));
    // In a named zone the clock fields, the nanosecond and the zone stay.
    const Moment local = momentFromFields(c.from.year, c.from.month, c.from.day, c.from.hour,
                                          c.from.minute, 0, 123, berlin);
    const Moment localShifted = addYearsMonthsDays(local, c.years, c.months, c.days);
    // The expected moment is built from fields in Berlin, so a shift from winter to summer keeps
    // the clock reading although the offset changes. Adding a fixed number of seconds would fail
    // here.
    EXPECT_THAT(localShifted,
                IsIdenticalTo(momentFromFields(c.to.year, c.to.month, c.to.day, c.to.hour,
                                               c.to.minute, 0, 123, berlin)));
  }
  // Landing in a skipped hour follows momentFromFields.
  const Zone ny = namedZone("America/New_York");
  // 02:30 exists on 13 March but not on the 14th. The shifted moment therefore reads 01:30 EST,
  // one hour back, as when those fields are built directly in a zone west of UTC.
  const Moment before = momentFromFields(2021, 3, 13, 2, 30, 0, 0, ny);
  EXPECT_EQ(addYearsMonthsDays(before, 0, 0, 1).seconds(),
            instantOf({2021, 3, 14, 1, 30}, -5 * kHour));
}

// ---- Reading moments -------------------------------------------------------

TEST(FieldReaders, KnownInstants) {
  // The rows sit on both sides of day and year boundaries. Instants before 1970 have to round
  // down: -1 is the last second of 31 December 1969, and -86401 the last second of the day before
  // that. Rounding toward zero would put them on the wrong day.
  const struct {
    int64_t seconds;
    // Added to the instant before it is split into fields, so second 0 at offset -1 already falls
    // on the previous day.
    int64_t offset;  // of a fixed zone, 0 for UTC
    CalendarFields date;
    ClockFields clock;
    // Counted from Sunday as 0. 1 January 1970 was a Thursday, hence 4, and 1 January of year 1
    // comes out as a Monday, hence 1.
    int64_t weekday;
  } kCases[] = {
      {0, 0, {1970, 1, 1}, {0, 0, 0}, 4},
      {-1, 0, {1969, 12, 31}, {23, 59, 59}, 3},
      {-86401, 0, {1969, 12, 30}, {23, 59, 59}, 2},
      {kZeroMomentSeconds, 0, {1, 1, 1}, {0, 0, 0}, 1},
      {kZeroMomentSeconds - 1, 0, {0, 12, 31}, {23, 59, 59}, 0},
      {951782400, 0, {2000, 2, 29}, {0, 0, 0}, 2},
      {4102444799, 0, {2099, 12, 31}, {23, 59, 59}, 4},
      {0, 19800, {1970, 1, 1}, {5, 30, 0}, 4},
      {0, -1, {1969, 12, 31}, {23, 59, 59}, 3},
      {kZeroMomentSeconds, 3600, {1, 1, 1}, {1, 0, 0}, 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.seconds) + " at " + std::to_string(c.offset));
    // The largest possible fraction shows that the readers drop it rather than round up to the
    // next second. Offset 0 uses the default zone because the table means UTC there, and
    // Zone::Fixed(0) is a different zone.
    const Moment m(c.seconds, 999999999, c.offset == 0 ? Zone() : *Zone::Fixed(c.offset));
    EXPECT_EQ(calendarFieldsOf(m), c.date);
    EXPECT_EQ(clockFieldsOf(m), c.clock);
    EXPECT_EQ(weekdayOf(m), c.weekday);
  }
}

// The readers agree with cctz's civil arithmetic across many millennia, and a
// moment built from what they read gives the instant back.
TEST(FieldReaders, AgreeWithCivilArithmetic) {
  // The fixed seed makes a failure repeatable from run to run.
  std::mt19937_64 rng(7);
  // About 12,000 years of 366 days on either side of 1970. The LL suffix matters, since the
  // product is too large for a 32-bit int.
  std::uniform_int_distribution<int64_t> seconds(-400LL * 366 * 86400 * 30,
                                                 400LL * 366 * 86400 * 30);
  const cctz::civil_second epoch(1970, 1, 1, 0, 0, 0);
  const Zone berlin = namedZone("Europe/Berlin");
  for (int i = 0; i < 20000; ++i) {
    const int64_t s = seconds(rng);
    const cctz::civil_second cs = epoch + s;
    const Moment m(s, 0);
    SCOPED_TRACE(s);
    ASSERT_EQ(calendarFieldsOf(m), (CalendarFields{cs.year(), cs.month(), cs.day()}));
    ASSERT_EQ(clockFieldsOf(m), (ClockFields{cs.hour(), cs.minute(), cs.second()}));
    // cctz numbers its weekdays from Monday as 0 to Sunday as 6, while weekdayOf starts at Sunday.
    // Adding one maps Monday to Saturday, and Sunday needs its own case to become 0 instead of 7.
    ASSERT_EQ(
        weekdayOf(m),
        static_cast<int64_t>(cctz::get_weekday(cctz::civil_day(cs)) == cctz::weekday::sunday
                                 ? 0
                                 : static_cast<int>(cctz::get_weekday(cctz::civil_day(cs))) + 1));
    // In UTC a reading names exactly one instant, so the way back has to be exact.
    ASSERT_THAT(momentFromFields(cs.year(), cs.month(), cs.day(), cs.hour(), cs.minute(),
                                 cs.second(), 0, Zone()),
                IsIdenticalTo(m));
    const Moment local = m.In(berlin);
    const CalendarFields d = calendarFieldsOf(local);
    const ClockFields k = clockFieldsOf(local);
    // Reading fields loses which pass of a repeated hour the moment was in, so building from them
    // can't always return the same instant in a named zone.
    const Moment back =
        momentFromFields(d.year, d.month, d.day, k.hour, k.minute, k.second, 0, berlin);
    // East of UTC the first pass of a repeated hour comes back as the second.
    if (back != local) {
      // The only difference allowed is one hour forward. On 31 October 2021, 00:30 UTC reads 02:30
      // in Berlin, and those fields build 01:30 UTC.
      ASSERT_EQ(back.seconds(), local.seconds() + 3600);
    }
  }
}

// ---- Moments ---------------------------------------------------------------

TEST(Moment, Construction) {
  // The nanosecond part is kept between 0 and 999999999 by carrying whole seconds, rounding down:
  // 10 seconds less one nanosecond is stored as 9 and 999999999.
  EXPECT_EQ(Moment(10, -1).seconds(), 9);
  EXPECT_EQ(Moment(10, -1).nanoseconds(), 999999999);
  EXPECT_EQ(Moment(10, 2500000000).seconds(), 12);
  EXPECT_EQ(Moment(10, 2500000000).nanoseconds(), 500000000);
  // A carry that would leave the int64 range stops at its end, here two seconds past kMax and, on
  // the next line, one second before kMin.
  EXPECT_EQ(Moment(kMax, 2000000000).seconds(), kMax);
  EXPECT_EQ(Moment(kMin, -1).seconds(), kMin);

  // A default moment is the start of year 1 in UTC, not the 1970 epoch. Moving it to another zone
  // keeps it zero, while a single nanosecond more does not.
  EXPECT_TRUE(isZeroMoment(Moment()));
  EXPECT_TRUE(Moment().zone().IsUTC());
  const Moment zeroAtPlus1 = Moment().In(*Zone::Fixed(3600));
  EXPECT_TRUE(isZeroMoment(zeroAtPlus1));
  EXPECT_FALSE(isZeroMoment(Moment(kZeroMomentSeconds, 1)));
  // A moment is false exactly when it is the zero moment, in any zone.
  EXPECT_FALSE(Moment());
  EXPECT_FALSE(zeroAtPlus1);
  EXPECT_TRUE(zeroAtPlus1.IsZero());
  EXPECT_TRUE(Moment(kZeroMomentSeconds, 1));
  // The epoch has zero in both numbers and still counts as a set moment, so code can't test for an
  // unset one by comparing the seconds with 0.
  EXPECT_TRUE(Moment(0, 0));
  EXPECT_FALSE(Moment(0, 0).IsZero());
}

// == and <=> read the instant alone, so they agree with each other for
// moments in different zones; IdenticalTo also asks for the same zone.
TEST(Moment, Ordering) {
  const Zone ny = namedZone("America/New_York");
  const Moment utc(1622541600, 0);
  const Moment inNewYork = utc.In(ny);
  // In June New York is also at -4 hours, so this moment and the one above have the same instant
  // and the same reading. The name of the zone is all that separates them, which the IdenticalTo
  // check below relies on.
  const Moment inFixed = utc.In(*Zone::Fixed(-14400));
  EXPECT_EQ(utc, inNewYork);
  EXPECT_EQ(inNewYork, inFixed);
  EXPECT_TRUE((utc <=> inNewYork) == 0);
  EXPECT_FALSE(utc < inNewYork || utc > inNewYork);
  EXPECT_TRUE(utc.IdenticalTo(Moment(1622541600, 0)));
  EXPECT_FALSE(utc.IdenticalTo(inNewYork));
  EXPECT_FALSE(inNewYork.IdenticalTo(inFixed));  // same offset, other zone

  EXPECT_LT(Moment(1, 0), Moment(1, 1));
  // The zone takes no part in the order; the seconds decide first and the nanoseconds break a tie.
  EXPECT_LT(Moment(1, 999999999, ny), Moment(2, 0));
  // One second before 1970 is later than the default moment, because that one lies in year 1.
  EXPECT_GT(Moment(-1, 0), Moment());
  EXPECT_NE(Moment(1, 0), Moment(1, 1));

  // One instant in two zones is one element of an ordered set.
  std::set<Moment> set{utc, inNewYork, Moment(1622541601, 0, ny)};
  // The third moment is a second later, which makes two distinct instants. Code that needs to keep
  // moments apart by zone can't use the default order of a set for it.
  EXPECT_EQ(set.size(), 2u);
}

// ToString and ParseRfc3339: RFC 3339 text, each the other's inverse.
TEST(Moment, Rfc3339Text) {
  const Zone ny = namedZone("America/New_York");
  // The fraction is written without trailing zeros, so 250000000 becomes .25, and left out when it
  // is 0. An offset shows its seconds when they aren't zero, as in -00:00:30. Offset 0 is written
  // as Z for these UTC rows, including the zone loaded by the name UTC.
  const struct {
    Moment m;
    const char* text;
  } kCases[] = {
      {Moment(1622542500, 0), "2021-06-01T10:15:00Z"},
      {Moment(1622542500, 250000000, *Zone::Fixed(19800)), "2021-06-01T15:45:00.25+05:30"},
      {Moment(1622542500, 1, *Zone::Fixed(-30)), "2021-06-01T10:14:30.000000001-00:00:30"},
      {Moment(1615707000, 0, ny), "2021-03-14T03:30:00-04:00"},  // after the skip
      {Moment(1636263000, 0, ny), "2021-11-07T01:30:00-04:00"},  // first pass
      {Moment(1636266600, 0, ny), "2021-11-07T01:30:00-05:00"},  // second pass
      {Moment(1622542500, 0, namedZone("UTC")), "2021-06-01T10:15:00Z"},
      {Moment(-1, 999999999), "1969-12-31T23:59:59.999999999Z"},
      {Moment(), "0001-01-01T00:00:00Z"},
      {Moment(253402300799, 0), "9999-12-31T23:59:59Z"},
      {Moment(0, 0, *Zone::Fixed(86400)), "1970-01-02T00:00:00+24:00"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.m.ToString(), c.text);
    std::ostringstream streamed;
    streamed << c.m;
    EXPECT_EQ(streamed.str(), c.text);
    // Read back: the instant, in UTC at offset 0 and else in a fixed zone.
    const Result<Moment> back = ParseRfc3339(c.text);
    ASSERT_TRUE(back) << back.error();
    // Equality fits here because text holds an offset and no zone name: a New York moment comes
    // back in a fixed zone at -04:00, the same instant but not an identical moment.
    EXPECT_EQ(*back, c.m);
    EXPECT_EQ(back->ToString(), c.text);
    // A fixed zone has one offset at all instants, so looking it up at 0 is enough. Offset 0 has
    // to come back as UTC itself and not as the separate zone Zone::Fixed(0).
    EXPECT_EQ(zonePeriodAt(back->zone(), 0).offset == 0, back->zone().IsUTC());
  }
  EXPECT_THAT(*ParseRfc3339("2021-06-01T15:45:00+05:30"),
              IsIdenticalTo(Moment(1622542500, 0, *Zone::Fixed(19800))));

  // Beyond the notation, text that still names the instant.
  EXPECT_EQ(Moment(kMin, 0).ToString(), "-292277022657-01-27T08:29:52Z");
  EXPECT_EQ(Moment(kMax, 999999999).ToString(), "292277026596-12-04T15:30:07.999999999Z");
  // The local reading lies a day before the smallest int64 second, so the instant plus the offset
  // doesn't fit in 64 bits. The text must still be right, which rules out simply adding the two.
  EXPECT_EQ(Moment(kMin, 0, *Zone::Fixed(-86400)).ToString(), "-292277022657-01-26T08:29:52-24:00");
  EXPECT_EQ(Moment(kMax, 0, *Zone::Fixed(86400)).ToString(), "292277026596-12-05T15:30:07+24:00");
  EXPECT_EQ(Moment(-62198755200, 0).ToString(), "-0001-01-01T00:00:00Z");
  // The tool's wide fixed zones print too, and any offset at any instant is defined.
  EXPECT_EQ(Moment(0, 0, detail::wideFixedZone(362340)).ToString(), "1970-01-05T04:39:00+100:39");
  // Instant and offset together can be about twice the int64 range here. No particular text is
  // expected, just that the call returns one.
  for (int64_t offset : {kMin, kMax}) {
    for (int64_t seconds : {kMin, kMax}) {
      EXPECT_FALSE(Moment(seconds, 0, detail::wideFixedZone(offset)).ToString().empty());
    }
  }

  // The other spellings RFC 3339 allows.
  const struct {
    const char* text;
    const char* as;
  } kSpellings[] = {
      {"2021-06-01t10:15:00z", "2021-06-01T10:15:00Z"},
      {"2021-06-01 10:15:00Z", "2021-06-01T10:15:00Z"},
      {"2021-06-01T10:15:00+00:00", "2021-06-01T10:15:00Z"},
      {"2021-06-01T10:15:00-00:00", "2021-06-01T10:15:00Z"},
      {"2021-06-01T10:15:00.1234567891Z", "2021-06-01T10:15:00.123456789Z"},
      {"2021-06-01T10:15:00.500Z", "2021-06-01T10:15:00.5Z"},
      {"2024-02-29T23:59:59-23:59", "2024-02-29T23:59:59-23:59"},
  };
  // The parser takes more than ToString writes, so these don't come back letter for letter. A
  // tenth digit of the fraction is dropped, trailing zeros disappear, and +00:00 and -00:00 both
  // become Z.
  for (const auto& c : kSpellings) {
    SCOPED_TRACE(c.text);
    const Result<Moment> m = ParseRfc3339(c.text);
    ASSERT_TRUE(m) << m.error();
    EXPECT_EQ(m->ToString(), c.as);
  }

  // Among the less obvious refusals are hour 24 and second 60, so leap seconds aren't read. The
  // offset may reach 24:00, as a row above shows, but not 24:01, and it needs its colon. The whole
  // text has to match, with nothing before or after it.
  for (const char* bad : {"",
                          "2021-06-01T10:15:00",
                          "2021-06-01T10:15Z",
                          "2021-06-01",
                          "21-06-01T10:15:00Z",
                          "2021-6-01T10:15:00Z",
                          "2021-02-29T10:15:00Z",
                          "2021-13-01T10:15:00Z",
                          "2021-00-01T10:15:00Z",
                          "2021-06-00T10:15:00Z",
                          "2021-06-31T10:15:00Z",
                          "2021-06-01T24:00:00Z",
                          "2021-06-01T10:60:00Z",
                          "2021-06-01T10:15:60Z",
                          "2021-06-01T10:15:00.Z",
                          "2021-06-01T10:15:00+24:01",
                          "2021-06-01T10:15:00+05:60",
                          "2021-06-01T10:15:00+0530",
                          "2021-06-01T10:15:00+05",
                          "2021-06-01T10:15:00Zjunk",
                          "2021-06-01T10:15:00+05:30:",
                          "2021-06-01X10:15:00Z",
                          " 2021-06-01T10:15:00Z",
                          "+2021-06-01T10:15:00Z",
                          "2021-06-01T10:15:00 Z"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(ParseRfc3339(bad).error(), "unparseable RFC 3339 time " + base::quoted(bad));
  }
  // Spelled out by hand, unlike the loop above, so that the escaping of quotes and line breaks is
  // checked without going through base::quoted on both sides.
  EXPECT_EQ(ParseRfc3339("a\"b\n").error(), "unparseable RFC 3339 time \"a\\\"b\\n\"");
}

// Reaching for the value of a failed result throws, with the message.
TEST(Result, ValueOfAnError) {
  // Zone names are matched by case, so this lower-case spelling gives a failed result to work
  // with.
  Result<Zone> bad = Zone::Named("europe/berlin");
  try {
    (void)bad.value();
    // Reached when value() returns instead of throwing; without it the test would pass silently in
    // that case.
    ADD_FAILURE() << "no exception";
  } catch (const BadResultAccess& e) {
    EXPECT_STREQ(e.what(), "unknown time zone \"europe/berlin\"");
    EXPECT_EQ(e.error(), "unknown time zone \"europe/berlin\"");
  }
  // The other ways to the value, through *, -> and value() on an rvalue, have to make the same
  // check. The rvalue call comes last because it may use up the result.
  EXPECT_THROW((void)*bad, BadResultAccess);
  EXPECT_THROW((void)bad->Name(), BadResultAccess);
  EXPECT_THROW((void)std::move(bad).value(), BadResultAccess);
  const Result<Zone> good = Zone::Fixed(3600);
  EXPECT_EQ(good.value().FixedOffset(), 3600);
  // A successful result has an empty error text, so error() can be called on it too and doesn't
  // throw.
  EXPECT_EQ(good.error(), "");
}

// value_or, and_then, transform and or_else as std::expected has them: the
// function runs on the side it is for, and the other side passes through.
TEST(Result, Chains) {
  EXPECT_EQ(Zone::Named("Asia/Kolkata").value_or(Zone::UTC()), namedZone("Asia/Kolkata"));
  EXPECT_EQ(Zone::Named("nowhere").value_or(Zone::UTC()), Zone::UTC());
  EXPECT_EQ(Result<std::string>(Error{"no"}).value_or("fallback"), "fallback");

  int calls = 0;
  const auto length = [&](const std::string& s) {
    ++calls;
    return s.size();
  };
  const auto nonEmpty = [&](const std::string& s) -> Result<std::string> {
    ++calls;
    if (s.empty()) return Error{"empty"};
    return s + "!";
  };
  const Result<std::string> good = std::string("abc"), bad = Error{"bad"};
  EXPECT_EQ(*good.transform(length), 3u);
  EXPECT_EQ(*good.and_then(nonEmpty), "abc!");
  EXPECT_EQ(Result<std::string>(std::string()).and_then(nonEmpty).error(), "empty");
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(bad.transform(length).error(), "bad");
  EXPECT_EQ(bad.and_then(nonEmpty).error(), "bad");
  EXPECT_EQ(calls, 3);

  const auto recover = [&](const std::string& message) -> Result<std::string> {
    ++calls;
    if (message == "bad") return std::string("recovered");
    return Error{"still " + message};
  };
  EXPECT_EQ(*good.or_else(recover), "abc");
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(*bad.or_else(recover), "recovered");
  EXPECT_EQ(Result<std::string>(Error{"worse"}).or_else(recover).error(), "still worse");
  EXPECT_EQ(calls, 5);

  // A temporary result hands its value on by move: a move-only value works.
  const auto boxed = [](int v) { return Result<std::unique_ptr<int>>(std::make_unique<int>(v)); };
  EXPECT_EQ(*boxed(4).transform([](std::unique_ptr<int> p) { return *p * 2; }), 8);
  EXPECT_EQ(*boxed(4).and_then([](std::unique_ptr<int> p) { return Result<int>(*p + 1); }), 5);
  EXPECT_EQ(*boxed(4).value_or(nullptr), 4);
  EXPECT_EQ(*Result<std::unique_ptr<int>>(Error{"none"})
                 .or_else([&](std::string&&) { return boxed(7); })
                 .value(),
            7);

  // Chained over vespera's own results.
  const Result<Moment> last = Parse("0 3 * * *").transform([](const Expression& e) {
    return e.Prev(Moment(86400 * 2, 0));
  });
  EXPECT_EQ(last->seconds(), 86400 + 3 * 3600);
  EXPECT_EQ(
      Parse("0 3 * *").transform([](const Expression& e) { return e.Prev(Moment()); }).error(),
      "missing field(s)");
}

TEST(Moment, TimePoints) {
  using Clock = std::chrono::system_clock;
  EXPECT_EQ(Moment(1, 5).ToTimePoint(),
            Clock::time_point(std::chrono::seconds(1) + std::chrono::nanoseconds(5)));
  // Nanoseconds count forward from the second even before 1970, so -1 and 5 is 5 nanoseconds after
  // second -1.
  EXPECT_EQ(Moment(-1, 5).ToTimePoint(),
            Clock::time_point(std::chrono::seconds(-1) + std::chrono::nanoseconds(5)));
  // With nanosecond ticks in 64 bits, the clock reaches about 292 years either side of 1970.
  // Moments outside that, such as kMax and the year 1 default, are held at the nearest end instead
  // of wrapping round.
  EXPECT_EQ(Moment(kMax, 0).ToTimePoint(), Clock::time_point::max());
  EXPECT_EQ(Moment().ToTimePoint(), Clock::time_point::min());
  const Moment m = Moment::FromTimePoint(Clock::time_point(std::chrono::nanoseconds(-1)));
  EXPECT_THAT(m, IsIdenticalTo(Moment(-1, 999999999)));
  // Whole seconds in 64 bits do reach year 1, so this conversion returns the exact value where
  // ToTimePoint has to stop at its minimum.
  EXPECT_EQ(Moment(kZeroMomentSeconds, 0).ToSysSeconds().time_since_epoch().count(),
            kZeroMomentSeconds);

  const Zone ny = namedZone("America/New_York");
  const Moment now = Moment::Now(ny);
  EXPECT_EQ(now.zone(), ny);
  // The exact time can't be known, so a date safely in the past stands as a lower bound.
  EXPECT_GT(now.seconds(), utcSeconds(2020, 1, 1));
}

// ---- Zones -----------------------------------------------------------------

TEST(ZonePeriodAt, Bounds) {
  EXPECT_EQ(zonePeriodAt(Zone::UTC(), 12345).offset, 0);
  EXPECT_EQ(zonePeriodAt(Zone::UTC(), 12345).begin, kMin);
  EXPECT_EQ(zonePeriodAt(Zone::UTC(), 12345).end, kMax);
  const ZonePeriod fixed = zonePeriodAt(*Zone::Fixed(-34200), kMin);
  EXPECT_EQ(fixed.offset, -34200);
  EXPECT_EQ(fixed.begin, kMin);
  EXPECT_EQ(fixed.end, kMax);

  const Zone ny = namedZone("America/New_York");
  // The change comes at 02:00 EST, which is 07:00 UTC. The autumn change below comes at 02:00 EDT,
  // which is 06:00 UTC.
  const int64_t springForward = utcSeconds(2021, 3, 14, 7);
  const int64_t fallBack = utcSeconds(2021, 11, 7, 6);
  // A period includes its begin and excludes its end, so the first second, one in the middle and
  // the last second have to report the same bounds.
  for (int64_t at : {springForward, utcSeconds(2021, 6, 1), fallBack - 1}) {
    const ZonePeriod p = zonePeriodAt(ny, at);
    EXPECT_EQ(p.offset, -4 * kHour);
    EXPECT_EQ(p.begin, springForward);
    EXPECT_EQ(p.end, fallBack);
  }
  EXPECT_EQ(zonePeriodAt(ny, springForward - 1).end, springForward);
  EXPECT_EQ(zonePeriodAt(ny, springForward - 1).offset, -5 * kHour);
  // The instant of a change already belongs to the new period.
  EXPECT_EQ(zonePeriodAt(ny, fallBack).begin, fallBack);

  // No change after 1945, none before the first record.
  const Zone kolkata = namedZone("Asia/Kolkata");
  EXPECT_EQ(zonePeriodAt(kolkata, utcSeconds(2021, 1, 1)).end, kMax);
  EXPECT_EQ(zonePeriodAt(kolkata, utcSeconds(2021, 1, 1)).offset, 19800);
  // Before the first recorded change the zone still has a period, and it is open to the start of
  // the range.
  EXPECT_EQ(zonePeriodAt(kolkata, kMin).begin, kMin);
  EXPECT_EQ(zonePeriodAt(namedZone("UTC"), 0).end, kMax);

  // A zone with yearly rules keeps them far beyond its listed changes.
  const ZonePeriod y3000 = zonePeriodAt(ny, utcSeconds(3000, 7, 1));
  EXPECT_EQ(y3000.offset, -4 * kHour);
  EXPECT_EQ(y3000.begin, utcSeconds(3000, 3, 9, 7));  // second Sunday in March
  EXPECT_EQ(y3000.end, utcSeconds(3000, 11, 2, 6));   // first Sunday in November
  // The one place where the end isn't after the instant asked about: nothing is larger than kMax,
  // so a loop that steps by p.end has to stop there.
  EXPECT_EQ(zonePeriodAt(ny, kMax).end, kMax);
  EXPECT_EQ(zonePeriodAt(ny, kMin).begin, kMin);
}

// Periods hold their instant, agree with cctz's offsets and end where the
// offset really changes, over the whole range a zone can be read in.
TEST(ZonePeriodAt, AgreesWithZoneRules) {
  // A fixed seed, so that a failing instant turns up again in the next run.
  std::mt19937_64 rng(11);
  std::uniform_int_distribution<int64_t> near(utcSeconds(1800, 1, 1), utcSeconds(2500, 1, 1));
  std::uniform_int_distribution<int64_t> far(utcSeconds(-100000, 1, 1), utcSeconds(100000, 1, 1));
  for (const char* name : {"America/New_York", "Europe/Berlin", "America/Havana",
                           "Australia/Lord_Howe", "Asia/Kolkata"}) {
    SCOPED_TRACE(name);
    const Zone zone = namedZone(name);
    for (int i = 0; i < 4000; ++i) {
      // Takes turns between years 1800 to 2500, where the recorded changes lie, and 100,000 years
      // either way, where the yearly rules or the first record have to serve.
      const int64_t t = i % 2 ? near(rng) : far(rng);
      SCOPED_TRACE(t);
      const ZonePeriod p = zonePeriodAt(zone, t);
      const auto tp = [](int64_t s) { return cctz::time_point<cctz::seconds>(cctz::seconds(s)); };
      ASSERT_EQ(p.offset, zone.Rules().lookup(tp(t)).offset);
      ASSERT_LE(p.begin, t);
      ASSERT_GT(p.end, t);
      // The first and the last second of the period must both have its offset, which catches a
      // bound that lies too far out.
      ASSERT_EQ(zone.Rules().lookup(tp(p.begin)).offset, p.offset);
      ASSERT_EQ(zone.Rules().lookup(tp(p.end - 1)).offset, p.offset);
      // kMin stands for no earlier change, so there is nothing to compare with, and subtracting 1
      // from it would overflow.
      if (p.begin != kMin) {
        ASSERT_NE(zone.Rules().lookup(tp(p.begin - 1)).offset, p.offset);
      }
      if (p.end != kMax) {
        // The offset must differ right after the end. A cctz transition that changes only the
        // abbreviation or the daylight flag therefore must not split a period.
        ASSERT_NE(zone.Rules().lookup(tp(p.end)).offset, p.offset);
      }
    }
  }
}

// Fixed zones are named by their offset, with seconds when they aren't zero: 3725 is +01:02:05.
// They have no abbreviation. A named zone's abbreviation depends on the instant, as New York shows
// in July and January.
TEST(Zone, NamesAndAbbreviations) {
  const Zone ny = namedZone("America/New_York");
  const struct {
    Zone zone;
    int64_t at;
    const char* name;
    const char* abbreviation;
  } kCases[] = {
      {Zone::UTC(), 0, "UTC", "UTC"},
      {*Zone::Fixed(19800), 0, "+05:30", ""},
      {*Zone::Fixed(-18000), 0, "-05:00", ""},
      {*Zone::Fixed(3725), 0, "+01:02:05", ""},
      {*Zone::Fixed(0), 0, "+00:00", ""},
      {ny, utcSeconds(2021, 7, 1), "America/New_York", "EDT"},
      {ny, utcSeconds(2021, 1, 1), "America/New_York", "EST"},
      {namedZone("Asia/Kolkata"), 0, "Asia/Kolkata", "IST"},
      {namedZone("America/Sao_Paulo"), utcSeconds(2021, 1, 1), "America/Sao_Paulo", "-03"},
      {namedZone("UTC"), 0, "UTC", "UTC"},
      {testZone("Test/EastSkip"), utcSeconds(2021, 6, 1), "Test/EastSkip", "EDT2"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.zone.Name(), c.name);
    EXPECT_EQ(zoneAbbreviationAt(c.zone, c.at), c.abbreviation);
  }
  // A zone loaded by name stays named even when its rules are UTC's.
  EXPECT_TRUE(namedZone("UTC").IsNamed());
  // There are three different zones at offset 0: UTC itself, the one loaded by the name UTC, and
  // the fixed one. Comparing zones compares what they are, not how they read.
  EXPECT_FALSE(namedZone("UTC") == Zone::UTC());
  EXPECT_FALSE(*Zone::Fixed(0) == Zone::UTC());
  // Loading a name twice gives equal zones, so callers may compare them without keeping the first
  // one.
  EXPECT_EQ(namedZone("Europe/Berlin"), namedZone("Europe/Berlin"));

  // Fixed offsets reach 24 hours either way, and no further.
  for (int64_t offset : {int64_t{-86400}, int64_t{86400}, int64_t{0}, int64_t{-1}}) {
    EXPECT_EQ(Zone::Fixed(offset)->FixedOffset(), offset);
  }
  EXPECT_EQ(Zone::Fixed(86400)->Name(), "+24:00");
  EXPECT_EQ(Zone::Fixed(100000000).error(),
            "zone offset out of range: 100000000 seconds (at most 86400 east or west)");
  EXPECT_EQ(Zone::Fixed(86401).error(),
            "zone offset out of range: 86401 seconds (at most 86400 east or west)");
  // The smallest int64 has no positive counterpart, so a range check that takes its absolute value
  // would overflow here.
  EXPECT_EQ(Zone::Fixed(kMin).error(),
            "zone offset out of range: -9223372036854775808 seconds (at most 86400 east or west)");

  EXPECT_EQ(Zone::Named("europe/berlin").error(), "unknown time zone \"europe/berlin\"");
  EXPECT_EQ(Zone::Named("No/Such_Zone").error(), "unknown time zone \"No/Such_Zone\"");
  EXPECT_EQ(Zone::Named("").error(), "unknown time zone \"\"");
  EXPECT_EQ(Zone::Named("a\"b\\c\n").error(), "unknown time zone \"a\\\"b\\\\c\\n\"");
  // Names of the zoneinfo tree alone, whole: nothing before a NUL byte, no
  // path, no way out of the tree, even to a zone.
  EXPECT_EQ(Zone::Named(std::string("Europe/Berlin\0x", 15)).error(),
            "unknown time zone \"Europe/Berlin\\x00x\"");
  EXPECT_EQ(Zone::Named("/usr/share/zoneinfo/Europe/Berlin").error(),
            "unknown time zone \"/usr/share/zoneinfo/Europe/Berlin\"");
  EXPECT_EQ(Zone::Named("Europe/../Europe/Berlin").error(),
            "unknown time zone \"Europe/../Europe/Berlin\"");
  EXPECT_EQ(Zone::Named("../zoneinfo/Europe/Berlin").error(),
            "unknown time zone \"../zoneinfo/Europe/Berlin\"");
  // cctz's own file loader accepts a file: prefix, so a name that starts with one has to be turned
  // away before it gets that far.
  EXPECT_EQ(Zone::Named("file:Europe/Berlin").error(), "unknown time zone \"file:Europe/Berlin\"");
}

// What `body` returns, worked out in a child process that is killed after 10
// seconds, so that a call which blocks fails the test instead of hanging it:
// "<blocked>" then.
std::string inChild(const std::function<std::string()>& body) {
  // The pipe must exist before the fork so that both processes hold its ends. What `body` does to
  // the environment or to memory stays in the child, and its text is the one thing that comes
  // back.
  int fds[2];
  if (pipe(fds) != 0) return "<no pipe>";
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    // The default action of SIGALRM ends the process, even inside a blocking open or read, so a
    // stuck call needs no help from the parent.
    alarm(10);
    const std::string text = body();
    const bool written =
        write(fds[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
    // Leaves without running exit handlers or flushing stdio. A plain exit could print the
    // buffered test output inherited from the parent a second time.
    _exit(written ? 0 : 1);
  }
  // The parent has to give up its copy of the write end, or the read loop below would never see
  // the end of the data after the child has finished.
  close(fds[1]);
  std::string text;
  char buf[512];
  // Reads until the child's end closes, whether by a normal exit or by a signal. The wait comes
  // after this, since a child with more text than the pipe holds would otherwise wait for a reader
  // while the parent waits for the child.
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;)
    text.append(buf, static_cast<std::size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // A blocked call is told apart from a crash by the signal: SIGALRM comes from the alarm above,
  // and others are reported as a plain signal.
  if (WIFSIGNALED(status)) return WTERMSIG(status) == SIGALRM ? "<blocked>" : "<signal>";
  return text;
}

// Only regular files are read as zones: a FIFO with no writer would block
// the load forever, a device read without end. A symbolic link counts as what
// it leads to. Through Zone::Named, in a zoneinfo tree of its own, and
// through TZ, which also takes paths.
TEST(Zone, OnlyRegularFiles) {
  // An array and not a pointer to a literal, because mkdtemp writes the chosen name over the X
  // characters.
  char dirTemplate[] = "/tmp/vespera_zone_files_XXXXXX";
  ASSERT_NE(mkdtemp(dirTemplate), nullptr);
  const std::string dir = dirTemplate;
  std::ifstream in(std::string(VESPERA_TEST_ZONEINFO) + "/Test/EastSkip", std::ios::binary);
  // The stream is a temporary, so the copy is flushed and closed at the end of this statement,
  // before a load can read it.
  std::ofstream(dir + "/Good", std::ios::binary) << in.rdbuf();
  ASSERT_EQ(mkfifo((dir + "/Fifo").c_str(), 0600), 0);
  ASSERT_EQ(mkdir((dir + "/Dir").c_str(), 0700), 0);
  // The target is relative, and a relative link is resolved from the directory it lies in, so it
  // leads to the FIFO next to it.
  ASSERT_EQ(symlink("Fifo", (dir + "/LinkToFifo").c_str()), 0);
  ASSERT_EQ(symlink("/dev/null", (dir + "/Null").c_str()), 0);
  ASSERT_EQ(symlink("/dev/zero", (dir + "/Zero").c_str()), 0);

  const auto named = [&](const std::string& name) {
    return inChild([&] {
      // Set in the child, so the other tests of this program keep the zoneinfo tree they had.
      setenv("TZDIR", dir.c_str(), 1);
      const Result<Zone> zone = Zone::Named(name);
      return zone ? "loaded " + zone->Name() : zone.error();
    });
  };
  const struct {
    const char* name;
    const char* outcome;
  } kNames[] = {
      {"Good", "loaded Good"},
      {"Fifo", "unknown time zone \"Fifo\""},
      {"LinkToFifo", "unknown time zone \"LinkToFifo\""},
      {"Dir", "unknown time zone \"Dir\""},
      {"Null", "unknown time zone \"Null\""},
      {"Zero", "unknown time zone \"Zero\""},
      {"Dir/../Good", "unknown time zone \"Dir/../Good\""},
      {"UTC", "loaded UTC"},  // needs no file
  };
  for (const auto& c : kNames) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(named(c.name), c.outcome);
  }

  const auto local = [&](const std::string& tz) {
    return inChild([&] {
      const detail::LocalZone zone = detail::localZoneFor(tz.c_str());
      // localZoneFor still returns a zone when TZ can't be used, so the `unusable` text has to be
      // looked at first to tell the two outcomes apart.
      return zone.unusable.empty() ? "local " + zone.zone.Name() : "unusable " + zone.unusable;
    });
  };
  // Covers a FIFO, a link to one, directories and devices, with and without the leading colon.
  // Going up from the root stays at the root, so the last path may have more `..` steps than it
  // needs.
  const std::string kPaths[] = {
      dir + "/Fifo", ":" + dir + "/Fifo", dir + "/LinkToFifo", dir + "/Dir",
      dir,           "/dev/null",         "/dev/zero",         "../../../../../../dev/zero"};
  for (const std::string& tz : kPaths) {
    SCOPED_TRACE(tz);
    // The report repeats TZ as it was given, with its colon, whereas a zone that loads is named
    // without it.
    EXPECT_EQ(local(tz), "unusable " + tz);
  }
  EXPECT_EQ(local(dir + "/Good"), "local " + dir + "/Good");
  // A path with `..` is accepted through TZ although Zone::Named refuses `Dir/../Good` above,
  // since TZ may name a file anywhere.
  EXPECT_EQ(local(":" + dir + "/Dir/../Good"), "local " + dir + "/Dir/../Good");
  EXPECT_EQ(local("/usr/share/zoneinfo/Europe/Berlin"), "local /usr/share/zoneinfo/Europe/Berlin");
  EXPECT_EQ(local(":Europe/Berlin"), "local Europe/Berlin");

  // unlink removes the links themselves and not the devices they lead to. The directories come
  // last because rmdir takes only empty ones.
  for (const char* name : {"Good", "Fifo", "LinkToFifo", "Null", "Zero"})
    unlink((dir + "/" + name).c_str());
  rmdir((dir + "/Dir").c_str());
  rmdir(dir.c_str());
}

// The file read is the file checked: with a FIFO and a zone file swapped onto
// one path in a loop, every load ends, loaded or refused. cctz loads a name
// once, so each load names the path anew.
TEST(Zone, FileSwappedWhileLoading) {
  char dirTemplate[] = "/tmp/vespera_zone_swap_XXXXXX";
  ASSERT_NE(mkdtemp(dirTemplate), nullptr);
  const std::string dir = dirTemplate;
  std::ifstream in(std::string(VESPERA_TEST_ZONEINFO) + "/Test/EastSkip", std::ios::binary);
  std::ofstream(dir + "/Good", std::ios::binary) << in.rdbuf();
  ASSERT_EQ(mkfifo((dir + "/Fifo").c_str(), 0600), 0);
  const std::string path = dir + "/Swapped", spare = dir + "/Spare";
  ASSERT_EQ(link((dir + "/Good").c_str(), path.c_str()), 0);

  const std::string outcome = inChild([&] {
    std::atomic<bool> stop = false;
    std::thread swapper([&] {
      while (!stop) {
        for (const char* file : {"/Fifo", "/Good"}) {
          if (link((dir + file).c_str(), spare.c_str()) == 0) rename(spare.c_str(), path.c_str());
        }
      }
    });
    int loaded = 0;
    for (int dots = 0; dots < 40; ++dots) {
      for (int slashes = 1; slashes <= 40; ++slashes) {
        std::string name = dir + std::string(static_cast<std::size_t>(slashes), '/');
        for (int i = 0; i < dots; ++i) name += "./";
        if (detail::localZoneFor((name + "Swapped").c_str()).unusable.empty()) ++loaded;
      }
    }
    stop = true;
    swapper.join();
    return std::string(loaded > 0 ? "ended, some loaded" : "ended, none loaded");
  });
  EXPECT_EQ(outcome, "ended, some loaded");
  for (const char* name : {"/Good", "/Fifo", "/Swapped", "/Spare"}) unlink((dir + name).c_str());
  rmdir(dir.c_str());
}

// A zone file whose footer, the rule for the years after its table, has a
// number out of range is refused, as a damaged table is; cctz reads only the
// footer's syntax.
TEST(Zone, DamagedFooter) {
  const struct {
    std::string_view rule;
    bool sound;
  } kRules[] = {
      {"", true},
      {"EST5EDT,M3.2.0,M11.1.0", true},
      {"<-03>3<-02>,M3.5.0/-2,M10.5.0/-1", true},  // negative times
      {"IST-2IDT,M3.4.4/26,M10.5.0", true},        // a time past 24 hours
      {"IST-1GMT0,M10.5.0,M3.5.0/1", true},
      {"<+1245>-12:45<+1345>,M9.5.0/2:45,M4.1.0/3:45", true},
      {"CET-1CEST,J60/2,300/3", true},
      {"<+0530>-5:30", true},
      {"MSK-3", true},
      {"EST5EDT", true},
      {"EST5EDT,M99.9.9,M3", false},
      {"EST5EDT,M13.2.0,M11.1.0", false},
      {"EST5EDT,M3.6.0,M11.1.0", false},
      {"EST5EDT,M3.2.7,M11.1.0", false},
      {"EST5EDT,M0.2.0,M11.1.0", false},
      {"EST5EDT,J0,J365", false},
      {"EST5EDT,J1,366", false},
      {"EST5EDT,M3.2.0/168,M11.1.0", false},
      {"EST25EDT,M3.2.0,M11.1.0", false},
      {"EST5:60", false},
      {"EST5:3", false},
      {"EST5EDT,M3.2.0", false},
      {"EST5EDT,M3.2.0,M11.1.0,", false},
      {"5EST", false},
      {"<>5", false},
      {"EST", false},
  };
  for (const auto& c : kRules) {
    SCOPED_TRACE(c.rule);
    EXPECT_EQ(detail::zoneRuleIsSound(c.rule), c.sound);
  }

  // A New York file with its footer replaced, loaded as TZ loads it.
  char dirTemplate[] = "/tmp/vespera_zone_footer_XXXXXX";
  ASSERT_NE(mkdtemp(dirTemplate), nullptr);
  const std::string dir = dirTemplate;
  std::ifstream in("/usr/share/zoneinfo/America/New_York", std::ios::binary);
  const std::string zoneFile((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
  const std::size_t footer = zoneFile.rfind('\n', zoneFile.size() - 2);
  ASSERT_NE(footer, std::string::npos);
  ASSERT_EQ(zoneFile.substr(footer), "\nEST5EDT,M3.2.0,M11.1.0\n");
  for (const auto& [rule, usable] : {std::pair<std::string, bool>{"EST5EDT,M3.2.0,M11.1.0", true},
                                     {"EST5EDT,M99.9.9,M3", false}}) {
    SCOPED_TRACE(rule);
    const std::string path = dir + "/" + std::to_string(usable);
    std::ofstream(path, std::ios::binary) << zoneFile.substr(0, footer + 1) << rule << "\n";
    const detail::LocalZone zone = detail::localZoneFor(path.c_str());
    EXPECT_EQ(zone.unusable.empty(), usable);
    unlink(path.c_str());
  }
  rmdir(dir.c_str());
}

// ---- The period cache ------------------------------------------------------

// Reading and building through a cache gives what the plain calls give, also
// when the walk crosses zone changes and when the cache serves another zone.
TEST(ZonePeriodCache, MatchesPlainCalls) {
  // One zone without changes, one fixed, and three with changes, so that both the constant and the
  // changing kinds go through the cache.
  const Zone zones[] = {Zone::UTC(), *Zone::Fixed(-12600), namedZone("America/New_York"),
                        testZone("Test/MidnightSkip"), testZone("Test/EastRepeat")};
  for (const Zone& zone : zones) {
    SCOPED_TRACE(zone.Name());
    ZonePeriodCache periods(zone);
    // None of the zones in the list is Berlin, so this cache always belongs to a different zone
    // than the moment it is handed.
    ZonePeriodCache other(namedZone("Europe/Berlin"));
    EXPECT_EQ(periods.zone(), zone);
    EXPECT_TRUE(periods.serves(zone));
    EXPECT_FALSE(other.serves(zone));
    // Every 7 minutes over spring and autumn 2021, plus a jump far ahead.
    for (int64_t t = utcSeconds(2021, 3, 1); t < utcSeconds(2021, 11, 30); t += 7 * 60) {
      if (t == utcSeconds(2021, 4, 10)) t = utcSeconds(2021, 10, 20);
      const Moment m(t, 0, zone);
      ASSERT_EQ(periods.at(t).offset, zonePeriodAt(zone, t).offset) << t;
      const CalendarFields d = calendarFieldsOf(m, periods);
      const ClockFields k = clockFieldsOf(m, periods);
      ASSERT_EQ(d, calendarFieldsOf(m)) << t;
      ASSERT_EQ(k, clockFieldsOf(m)) << t;
      ASSERT_EQ(weekdayOf(m, periods), weekdayOf(m)) << t;
      // A cache made for another zone must not lend its offset to the moment. The result still has
      // to be right, so passing the wrong cache is allowed.
      ASSERT_EQ(calendarFieldsOf(m, other), d) << t;
      // Half an hour more can push the minute past 59 and the reading into a skipped or repeated
      // hour, so carrying and the choice at a change are compared as well as plain readings.
      ASSERT_THAT(momentFromFields(d.year, d.month, d.day, k.hour, k.minute + 30, 0, 0, periods),
                  IsIdenticalTo(
                      momentFromFields(d.year, d.month, d.day, k.hour, k.minute + 30, 0, 0, zone)))
          << t;
    }
  }
}

// ---- Absurd inputs ---------------------------------------------------------

// Any int64 fields give a defined result; beyond the int64 instants it
// saturates.
TEST(MomentFromFields, ExtremeValues) {
  const int64_t kValues[] = {kMin,     kMin + 1, -(int64_t{1} << 40), -1, 0, 1, int64_t{1} << 40,
                             kMax - 1, kMax};
  // The two wide zones have offsets far beyond the 24 hours that Zone::Fixed allows, so adding an
  // offset can overflow as easily as adding a field.
  const Zone zones[] = {Zone::UTC(), detail::wideFixedZone(kMax), detail::wideFixedZone(kMin),
                        namedZone("America/New_York"), testZone("Test/WestRepeat")};
  for (const Zone& zone : zones) {
    ZonePeriodCache periods(zone);
    for (int64_t v : kValues) {
      for (int field = 0; field < 7; ++field) {
        // Filled anew for each field, so that one field at a time is extreme and the others hold
        // an ordinary day in June.
        int64_t f[7] = {2021, 6, 15, 12, 30, 30, 0};
        f[field] = v;
        const Moment m = momentFromFields(f[0], f[1], f[2], f[3], f[4], f[5], f[6], zone);
        EXPECT_THAT(momentFromFields(f[0], f[1], f[2], f[3], f[4], f[5], f[6], periods),
                    IsIdenticalTo(m));
        const CalendarFields d = calendarFieldsOf(m);
        // Even an instant held at the end of the range must read as a real date and time: the
        // readers may not return a month 0 or an hour 24 for it.
        EXPECT_GE(d.month, 1);
        EXPECT_LE(d.month, 12);
        EXPECT_GE(weekdayOf(m), 0);
        EXPECT_LT(clockFieldsOf(m).hour, 24);
        (void)addYearsMonthsDays(m, v, v, v);
      }
    }
  }
  // A year too large for the int64 seconds ends at the last instant, and one too small at the
  // first, instead of wrapping to the opposite end.
  EXPECT_EQ(momentFromFields(kMax, 1, 1, 0, 0, 0, 0, Zone()).seconds(), kMax);
  EXPECT_EQ(momentFromFields(kMin, 1, 1, 0, 0, 0, 0, Zone()).seconds(), kMin);
  EXPECT_EQ(momentFromFields(2021, 1, 1, 0, 0, kMax, kMax, Zone()).seconds(), kMax);
  // The readers at the ends of the instants.
  EXPECT_EQ(calendarFieldsOf(Moment(kMax, 0)), (CalendarFields{292277026596, 12, 4}));
  // The time of day at the last second; the ToString test above expects the same 15:30:07.
  EXPECT_EQ(clockFieldsOf(Moment(kMax, 0)), (ClockFields{15, 30, 7}));
  EXPECT_EQ(calendarFieldsOf(Moment(kMin, 0)), (CalendarFields{-292277022657, 1, 27}));
}

// The ends of the instants, of the nanosecond part and of the clock's time
// points all give defined moments.
TEST(Moment, ExtremeValues) {
  // kMin nanoseconds is -9223372036.854775808 seconds. Rounded down that is second -9223372037,
  // with the remaining 145224192 nanoseconds counted forward.
  EXPECT_EQ(Moment(0, kMin), Moment(-9223372037, 145224192));
  EXPECT_EQ(Moment(0, kMax), Moment(9223372036, 854775807));
  // The seconds stop at kMin but the nanosecond part is kept as worked out, so a saturated moment
  // doesn't have to be at a whole second.
  EXPECT_EQ(Moment(kMin, kMin), Moment(kMin, 145224192));
  EXPECT_EQ(Moment(kMax, kMax), Moment(kMax, 854775807));

  using Clock = std::chrono::system_clock;
  EXPECT_EQ(Moment::FromTimePoint(Clock::time_point::min()), Moment(-9223372037, 145224192));
  EXPECT_EQ(Moment::FromTimePoint(Clock::time_point::max()), Moment(9223372036, 854775807));
  // The clock's own extremes survive the trip there and back, although the negative one is split
  // into a rounded-down second and a positive remainder.
  EXPECT_EQ(Moment::FromTimePoint(Clock::time_point::min()).ToTimePoint(),
            Clock::time_point::min());
  EXPECT_EQ(Moment::FromTimePoint(Clock::time_point::max()).ToTimePoint(),
            Clock::time_point::max());
  // Coarser and finer ticks than the clock's.
  using Hours = std::chrono::time_point<Clock, std::chrono::duration<int64_t, std::ratio<3600>>>;
  // The largest count of hours is 3600 times too big for int64 seconds, so the conversion has to
  // saturate before it multiplies.
  EXPECT_EQ(Moment::FromTimePoint(Hours::max()).seconds(), kMax);
  EXPECT_EQ(Moment::FromTimePoint(Hours::min()).seconds(), kMin);
  EXPECT_EQ(Moment::FromTimePoint(Hours(Hours::duration(-1))), Moment(-3600, 0));
  using Pico = std::chrono::time_point<Clock, std::chrono::duration<int64_t, std::pico>>;
  // kMin picoseconds is -9223372.036854775808 seconds, which gives second -9223373 and
  // 963145224.192 nanoseconds; the rest below a nanosecond is cut off downward. By the same rule
  // the single picosecond before 1970 on the next line lands a whole nanosecond before it.
  EXPECT_EQ(Moment::FromTimePoint(Pico::min()), Moment(-9223373, 963145224));
  EXPECT_EQ(Moment::FromTimePoint(Pico(Pico::duration(-1))), Moment(-1, 999999999));
  // Multiplying this to the clock's nanoseconds would overflow, so whole seconds have to be taken
  // over directly.
  EXPECT_EQ(Moment::FromTimePoint(std::chrono::sys_seconds(std::chrono::seconds(kMin))),
            Moment(kMin, 0));
}

// ---- The local zone --------------------------------------------------------

TEST(LocalZone, FromTZ) {
  // A summer date, so that a zone with daylight saving shows its summer offset and can't be
  // mistaken for its standard time.
  const int64_t july = utcSeconds(2021, 7, 1);
  const struct {
    const char* tz;
    bool named;
    int64_t offset;  // in July 2021
    const char* abbreviation;
    // A TZ that can't be used gives UTC and this report. That includes a POSIX rule such as
    // EST5EDT,M3.2.0,M11.1.0, which isn't interpreted.
    bool unusable;  // reported as a TZ that could not be used
  } kCases[] = {
      {"", false, 0, "UTC", false},
      {":", false, 0, "UTC", false},
      {"No/Such_Zone", false, 0, "UTC", true},
      {":No/Such_Zone", false, 0, "UTC", true},
      {"EST5EDT,M3.2.0,M11.1.0", false, 0, "UTC", true},
      {"America/New_York", true, -4 * kHour, "EDT", false},
      {":America/New_York", true, -4 * kHour, "EDT", false},
      {"/usr/share/zoneinfo/Asia/Kolkata", true, 19800, "IST", false},
      {"UTC", true, 0, "UTC", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.tz);
    const detail::LocalZone local = detail::localZoneFor(c.tz);
    EXPECT_EQ(local.unusable, c.unusable ? c.tz : "");
    const Zone& zone = local.zone;
    EXPECT_EQ(zone.IsNamed(), c.named);
    // The zone loaded by the name UTC counts as named and not as UTC, so exactly one of the two
    // holds in each row.
    EXPECT_EQ(zone.IsUTC(), !c.named);
    EXPECT_EQ(zonePeriodAt(zone, july).offset, c.offset);
    EXPECT_EQ(zoneAbbreviationAt(zone, july), c.abbreviation);
  }
  // Unset: the system's /etc/localtime, as cctz reads it.
  cctz::time_zone system;
  // Skipped on a system without a readable /etc/localtime, where there is nothing to compare with.
  // A null pointer stands for TZ not being set.
  if (cctz::load_time_zone("/etc/localtime", &system)) {
    const Zone zone = detail::localZoneFor(nullptr).zone;
    EXPECT_TRUE(zone.IsNamed());
    EXPECT_EQ(zonePeriodAt(zone, july).offset,
              system.lookup(cctz::time_point<cctz::seconds>(cctz::seconds(july))).offset);
  }
}

// Zone::Local() reads TZ once per process, so it is checked in a child run of
// this program with TZ set; the child's half of the test is skipped otherwise.
TEST(LocalZone, ChildReadsTZ) {
  // The variable is both the signal that this is the child run and the answer to expect.
  const char* expected = std::getenv("VESPERA_EXPECT_LOCAL_ABBREVIATION");
  if (expected == nullptr) GTEST_SKIP() << "runs in the child of LocalZone.Process";
  // Has to come before the setenv below, since the first call is the one that fixes the zone for
  // the process.
  const Zone local = Zone::Local();
  EXPECT_EQ(zoneAbbreviationAt(local, utcSeconds(2021, 7, 1)), expected);
  setenv("TZ", "Asia/Kolkata", 1);  // too late: the zone was fixed at first use
  EXPECT_EQ(Zone::Local(), local);
  EXPECT_EQ(Moment::Now().zone(), local);
}

// A process keeps the zone it first read, so a new value of TZ needs a new process. The shell
// command sets both variables for that one run and leaves this process's environment as it is.
TEST(LocalZone, Process) {
  char self[4096];
  // The path is resolved here and not in the command, where /proc/self would mean another process.
  // readlink doesn't end the text with a NUL, so one byte is held back for it.
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(length, 0);
  self[length] = '\0';
  const struct {
    const char* tz;
    const char* abbreviation;
  } kCases[] = {{"America/New_York", "EDT"}, {":Europe/Berlin", "CEST"}, {"", "UTC"}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.tz);
    const std::string command = std::string("TZ='") + c.tz +
                                "' VESPERA_EXPECT_LOCAL_ABBREVIATION=" + c.abbreviation + " '" +
                                self +
                                "' --gtest_filter=LocalZone.ChildReadsTZ "
                                ">/dev/null 2>&1";
    // The child exits with 0 when its checks pass, but also when the test is skipped or the filter
    // matches nothing. The variable's name and the test's name must therefore stay the same in
    // both tests, or this line would pass without checking anything.
    EXPECT_EQ(std::system(command.c_str()), 0);
  }
}

}  // namespace
}  // namespace vespera
