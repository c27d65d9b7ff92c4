// Describe: the words for each form of the syntax, equal words for equal
// records, different words for different schedules, and the options.
#include <vespera/describe.hpp>

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include <vespera/dialects.hpp>
#include <vespera/vespera.hpp>

#include "random_expressions.hpp"

namespace vespera {
namespace {

// The tables below point at these option sets by address instead of copying them, so they live at
// namespace scope. The defaults read a sixth field as the year and, where both day fields are
// restricted, let a day match on either one.
const ParseOptions kDefaults;
const ParseOptions kBoth{.dayFields = DayFields::both};
const ParseOptions kSecondsFirst{.sixFields = SixFields::secondsFirst};
// A hashed entry needs a key, and the key settles its value. With this one, H in the minute field
// is 5 and H in the hour field is 7, so "H H * * *" is expected to read as 07:05.
const ParseOptions kKeyed{.hashKey = "nightly-backup"};

// A text that fails to parse is recorded as a test failure, but the caller goes on with an empty
// Expression, so one bad row does not hide the results of the rows after it.
Expression parsedWith(const std::string& text, const ParseOptions& options = {}) {
  Result<Expression> e = ParseWith(text, options);
  EXPECT_TRUE(e) << text << ": " << e.error();
  return e ? *e : Expression();
}

TEST(Describe, EachForm) {
  const struct {
    const char* text;
    const char* words;
    const ParseOptions* options = &kDefaults;
  } kCases[] = {
      // The clock.
      {"* * * * *", "Every minute"},
      {"*/5 * * * *", "Every 5 minutes"},
      {"30 2 * * *", "At 02:30 every day"},
      {"0 * * * *", "Every hour"},
      {"0 */6 * * *", "Every 6 hours"},
      {"30 */5 * * *", "Every 5 hours from 00:30 through 20:30"},
      {"0 9,12,17 * * *", "At 09:00, 12:00 and 17:00 every day"},
      {"* 9-17 * * *", "Every minute from 09:00 through 17:59"},
      {"10-40/10 9 * * *", "Every 10 minutes from 09:10 through 09:40"},
      {"*/7 * * * *", "Every 7 minutes from minute 0 through 56 of every hour"},
      {"5,17,43 9,17 * * *", "At minutes 5, 17 and 43 of the 09:00 and 17:00 hours"},
      {"0-5,30 */2 * * *", "At minutes 0 through 5 and 30 of every 2nd hour"},
      {"15,40 8-18/2 * * *", "At minutes 15 and 40 of every 2nd hour from 08:00 through 18:00"},
      // Seconds, when not just 0.
      {"30 0 12 * * * *", "At 12:00:30 every day"},
      {"*/10 * * * * * *", "Every 10 seconds"},
      {"5/15 * 9 * * * *", "Every 15 seconds from 09:00:05 through 09:59:50"},
      {"1,2,30 * * * * * *", "At seconds 1, 2 and 30, every minute"},
      {"*/30 * * * * *", "Every 30 seconds", &kSecondsFirst},
      // The day of the month.
      {"0 0 L * *", "At 00:00 on the last day of every month"},
      {"0 0 LW * *", "At 00:00 on the last workday of every month"},
      {"0 0 15W * *", "At 00:00 on the workday nearest the 15th of every month"},
      {"0 9,17 1,15 * *", "At 09:00 and 17:00 on the 1st and 15th of every month"},
      {"0 0 1-5,L * *", "At 00:00 on the 1st through 5th and the last day of every month"},
      {"0 0 3-27/3 * *", "At 00:00 on every 3rd day from the 3rd through the 27th of every month"},
      {"0 0 2,3,22,23 * *", "At 00:00 on the 2nd, 3rd, 22nd and 23rd of every month"},
      {"0 0 30 2 *", "Never"},
      // The day of the week.
      {"*/15 9-17 * * mon-fri", "Every 15 minutes from 09:00 through 17:45, Monday through Friday"},
      {"0 0 * * 1,3,5", "At 00:00 on Monday, Wednesday and Friday"},
      {"0 0 * * fri#3", "At 00:00 on the third Friday of every month"},
      {"0 0 * * 5L", "At 00:00 on the last Friday of every month"},
      {"0 0 * * mon,1#1,5#5",
       "At 00:00 on Monday, the first Monday and the fifth Friday of every month"},
      // Both day fields, as the expression was read.
      {"0 0 13 * fri#1,5L",
       "At 00:00 on the 13th and on the last Friday and the first Friday of every month"},
      {"0 0 13 * fri", "At 00:00 on the 13th of every month if it is also Friday", &kBoth},
      // Months and years.
      {"0 12 * 1-3,7 *", "At 12:00 every day in January through March and July"},
      {"* * * dec *", "Every minute in December"},
      {"0 0 1 */3 *", "At 00:00 on the 1st of January, April, July and October"},
      {"0 0 1 1 * 2030-2035", "At 00:00 on the 1st of January in 2030 through 2035"},
      {"0 12 * * * 2024/4", "At 12:00 every day in every 4th year from 2024 through 2096"},
      {"0 0 * * * 2025,2027", "At 00:00 every day in 2025 and 2027"},
      // Keywords and hashed entries, by their values.
      {"@yearly", "At 00:00 on the 1st of January"},
      {"@weekly", "At 00:00 on Sunday"},
      {"H H * * *", "At 07:05 every day", &kKeyed},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Describe(parsedWith(c.text, *c.options)), c.words);
  }
}

// The habits of people's own words: a minute past each hour, short lists
// rather than steps, windows past midnight, the week from Monday, day steps,
// and both day fields as one union.
TEST(Describe, AsPeopleWriteThem) {
  const ParseOptions kWrapping{.wrappingRanges = true};
  const ParseOptions kZeroToSeven{.weekdayNumbers = WeekdayNumbers::zeroToSeven};
  const struct {
    const char* text;
    const char* words;
    const ParseOptions* options = &kDefaults;
  } kCases[] = {
      // A minute inside every hour.
      {"30 * * * *", "At 30 minutes past every hour"},
      {"1 * * * *", "At 1 minute past every hour"},
      {"10 */2 * * *", "At 10 minutes past every 2nd hour"},
      {"H * * * *", "At 5 minutes past every hour", &kKeyed},
      {"30 5 * * * * *", "Every hour from 00:05:30 through 23:05:30"},
      // Values spaced evenly but few, and steps off zero.
      {"H/15 * * * *", "At minutes 5, 20, 35 and 50 of every hour", &kKeyed},
      {"15,45 */2 * * * *", "At seconds 15 and 45, every 2 minutes", &kSecondsFirst},
      {"10/20 * * * *", "At minutes 10, 30 and 50 of every hour"},
      {"1-59/2 * * * *", "At odd minutes of every hour"},
      {"1-59/2 * 9-17 * * * *", "Every 2 seconds from 09:00:01 through 17:59:59"},
      {"1/5 * * * *", "Every 5 minutes from minute 1 through 56 of every hour"},
      {"5/15 9-17 * * *", "Every 15 minutes from 09:05 through 17:50"},
      // Windows past midnight, on every day.
      {"0 22-2 * * *", "Every hour from 22:00 through 02:00", &kWrapping},
      {"0 22-2/2 * * *", "Every 2 hours from 22:00 through 02:00", &kWrapping},
      {"*/15 23-1 * * *", "Every 15 minutes from 23:00 through 01:45", &kWrapping},
      {"15,45 22-2 * * *", "Every 30 minutes from 22:15 through 02:45", &kWrapping},
      {"15,40 22-2 * * *", "At minutes 15 and 40 of every hour from 22:00 through 02:00",
       &kWrapping},
      {"0 22-2 * * fri", "At 00:00, 01:00, 02:00, 22:00 and 23:00 on Friday", &kWrapping},
      // The week from Monday, and runs past Sunday.
      {"0 0 * * sat,sun", "At 00:00 on Saturday and Sunday"},
      {"0 0 * * FRI-MON", "At 00:00 on Friday through Monday", &kWrapping},
      {"0 0 * * 5-7", "At 00:00 on Friday through Sunday", &kZeroToSeven},
      {"0 0 * * sun-tue", "At 00:00 on Sunday through Tuesday"},
      {"0 0 * * 0,1,3", "At 00:00 on Monday, Wednesday and Sunday"},
      {"0 0 * * 0-6", "At 00:00 on Monday through Sunday"},
      {"0 0 * nov-feb *", "At 00:00 every day in November through February", &kWrapping},
      // Day steps.
      {"0 0 */2 * *", "At 00:00 on odd days of every month"},
      {"0 0 2/2 * *", "At 00:00 on even days of every month"},
      {"0 0 */3 * *", "At 00:00 on every 3rd day of every month"},
      {"0 0 */10 * *", "At 00:00 on the 1st, 11th, 21st and 31st of every month"},
      {"0 0 1-29/2 * *", "At 00:00 on every 2nd day from the 1st through the 29th of every month"},
      // Either day field.
      {"0 0 13 * fri", "At 00:00 on the 13th and on every Friday"},
      {"0 0 1,15 * sat,sun", "At 00:00 on the 1st and 15th and on every Saturday and Sunday"},
      {"0 0 L 3 mon", "At 00:00 on the last day and on every Monday in March"},
      {"0 0 13 * 5L", "At 00:00 on the 13th and on the last Friday of every month"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Describe(parsedWith(c.text, *c.options)), c.words);
  }
}

TEST(Describe, Options) {
  const struct {
    const char* text;
    DescribeOptions options;
    const char* words;
  } kCases[] = {
      {"30 2 * * *", {.clock = Clock::twelveHour}, "At 2:30 AM every day"},
      {"0 0,12 * * *", {.clock = Clock::twelveHour}, "Every 12 hours"},
      {"0 0,13 * * *", {.clock = Clock::twelveHour}, "At 12:00 AM and 1:00 PM every day"},
      {"15 12 * * * ", {.clock = Clock::twelveHour}, "At 12:15 PM every day"},
      {"45 59 23 * * * *", {.clock = Clock::twelveHour}, "At 11:59:45 PM every day"},
      {"*/15 9-17 * * *",
       {.clock = Clock::twelveHour},
       "Every 15 minutes from 9:00 AM through 5:45 PM"},
      {"0 0 * * fri#3",
       {.clock = Clock::twelveHour},
       "At 12:00 AM on the third Friday of every month"},
      {"30 2 * * *",
       {.zone = *Zone::Named("Europe/Berlin")},
       "At 02:30 every day in Europe/Berlin"},
      {"0 0 * * * 2030",
       {.clock = Clock::twelveHour, .zone = *Zone::Named("America/New_York")},
       "At 12:00 AM every day in 2030 in America/New_York"},
      {"0 0 30 2 *", {.zone = *Zone::Named("Europe/Berlin")}, "Never"},
      {"0 0 * * *", {.zone = Zone::UTC()}, "At 00:00 every day in UTC"},
      {"0 0 * * *", {.zone = *Zone::Fixed(19800)}, "At 00:00 every day in +05:30"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Describe(parsedWith(c.text), c.options), c.words);
  }
}

// Texts that give one parsed record give one description.
TEST(Describe, EqualRecordsEqualWords) {
  // The texts of a group differ in spelling alone: steps against lists, names against numbers, 7
  // against 0 for Sunday, '?' against '*', a keyword against its fields. The last group needs its
  // key, under which H/15 starts at minute 5 and gives 5, 20, 35 and 50.
  const struct {
    std::vector<std::string> texts;
    const ParseOptions* options = &kDefaults;
  } kGroups[] = {
      {{"*/15 * * * *", "0-59/15 * * * *", "0,15,30,45 * * * *", "0/15 * * * *"}},
      {{"0 0 * * *", "@daily", "0 0 0 * * * *", "0 0 ? * ?"}},
      {{"0 0 * * mon-fri", "0 0 * * 1-5", "0 0 * * 1,2,3,4,5", "0 0 * * MON,tue-fri"}},
      {{"0 0 * * 0", "0 0 * * 7", "0 0 * * sun"}},
      {{"0 0 1 1 *", "@yearly", "@annually", "0 0 1 jan *"}},
      {{"H/15 * * * *", "5/15 * * * *", "5,20,35,50 * * * *"}, &kKeyed},
  };
  for (const auto& g : kGroups) {
    // The first text supplies the reference words, so a failure further down means that text
    // disagrees with the first, not with a sentence fixed in the table.
    const std::string words = Describe(parsedWith(g.texts[0], *g.options));
    for (const std::string& text : g.texts) {
      SCOPED_TRACE(text);
      EXPECT_EQ(Describe(parsedWith(text, *g.options)), words);
    }
  }
}

// Pairs that differ in one detail read differently.
TEST(Describe, OneDetailApart) {
  const struct {
    const char* a;
    const char* b;
    // This applies to the second text; the first is read with the defaults. That lets one row
    // compare "0 0 13 * fri" with itself under the two readings of the day fields.
    const ParseOptions* bOptions = &kDefaults;
  } kPairs[] = {
      {"0,15,30,45 * * * *", "0,15,30,44 * * * *"},  // one value
      {"*/15 * * * *", "5/15 * * * *"},              // the start of a step
      {"0 0 * 1-3 *", "0 0 * 1-4 *"},                // one month
      {"0 0 * * * 2030", "0 0 * * * 2031"},          // a year
      {"0 0 * * * 2030-2099", "0 0 * * *"},          // the last years
      {"0 0 L * *", "0 0 31 * *"},                   // L against 31
      {"0 0 LW * *", "0 0 L * *"},
      {"0 0 15W * *", "0 0 15 * *"},
      {"0 0 * * 5L", "0 0 * * 5#4"},
      {"0 0 * * 5#1", "0 0 * * 5#2"},
      {"0 0 13 * fri", "0 0 13 * fri", &kBoth},  // either against both day fields
      {"0 0 * * * * *", "1 0 0 * * * *"},        // a second
      {"0 9-17 * * *", "0 9-16 * * *"},          // an hour
      {"0 0 1-31 * *", "0 0 * * *"},             // the same days, but not the same record
  };
  for (const auto& c : kPairs) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    const Expression a = parsedWith(c.a), b = parsedWith(c.b, *c.bOptions);
    // Inequality is all that is asked here, with the exact sentences left to the tables above. The
    // last row shows that different words do not imply different schedules: 1-31 and * cover the
    // same days but are kept as different records.
    EXPECT_NE(Describe(a), Describe(b));
  }
}

// Random fields from small pools, so that many texts share a schedule and
// many descriptions collide.
std::string pooledExpression(std::mt19937& rng) {
  static const std::vector<std::vector<const char*>> kPools = {
      {"0", "30", "0,30", "*/30", "*/20", "0-59/20", "5,35", "*", "15,45", "1-59/2", "1/2"},
      {"0", "*/15", "0,15,30,45", "0/30", "*", "0-59", "5/15", "0,30", "10/20", "1-59/2", "1",
       "30"},
      {"0", "12", "*/12", "0,12", "9-11", "9,10,11", "*", "*/1", "22,23,0,1,2", "0,2,22", "23,0,1",
       "*/2", "1/2"},
      {"*", "?", "1", "L", "LW", "15W", "31", "30,31", "1-7", "*/10", "13", "1-31", "1,L", "*/2",
       "2/2", "*/3", "1-29/2", "1,11,21,31", "1,15"},
      {"*", "2", "feb", "1-12", "*/6", "jan,jul", "1,7", "11,12,1,2", "nov,dec,jan"},
      {"*", "?", "0", "7", "fri", "5", "mon-fri", "5L", "fri#5", "5#4", "0-6", "sat,sun", "0,6",
       "5,6,0,1", "0-2", "0,1,3", "6,0,1"},
      {"*", "2024", "2024-2026", "2024,2025,2026", "1970-2099", "2024/2"},
  };
  std::string text;
  for (const auto& pool : kPools) {
    text += (text.empty() ? "" : " ");
    text += pool[std::uniform_int_distribution<std::size_t>(0, pool.size() - 1)(rng)];
  }
  return text;
}

// Whenever two expressions get one description, they are one schedule:
// checked over every pair of a large random set at once, by description.
TEST(Describe, EqualWordsSameSchedule) {
  // Maps a description to the first expression that produced it. Later expressions with the same
  // words are compared with that one, which avoids comparing all pairs directly.
  std::unordered_map<std::string, Expression> seen;
  int collisions = 0;
  const auto check = [&](const std::string& text, const ParseOptions& options) {
    const Result<Expression> e = ParseWith(text, options);
    // A generated text that does not parse is skipped without a failure, since this test is about
    // descriptions and not about what the parser accepts.
    if (!e) return;
    // try_emplace leaves an existing entry alone, so when the words are already known, `it` still
    // refers to the earlier expression and `fresh` is false.
    const auto [it, fresh] = seen.try_emplace(Describe(*e), *e);
    if (fresh) return;
    ++collisions;
    EXPECT_TRUE(SameSchedule(it->second, *e)) << text << ": " << it->first << " / " << text;
  };
  test_support::Random random(2024);
  for (int i = 0; i < 20000; ++i) {
    // Both readings of the day fields go into the same map, so a sentence that failed to tell
    // "either" from "both" would collide and be caught.
    check(test_support::randomExpression(random), i % 3 == 0 ? kBoth : kDefaults);
  }
  std::mt19937 rng(7);
  for (int i = 0; i < 20000; ++i) check(pooledExpression(rng), i % 2 == 0 ? kBoth : kDefaults);
  // The check runs only on collisions, so with too few of them the test would pass without having
  // shown anything.
  EXPECT_GT(collisions, 1000);
}

}  // namespace
}  // namespace vespera
