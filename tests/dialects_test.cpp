// ParseWith's options, Diagnose, Expression::ToString and SameSchedule.
#include <vespera/dialects.hpp>

#include <cctz/civil_time.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <vespera/vespera.hpp>

#include "expression_record.hpp"
#include "parse_agreement.hpp"
#include "random_expressions.hpp"
#include "test_ranges.hpp"

namespace vespera {
namespace {

using ::testing::ElementsAreArray;

// "2021-06-01T10:00:00" in UTC.
Moment at(const std::string& text) {
  int y, mo, d, h, mi, s;
  EXPECT_EQ(std::sscanf(text.c_str(), "%d-%d-%dT%d:%d:%d", &y, &mo, &d, &h, &mi, &s), 6) << text;
  // The difference of two civil times is a plain count of seconds with no zone involved, so
  // "1970-01-02T00:00:00" becomes 86400.
  return Moment(cctz::civil_second(y, mo, d, h, mi, s) - cctz::civil_second(1970, 1, 1, 0, 0, 0),
                0);
}

std::string show(const Moment& m) {
  // A search that finds nothing yields the zero moment. Showing it as a word keeps it from being
  // mistaken for a real date in a failed comparison.
  if (isZeroMoment(m)) return "zero";
  const CalendarFields c = calendarFieldsOf(m);
  const ClockFields k = clockFieldsOf(m);
  char buf[32];
  // With a four-digit year the text takes 19 characters and a terminator, which fits the buffer.
  // The casts make the arguments agree with %lld whatever integer type the fields have.
  std::snprintf(buf, sizeof buf, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lld",
                static_cast<long long>(c.year), static_cast<long long>(c.month),
                static_cast<long long>(c.day), static_cast<long long>(k.hour),
                static_cast<long long>(k.minute), static_cast<long long>(k.second));
  return buf;
}

// The start itself is not included: a schedule for 10:15 asked from exactly 10:15:00 gives the
// next day first. Fewer than n texts come back if the schedule runs out, and the comparison with
// the expected list then fails.
std::vector<std::string> firings(const Expression& e, const std::string& start, std::size_t n) {
  std::vector<std::string> out;
  for (const Moment& m : test_support::firstOf(e.Upcoming(at(start)), n)) out.push_back(show(m));
  return out;
}

// Meant for texts that should parse. A failure is recorded and an empty Expression returned, so
// tests of error messages call ParseWith directly instead.
Expression parsedWith(const std::string& text, const ParseOptions& options) {
  Result<Expression> e = ParseWith(text, options);
  EXPECT_TRUE(e) << text << ": " << e.error();
  return e ? *e : Expression();
}

// Option sets for the tables.
const ParseOptions kDefaults{};
const ParseOptions kSecondsFirst{.sixFields = SixFields::secondsFirst};
const ParseOptions kBoth{.dayFields = DayFields::both};
const ParseOptions kQuartz = ParseOptions::Quartz();
const ParseOptions kSpring = ParseOptions::Spring();
const ParseOptions kKeyK{.hashKey = "k"};
const ParseOptions kKeyBackup{.hashKey = "backup"};

// ---- Default options ----------------------------------------------------------

// Every seed the fuzzers start from, read as an expression: ParseWith with
// default options gives Parse's value or Parse's message, and Diagnose the
// same message. The parse tests check the same on their own tables.
TEST(ParseWithDefaults, AgreesWithParseOnTheFuzzCorpora) {
  std::size_t seen = 0;
  // The corpus is read two levels deep, a directory for each group of seeds and the files inside
  // it. The macro has to be a string literal, as it is joined to the path at compile time.
  for (const auto& dir : std::filesystem::directory_iterator(VESPERA_SOURCE_DIR "/fuzz/corpus")) {
    for (const auto& file : std::filesystem::directory_iterator(dir.path())) {
      // Binary mode keeps bytes such as line endings as they are stored, so the parser sees
      // exactly what a fuzzer would feed it.
      std::ifstream in(file.path(), std::ios::binary);
      // The extra parentheses around the first iterator are needed: without them this line would
      // declare a function named text.
      const std::string text((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
      SCOPED_TRACE(file.path().string());
      test_support::expectParseWithAgrees(text);
      ++seen;
    }
  }
  // Guards against a corpus that is nearly empty, where the loops would pass having compared
  // almost nothing.
  EXPECT_GT(seen, 30u);
}

// ---- Six fields, seconds first ----------------------------------------------------

TEST(SecondsFirst, CommonSchedules) {
  const struct {
    std::string text, start;
    // The length of this list decides how many firings are asked for, so a row checks the
    // beginning of a schedule and not its end. For "0 0-5 14 * * ?" from 14:04:00, that is 14:05
    // the same day and then 14:00 the next.
    std::vector<std::string> first;
  } kCases[] = {
      {"0 0 12 * * ?", "2021-06-01T10:00:00", {"2021-06-01T12:00:00", "2021-06-02T12:00:00"}},
      {"0 15 10 ? * *", "2021-06-01T10:15:00", {"2021-06-02T10:15:00"}},
      {"0 15 10 ? * MON-FRI",
       "2021-06-04T12:00:00",
       {"2021-06-07T10:15:00", "2021-06-08T10:15:00"}},
      {"0 0/5 14 * * ?", "2021-06-01T10:00:00", {"2021-06-01T14:00:00", "2021-06-01T14:05:00"}},
      {"0 0-5 14 * * ?", "2021-06-01T14:04:00", {"2021-06-01T14:05:00", "2021-06-02T14:00:00"}},
      {"0 10,44 14 ? 3 WED", "2021-01-01T00:00:00", {"2021-03-03T14:10:00", "2021-03-03T14:44:00"}},
      {"0 15 10 L * ?", "2021-06-01T00:00:00", {"2021-06-30T10:15:00", "2021-07-31T10:15:00"}},
      {"0 15 10 ? * FRI#3", "2021-06-01T00:00:00", {"2021-06-18T10:15:00", "2021-07-16T10:15:00"}},
      {"0 15 10 ? * FRIL", "2021-06-01T00:00:00", {"2021-06-25T10:15:00", "2021-07-30T10:15:00"}},
      {"0 0 12 1/5 * ?", "2021-06-01T12:00:00", {"2021-06-06T12:00:00", "2021-06-11T12:00:00"}},
      {"*/30 * * * * *", "2021-06-01T10:00:00", {"2021-06-01T10:00:30", "2021-06-01T10:01:00"}},
      {"15 30 9 * * 1-5", "2021-06-04T10:00:00", {"2021-06-07T09:30:15"}},
      {"0 0 0 1 1 *", "2021-06-01T00:00:00", {"2022-01-01T00:00:00"}},
      // Seven fields and five are read as ever.
      {"0 15 10 ? * * 2030", "2021-06-01T00:00:00", {"2030-01-01T10:15:00"}},
      {"15 10 * * *", "2021-06-01T00:00:00", {"2021-06-01T10:15:00"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_THAT(firings(parsedWith(c.text, kSecondsFirst), c.start, c.first.size()),
                ElementsAreArray(c.first));
  }
  // By default the same six fields end in a year: "0 0 12 * * ?" is 00:00
  // on every 12th.
  EXPECT_THAT(firings(parsedWith("0 0 12 * * ?", {}), "2021-06-01T10:00:00", 1),
              ElementsAreArray({"2021-06-12T00:00:00"}));
}

TEST(SecondsFirst, ErrorsNameTheFieldsAsRead) {
  // In the last row 2030 stands in the sixth place and is reported as a bad weekday. The parser
  // does not fall back to reading the text with a year at the end.
  const struct {
    std::string text, message;
  } kCases[] = {
      {"0 0 25 * * ?", "syntax error in hour field: '25'"},
      {"60 * * * * *", "syntax error in second field: '60'"},
      {"0 0 12 * * 2030", "syntax error in day-of-week field: '2030'"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    const Result<Expression> e = ParseWith(c.text, kSecondsFirst);
    ASSERT_FALSE(e);
    EXPECT_EQ(e.error(), c.message);
  }
}

// ---- Day fields -------------------------------------------------------------------

TEST(DayFields, BothAgainstEither) {
  // Each text is read both ways from 2021-01-01T00:00:00, which is itself a Friday. Since the
  // start is excluded, the first plain Friday is January 8. With both fields required, "13 * fri"
  // has to wait for Friday, August 13.
  const struct {
    std::string text;
    std::vector<std::string> either, both;
  } kCases[] = {
      {"0 0 13 * fri",
       {"2021-01-08T00:00:00", "2021-01-13T00:00:00", "2021-01-15T00:00:00"},
       {"2021-08-13T00:00:00", "2022-05-13T00:00:00"}},
      {"0 0 1-7 * mon",
       {"2021-01-02T00:00:00", "2021-01-03T00:00:00", "2021-01-04T00:00:00"},
       {"2021-01-04T00:00:00", "2021-02-01T00:00:00", "2021-03-01T00:00:00"}},
      {"0 0 L * 5L",
       {"2021-01-29T00:00:00", "2021-01-31T00:00:00", "2021-02-26T00:00:00"},
       {"2021-04-30T00:00:00", "2021-12-31T00:00:00", "2022-09-30T00:00:00"}},
      {"0 0 29 2 fri", {"2021-02-05T00:00:00"}, {"2036-02-29T00:00:00", "2064-02-29T00:00:00"}},
      // One field restricting: the same either way.
      {"0 0 13 * *",
       {"2021-01-13T00:00:00", "2021-02-13T00:00:00"},
       {"2021-01-13T00:00:00", "2021-02-13T00:00:00"}},
      {"0 0 * * fri", {"2021-01-08T00:00:00"}, {"2021-01-08T00:00:00", "2021-01-15T00:00:00"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    const Expression either = parsedWith(c.text, {});
    const Expression both = parsedWith(c.text, kBoth);
    EXPECT_THAT(firings(either, "2021-01-01T00:00:00", c.either.size()),
                ElementsAreArray(c.either));
    EXPECT_THAT(firings(both, "2021-01-01T00:00:00", c.both.size()), ElementsAreArray(c.both));
    // Next, Matches and Prev read the days the same way.
    Expression stepped = both;
    // Next is called on a copy, so the Matches and Prev checks that follow work on the expression
    // as it was parsed.
    EXPECT_EQ(show(stepped.Next(at("2021-01-01T00:00:00"))), c.both.front());
    EXPECT_TRUE(both.Matches(at(c.both.front())));
    // This reads the second expected moment and steps back to the first, so any row added to the
    // table needs at least two entries in `both`.
    EXPECT_EQ(show(both.Prev(at(c.both[1]))), c.both[0]);
  }
  // A Friday that is not the 13th matches only when either field will do.
  EXPECT_TRUE(parsedWith("0 0 13 * fri", {}).Matches(at("2021-01-08T00:00:00")));
  EXPECT_FALSE(parsedWith("0 0 13 * fri", kBoth).Matches(at("2021-01-08T00:00:00")));
}

// ---- Hashed entries ----------------------------------------------------------------

TEST(HashKey, GoldenValues) {
  // Values of FNV-1a 64 over key, a zero byte and the field name, computed
  // apart from vespera.
  const struct {
    std::string key, text;
    // The lists follow the order of the fields in the text. An empty weekday list means that field
    // is not compared, as in the last row, where it is a plain wildcard.
    std::vector<int64_t> seconds, minutes, hours, days, months, weekdays;
  } kCases[] = {
      {"backup", "H H H H H H *", {33}, {37}, {23}, {19}, {6}, {1}},
      {"nightly-backup", "h h h h h h *", {57}, {5}, {7}, {23}, {6}, {0}},
      {"", "H H H H H H *", {3}, {35}, {1}, {5}, {8}, {2}},
      {"backup",
       "H/15 H/15 H/12 H/15 H/5 H/3 *",
       {3, 18, 33, 48},
       {7, 22, 37, 52},
       {11, 23},
       {12, 27},
       {3, 8},
       {1, 4}},
      {"backup",
       "H(0-29) H(0-29) H(10-20)/3 H(1-7) H(jan-mar) H(mon-fri) *",
       {3},
       {7},
       {12, 15, 18},
       {5},
       {3},
       {2}},
      // Every H of a field is the one value; a hashed range may sit beside others.
      {"backup",
       "H,H 0,H 0 1 * * *",
       {33},
       {0, 37},
       {0},
       {1},
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12},
       {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.key + ": " + c.text);
    // With a step, the hash picks a start inside the first step and the rest follow up to the end
    // of the range. H/15 in the day field starts at 12 and gives 12 and 27, as 42 is past 31;
    // H(10-20)/3 starts at 12 and gives 12, 15 and 18, as 21 is past 20.
    const Expression e = parsedWith(c.text, {.hashKey = c.key});
    EXPECT_THAT(e.secondList.toVector(), ElementsAreArray(c.seconds));
    EXPECT_THAT(e.minuteList.toVector(), ElementsAreArray(c.minutes));
    EXPECT_THAT(e.hourList.toVector(), ElementsAreArray(c.hours));
    EXPECT_THAT(e.daysOfMonth.values(), ElementsAreArray(c.days));
    EXPECT_THAT(e.monthList.toVector(), ElementsAreArray(c.months));
    if (!c.weekdays.empty()) {
      EXPECT_THAT(e.daysOfWeek.values(), ElementsAreArray(c.weekdays));
    }
  }
  // Five fields, so H in the fifth is the weekday, hashed as such.
  EXPECT_THAT(parsedWith("H H * * H", {.hashKey = "backup"}).daysOfWeek.values(),
              ElementsAreArray({1}));
  // The seventh field hashes over the years, and the value has to fall within 1970 to 2099.
  EXPECT_THAT(parsedWith("0 0 0 * * * H", {.hashKey = "backup"}).yearList.toVector(),
              ElementsAreArray({2098}));
}

TEST(HashKey, Errors) {
  const struct {
    std::string text;
    // With no key, H is not part of the syntax at all and is refused like any unknown text. That
    // is different from a key with a malformed entry after it, which the remaining rows cover.
    std::optional<std::string> key;
    // Two kinds of message are pinned. A bad step or a reversed range is an invalid interval and
    // is quoted in lower case; text that does not fit the field's syntax, including a bound such
    // as 60 minutes, is a syntax error and keeps its original case.
    std::string message;
  } kCases[] = {
      {"H * * * *", std::nullopt, "syntax error in minute field: 'H'"},
      {"0 0 * * H", std::nullopt, "syntax error in day-of-week field: 'H'"},
      {"H/0 * * * *", "k", "invalid interval h/0"},
      {"H/60 * * * *", "k", "invalid interval h/60"},
      {"0 H/24 * * *", "k", "invalid interval h/24"},
      {"H(30-10) * * * *", "k", "invalid interval h(30-10) (normalized to 30-10)"},
      {"H(0-60) * * * *", "k", "syntax error in minute field: 'H(0-60)'"},
      {"H(5) * * * *", "k", "syntax error in minute field: 'H(5)'"},
      {"H( * * * *", "k", "syntax error in minute field: 'H('"},
      {"H/ * * * *", "k", "syntax error in minute field: 'H/'"},
      {"H5 * * * *", "k", "syntax error in minute field: 'H5'"},
      {"0 0 HW * *", "k", "syntax error in day-of-month field: 'HW'"},
      {"0 0 * * H#2", "k", "syntax error in day-of-week field: 'H#2'"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    const Result<Expression> e = ParseWith(c.text, {.hashKey = c.key});
    ASSERT_FALSE(e);
    EXPECT_EQ(e.error(), c.message);
  }
}

// ---- Diagnose ---------------------------------------------------------------------

TEST(Diagnose, ErrorSpans) {
  const struct {
    std::string text;
    const ParseOptions* options;
    std::string message;
    int field;
    std::string_view name;
    TextSpan span;
  } kCases[] = {
      {"0 25 * * *", &kDefaults, "syntax error in hour field: '25'", 1, "hour", {2, 4}},
      {"  0\t0 * * * 1969", &kDefaults, "syntax error in year field: '1969'", 5, "year", {12, 16}},
      {"abc,5-1 * * * *",
       &kDefaults,
       "invalid interval 5-1 (normalized to 5-1)",
       0,
       "minute",
       {4, 7}},
      {"1,,*/0 * * * *", &kDefaults, "invalid interval */0", 0, "minute", {3, 6}},
      {"1,x,5 * * * *", &kDefaults, "syntax error in minute field: 'x'", 0, "minute", {2, 3}},
      {",, * * * *", &kDefaults, "minute field: missing directive", 0, "minute", {0, 2}},
      {"0 0 1,L-2 * *",
       &kDefaults,
       "syntax error in day-of-month field: 'L-2'",
       2,
       "day-of-month",
       {6, 9}},
      {"0 0 * * mon,FRI#6",
       &kDefaults,
       "syntax error in day-of-week field: 'FRI#6'",
       4,
       "day-of-week",
       {12, 17}},
      {"0 0 0 * * * */200", &kDefaults, "invalid interval */200", 6, "year", {12, 17}},
      {"* * *", &kDefaults, "missing field(s)", -1, "", {0, 5}},
      {"", &kDefaults, "missing field(s)", -1, "", {0, 0}},
      // A keyword's bytes all stand for the keyword.
      {"x@hourly", &kDefaults, "syntax error in second field: 'x0'", 0, "second", {0, 8}},
      {"@daily@", &kDefaults, "syntax error in year field: '*@'", 6, "year", {0, 7}},
      {"0 0 25 * * *", &kSecondsFirst, "syntax error in hour field: '25'", 2, "hour", {4, 6}},
      {"0 0,H(0-99) * * *", &kKeyK, "syntax error in hour field: 'H(0-99)'", 1, "hour", {4, 11}},
      {"0 H/0 * * *", &kKeyK, "invalid interval h/0", 1, "hour", {2, 5}},
      // The rule on '?' is about both day fields; the year note keeps the entry's span.
      {"0 0 0 13 * FRI",
       &kQuartz,
       "exactly one of the day-of-month and day-of-week fields must be '?'",
       -1,
       "",
       {6, 14}},
      {"0 0 0 ? * ?",
       &kQuartz,
       "exactly one of the day-of-month and day-of-week fields must be '?'",
       -1,
       "",
       {6, 11}},
      {"0 0 0 ? * * 2030,2100",
       &kQuartz,
       "syntax error in year field: '2100' (years 1970 to 2099)",
       6,
       "year",
       {17, 21}},
      {"0 0 0 ? * 0,1",
       &kQuartz,
       "syntax error in day-of-week field: '0'",
       5,
       "day-of-week",
       {10, 11}},
      {"0 0 0 L-31 * ?",
       &kQuartz,
       "syntax error in day-of-month field: 'L-31'",
       3,
       "day-of-month",
       {6, 10}},
      // Quartz's limits on a weekday list are about the whole field.
      {"0 0 12 ? * 2,6L",
       &kQuartz,
       "day-of-week field: a last weekday (L or dL) cannot be listed with other days",
       5,
       "day-of-week",
       {11, 15}},
      {"0 0 12 ? * 2#1,4#2",
       &kQuartz,
       "day-of-week field: only one nth weekday (d#n) can be listed",
       5,
       "day-of-week",
       {11, 18}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    const Diagnosis d = Diagnose(c.text, *c.options);
    ASSERT_TRUE(d.error);
    // A keyword among other text explains the quoted entry; nothing else.
    for (const Diagnostic& w : d.warnings) EXPECT_EQ(w.kind, DiagnosticKind::keywordInText);
    EXPECT_EQ(d.error->kind, DiagnosticKind::error);
    EXPECT_EQ(d.error->message, c.message);
    EXPECT_EQ(d.error->message, ParseWith(c.text, *c.options).error());
    EXPECT_EQ(d.error->fieldIndex, c.field);
    EXPECT_EQ(d.error->fieldName, c.name);
    EXPECT_EQ(d.error->span, c.span) << d.error->span.begin << "-" << d.error->span.end;
  }
}

// Input that does not print as it is (control bytes, bytes that are not
// UTF-8, invisible characters) is quoted with escapes in every message, so
// that no message can move or clear the terminal it is shown on; printable
// input keeps its single quotes.
TEST(Messages, EscapeWhatDoesNotPrint) {
  const ParseOptions secondsFirst{.sixFields = SixFields::secondsFirst};
  const struct {
    std::string text;
    const ParseOptions* options;
    std::string message;
  } kCases[] = {
      {"\x1b[2J* * * * *", &kDefaults, R"(syntax error in minute field: "\x1b[2J*")"},
      {"0 \x7f * * * *", &secondsFirst, R"(syntax error in minute field: "\x7f")"},
      {"0 0 1\x01 * *", &kDefaults, R"(syntax error in day-of-month field: "1\x01")"},
      {"0 0 * * mon\xc2\x9b", &kDefaults, R"(syntax error in day-of-week field: "mon\u009b")"},
      {"0 0 * \x0bjan *", &kDefaults, R"(syntax error in month field: "\vjan")"},
      {"0 0 * * 5\"x", &kDefaults, "syntax error in day-of-week field: '5\"x'"},
      {"0 0 * * caf\xc3\xa9", &kDefaults, "syntax error in day-of-week field: 'caf\xc3\xa9'"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    const Result<Expression> parsed = ParseWith(c.text, *c.options);
    ASSERT_FALSE(parsed.has_value());
    EXPECT_EQ(parsed.error(), c.message);
    if (c.options == &kDefaults) {
      EXPECT_EQ(Parse(c.text).error(), c.message);
    }
    const Diagnosis d = Diagnose(c.text, *c.options);
    ASSERT_TRUE(d.error.has_value());
    EXPECT_EQ(d.error->message, c.message);
  }

  // Every byte that does not print, at every place of entries of each form,
  // in each reading: no message holds a byte outside printable ASCII.
  ParseOptions hashed{.hashKey = "job", .wrappingRanges = true, .lastDayOffsets = true};
  const ParseOptions* readings[] = {&kDefaults, &secondsFirst, &hashed};
  const std::string entries[] = {"5-1", "*/0",      "jan-feb/0", "L-2",
                                 "5#3", "H(0-5)/2", "1,2",       "@daily"};
  std::string bad;
  for (int b = 1; b < 256; ++b) {
    if ((b < 0x20 || b >= 0x7f) && b != '\t' && b != '\n' && b != '\f' && b != '\r') {
      bad.push_back(static_cast<char>(b));
    }
  }
  const auto printable = [](const std::string& m) {
    return std::all_of(m.begin(), m.end(), [](char ch) { return ch >= 0x20 && ch < 0x7f; });
  };
  for (const ParseOptions* options : readings) {
    for (const std::string& entry : entries) {
      for (std::size_t at = 0; at <= entry.size(); ++at) {
        for (char b : bad) {
          for (int field = 0; field < 5; ++field) {
            std::string fields[5] = {"0", "0", "*", "*", "*"};
            fields[field] = entry;
            fields[field].insert(at, 1, b);
            const std::string text =
                fields[0] + " " + fields[1] + " " + fields[2] + " " + fields[3] + " " + fields[4];
            SCOPED_TRACE(testing::PrintToString(text));
            const Result<Expression> parsed = ParseWith(text, *options);
            if (!parsed) {
              EXPECT_TRUE(printable(parsed.error())) << parsed.error();
            }
            const Diagnosis d = Diagnose(text, *options);
            if (d.error) {
              EXPECT_TRUE(printable(d.error->message)) << d.error->message;
            }
            for (const Diagnostic& w : d.warnings) EXPECT_TRUE(printable(w.message)) << w.message;
          }
        }
      }
    }
  }
}

TEST(Diagnose, Warnings) {
  using K = DiagnosticKind;
  struct Expected {
    K kind;
    TextSpan span;
    int field = -1;
  };
  const struct {
    std::string text;
    const ParseOptions* options;
    std::vector<Expected> warnings;
  } kCases[] = {
      {"0 0 * * *", &kDefaults, {}},
      {"@yearly", &kDefaults, {}},
      {"0 0 30 2 *", &kDefaults, {{K::neverFires, {4, 10}}}},
      {"0 0 31 4,6 * 2030", &kDefaults, {{K::neverFires, {4, 17}}}},
      {"0 0 1 1 * * 2021", &kDefaults, {}},
      {"0 0 29 2 *", &kDefaults, {{K::leapYearsOnly, {4, 10}}}},
      {"0 0 29 2 * 2024,2028", &kDefaults, {}},  // only leap years are listed
      {"0 0 * 2 5#5", &kDefaults, {{K::leapYearsOnly, {4, 11}}, {K::weekdayNumbers, {8, 11}, 4}}},
      {"0 0 13 * fri", &kDefaults, {{K::daysEither, {4, 12}}}},
      {"0 0 13 * fri", &kBoth, {}},
      {"0 0 29 2 fri", &kBoth, {{K::leapYearsOnly, {4, 12}}}},
      {"0 0 12 * * ?", &kDefaults, {{K::sixFieldsYear, {11, 12}, 5}}},
      {"0 0 12 * * ?", &kSecondsFirst, {}},
      {"0 12 * * * 2030", &kDefaults, {}},  // no seconds-first reading: 2030 is no weekday
      {"* * * * * * * extra more", &kDefaults, {{K::ignored, {14, 24}}}},
      {"*,5 0 * * *", &kDefaults, {{K::ignored, {2, 3}, 0}}},
      {"0 1,?,x,3 * * *", &kDefaults, {{K::ignored, {6, 9}, 1}}},
      {"0 0 *,L * *", &kDefaults, {}},  // beside a wildcard in a day field, entries are still read
      {"0 0 30 2 mon", &kBoth, {{K::neverFires, {4, 12}}}},
      // Weekdays that other readers number otherwise; names read alike everywhere.
      {"0 9 * * 1-5", &kDefaults, {{K::weekdayNumbers, {8, 11}, 4}}},
      {"0 9 * * MON-FRI", &kDefaults, {}},
      {"@weekly", &kDefaults, {}},
      {"@weekly", &kSpring, {}},
      {"0 9 * * 5/2", &kDefaults, {{K::weekdayNumbers, {8, 11}, 4}, {K::weekdaySteps, {8, 11}, 4}}},
      {"0 9 * * */2", &kDefaults, {{K::weekdaySteps, {8, 11}, 4}}},
      {"0 9 * * mon/2", &kDefaults, {{K::weekdaySteps, {8, 13}, 4}}},
      {"0 0 9 ? * 2-6", &kQuartz, {{K::weekdayNumbers, {10, 13}, 5}}},
      {"0 0 9 ? * 6L", &kQuartz, {{K::weekdayNumbers, {10, 12}, 5}}},
      {"0 0 9 ? * FRI#3", &kQuartz, {}},
      // Quartz reads a d#n beside other days otherwise; here it adds the days.
      {"0 0 12 ? * 2,6#3",
       &kQuartz,
       {{K::weekdayNumbers, {11, 16}, 5}, {K::nthWeekdayList, {11, 16}, 5}}},
      {"0 0 12 ? * MON,FRI#3", &kQuartz, {{K::nthWeekdayList, {11, 20}, 5}}},
      {"0 0 12 * * MON,FRI#3", &kSpring, {}},
      {"0 12 * * mon,fri#3", &kDefaults, {}},
      {"0 0 9 ? * MON-FRI", &kQuartz, {}},
      {"0 0 0 * * 0-7",
       &kSpring,
       {{K::weekdayNumbers, {10, 13}, 5}, {K::weekdaySteps, {10, 13}, 5}}},
      {"0 0 0 * * SAT,SUN", &kSpring, {}},
      {"0 0 0 * * *", &kSpring, {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    const Diagnosis d = Diagnose(c.text, *c.options);
    ASSERT_FALSE(d.error) << d.error->message;
    ASSERT_EQ(d.warnings.size(), c.warnings.size());
    for (std::size_t i = 0; i < d.warnings.size(); ++i) {
      SCOPED_TRACE(d.warnings[i].message);
      EXPECT_EQ(d.warnings[i].kind, c.warnings[i].kind);
      EXPECT_EQ(d.warnings[i].span, c.warnings[i].span)
          << d.warnings[i].span.begin << "-" << d.warnings[i].span.end;
      EXPECT_EQ(d.warnings[i].fieldIndex, c.warnings[i].field);
      EXPECT_FALSE(d.warnings[i].message.empty());
    }
  }
}

// A keyword that is not the whole text is replaced where it stands: Parse
// reads it so, and Diagnose says what the text reads as, also when the text
// then fails.
TEST(Diagnose, KeywordsAmongOtherText) {
  const std::string reads =
      " is not the whole text: it is replaced where it stands, and the text "
      "reads as ";
  const struct {
    std::string text;
    const ParseOptions* options;
    std::string warning;  // empty: none
    TextSpan span;
    std::string parsed;  // Parse's canonical text, or its message; empty: not checked
  } kCases[] = {
      {"@monthly/2",
       &kDefaults,
       "@monthly" + reads + "\"0 0 0 1 * * */2\"",
       {0, 8},
       "0 0 0 1 * * */2"},
      {"@daily/3", &kDefaults, "@daily" + reads + "\"0 0 0 * * * */3\"", {0, 6}, "0 0 0 * * * */3"},
      {"@daily1",
       &kDefaults,
       "@daily" + reads + "\"0 0 0 * * * *1\"",
       {0, 6},
       "syntax error in year field: '*1'"},
      {"x@hourly",
       &kDefaults,
       "@hourly" + reads + "\"x0 0 * * * * *\"",
       {1, 8},
       "syntax error in second field: 'x0'"},
      {"0 @hourly", &kDefaults, "@hourly" + reads + "\"0 0 0 * * * * *\"", {2, 9}, "0 0 0 * * * *"},
      // Bytes that print nothing are escaped.
      {"@daily\x01", &kDefaults, "@daily" + reads + "\"0 0 0 * * * *\\x01\"", {0, 6}, ""},
      {"@midnight/2", &kSpring, "@midnight" + reads + "\"0 0 0 * * * */2\"", {0, 9}, ""},
      {" @daily\t", &kDefaults, "", {}, "0 0 0 * * * *"},
      {"@midnight", &kSpring, "", {}, ""},
      {"0 0 * * *", &kDefaults, "", {}, "0 0 0 * * * *"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    const Diagnosis d = Diagnose(c.text, *c.options);
    std::vector<Diagnostic> keyword;
    for (const Diagnostic& w : d.warnings) {
      if (w.kind == DiagnosticKind::keywordInText) keyword.push_back(w);
    }
    if (c.warning.empty()) {
      EXPECT_TRUE(keyword.empty());
    } else {
      ASSERT_EQ(keyword.size(), 1u);
      EXPECT_EQ(keyword[0].message, c.warning);
      EXPECT_EQ(keyword[0].span, c.span) << keyword[0].span.begin << "-" << keyword[0].span.end;
      EXPECT_EQ(keyword[0].fieldIndex, -1);
      // Last, after every other kind.
      EXPECT_EQ(d.warnings.back().kind, DiagnosticKind::keywordInText);
    }
    if (!c.parsed.empty()) {
      const Result<Expression> e = Parse(c.text);
      EXPECT_EQ(e ? e->ToString() : e.error(), c.parsed);
    }
  }
}

// ---- Canonical text and SameSchedule -----------------------------------------------

TEST(ToString, CanonicalTexts) {
  // Canonical text has seven fields, seconds first, with sorted numbers in place of names. A
  // step's end is dropped when the next value would leave the field: 5-29/3 ends at 29 and 32 is
  // no day, so it becomes 5/3. But 5-28/3 ends at 26 and 29 is a day, so the end stays, as 5-26/3.
  // The 1-31 beside MON must also stay, because with * there the schedule would fire on Mondays
  // alone.
  const struct {
    std::string text, canonical;
  } kCases[] = {
      {"*/15 9-17 * * mon-fri", "0 */15 9-17 * * 1-5 *"},
      {"@daily", "0 0 0 * * * *"},
      {"5,10-12,*/20 * * * *", "0 0,5,10-12,20,40 * * * * *"},
      {"0 0 L,15W,LW * 5L,fri#3", "0 0 0 L,LW,15W * 5L,5#3 *"},
      {"0 0 1-31 * MON", "0 0 0 1-31 * 1 *"},
      {"0 0 * * 0-7", "0 0 0 * * 0 *"},
      {"0 0 * * 7,sun,1", "0 0 0 * * 0,1 *"},
      {"0 0 *,L * ?", "0 0 0 * * * *"},
      {"30 0 12 * jan-mar,dec * 2020/5", "30 0 12 * 1-3,12 * 2020/5"},
      {"0 0 5-29/3 * *", "0 0 0 5/3 * * *"},
      {"0 0 5-28/3 * *", "0 0 0 5-26/3 * * *"},
      {"0 0 * */4 *", "0 0 0 * */4 * *"},
      {"0 0 * * * 1970-2099", "0 0 0 * * * *"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parsedWith(c.text, {}).ToString(), c.canonical);
  }
  // A hashed entry is printed as the values it came to, so the canonical text can be read back
  // without the key.
  EXPECT_EQ(parsedWith("H H * * *", {.hashKey = "backup"}).ToString(), "0 37 23 * * * *");
}

// Random fields, second to year, of entries of every kind, sparse enough
// that a few years of firings can be listed, with years 2024 to 2026 only.
class RandomFields {
 public:
  // The seed fixes the engine's sequence, and the object is advanced by each draw, so adding or
  // reordering calls changes all the texts that follow.
  explicit RandomFields(uint32_t seed) : rng_(seed) {}

  std::string field(std::size_t i) {
    // Sizes are kept small because each schedule is listed in full. At most 3 seconds, 4 minutes
    // and 4 hours give 48 firings a day, or 52608 over the 1096 days of 2024 to 2026. A wildcard
    // in a clock field or an open range of years would make that far larger.
    static const std::vector<std::vector<const char*>> kPools = {
        {"0", "30", "0,30", "*/20", "5-7", "59"},
        {"0", "*/15", "5,35", "59", "1-3", "0/30"},
        {"0", "12", "*/6", "9-11", "23", "1,13"},
        {"*", "?", "1", "L", "LW", "15W", "1W", "29", "30,31", "1-7", "*/10", "13", "28-31/2",
         "1,L"},
        {"*", "2", "2,3", "*/4", "jan-mar", "12", "apr,jun,sep,nov"},
        {"*", "?", "0", "7", "fri", "mon-fri", "5L", "fri#5", "1#1", "sat,sun", "*/3", "2#2,4L"},
        {"2024", "2025", "2024-2026", "2025,2026", "2024,2026", "2024-2026/2"},
    };
    const std::vector<const char*>& pool = kPools[i];
    return pool[std::uniform_int_distribution<std::size_t>(0, pool.size() - 1)(rng_)];
  }
  // The first n fields.
  std::vector<std::string> fields(std::size_t n) {
    // There are seven pools, so n may be at most 7.
    std::vector<std::string> out;
    for (std::size_t i = 0; i < n; ++i) out.push_back(field(i));
    return out;
  }
  // Gives an index from 0 to n - 1. n must be at least 1, as the subtraction is unsigned and would
  // wrap at zero.
  std::size_t below(std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_);
  }

 private:
  std::mt19937 rng_;
};

std::string joined(const std::vector<std::string>& fields) {
  std::string out;
  for (const std::string& f : fields) out += (out.empty() ? "" : " ") + f;
  return out;
}

TEST(ToString, ParsesBackToTheSameSchedule) {
  test_support::Random random(15);
  for (int i = 0; i < 2000; ++i) {
    // A quarter of the texts are read with both day fields required. The canonical text is then
    // read back under the same options, since the same words can name another schedule under the
    // other reading.
    const ParseOptions options = i % 4 == 3 ? kBoth : ParseOptions{};
    const std::string text = test_support::randomExpression(random);
    SCOPED_TRACE(text);
    const Expression e = parsedWith(text, options);
    const std::string canonical = e.ToString();
    const Expression back = parsedWith(canonical, options);
    EXPECT_TRUE(SameSchedule(e, back)) << canonical;
    // Canonical text has to be stable: printing what was read from it gives the same text again
    // and not a further simplification.
    EXPECT_EQ(back.ToString(), canonical);
  }
}

// Every moment of a schedule whose years end by 2026, from the start of 2024.
std::vector<int64_t> allFirings(const Expression& e) {
  std::vector<int64_t> out;
  // The search excludes its start, so it begins one second before 2024 to keep a firing at
  // midnight on January 1. The loop ends when the schedule does, which is why the years must be
  // bounded.
  for (const Moment& m : e.Upcoming(at("2023-12-31T23:59:59"))) out.push_back(m.seconds());
  return out;
}

// The canonical text of `e` with every value list written out in full.
std::string writtenOut(const Expression& e) {
  std::vector<std::string> fields;
  // The added space means that the last field also ends in one, so the loop below can treat all
  // seven alike.
  std::string canonical = e.ToString() + " ";
  // Takes one field off the front on each pass and ends when no space is left. Here `at` is a
  // position and hides the function of that name.
  for (std::size_t at; (at = canonical.find(' ')) != std::string::npos;
       canonical.erase(0, at + 1)) {
    fields.push_back(canonical.substr(0, at));
  }
  const auto list = [](const ValueList& values) {
    std::string out;
    for (int64_t v : values) out += (out.empty() ? "" : ",") + std::to_string(v);
    return out;
  };
  fields[0] = list(e.secondList);
  fields[1] = list(e.minuteList);
  fields[2] = list(e.hourList);
  fields[4] = list(e.monthList);
  fields[6] = list(e.yearList);
  return joined(fields);
}

TEST(SameSchedule, AgreesWithTheFiringsOfThreeYears) {
  const struct {
    std::string a, b;
    // The expected answer for two independent questions: what SameSchedule says and whether the
    // listed firings are equal. "0 0 * 2 5#5" equals "0 0 29 2 fri" with both fields required,
    // because a fifth Friday in February can only be the 29th. Two schedules that never fire count
    // as the same.
    bool same;
    const ParseOptions* aOptions = &kDefaults;
    const ParseOptions* bOptions = &kDefaults;
  } kPairs[] = {
      {"*/15 0 * * * 2024-2026", "0,15,30,45 0 * * * 2024-2026", true},
      {"0 0 * * 7 2024-2026", "0 0 * * 0 2024-2026", true},
      {"0 0 * * 0-7 2024-2026", "0 0 * * sun 2024-2026", true},
      {"0 0 * * 1-5 2024-2026", "0 0 * * mon,tue,wed,thu,fri 2024-2026", true},
      {"0 0 30 2 * 2024-2026", "5 5 31 4 * 2024-2026", true},  // neither ever fires
      {"0 0 1-31 * * 2024-2026", "0 0 * * * 2024-2026", true},
      {"0 0 1-31 * mon 2024-2026", "0 0 ? * * 2024-2026", true},
      {"0 12 * * * 2024-2026", "0 0 12 * * * 2024-2026", true},
      {"0 0 * 2 5#5 2024-2036", "0 0 29 2 fri 2024-2036", true, &kDefaults, &kBoth},
      {"H H * * * 2024-2026", "37 23 * * * 2024-2026", true, &kKeyBackup},
      {"0 0 L * * 2024-2026", "0 0 28-31 * * 2024-2026", false},
      {"0 0 * * 5L 2024-2026", "0 0 * * 5#4 2024-2026", false},
      {"0 0 1 * * 2024-2026", "0 0 1 * * 2024-2025", false},
      {"0 0 30 2 * 2024", "0 0 30 2 * 2025", true},
      {"0 0 13 * fri 2024-2026", "0 0 13 * fri 2024-2026", false, &kDefaults, &kBoth},
  };
  for (const auto& c : kPairs) {
    SCOPED_TRACE(c.a + " / " + c.b);
    const Expression a = parsedWith(c.a, *c.aOptions);
    const Expression b = parsedWith(c.b, *c.bOptions);
    EXPECT_EQ(SameSchedule(a, b), c.same);
    // The answer may not depend on the order of the arguments.
    EXPECT_EQ(SameSchedule(b, a), c.same);
    // Listing the firings checks the table itself, so a wrong expectation in a row is caught as
    // well as a wrong answer.
    EXPECT_EQ(allFirings(a) == allFirings(b), c.same);
  }

  RandomFields random(1015);
  int same = 0;
  for (int i = 0; i < 300; ++i) {
    // Half the pairs differ in one field alone, so that they are often
    // the same schedule.
    const std::vector<std::string> fa = random.fields(7);
    std::vector<std::string> fb = random.fields(7);
    if (i % 2 == 0) {
      fb = fa;
      const std::size_t f = random.below(7);
      // The redrawn field may come out with the same text or with another spelling of the same
      // values, such as "0/30" against a list elsewhere in its pool; such pairs are where equal
      // schedules come from.
      fb[f] = random.field(f);
    }
    const std::string ta = joined(fa);
    const std::string tb = joined(fb);
    SCOPED_TRACE(ta + " / " + tb);
    const Expression a = parsedWith(ta, {});
    // The first expression is read with the defaults throughout, and every third time the second
    // requires both day fields. Pairs with identical or similar texts can then still differ
    // through that reading alone.
    const Expression b = parsedWith(tb, i % 3 == 0 ? kBoth : ParseOptions{});
    const std::vector<int64_t> firesA = allFirings(a);
    // Must hold in both directions: equal firings have to be recognised as one schedule, and
    // different firings must not be.
    EXPECT_EQ(SameSchedule(a, b), firesA == allFirings(b));
    same += SameSchedule(a, b) ? 1 : 0;
    // Built to be equal: its canonical text, and that with every value list
    // written out.
    for (const std::string& text : {a.ToString(), writtenOut(a)}) {
      SCOPED_TRACE(text);
      // `a` was read with the defaults, so both of its rewritten forms are too. Other options
      // could give the day fields another meaning.
      const Expression back = parsedWith(text, {});
      EXPECT_TRUE(SameSchedule(a, back));
      EXPECT_EQ(allFirings(back), firesA);
    }
  }
  // Makes sure the random pairs included at least one match, so that the "same" answer was
  // exercised outside the fixed table too.
  EXPECT_GT(same, 0);
}

}  // namespace
}  // namespace vespera
