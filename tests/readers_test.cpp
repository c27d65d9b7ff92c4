// The named readers: what their texts fire on, worked out from the calendar
// by hand; their messages; Parse as it was; and Format from every reader to
// every other.
#include <vespera/dialects.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include <vespera/moment.hpp>
#include <vespera/vespera.hpp>

#include "expression_record.hpp"
#include "parse_agreement.hpp"
#include "random_expressions.hpp"
#include "test_ranges.hpp"
#include "test_zones.hpp"

namespace vespera {
namespace {

using test_support::Random;
using ::testing::ElementsAreArray;

const ParseOptions kDefault = ParseOptions::Default();
const ParseOptions kQuartz = ParseOptions::Quartz();
const ParseOptions kSpring = ParseOptions::Spring();
const ParseOptions kJenkins = ParseOptions::Jenkins("nightly-backup");

// Parses a text that the caller expects to be good. A failure is recorded against the running test
// without ending it, and a default Expression goes back so the caller can carry on to its next
// case. EXPECT rather than ASSERT is needed here, because ASSERT returns with no value and this
// function returns one. The message after << is built only when the check fails, so e.error() is
// read only when there is an error.
Expression parsedWith(const std::string& text, const ParseOptions& options) {
  Result<Expression> e = ParseWith(text, options);
  EXPECT_TRUE(e) << text << ": " << e.error();
  return e ? *e : Expression();
}

// ---- First firings ------------------------------------------------------------

// A text, a start (RFC 3339, in `zone`), and the firings after it. With
// `ends`, nothing follows the listed firings.
struct FiringCase {
  std::string text;
  // The start itself is never among the firings: "0 0 * * * *" from midnight first fires at 01:00,
  // and "@daily" from midnight fires on the next day. The offset in the text fixes the instant,
  // and `zone` decides the calendar the expression is read against.
  std::string start;
  // Written in the form ToString gives, with the offset in force at that firing, so a change of
  // clocks shows in the text: +01:00 before Berlin's change and +02:00 after it.
  std::vector<std::string> first;
  // Needed when `first` is empty. Without it, an empty list would ask for no firings at all and
  // the case would pass whatever the expression does.
  bool ends = false;
  std::string zone = "UTC";
};
constexpr const char* kNewYear = "2026-01-01T00:00:00Z";  // a Thursday

// Runs one reader over a table of cases. Each text is parsed, its firings after the start are
// drawn from Upcoming, and their texts are compared with the listed ones in order and in number.
// Too few firings fail a case just as wrong ones do.
void expectFirings(const ParseOptions& options, const std::vector<FiringCase>& cases) {
  for (const FiringCase& c : cases) {
    SCOPED_TRACE(c.text + " from " + c.start);
    const Expression e = parsedWith(c.text, options);
    const Result<Moment> start = ParseRfc3339(c.start);
    // ASSERT leaves this helper on a start that cannot be read, so the remaining cases of the
    // table are not run. The calling test still counts as failed.
    ASSERT_TRUE(start) << start.error();
    // "UTC" is handled here with a default Zone, and any other name is looked up by namedZone.
    const Zone zone = c.zone == "UTC" ? Zone() : namedZone(c.zone);
    std::vector<std::string> got;
    // Only the seconds are kept from the parsed start, and they are set into the case's zone,
    // since the zone of a Moment is what the schedule is worked out in. The number drawn is the
    // length of the list, plus one when `ends` is set: for the year range 2026-2028 with two
    // firings listed, three are asked for, and a third would make the lists differ in length.
    for (const Moment& m : test_support::firstOf(e.Upcoming(Moment(start->seconds(), 0, zone)),
                                                 c.first.size() + (c.ends ? 1 : 0))) {
      got.push_back(m.ToString());
    }
    EXPECT_THAT(got, ElementsAreArray(c.first));
  }
}

TEST(Quartz, FirstFirings) {
  expectFirings(
      kQuartz,
      {
          {"0 0 12 * * ?",
           kNewYear,
           {"2026-01-01T12:00:00Z", "2026-01-02T12:00:00Z", "2026-01-03T12:00:00Z"}},
          {"0 15 10 ? * *", kNewYear, {"2026-01-01T10:15:00Z", "2026-01-02T10:15:00Z"}},
          {"0 15 10 * * ? 2027", kNewYear, {"2027-01-01T10:15:00Z", "2027-01-02T10:15:00Z"}},
          {"0 0/5 14 * * ?",
           kNewYear,
           {"2026-01-01T14:00:00Z", "2026-01-01T14:05:00Z", "2026-01-01T14:10:00Z"}},
          {"0 0/5 14,18 * * ?",
           "2026-01-01T14:52:00Z",
           {"2026-01-01T14:55:00Z", "2026-01-01T18:00:00Z", "2026-01-01T18:05:00Z"}},
          {"0 0-5 14 * * ?",
           "2026-01-01T14:04:00Z",
           {"2026-01-01T14:05:00Z", "2026-01-02T14:00:00Z", "2026-01-02T14:01:00Z"}},
          {"0 10,44 14 ? 3 WED",
           kNewYear,
           {"2026-03-04T14:10:00Z", "2026-03-04T14:44:00Z", "2026-03-11T14:10:00Z"}},
          {"0 15 10 ? * MON-FRI",
           kNewYear,
           {"2026-01-01T10:15:00Z", "2026-01-02T10:15:00Z", "2026-01-05T10:15:00Z"}},
          {"0 15 10 15 * ?",
           kNewYear,
           {"2026-01-15T10:15:00Z", "2026-02-15T10:15:00Z", "2026-03-15T10:15:00Z"}},
          {"0 15 10 L * ?",
           kNewYear,
           {"2026-01-31T10:15:00Z", "2026-02-28T10:15:00Z", "2026-03-31T10:15:00Z"}},
          {"0 15 10 L-2 * ?",
           kNewYear,
           {"2026-01-29T10:15:00Z", "2026-02-26T10:15:00Z", "2026-03-29T10:15:00Z"}},
          {"0 15 10 ? * 6L",
           kNewYear,
           {"2026-01-30T10:15:00Z", "2026-02-27T10:15:00Z", "2026-03-27T10:15:00Z"}},
          {"0 15 10 ? * 6L 2026-2028",
           "2028-11-01T00:00:00Z",
           {"2028-11-24T10:15:00Z", "2028-12-29T10:15:00Z"},
           true},
          {"0 15 10 ? * 6#3",
           kNewYear,
           {"2026-01-16T10:15:00Z", "2026-02-20T10:15:00Z", "2026-03-20T10:15:00Z"}},
          {"0 0 12 1/5 * ?",
           kNewYear,
           {"2026-01-01T12:00:00Z", "2026-01-06T12:00:00Z", "2026-01-11T12:00:00Z"}},
          {"0 0 12 1/5 * ?",
           "2026-01-27T00:00:00Z",
           {"2026-01-31T12:00:00Z", "2026-02-01T12:00:00Z", "2026-02-06T12:00:00Z"}},
          {"0 11 11 11 11 ?",
           kNewYear,
           {"2026-11-11T11:11:00Z", "2027-11-11T11:11:00Z", "2028-11-11T11:11:00Z"}},
          {"0 53 22 ? * 3",
           kNewYear,
           {"2026-01-06T22:53:00Z", "2026-01-13T22:53:00Z", "2026-01-20T22:53:00Z"}},
          // Sunday is 1 and Saturday 7; a lone L is Saturday.
          {"0 0 12 ? * 1", kNewYear, {"2026-01-04T12:00:00Z", "2026-01-11T12:00:00Z"}},
          {"0 0 12 ? * 7", kNewYear, {"2026-01-03T12:00:00Z", "2026-01-10T12:00:00Z"}},
          {"0 0 12 ? * L",
           kNewYear,
           {"2026-01-03T12:00:00Z", "2026-01-10T12:00:00Z", "2026-01-17T12:00:00Z"}},
          {"0 0 12 ? * 3/2",
           kNewYear,
           {"2026-01-01T12:00:00Z", "2026-01-03T12:00:00Z", "2026-01-06T12:00:00Z",
            "2026-01-08T12:00:00Z"}},
          // Ranges that wrap past the field's end.
          {"0 0 22-2 * * ?",
           kNewYear,
           {"2026-01-01T01:00:00Z", "2026-01-01T02:00:00Z", "2026-01-01T22:00:00Z",
            "2026-01-01T23:00:00Z", "2026-01-02T00:00:00Z"}},
          {"0 0 22-2/2 * * ?",
           kNewYear,
           {"2026-01-01T02:00:00Z", "2026-01-01T22:00:00Z", "2026-01-02T00:00:00Z",
            "2026-01-02T02:00:00Z"}},
          {"50-10/15 0 12 * * ?",
           kNewYear,
           {"2026-01-01T12:00:05Z", "2026-01-01T12:00:50Z", "2026-01-02T12:00:05Z"}},
          {"0 0 12 ? * FRI-MON",
           kNewYear,
           {"2026-01-02T12:00:00Z", "2026-01-03T12:00:00Z", "2026-01-04T12:00:00Z",
            "2026-01-05T12:00:00Z", "2026-01-09T12:00:00Z"}},
          {"0 0 12 25-3 * ?",
           "2026-02-24T00:00:00Z",
           {"2026-02-25T12:00:00Z", "2026-02-26T12:00:00Z", "2026-02-27T12:00:00Z",
            "2026-02-28T12:00:00Z", "2026-03-01T12:00:00Z", "2026-03-02T12:00:00Z",
            "2026-03-03T12:00:00Z", "2026-03-25T12:00:00Z"}},
          {"0 0 12 ? NOV-FEB 2",
           "2026-02-20T00:00:00Z",
           {"2026-02-23T12:00:00Z", "2026-11-02T12:00:00Z", "2026-11-09T12:00:00Z"}},
          // L-n before the 1st is no day; L-nW stays inside the month.
          {"0 0 12 L-30 2 ?", kNewYear, {}, true},
          {"0 0 12 L-28 2 ?",
           kNewYear,
           {"2028-02-01T12:00:00Z", "2032-02-01T12:00:00Z", "2036-02-01T12:00:00Z"}},
          {"0 0 12 L-30 * ?",
           kNewYear,
           {"2026-01-01T12:00:00Z", "2026-03-01T12:00:00Z", "2026-05-01T12:00:00Z"}},
          {"0 0 12 L-30W * ?",
           kNewYear,
           {"2026-01-01T12:00:00Z", "2026-03-02T12:00:00Z", "2026-05-01T12:00:00Z",
            "2026-07-01T12:00:00Z", "2026-08-03T12:00:00Z"}},
          {"0 0 12 L-1W * ?",
           "2026-05-01T00:00:00Z",
           {"2026-05-29T12:00:00Z", "2026-06-29T12:00:00Z", "2026-07-30T12:00:00Z",
            "2026-08-31T12:00:00Z"}},
          {"@daily", kNewYear, {"2026-01-02T00:00:00Z", "2026-01-03T00:00:00Z"}},
          {"@weekly", kNewYear, {"2026-01-04T00:00:00Z", "2026-01-11T00:00:00Z"}},
          // In zones with changes: Berlin's clocks go forward on 29 March,
          // New York's on 8 March, where 02:30 runs at 03:30.
          {"0 0 9 ? * MON-FRI",
           "2026-03-27T00:00:00+01:00",
           {"2026-03-27T09:00:00+01:00", "2026-03-30T09:00:00+02:00", "2026-03-31T09:00:00+02:00"},
           false,
           "Europe/Berlin"},
          {"0 30 2 ? * 1",
           "2026-03-01T12:00:00-05:00",
           {"2026-03-08T03:30:00-04:00", "2026-03-15T02:30:00-04:00"},
           false,
           "America/New_York"},
      });
}

TEST(Spring, FirstFirings) {
  expectFirings(kSpring,
                {
                    {"0 0 * * * *",
                     kNewYear,
                     {"2026-01-01T01:00:00Z", "2026-01-01T02:00:00Z", "2026-01-01T03:00:00Z"}},
                    {"*/10 * * * * *",
                     kNewYear,
                     {"2026-01-01T00:00:10Z", "2026-01-01T00:00:20Z", "2026-01-01T00:00:30Z"}},
                    {"0 0 8-10 * * *",
                     kNewYear,
                     {"2026-01-01T08:00:00Z", "2026-01-01T09:00:00Z", "2026-01-01T10:00:00Z",
                      "2026-01-02T08:00:00Z"}},
                    {"0 0 6,19 * * *",
                     kNewYear,
                     {"2026-01-01T06:00:00Z", "2026-01-01T19:00:00Z", "2026-01-02T06:00:00Z"}},
                    {"0 0/30 8-10 * * *",
                     "2026-01-01T09:45:00Z",
                     {"2026-01-01T10:00:00Z", "2026-01-01T10:30:00Z", "2026-01-02T08:00:00Z"}},
                    {"0 0 9-17 * * MON-FRI",
                     "2026-01-02T16:30:00Z",
                     {"2026-01-02T17:00:00Z", "2026-01-05T09:00:00Z", "2026-01-05T10:00:00Z"}},
                    {"0 0 0 25 DEC ?",
                     kNewYear,
                     {"2026-12-25T00:00:00Z", "2027-12-25T00:00:00Z", "2028-12-25T00:00:00Z"}},
                    {"0 0 0 L * *",
                     kNewYear,
                     {"2026-01-31T00:00:00Z", "2026-02-28T00:00:00Z", "2026-03-31T00:00:00Z"}},
                    {"0 0 0 L-3 * *",
                     kNewYear,
                     {"2026-01-28T00:00:00Z", "2026-02-25T00:00:00Z", "2026-03-28T00:00:00Z"}},
                    {"0 0 0 * * 5L",
                     kNewYear,
                     {"2026-01-30T00:00:00Z", "2026-02-27T00:00:00Z", "2026-03-27T00:00:00Z"}},
                    {"0 0 0 * * THUL",
                     kNewYear,
                     {"2026-01-29T00:00:00Z", "2026-02-26T00:00:00Z", "2026-03-26T00:00:00Z"}},
                    {"0 0 0 1W * *",
                     kNewYear,
                     {"2026-02-02T00:00:00Z", "2026-03-02T00:00:00Z", "2026-04-01T00:00:00Z"}},
                    {"0 0 0 LW * *",
                     kNewYear,
                     {"2026-01-30T00:00:00Z", "2026-02-27T00:00:00Z", "2026-03-31T00:00:00Z"}},
                    {"0 0 0 ? * 5#2",
                     kNewYear,
                     {"2026-01-09T00:00:00Z", "2026-02-13T00:00:00Z", "2026-03-13T00:00:00Z"}},
                    {"0 0 0 ? * MON#1",
                     kNewYear,
                     {"2026-01-05T00:00:00Z", "2026-02-02T00:00:00Z", "2026-03-02T00:00:00Z"}},
                    // Monday is 1, and 0 and 7 are Sunday.
                    {"0 0 0 * * 0-7",
                     kNewYear,
                     {"2026-01-02T00:00:00Z", "2026-01-03T00:00:00Z", "2026-01-04T00:00:00Z"}},
                    {"0 0 0 * * 5/2",
                     kNewYear,
                     {"2026-01-02T00:00:00Z", "2026-01-04T00:00:00Z", "2026-01-09T00:00:00Z"}},
                    {"0 0 0 * * */2",
                     kNewYear,
                     {"2026-01-02T00:00:00Z", "2026-01-04T00:00:00Z", "2026-01-05T00:00:00Z",
                      "2026-01-07T00:00:00Z"}},
                    {"0 0 0 * * 0", kNewYear, {"2026-01-04T00:00:00Z", "2026-01-11T00:00:00Z"}},
                    {"0 0 0 * * 7", kNewYear, {"2026-01-04T00:00:00Z", "2026-01-11T00:00:00Z"}},
                    {"0 0 0 * * 1", kNewYear, {"2026-01-05T00:00:00Z", "2026-01-12T00:00:00Z"}},
                    // A range from Sunday, as 7 or by name, starts at Sunday.
                    {"0 0 0 * * SUN-FRI",
                     kNewYear,
                     {"2026-01-02T00:00:00Z", "2026-01-04T00:00:00Z", "2026-01-05T00:00:00Z"}},
                    {"0 0 0 * * 7-5",
                     kNewYear,
                     {"2026-01-02T00:00:00Z", "2026-01-04T00:00:00Z", "2026-01-05T00:00:00Z"}},
                    {"0 0 0 * * 7-5/2",
                     kNewYear,
                     {"2026-01-04T00:00:00Z", "2026-01-06T00:00:00Z", "2026-01-08T00:00:00Z"}},
                    {"@weekly", kNewYear, {"2026-01-04T00:00:00Z", "2026-01-11T00:00:00Z"}},
                    {"@midnight", kNewYear, {"2026-01-02T00:00:00Z", "2026-01-03T00:00:00Z"}},
                    // Both day fields: only a Friday the 13th.
                    {"0 0 0 13 * FRI",
                     kNewYear,
                     {"2026-02-13T00:00:00Z", "2026-03-13T00:00:00Z", "2026-11-13T00:00:00Z"}},
                });
}

TEST(Jenkins, FirstFiringsWithoutHashes) {
  expectFirings(kJenkins,
                {
                    {"45 9-16/2 * * 1-5",
                     kNewYear,
                     {"2026-01-01T09:45:00Z", "2026-01-01T11:45:00Z", "2026-01-01T13:45:00Z",
                      "2026-01-01T15:45:00Z", "2026-01-02T09:45:00Z"}},
                    {"45 9-16/2 * * 1-5", "2026-01-02T16:00:00Z", {"2026-01-05T09:45:00Z"}},
                    // 0 to 7, 7 Sunday as a day of its own.
                    {"0 0 * * 5-7",
                     kNewYear,
                     {"2026-01-02T00:00:00Z", "2026-01-03T00:00:00Z", "2026-01-04T00:00:00Z",
                      "2026-01-09T00:00:00Z"}},
                    {"0 0 * * 0-7", kNewYear, {"2026-01-02T00:00:00Z", "2026-01-03T00:00:00Z"}},
                    {"0 0 * * 5/2",
                     kNewYear,
                     {"2026-01-02T00:00:00Z", "2026-01-04T00:00:00Z", "2026-01-09T00:00:00Z"}},
                    {"0 0 * * */3",
                     kNewYear,
                     {"2026-01-03T00:00:00Z", "2026-01-04T00:00:00Z", "2026-01-07T00:00:00Z"}},
                });
}

// Parse's own reading, for contrast: "0-7" and "5/2" are Sunday and Friday
// alone, and both day fields widen the days.
TEST(Default, FirstFirings) {
  // "5/2" stops at Friday because the next value, 7, is past Saturday in this reading. "0 0 13 *
  // 5" takes the Fridays 2, 9 and 16 January and also Tuesday the 13th. In the last case the sixth
  // field is a year, not a leading second.
  expectFirings(kDefault,
                {
                    {"0 0 * * 0-7", kNewYear, {"2026-01-04T00:00:00Z", "2026-01-11T00:00:00Z"}},
                    {"0 0 * * 5/2", kNewYear, {"2026-01-02T00:00:00Z", "2026-01-09T00:00:00Z"}},
                    {"0 0 13 * 5",
                     kNewYear,
                     {"2026-01-02T00:00:00Z", "2026-01-09T00:00:00Z", "2026-01-13T00:00:00Z",
                      "2026-01-16T00:00:00Z"}},
                    {"0 12 * * * 2027", kNewYear, {"2027-01-01T12:00:00Z", "2027-01-02T12:00:00Z"}},
                });
}

// The hashed values cannot be worked out by hand, so the firings are checked
// against the set each form allows, the same key gives the same values, and
// the keys do not all give the same ones.
TEST(Jenkins, HashedFiringsStayInTheirRanges) {
  const std::vector<std::string> keys = {"nightly-backup", "deploy", "a", "b", "c", "docs", "x1"};
  const Moment start = *ParseRfc3339(kNewYear);
  struct Fired {
    std::set<int64_t> minutes, hours, days, weekdays, months;
  };
  const auto fired = [&](const std::string& text, const std::string& key, std::size_t n) {
    const Expression e = parsedWith(text, ParseOptions::Jenkins(key));
    EXPECT_TRUE(sameRecord(e, parsedWith(text, ParseOptions::Jenkins(key))));
    Fired f;
    for (const Moment& m : test_support::firstOf(e.Upcoming(start), n)) {
      EXPECT_EQ(clockFieldsOf(m).second, 0);
      f.minutes.insert(clockFieldsOf(m).minute);
      f.hours.insert(clockFieldsOf(m).hour);
      f.days.insert(calendarFieldsOf(m).day);
      f.months.insert(calendarFieldsOf(m).month);
      f.weekdays.insert(weekdayOf(m));
    }
    return f;
  };
  std::set<std::vector<int64_t>> quarterStarts, tenStarts, workHours, dailyTimes;
  for (const std::string& key : keys) {
    SCOPED_TRACE(key);
    // Four per hour, 15 minutes apart, starting below 15.
    const Fired quarter = fired("H/15 * * * *", key, 40);
    ASSERT_EQ(quarter.minutes.size(), 4u);
    const int64_t q = *quarter.minutes.begin();
    EXPECT_LT(q, 15);
    EXPECT_EQ(quarter.minutes, (std::set<int64_t>{q, q + 15, q + 30, q + 45}));
    quarterStarts.insert({q});

    // Three per hour in the first half, 10 minutes apart.
    const Fired ten = fired("H(0-29)/10 * * * *", key, 30);
    ASSERT_EQ(ten.minutes.size(), 3u);
    const int64_t t = *ten.minutes.begin();
    EXPECT_LT(t, 10);
    EXPECT_EQ(ten.minutes, (std::set<int64_t>{t, t + 10, t + 20}));
    tenStarts.insert({t});

    // One minute, every other hour from 8 or 9 to 15, on workdays.
    const Fired work = fired("H H(8-15)/2 * * 1-5", key, 40);
    EXPECT_EQ(work.minutes.size(), 1u);
    const int64_t h = *work.hours.begin();
    EXPECT_TRUE(h == 8 || h == 9) << h;
    EXPECT_EQ(work.hours, (std::set<int64_t>{h, h + 2, h + 4, h + 6}));
    EXPECT_EQ(work.weekdays, (std::set<int64_t>{1, 2, 3, 4, 5}));
    workHours.insert({*work.minutes.begin(), h});

    // One time of day on the 1st and the 15th, January to November.
    const Fired twice = fired("H H 1,15 1-11 *", key, 40);
    EXPECT_EQ(twice.minutes.size(), 1u);
    EXPECT_EQ(twice.hours.size(), 1u);
    EXPECT_EQ(twice.days, (std::set<int64_t>{1, 15}));
    EXPECT_EQ(twice.months.count(12), 0u);
    EXPECT_EQ(twice.months.size(), 11u);
    dailyTimes.insert({*twice.minutes.begin(), *twice.hours.begin()});
  }
  EXPECT_GT(quarterStarts.size(), 2u);
  EXPECT_GT(tenStarts.size(), 2u);
  EXPECT_GT(workHours.size(), 2u);
  EXPECT_GT(dailyTimes.size(), 2u);
}

// Jenkins' keywords are hashed times of the key's own, as the H
// texts they stand for; with a key alone they keep Parse's meaning.
TEST(Jenkins, KeywordsAreHashedTimes) {
  const struct {
    std::string keyword, hashed;
  } kCases[] = {
      {"@hourly", "H * * * *"},   {"@daily", "H H * * *"},   {"@midnight", "H H(0-2) * * *"},
      {"@weekly", "H H * * H"},   {"@monthly", "H H H * *"}, {"@yearly", "H H H H *"},
      {"@annually", "H H H H *"},
  };
  std::set<std::vector<int64_t>> dailyTimes;
  for (const std::string key : {"nightly-backup", "deploy", "a", "b", "c", "docs"}) {
    SCOPED_TRACE(key);
    const ParseOptions reader = ParseOptions::Jenkins(key);
    for (const auto& c : kCases) {
      SCOPED_TRACE(c.keyword);
      EXPECT_TRUE(SameSchedule(parsedWith(c.keyword, reader), parsedWith(c.hashed, reader)));
    }
    const Expression midnight = parsedWith("@midnight", reader);
    EXPECT_LE(midnight.hourList.back(), 2);
    const Expression daily = parsedWith("@daily", reader);
    dailyTimes.insert({daily.minuteList.front(), daily.hourList.front()});
    EXPECT_TRUE(
        SameSchedule(parsedWith("@daily", {.hashKey = key}), parsedWith("@daily", kDefault)));
  }
  EXPECT_GT(dailyTimes.size(), 2u);
  EXPECT_EQ(ParseWith("@midnight", {.hashKey = "a"}).error(), "missing field(s)");
}

// A hashed weekday, or a hashed step over the week, names the same days
// whatever the numbering.
TEST(Readers, HashedWeekdaysAlikeInEveryNumbering) {
  for (const std::string key : {"nightly-backup", "deploy", "a", "b", "c", "docs", "x1"}) {
    SCOPED_TRACE(key);
    // The two references take a key and leave the numbering at its default. They are parsed afresh
    // for each key, as another key may choose other days.
    const Expression base = parsedWith("0 0 * * H", {.hashKey = key});
    const Expression steps = parsedWith("0 0 * * H/3", {.hashKey = key});
    for (WeekdayNumbers numbers :
         {WeekdayNumbers::zeroToSeven, WeekdayNumbers::mondayOne, WeekdayNumbers::sundayOne}) {
      // The three readers differ in the numbering alone. If the hash simply picked a written
      // number, 3 would be Wednesday where Monday is 1 and Tuesday where Sunday is 1, and one key
      // would name different days in different readers.
      const ParseOptions o{.hashKey = key, .weekdayNumbers = numbers};
      EXPECT_TRUE(SameSchedule(parsedWith("0 0 * * H", o), base));
      EXPECT_TRUE(SameSchedule(parsedWith("0 0 * * H/3", o), steps));
    }
  }
}

// ---- Messages -------------------------------------------------------------------

TEST(Readers, Errors) {
  const std::string oneMark = "exactly one of the day-of-month and day-of-week fields must be '?'";
  const std::string lastListed =
      "day-of-week field: a last weekday (L or dL) cannot be listed with other days";
  const std::string nthListed = "day-of-week field: only one nth weekday (d#n) can be listed";
  const struct {
    const ParseOptions* options;
    std::string text, message;
  } kCases[] = {
      {&kQuartz, "0 0 12 ? * 0", "syntax error in day-of-week field: '0'"},
      {&kQuartz, "0 0 12 ? * 0-3", "syntax error in day-of-week field: '0-3'"},
      {&kQuartz, "0 0 12 ? * 8", "syntax error in day-of-week field: '8'"},
      {&kQuartz, "0 0 12 ? * 0L", "syntax error in day-of-week field: '0L'"},
      {&kQuartz, "0 0 12 1 * MON", oneMark},
      // A keyword among other text is read by the reader's rules.
      {&kJenkins, "*,5@monthly\n \n **", "too many fields"},
      {&kQuartz, "0 0 0 @daily", "too many fields"},
      {&kQuartz, "0@hourly", oneMark},
      {&kQuartz, "0 0 12 * * *", oneMark},
      {&kQuartz, "0 0 12 ? * ?", oneMark},
      {&kQuartz, "0 0 12 ?,1 * ?,1", oneMark},
      {&kQuartz, "0 0 12 1 * MON 2026", oneMark},
      {&kQuartz, "0 12 * * ?", "missing field(s)"},
      {&kQuartz, "0 0 12 * * ? 2026 2027", "too many fields"},
      {&kQuartz, "0 0 12 * * ? 2100", "syntax error in year field: '2100' (years 1970 to 2099)"},
      {&kQuartz, "0 0 12 * * ? 2030-2026",
       "invalid interval 2030-2026 (normalized to 2030-2026) (years 1970 to 2099)"},
      {&kQuartz, "0 0 12 L-0 * ?", "syntax error in day-of-month field: 'L-0'"},
      {&kQuartz, "0 0 12 L-31 * ?", "syntax error in day-of-month field: 'L-31'"},
      {&kQuartz, "0 0 12 L-100W * ?", "syntax error in day-of-month field: 'L-100W'"},
      {&kQuartz, "0 0 12 L-3/2 * ?", "syntax error in day-of-month field: 'L-3/2'"},
      // Quartz's limits on weekday lists: dL, or a lone L, alone; one d#n.
      {&kQuartz, "0 0 12 ? * 2,6L", lastListed},
      {&kQuartz, "0 0 12 ? * 6L,2", lastListed},
      {&kQuartz, "0 0 12 ? * 2L,6L", lastListed},
      {&kQuartz, "0 0 12 ? * SAT,SUN,L", lastListed},
      {&kQuartz, "0 0 12 ? * 6,7,l", lastListed},
      {&kQuartz, "0 0 12 ? * 2#1,4#2", nthListed},
      {&kQuartz, "0 0 12 ? * 2#1,2#1", nthListed},
      {&kSpring, "0 0 0 L-3W * *", "syntax error in day-of-month field: 'L-3W'"},
      // Only @midnight joins the keywords.
      {&kSpring, "@reboot", "missing field(s)"},
      // A field's own error comes before the rule on '?'.
      {&kQuartz, "0 0 25 1 * MON", "syntax error in hour field: '25'"},
      {&kSpring, "0 0 12 * *", "missing field(s)"},
      {&kSpring, "0 0 12 * * * 2026", "too many fields"},
      {&kSpring, "0 0 0 * * 8", "syntax error in day-of-week field: '8'"},
      {&kSpring, "0 0 0 * * L", "syntax error in day-of-week field: 'L'"},
      {&kSpring, "0 0 0 L-31 * *", "syntax error in day-of-month field: 'L-31'"},
      {&kSpring, "0 0 22-2 * * *", "invalid interval 22-2 (normalized to 22-2)"},
      {&kSpring, "0 0 0 * * FRI-MON", "invalid interval fri-mon (normalized to 5-1)"},
      {&kJenkins, "H * * * * *", "too many fields"},
      {&kJenkins, "H * * *", "missing field(s)"},
      {&kJenkins, "H(30-10) * * * *", "invalid interval h(30-10) (normalized to 30-10)"},
      {&kJenkins, "H/0 * * * *", "invalid interval h/0"},
      {&kJenkins, "0 0 L-2 * *", "syntax error in day-of-month field: 'L-2'"},
      {&kJenkins, "0 22-2 * * *", "invalid interval 22-2 (normalized to 22-2)"},
      {&kDefault, "0 0 L-3 * *", "syntax error in day-of-month field: 'L-3'"},
      {&kDefault, "0 0 1 1 * 2100", "syntax error in year field: '2100'"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    const Result<Expression> e = ParseWith(c.text, *c.options);
    EXPECT_EQ(e ? "parses" : e.error(), c.message);
  }
  // What Quartz reads in a weekday list: one entry of dL or L, one d#n among
  // other days.
  for (const char* text : {"0 0 12 ? * 6L", "0 0 12 ? * L", "0 0 12 ? * 2,6#3", "0 0 12 ? * 6#3"}) {
    EXPECT_TRUE(ParseWith(text, kQuartz)) << text;
  }
  // Keywords stand outside the field count and the rule on '?'.
  for (const ParseOptions* options : {&kQuartz, &kSpring, &kJenkins}) {
    EXPECT_TRUE(ParseWith("@weekly", *options));
  }
}

// An option outside its enum is refused by name, by ParseWith, Format and
// Diagnose alike, rather than read as some other option.
const ParseOptions kBadSixFields{.sixFields = static_cast<SixFields>(2)};
const ParseOptions kBadDayFields{.dayFields = static_cast<DayFields>(-1)};
const ParseOptions kBadNumbers{.weekdayNumbers = static_cast<WeekdayNumbers>(42)};
const ParseOptions kBadCount{.fieldCount = static_cast<FieldCount>(-3)};
const ParseOptions kTwoBad{.sixFields = static_cast<SixFields>(7),
                           .fieldCount = static_cast<FieldCount>(9)};

TEST(Readers, RefuseOptionsOutsideTheirEnums) {
  const struct {
    const ParseOptions* options;
    std::string message;
  } kCases[] = {
      {&kBadSixFields, "invalid option: sixFields = 2 is not a SixFields value"},
      {&kBadDayFields, "invalid option: dayFields = -1 is not a DayFields value"},
      {&kBadNumbers, "invalid option: weekdayNumbers = 42 is not a WeekdayNumbers value"},
      {&kBadCount, "invalid option: fieldCount = -3 is not a FieldCount value"},
      // The first in the order of the options.
      {&kTwoBad, "invalid option: sixFields = 7 is not a SixFields value"},
  };
  const Expression daily = parsedWith("0 0 * * *", kDefault);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.message);
    for (const char* text : {"0 0 * * *", "@daily", "x"}) {
      const Result<Expression> e = ParseWith(text, *c.options);
      EXPECT_EQ(e ? "parses" : e.error(), c.message);
      const Diagnosis d = Diagnose(text, *c.options);
      ASSERT_TRUE(d.error);
      EXPECT_EQ(d.error->message, c.message);
    }
    const Result<std::string> f = Format(daily, *c.options);
    EXPECT_EQ(f ? *f : f.error(), c.message);
  }
}

// Parse reads every text as it did: ParseWith with Default() gives its value
// or its message, the new forms included.
TEST(Default, ReadsAsParseDoes) {
  // Texts that Parse refuses are as useful here as texts it reads: "0 0 L-3 * *" must give the
  // same message from both functions, and "0 0 * * 0-7" the same value. Several are written in
  // another reader's notation, to show that Default() does not pick up that reader's rules.
  std::vector<std::string> texts = {
      "0 0 L-3 * *",
      "0 0 L-3W * *",
      "0 0 l-3w * *",
      "0 0 L-0 * *",
      "0 0 L-31 * *",
      "0 22-2 * * *",
      "0 22-2/2 * * *",
      "0 0 * * FRI-MON",
      "0 0 25-3 * *",
      "0 0 * NOV-FEB *",
      "* * * * L",
      "0 0 * * 0-7",
      "0 0 * * 5/2",
      "0 0 * * */2",
      "0 0 * * 7",
      "0 0 * * 1-7",
      "0 0 * * 5-7",
      "0 0 * * 7L",
      "0 0 * * 7#3",
      "0 0 * * 0#1",
      "0 0 12 * * ?",
      "0 0 12 ? * ?",
      "0 0 12 1 * MON",
      "0 0 12 ? * 6L 2026",
      "* * * *",
      "* * * * * * * *",
      "0 0 1 1 * 2100",
      "0 0 1 1 * 2030-2026",
      "H * * * *",
      "@daily",
      "@weekly x",
      "0 0 12 ? * L",
      "0 53 22 ? * 3",
      "0 0 0 * * 5/2",
      "50-10/15 0 12 * * ?",
      "0 0 12 L-30W * ?",
      "H/15 * * * *",
      "0 15 10 ? * 6#3 2027",
  };
  // A fixed seed, so that a failing text can be met again on the next run.
  Random r(20260101);
  for (int i = 0; i < 400; ++i) texts.push_back(test_support::randomExpression(r, true));
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    test_support::expectParseWithAgrees(text);
    const Result<Expression> parsed = Parse(text);
    const Result<Expression> with = ParseWith(text, ParseOptions::Default());
    // The branches below read either both values or both errors. Ending the test when one function
    // succeeds and the other fails keeps them from reading a value or an error that is not there.
    ASSERT_EQ(parsed.has_value(), with.has_value());
    if (parsed) {
      EXPECT_TRUE(sameRecord(*parsed, *with));
    } else {
      EXPECT_EQ(with.error(), parsed.error());
    }
  }
}

// ---- Format -------------------------------------------------------------------------

TEST(Format, ExactTexts) {
  const struct {
    const ParseOptions* from;
    std::string text;
    const ParseOptions* to;
    std::string formatted;  // or the message
  } kCases[] = {
      {&kDefault, "0 9 * * 1-5", &kQuartz, "0 0 9 ? * 2-6"},
      {&kDefault, "*/15 * * * *", &kDefault, "*/15 * * * *"},
      {&kDefault, "0 0 13 * 5", &kDefault, "0 0 13 * 5"},
      {&kDefault, "0 0 * * 0", &kSpring, "0 0 0 * * 7"},
      {&kDefault, "30 0 0 1 1 * 2030", &kQuartz, "30 0 0 1 1 ? 2030"},
      {&kQuartz, "0 15 10 ? * 6L 2026-2028", &kDefault, "0 15 10 * * 5L 2026-2028"},
      {&kQuartz, "0 15 10 ? * 6#3", &kSpring, "0 15 10 * * 5#3"},
      {&kQuartz, "0 0 22-2 ? * FRI-MON", &kSpring, "0 0 0-2,22,23 * * 1,5-7"},
      {&kQuartz, "0 0 12 25-3 * ?", &kDefault, "0 12 1-3,25-31 * *"},
      {&kQuartz, "0 0 12 ? * L", &kSpring, "0 0 12 * * 6"},
      {&kQuartz, "0 0 12 L-2,L-5W * ?", &kQuartz, "0 0 12 L-2,L-5W * ?"},
      {&kQuartz, "0 0 12 L-2 * ?", &kSpring, "0 0 12 L-2 * *"},
      {&kQuartz, "0 0 12 L-2,L-5W * ?", &kSpring,
       "this reader cannot say L-nW, the workday nearest a day before the month's last day"},
      {&kSpring, "0 0 0 * * SUN-FRI", &kQuartz, "0 0 0 ? * 1-6"},
      // Quartz's weekday lists: no dL beside other days, one d#n, and none
      // beside other days, which Quartz reads as another schedule.
      {&kDefault, "0 12 * * 1,5L", &kQuartz,
       "this reader cannot list a last weekday (dL) with other days"},
      {&kDefault, "0 12 * * 1L,5L", &kQuartz,
       "this reader cannot list a last weekday (dL) with other days"},
      {&kDefault, "0 12 * * 1#1,3#2", &kQuartz,
       "this reader cannot list more than one nth weekday (d#n)"},
      {&kDefault, "0 12 * * 1,5#3", &kQuartz,
       "this reader reads an nth weekday (d#n) listed with other days as another schedule"},
      {&kDefault, "0 12 * * 1,5#3", &kSpring, "0 0 12 * * 1,5#3"},
      {&kDefault, "0 12 * * 5L", &kQuartz, "0 0 12 ? * 6L"},
      {&kSpring, "0 0 0 * * 5/2", &kQuartz, "0 0 0 ? * 1,6"},
      {&kSpring, "0 0 0 * * 5/2", &kDefault, "0 0 * * 0,5"},
      {&kSpring, "0 0 0 * * */2", &kQuartz, "0 0 0 ? * 1,2,4,6"},
      {&kSpring, "0 0 0 * * */2", &kSpring, "0 0 0 * * */2"},
      {&kJenkins, "45 9-16/2 * * 1-5", &kQuartz, "0 45 9-15/2 ? * 2-6"},
      // Where 7 is a value of its own, "1/2" would reach Sunday.
      {&kDefault, "0 0 * * 1,3,5", &kJenkins, "0 0 * * 1-5/2"},
      {&kJenkins, "0 0 * * 5-7", &kDefault, "0 0 * * 0,5,6"},
      {&kDefault, "*/30 * * * * * *", &kJenkins, "five fields cannot say seconds"},
      {&kDefault, "0 0 1 1 * 2030", &kJenkins, "five fields cannot say a year"},
      {&kDefault, "0 0 * * * 2027", &kSpring, "six fields from the second cannot say a year"},
      {&kDefault, "5 0 0 * * * *", &kQuartz, "5 0 0 * * ?"},
      {&kSpring, "0 0 0 L-3 * *", &kJenkins,
       "this reader cannot say L-n, a day before the month's last day"},
      {&kDefault, "0 0 13 * 5", &kQuartz,
       "both day fields restrict the days; this reader needs one of them to be '?'"},
      {&kDefault, "0 0 13 * 5", &kSpring,
       "both day fields restrict the days and a day matches either; this reader takes only a "
       "day that matches both"},
      {&kSpring, "0 0 0 13 * FRI", &kDefault,
       "both day fields restrict the days and a day must match both; this reader takes a day "
       "that matches either"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text + " as " + c.formatted);
    const Result<std::string> f = Format(parsedWith(c.text, *c.from), *c.to);
    EXPECT_EQ(f ? *f : f.error(), c.formatted);
  }
  const ParseOptions sixWithYear{.fieldCount = FieldCount::six};
  const Result<std::string> f = Format(parsedWith("5 0 0 * * * *", kDefault), sixWithYear);
  ASSERT_FALSE(f);
  EXPECT_EQ(f.error(), "six fields with a year cannot say seconds");
}

// Both day fields restrict, but one field alone names the same days, so
// the target can say the schedule. Format does not try that yet; enable this
// when it does.
TEST(Format, SaysDaysThatOneFieldAloneNames) {
  const struct {
    const ParseOptions* from;
    std::string text;
    const ParseOptions* to;
  } kCases[] = {
      {&kDefault, "0 0 */1 * 5", &kQuartz},      // every day
      {&kDefault, "0 0 1-31 * MON", &kSpring},   // every day
      {&kSpring, "0 0 0 */1 * FRI", &kDefault},  // Fridays
      {&kDefault, "0 0 17-29 * 6#4", &kQuartz},  // the 4th Saturday is always among them
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    const Expression e = parsedWith(c.text, *c.from);
    const Result<std::string> f = Format(e, *c.to);
    EXPECT_TRUE(f) << f.error();
    if (f) {
      EXPECT_TRUE(SameSchedule(parsedWith(*f, *c.to), e)) << *f;
    }
  }
}

struct Reader {
  std::string name;
  ParseOptions options;
};
const std::vector<Reader>& readers() {
  // The presets, and two mixes of the options that no preset takes, for
  // Format's other field layouts.
  static const std::vector<Reader> all = {
      {"Default", kDefault},
      {"Quartz", kQuartz},
      {"Spring", kSpring},
      {"Jenkins", kJenkins},
      {"SixWithYear", {.fieldCount = FieldCount::six}},
      {"SecondsFirstSundayOne",
       {.sixFields = SixFields::secondsFirst,
        .weekdayNumbers = WeekdayNumbers::sundayOne,
        .wrappingRanges = true}},
  };
  return all;
}

// Random texts in one reader's notation, of every form it reads: seconds,
// years, wrapping ranges, weekday numbers of its own numbering, dL, d#n, a
// lone L, L-n and L-nW, hashed entries. Some fail (a reversed range where
// ranges do not wrap), as they may.
class ReaderTexts {
 public:
  // The options are copied, so the generator does not depend on how long the caller's object
  // lives.
  ReaderTexts(const ParseOptions& options, uint64_t seed) : o_(options), r_(seed) {}

  // Chooses a number of fields the reader accepts, works out which of them are seconds and year,
  // draws the two day fields first because the '?' rule may replace one, and then joins everything
  // in order.
  std::string next() {
    // Five is what FieldCount::five keeps. The other layouts overwrite it.
    std::size_t fields = 5;
    switch (o_.fieldCount) {
      case FieldCount::fiveToSeven:
        fields = static_cast<std::size_t>(r_.between(5, 7));
        break;
      case FieldCount::five:
        break;
      case FieldCount::six:
        fields = 6;
        break;
      case FieldCount::sixOrSeven:
        fields = static_cast<std::size_t>(r_.between(6, 7));
        break;
    }
    // Seven fields have both a second and a year, five have neither, and six have exactly one of
    // them, chosen by `sixFields`. Getting this wrong would put a minute where the reader expects
    // a second, and the texts would still parse but mean something else.
    const bool seconds = fields == 7 || (fields == 6 && o_.sixFields == SixFields::secondsFirst);
    const bool year = fields == 7 || (fields == 6 && !seconds);
    std::string dom = domField(), dow = dowField();
    // The conditional picks one of the two strings itself, so the assignment replaces that field.
    // The other is left as drawn, and in 8 draws of 100 (40% wildcards, a fifth of them '?') it is
    // a '?' as well. Such a text breaks the rule of exactly one mark and is refused, which the
    // callers allow for.
    if (o_.dayFields == DayFields::exactlyOneQuestionMark) (r_.chance(50) ? dom : dow) = "?";
    std::string text;
    // Often second 0 and every year, which every reader can say.
    if (seconds) text += (r_.chance(50) ? std::string("0") : generic(0, 59, 30)) + " ";
    text += generic(0, 59, 20) + " " + generic(0, 23, 30) + " " + dom + " " + month() + " " + dow;
    // Years are drawn without wrapping, whatever the reader's option says, because a reversed year
    // range such as 2030-2026 is refused even by a reader whose other ranges wrap.
    if (year) text += " " + (r_.chance(50) ? std::string("*") : generic(2024, 2030, 0, false));
    return text;
  }

 private:
  std::string number(int64_t lo, int64_t hi) { return std::to_string(r_.between(lo, hi)); }

  // One entry over lo..hi; ranges wrap where the reader lets them.
  std::string entry(int64_t lo, int64_t hi, bool wraps) {
    const int64_t a = r_.between(lo, hi);
    // Without wrapping, b is drawn from a upwards, so the range is never reversed. With it, 40
    // draws in 100 take b from the whole field, and b may then lie below a, at it or above it.
    const int64_t b = wraps && r_.chance(40) ? r_.between(lo, hi) : r_.between(a, hi);
    // The step is at least 1, as a step of 0 is an error, and at most about half the field: 30 for
    // minutes, 12 for hours and 4 for weekdays 1 to 7. Larger steps would mostly leave a single
    // value.
    const std::string step = std::to_string(r_.between(1, (hi - lo) / 2 + 1));
    // Hashed forms are drawn only for a reader with a key. Their ranges do not use b but a fresh
    // end from a upwards, since a reversed one such as H(30-10) is refused.
    if (o_.hashKey && r_.chance(25)) {
      switch (r_.between(0, 3)) {
        case 0:
          return "H";
        case 1:
          return "H/" + step;
        case 2:
          return "H(" + std::to_string(a) + "-" + std::to_string(r_.between(a, hi)) + ")";
        default:
          return "H(" + std::to_string(a) + "-" + std::to_string(r_.between(a, hi)) + ")/" + step;
      }
    }
    switch (r_.between(0, 4)) {
      case 0:
        return std::to_string(a);
      case 1:
        return std::to_string(a) + "-" + std::to_string(b);
      case 2:
        return "*/" + step;
      case 3:
        return std::to_string(a) + "/" + step;
      default:
        return std::to_string(a) + "-" + std::to_string(b) + "/" + step;
    }
  }
  // A field other than the day fields: a wildcard in the given share of draws, otherwise one entry
  // or two. A share of 30 gives '*' in 24 draws of 100 and '?' in 6. The two entries are drawn
  // independently, so they may overlap, repeat or come in falling order, which gives Format lists
  // it has to merge and sort.
  std::string generic(int64_t lo, int64_t hi, int wildcardPercent, bool mayWrap = true) {
    if (r_.chance(wildcardPercent)) return r_.chance(80) ? "*" : "?";
    const bool wraps = mayWrap && o_.wrappingRanges;
    std::string f = entry(lo, hi, wraps);
    if (r_.chance(30)) f += "," + entry(lo, hi, wraps);
    return f;
  }
  std::string month() {
    static const std::vector<std::string> kNames = {"JAN", "feb", "Mar", "apr", "MAY", "jun",
                                                    "jul", "AUG", "sep", "oct", "nov", "DEC"};
    // The two names are drawn independently, so ranges like NOV-FEB come up often. A wrapping
    // reader reads them across the year's end, and the others refuse the text. The mixed letter
    // case checks that names are read in either.
    if (r_.chance(25)) return r_.pick(kNames) + "-" + r_.pick(kNames);
    return generic(1, 12, 50);
  }
  std::string domField() {
    if (r_.chance(40)) return r_.chance(80) ? "*" : "?";
    std::string f;
    for (int i = 0, n = static_cast<int>(r_.between(1, 2)); i < n; ++i) {
      if (i) f += ",";
      // Without lastDayOffsets the draw stops at 4, so the two L-n cases below cannot come up for
      // a reader that does not know them. 3 and 4 have no case of their own and fall to the
      // default, an ordinary entry.
      switch (r_.between(0, o_.lastDayOffsets ? 6 : 4)) {
        case 0:
          f += "L";
          break;
        case 1:
          f += "LW";
          break;
        case 2:
          f += number(1, 31) + "W";
          break;
        case 5:
          // Mostly small offsets, which exist in each month. The wider draw goes up to 30, the
          // largest a reader takes, and reaches offsets that some months do not have: L-30 is the
          // 1st in a month of 31 days and no day at all in a shorter one.
          f += "L-" + (r_.chance(70) ? number(1, 5) : number(1, 30));
          break;
        case 6:
          f += "L-" + (r_.chance(70) ? number(1, 5) : number(1, 30)) + "W";
          break;
        default:
          f += entry(1, 31, o_.wrappingRanges);
      }
    }
    return f;
  }
  std::string dowField() {
    static const std::vector<std::string> kNames = {"SUN", "mon", "Tue", "wed",
                                                    "THU", "fri", "sat"};
    if (r_.chance(40)) return r_.chance(80) ? "*" : "?";
    // The numbers this reader reads: 0 to 7, or 1 to 7 where Sunday is 1.
    const int64_t lo = o_.weekdayNumbers == WeekdayNumbers::sundayOne ? 1 : 0;
    std::string f;
    for (int i = 0, n = static_cast<int>(r_.between(1, 2)); i < n; ++i) {
      if (i) f += ",";
      // Drawn before the form is chosen, for the three cases that use a single day. The name
      // ranges and the ordinary entries make their own draws.
      const std::string day = r_.chance(30) ? r_.pick(kNames) : number(lo, 7);
      switch (r_.between(0, 5)) {
        case 0:
          f += day + "L";
          break;
        case 1:
          f += day + "#" + number(1, 5);
          break;
        case 2:
          // Both ends are free, so the range may run backwards, as FRI-MON does. Readers without
          // wrapping refuse it.
          f += r_.pick(kNames) + "-" + r_.pick(kNames);
          break;
        case 3:
          // A lone L is written only where Sunday is 1. The framework reader, for one, takes it as
          // a syntax error, so the other numberings get the plain day instead.
          f += o_.weekdayNumbers == WeekdayNumbers::sundayOne ? "L" : day;
          break;
        default:
          f += entry(lo, 7, o_.wrappingRanges);
      }
    }
    return f;
  }

  ParseOptions o_;
  // Advances with each draw, so successive calls of next() give different texts, and adding or
  // removing a draw anywhere in the class changes the texts that come after it.
  Random r_;
};

bool hasSeconds(const Expression& e) { return !(e.secondList.size() == 1 && e.secondList[0] == 0); }
// 130 is the number of years from 1970 to 2099, the span the readers take. A full list restricts
// nothing and can be left out, while a shorter one needs a year field. The number has to change
// with that span.
bool hasYears(const Expression& e) { return e.yearList.size() != 130; }
bool hasLastDayOffsets(const Expression& e) {
  return !e.lastDayOffsets.empty() || !e.lastDayOffsetWorkdays.empty();
}
// Asks for the next firing after the second before 1970, the first year that can be named, so
// nothing the schedule could fire on lies earlier. A zero Moment means that none was found, as for
// the 30th day before the end of February.
bool neverFires(Expression e) { return e.Next(Moment(-1, 0)).IsZero(); }

// The one thing a reader may read but Format not write for it: Quartz's
// lists of a d#n beside other days, which Quartz itself reads otherwise.
const std::string kNthBesideOthers =
    "this reader reads an nth weekday (d#n) listed with other days as another schedule";

// Whether `message` is one of Format's kinds and true of `e` and `to`.
bool justified(const std::string& message, const Expression& e, const ParseOptions& to) {
  const bool bothRestrict = e.daysOfMonthRestricted && e.daysOfWeekRestricted;
  if (message == "five fields cannot say seconds") {
    return to.fieldCount == FieldCount::five && hasSeconds(e);
  }
  if (message == "five fields cannot say a year") {
    return to.fieldCount == FieldCount::five && hasYears(e);
  }
  if (message == "six fields from the second cannot say a year") {
    return to.fieldCount == FieldCount::six && to.sixFields == SixFields::secondsFirst &&
           hasYears(e);
  }
  if (message == "six fields with a year cannot say seconds") {
    return to.fieldCount == FieldCount::six && to.sixFields == SixFields::fivePlusYear &&
           hasSeconds(e);
  }
  if (message == "this reader cannot say L-n, a day before the month's last day") {
    return !to.lastDayOffsets && hasLastDayOffsets(e);
  }
  if (message ==
      "this reader cannot say L-nW, the workday nearest a day before the month's last day") {
    return !to.lastDayOffsetWorkdays && !e.lastDayOffsetWorkdays.empty();
  }
  const bool plainWeekdays = !e.daysOfWeek.empty();
  const std::size_t lastWeekdays = e.lastWeekDaysOfWeek.size();
  const std::size_t nthWeekdays = e.specificWeekDaysOfWeek.size();
  if (message == "this reader cannot list a last weekday (dL) with other days") {
    return to.weekdayListLimits && lastWeekdays > 0 &&
           (plainWeekdays || lastWeekdays > 1 || nthWeekdays > 0);
  }
  if (message == "this reader cannot list more than one nth weekday (d#n)") {
    return to.weekdayListLimits && nthWeekdays > 1;
  }
  if (message == kNthBesideOthers) {
    return to.weekdayListLimits && nthWeekdays == 1 && plainWeekdays;
  }
  if (message ==
      "both day fields restrict the days and a day must match both; this reader takes a day "
      "that matches either") {
    return to.dayFields == DayFields::either && bothRestrict && e.bothDayFields;
  }
  if (message ==
      "both day fields restrict the days and a day matches either; this reader takes only a day "
      "that matches both") {
    return to.dayFields == DayFields::both && bothRestrict && !e.bothDayFields;
  }
  if (message == "both day fields restrict the days; this reader needs one of them to be '?'") {
    return to.dayFields == DayFields::exactlyOneQuestionMark && bothRestrict;
  }
  return false;
}

// Format(e, to) reads back with `to` as the same schedule, or fails saying
// something `to` cannot say; true when it wrote a text.
bool expectRoundTrip(const Expression& e, const ParseOptions& to, bool own) {
  const Result<std::string> f = Format(e, to);
  if (!f) {
    if (own) {
      EXPECT_EQ(f.error(), kNthBesideOthers);
    }
    // A schedule that never fires any reader can say; nothing to check.
    if (!neverFires(e)) {
      EXPECT_TRUE(justified(f.error(), e, to)) << f.error();
    }
    return false;
  }
  const Result<Expression> back = ParseWith(*f, to);
  EXPECT_TRUE(back) << *f << ": " << back.error();
  if (back) {
    EXPECT_TRUE(SameSchedule(*back, e)) << *f;
  }
  return true;
}

// Every reader's texts, formatted for every reader: the text reads back as
// the same schedule, and a failure says something the target cannot say.
// What a reader read it can always write, but for kNthBesideOthers.
TEST(Format, RoundTripsBetweenEveryPairOfReaders) {
  for (const Reader& from : readers()) {
    ReaderTexts texts(from.options, 20260101 + from.name.size());
    int parsed = 0;
    std::vector<int> formatted(readers().size());
    for (int i = 0; i < 2000; ++i) {
      const std::string text = texts.next();
      const Result<Expression> e = ParseWith(text, from.options);
      if (!e) continue;
      ++parsed;
      for (std::size_t k = 0; k < readers().size(); ++k) {
        const Reader& to = readers()[k];
        SCOPED_TRACE(from.name + " \"" + text + "\" for " + to.name);
        if (expectRoundTrip(*e, to.options, &from == &to)) ++formatted[k];
      }
    }
    SCOPED_TRACE(from.name);
    EXPECT_GT(parsed, 1000);
    for (int n : formatted) EXPECT_GT(n, 100);
  }
}

// Random schedules of Parse's syntax with L-n and L-nW, of every entry form,
// formatted for each preset.
TEST(Format, RoundTripsRandomSchedulesForEachPreset) {
  const ParseOptions withOffsets{.lastDayOffsets = true};
  Random r(20260127);
  int parsed = 0;
  std::vector<int> formatted(4);
  for (int i = 0; i < 2000; ++i) {
    const std::string text = test_support::randomExpression(r, true);
    const Result<Expression> e = ParseWith(text, withOffsets);
    if (!e) continue;
    ++parsed;
    std::size_t k = 0;
    for (const ParseOptions* to : {&kDefault, &kQuartz, &kSpring, &kJenkins}) {
      SCOPED_TRACE(text + " for preset " + std::to_string(k));
      if (expectRoundTrip(*e, *to, false)) ++formatted[k];
      ++k;
    }
  }
  EXPECT_GT(parsed, 1500);
  for (int n : formatted) EXPECT_GT(n, 100);
}

// ToString writes every reader's schedule in Parse's numbering, and L-n as
// written, so ParseWith with L-n (and both day fields where the schedule
// has them) reads it back.
TEST(ToString, ReadsBackFromEveryReader) {
  for (const Reader& from : readers()) {
    SCOPED_TRACE(from.name);
    // A base seed different from the round trip test's, so the two tests do not simply go through
    // the same texts.
    ReaderTexts texts(from.options, 20261231 + from.name.size());
    for (int i = 0; i < 500; ++i) {
      const std::string text = texts.next();
      const Result<Expression> e = ParseWith(text, from.options);
      if (!e) continue;
      SCOPED_TRACE(text);
      // The way the day fields are joined has to be handed over in the options, as the text cannot
      // show it: "0 0 13 * 5" means the 13th or a Friday to one reader and Friday the 13th to
      // another. The numbering stays at its default, which is the one ToString writes in.
      const ParseOptions canonical{
          .dayFields = e->bothDayFields ? DayFields::both : DayFields::either,
          .lastDayOffsets = true};
      const Result<Expression> back = ParseWith(e->ToString(), canonical);
      ASSERT_TRUE(back) << e->ToString() << ": " << back.error();
      EXPECT_TRUE(SameSchedule(*back, *e)) << e->ToString();
    }
  }
}

}  // namespace
}  // namespace vespera
