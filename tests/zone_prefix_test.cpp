#include <vespera/dialects.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <vespera/timetable.hpp>
#include <vespera/vespera.hpp>

#include "test_firings.hpp"
#include "test_moments.hpp"
#include "test_zones.hpp"

namespace vespera {

namespace {

const ParseOptions kPrefix{.zonePrefix = true};

std::vector<Moment> firstFirings(const Expression& e) {
  return Expression(e).NextN(Moment(1609459200, 0), 6);  // from 2021-01-01T00:00:00Z
}

TEST(ZonePrefix, ReadsTheZoneBeforeTheFields) {
  const struct {
    std::string text;
    std::string zone;    // "" for none
    std::string fields;  // the same schedule through Parse
  } kCases[] = {
      {"CRON_TZ=Europe/Berlin 0 9 * * mon-fri", "Europe/Berlin", "0 9 * * mon-fri"},
      {"TZ=Asia/Kolkata\t*/15 * * * *", "Asia/Kolkata", "*/15 * * * *"},
      {"  CRON_TZ=UTC   @daily", "UTC", "@daily"},
      {"TZ=America/New_York 0 0 12 * * * 2030", "America/New_York", "0 0 12 * * * 2030"},
      {"0 9 * * *", "", "0 9 * * *"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    const Result<ZonedExpression> z = ParseZoned(c.text, kPrefix);
    ASSERT_TRUE(z) << z.error();
    EXPECT_EQ(z->zone ? z->zone->Name() : "", c.zone);
    EXPECT_EQ(firstFirings(z->expression), firstFirings(*Parse(c.fields)));
    // ParseWith reads the same texts and gives the schedule alone.
    const Result<Expression> e = ParseWith(c.text, kPrefix);
    ASSERT_TRUE(e) << e.error();
    EXPECT_EQ(firstFirings(*e), firstFirings(*Parse(c.fields)));
  }
}

TEST(ZonePrefix, Errors) {
  const struct {
    std::string text;
    bool prefix;
    std::string message;
    TextSpan span;  // from Diagnose
  } kCases[] = {
      {"CRON_TZ=Mars/Base 0 9 * * *", true, "unknown time zone \"Mars/Base\"", {8, 17}},
      {"TZ= 0 9 * * *", true, "unknown time zone \"\"", {3, 3}},
      {"TZ=../../etc/passwd 0 9 * * *", true, "unknown time zone \"../../etc/passwd\"", {3, 19}},
      {"CRON_TZ=UTC 0 25 * * *", true, "syntax error in hour field: '25'", {14, 16}},
      {"CRON_TZ=UTC", true, "missing field(s)", {11, 11}},
      // Lower-case names, and no option at all, are no prefix.
      {"cron_tz=UTC 0 9 * * *", true, "syntax error in minute field: 'cron_tz=UTC'", {0, 11}},
      {"CRON_TZ=UTC 0 9 * * *", false, "syntax error in minute field: 'CRON_TZ=UTC'", {0, 11}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    const ParseOptions options{.zonePrefix = c.prefix};
    const Result<ZonedExpression> z = ParseZoned(c.text, options);
    ASSERT_FALSE(z);
    EXPECT_EQ(z.error(), c.message);
    EXPECT_EQ(ParseWith(c.text, options).error(), c.message);
    const Diagnosis d = Diagnose(c.text, options);
    ASSERT_TRUE(d.error);
    EXPECT_EQ(d.error->message, c.message);
    EXPECT_EQ(d.error->span, c.span);
  }
  // Warnings point into the text as given, prefix included.
  const Diagnosis d = Diagnose("CRON_TZ=UTC 0 0 13 * fri", kPrefix);
  ASSERT_EQ(d.warnings.size(), 1u);
  EXPECT_EQ(d.warnings[0].kind, DiagnosticKind::daysEither);
  EXPECT_EQ(d.warnings[0].span, (TextSpan{16, 24}));
}

TEST(ZonePrefix, TimetableTakesTheNamedZone) {
  Timetable table;
  ASSERT_TRUE(table.Add(1, *ParseZoned("CRON_TZ=Asia/Kolkata 0 12 * * *", kPrefix), Zone::UTC()));
  ASSERT_TRUE(table.Add(2, *ParseZoned("0 12 * * *", kPrefix), Zone::UTC()));
  const Moment from(1622505600, 0);  // 2021-06-01T00:00:00Z
  const Zone kolkata = namedZone("Asia/Kolkata");
  const std::vector<Firing> due = table.Due(from, Moment(1622592000, 0));
  EXPECT_EQ(due, (std::vector<Firing>{{1, Moment(1622529000, 0)},     // 12:00 in Kolkata
                                      {2, Moment(1622548800, 0)}}));  // 12:00Z
  ASSERT_EQ(due.size(), 2u);
  EXPECT_EQ(due[0].moment.zone(), kolkata);
  EXPECT_EQ(due[1].moment.zone(), Zone::UTC());
}

}  // namespace

}  // namespace vespera
