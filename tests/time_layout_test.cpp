// The reference-moment layout notation: scanning, printing and reading.
#include "tool/time_layout.hpp"

#include <cctz/time_zone.h>
#include <gtest/gtest.h>

#include "moment/detail.hpp"

#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace vespera::tool {
namespace {

// The local zone is fixed once per process; every test here sees New York.
const bool kLocalZoneSet = [] { return setenv("TZ", "America/New_York", 1) == 0; }();

// Renders a layout as the scanner splits it: elements in brackets, literals
// as they stand.
std::string scanned(std::string_view layout) {
  std::string out;
  for (std::size_t pos = 0; pos < layout.size();) {
    const LayoutToken t = scanLayoutElement(layout, pos);
    if (t.element == LayoutElement::literal) {
      out += layout.substr(pos, 1);
    } else {
      out += "[" + std::string(layout.substr(pos, t.length)) + "]";
    }
    pos += t.length;
  }
  return out;
}

TEST(ScanLayoutElement, SplitsLayouts) {
  const struct {
    std::string_view layout;
    std::string_view want;
  } kCases[] = {
      {"January Jan Monday Mon MST", "[January] [Jan] [Monday] [Mon] [MST]"},
      {"01 02 03 04 05 06 002", "[01] [02] [03] [04] [05] [06] [002]"},
      {"1 15 2 2006 3 4 5", "[1] [15] [2] [2006] [3] [4] [5]"},
      {"_2 __2 _2006", "[_2] [__2] _[2006]"},
      {"PM pm Pm pM", "[PM] [pm] Pm pM"},
      {"-070000 -07:00:00 -0700 -07:00 -07", "[-070000] [-07:00:00] [-0700] [-07:00] [-07]"},
      {"Z070000 Z07:00:00 Z0700 Z07:00 Z07", "[Z070000] [Z07:00:00] [Z0700] [Z07:00] [Z07]"},
      {"-08 Z08 -0", "-08 Z08 -0"},
      {"-07:0 Z07:", "[-07]:0 [Z07]:"},
      {".0 .000 .9 .999 .0000000000", "[.0] [.000] [.9] [.999] [.0000000000]"},
      // Lower-case letters continue a word; anything else ends the abbreviation.
      {"Month", "Month"},
      {"Janet", "Janet"},
      {"Jan2", "[Jan][2]"},
      {"Mon.", "[Mon]."},
      {"JanX Mondays Mond", "[Jan]X [Monday]s Mond"},
      {"MSt Ju", "MSt Ju"},
      // 2007 is the day followed by the literal 007.
      {"2007", "[2]007"},
      // A fraction must not run into a digit: the dot and two zeros are
      // literal, 01 is the month.
      {".0001", ".00[01]"},
      {".09 .90 .", ".09 .90 ."},
      {".999x", "[.999]x"},
      {"0 00 07 6789", "0 00 07 6789"},
      {"", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.layout);
    EXPECT_EQ(scanned(c.layout), c.want);
  }
}

TEST(ScanLayoutElement, ReportsKindAndFractionDigits) {
  EXPECT_EQ(scanLayoutElement("x.999", 1), (LayoutToken{LayoutElement::trimmedFraction, 4, 3}));
  EXPECT_EQ(scanLayoutElement(".0000000000", 0), (LayoutToken{LayoutElement::fraction, 11, 10}));
  EXPECT_EQ(scanLayoutElement("03", 0), (LayoutToken{LayoutElement::zeroHour12, 2, 0}));
  EXPECT_EQ(scanLayoutElement("06", 0), (LayoutToken{LayoutElement::twoDigitYear, 2, 0}));
  EXPECT_EQ(scanLayoutElement("Z07:00", 0), (LayoutToken{LayoutElement::isoZoneColon, 6, 0}));
}

Moment at(int64_t y, int64_t mo, int64_t d, int64_t h, int64_t mi, int64_t s, int64_t ns,
          const Zone& zone) {
  return momentFromFields(y, mo, d, h, mi, s, ns, zone);
}

Zone named(const char* name) {
  Result<Zone> z = Zone::Named(name);
  if (!z) ADD_FAILURE() << z.error();
  return z ? *z : Zone::UTC();
}

constexpr std::string_view kEveryElement =
    "January Jan 1 01 Monday Mon 2 _2 02 __2 002 15 3 03 4 04 5 05 2006 06 PM pm MST "
    "-0700 -07:00 -07 -070000 -07:00:00 Z0700 Z07:00 Z07 Z070000 Z07:00:00 .000 .999";

TEST(FormatMoment, EveryElement) {
  const struct {
    const char* what;
    Moment moment;
    std::string_view layout;
    std::string_view want;
  } kCases[] = {
      {"the reference moment, in a zone without abbreviation",
       at(2006, 1, 2, 15, 4, 5, 123456789, *Zone::Fixed(-7 * 3600)), kEveryElement,
       "January Jan 1 01 Monday Mon 2  2 02   2 002 15 3 03 4 04 5 05 2006 06 PM pm -0700 "
       "-0700 -07:00 -07 -070000 -07:00:00 -0700 -07:00 -07 -070000 -07:00:00 .123 .123"},
      {"midnight, single-digit fields, UTC", at(2021, 1, 5, 0, 0, 0, 0, Zone::UTC()), kEveryElement,
       "January Jan 1 01 Tuesday Tue 5  5 05   5 005 00 12 12 0 00 0 00 2021 21 AM am UTC "
       "+0000 +00:00 +00 +000000 +00:00:00 Z Z Z Z Z .000 "},
      {"noon, Sunday, two-digit day of year", at(2021, 3, 14, 12, 30, 9, 0, Zone::UTC()),
       "Monday Mon _2 __2 002 3 03 PM pm", "Sunday Sun 14  73 073 12 12 PM pm"},
      {"west, half hour", at(2021, 4, 15, 9, 7, 3, 0, *Zone::Fixed(-(3 * 3600 + 1800))),
       "__2 002 3 03 PM MST -0700 -07:00 -07 -070000 Z07:00:00",
       "105 105 9 09 AM -0330 -0330 -03:30 -03 -033000 -03:30:00"},
      {"east, quarter hour, last day of year",
       at(2021, 12, 31, 23, 59, 59, 0, *Zone::Fixed(5 * 3600 + 2700)),
       "Monday __2 3 pm MST Z07:00 Z070000", "Friday 365 11 pm +0545 +05:45 +054500"},
      {"offset with seconds", at(2021, 6, 1, 0, 0, 0, 0, *Zone::Fixed(-(3600 + 1800 + 15))),
       "-0700 -07:00:00 -070000 Z07 MST", "-0130 -01:30:15 -013015 -01 -0130"},
      // Under a minute west: the minutes are 0, so the sign is "+", and
      // the ISO forms print no Z since the offset is not exactly 0.
      {"thirty seconds west", at(2021, 6, 1, 0, 0, 0, 0, *Zone::Fixed(-30)),
       "-07:00:00 Z07:00 Z070000", "+00:00:30 +00:00 +000030"},
      {"leap year", at(2024, 12, 31, 6, 0, 0, 0, Zone::UTC()), "__2 002 Jan", "366 366 Dec"},
      {"year below 1000", at(999, 3, 1, 0, 0, 0, 0, Zone::UTC()), "2006 06 002", "0999 99 060"},
      {"year 5", at(5, 7, 4, 0, 0, 0, 0, Zone::UTC()), "2006 06 January", "0005 05 July"},
      {"year 0, a leap year", at(0, 12, 31, 0, 0, 0, 0, Zone::UTC()), "2006 06 002", "0000 00 366"},
      {"negative year", at(-44, 3, 15, 0, 0, 0, 0, Zone::UTC()), "2006 06 Jan 2",
       "-0044 44 Mar 15"},
      {"long year", at(12345, 6, 1, 0, 0, 0, 0, Zone::UTC()), "2006 06", "12345 45"},
      {"named zone, summer", at(2021, 6, 1, 12, 0, 0, 0, named("America/New_York")),
       "MST Z07:00 -0700", "EDT -04:00 -0400"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(formatMoment(c.moment, c.layout), c.want);
  }
}

TEST(FormatMoment, FixedLayouts) {
  const Zone london = named("Europe/London");
  const struct {
    Moment moment;
    std::string_view layout;
    std::string_view want;
  } kCases[] = {
      {at(2021, 6, 1, 12, 0, 0, 0, Zone::UTC()), kDefaultOutputLayout,
       "Tue, 01 Jun 2021 12:00:00 UTC"},
      {at(2021, 6, 1, 12, 0, 0, 0, *Zone::Fixed(19800)), kDefaultOutputLayout,
       "Tue, 01 Jun 2021 12:00:00 +0530"},
      {at(2021, 6, 1, 12, 0, 0, 0, london), kDefaultOutputLayout, "Tue, 01 Jun 2021 12:00:00 BST"},
      {at(2021, 6, 1, 12, 0, 0, 0, london), kRfc3339Layout, "2021-06-01T12:00:00+01:00"},
      // Offset 0 prints Z in every zone, a named one too, never -00:00.
      {at(2021, 1, 15, 12, 0, 0, 0, london), kRfc3339Layout, "2021-01-15T12:00:00Z"},
      {at(2021, 1, 15, 12, 0, 0, 0, london), "-07:00 MST", "+00:00 GMT"},
      {at(2021, 1, 15, 12, 0, 0, 0, *Zone::Fixed(0)), kRfc3339Layout, "2021-01-15T12:00:00Z"},
      {at(2021, 6, 1, 10, 0, 0, 999999999, *Zone::Fixed(-7 * 3600)), kRfc3339Layout,
       "2021-06-01T10:00:00-07:00"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(formatMoment(c.moment, c.layout), c.want);
  }
}

TEST(FormatMoment, HalfDaysAndFractions) {
  const struct {
    int64_t hour, minute, nanos;
    std::string_view layout;
    std::string_view want;
  } kCases[] = {
      {0, 30, 0, "3 03 PM pm", "12 12 AM am"},
      {12, 30, 0, "3 03 PM pm", "12 12 PM pm"},
      {11, 59, 0, "3 PM", "11 AM"},
      {12, 0, 0, "3 PM", "12 PM"},
      {23, 0, 0, "3 PM", "11 PM"},
      {0, 0, 0, "[.999][.000]", "[][.000]"},
      {0, 0, 120000000, "[.999][.000]", "[.12][.120]"},
      {0, 0, 500000000, "[.999][.000]", "[.5][.500]"},
      {0, 0, 1, "[.999][.000][.999999999]", "[][.000][.000000001]"},
      {0, 0, 123456789, "[.9][.0][.0000000000][.9999999999]", "[.1][.1][.123456789][.123456789]"},
      // The trimmed fraction leaves no dot behind after the seconds.
      {0, 0, 0, "05.999Z", "00Z"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.layout);
    SCOPED_TRACE(c.hour * 100 + c.minute);
    EXPECT_EQ(formatMoment(at(2021, 6, 1, c.hour, c.minute, 0, c.nanos, Zone::UTC()), c.layout),
              c.want);
  }
}

TEST(FormatMoment, LiteralsAndTraps) {
  const Moment m = at(2021, 6, 1, 12, 0, 0, 0, Zone::UTC());  // a Tuesday
  const struct {
    std::string_view layout;
    std::string_view want;
  } kCases[] = {
      {"", ""},
      {"no elements here!", "no elements here!"},
      {"Month Janet Mon.", "Month Janet Tue."},
      {"Jan2", "Jun1"},
      {"2007", "1007"},
      {".0001", ".0006"},
      {"_2006", "_2021"},
      {"6789 T", "6789 T"},
      {std::string_view("a\0b\xff", 4), std::string_view("a\0b\xff", 4)},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.layout);
    EXPECT_EQ(formatMoment(m, c.layout), c.want);
  }
}

// The printer remembers the last zone period; moments that alternate zones
// or cross a zone change must still get their own offset and abbreviation.
TEST(FormatMoment, ZoneChangesBetweenCalls) {
  const Zone ny = named("America/New_York");
  const struct {
    Moment moment;
    std::string_view want;
  } kSequence[] = {
      {at(2021, 3, 14, 1, 59, 59, 0, ny), "01:59:59 EST -05:00"},
      {at(2021, 3, 14, 3, 0, 0, 0, ny), "03:00:00 EDT -04:00"},
      {at(2021, 3, 14, 3, 0, 0, 0, ny).In(Zone::UTC()), "07:00:00 UTC Z"},
      {at(2021, 3, 14, 3, 0, 0, 0, ny).In(*Zone::Fixed(3600)), "08:00:00 +0100 +01:00"},
      {at(2021, 11, 7, 1, 30, 0, 0, ny), "01:30:00 EDT -04:00"},
      {Moment(at(2021, 11, 7, 1, 30, 0, 0, ny).seconds() + 3600, 0, ny), "01:30:00 EST -05:00"},
      {at(2021, 3, 14, 1, 0, 0, 0, ny), "01:00:00 EST -05:00"},
  };
  std::string buffer = "kept|";
  for (const auto& c : kSequence) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(formatMoment(c.moment, "15:04:05 MST Z07:00"), c.want);
    formatMoment(c.moment, "15:04:05 MST Z07:00", buffer);
    buffer += '|';
  }
  EXPECT_EQ(buffer,
            "kept|01:59:59 EST -05:00|03:00:00 EDT -04:00|07:00:00 UTC Z|08:00:00 +0100 +01:00|"
            "01:30:00 EDT -04:00|01:30:00 EST -05:00|01:00:00 EST -05:00|");
}

// The zone's own formatting of an instant, for comparison.
std::string cctzFormat(const char* format, int64_t instant, const Zone& zone) {
  return cctz::format(format, cctz::time_point<cctz::seconds>(cctz::seconds(instant)),
                      zone.Rules());
}

// Changes of the abbreviation alone, with the offset kept, must show in
// what is printed after them.
TEST(FormatMoment, AbbreviationOnlyChanges) {
  const struct {
    const char* zone;
    int64_t y, mo, d;  // a local date a few days before the change
  } kCases[] = {
      {"America/Whitehorse", 2020, 10, 30},  // PDT to MST at -07:00
      {"Pacific/Guam", 2000, 12, 20},        // GST to ChST at +10:00
      {"Asia/Amman", 2022, 10, 25},          // EEST to +03
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.zone);
    const Zone zone = named(c.zone);
    for (int64_t day = 0; day < 8; ++day) {
      const Moment m = at(c.y, c.mo, c.d + day, 12, 0, 0, 0, zone);
      EXPECT_EQ(formatMoment(m, kDefaultOutputLayout),
                cctzFormat("%a, %d %b %Y %H:%M:%S %Z", m.seconds(), zone));
    }
  }
}

// The abbreviation printed for a long run of moments in order, as the tool
// lists them, and back again, is the zone's own at each of them.
TEST(FormatMoment, AbbreviationsFollowTheZone) {
  for (const char* name : {"America/Whitehorse", "Pacific/Guam", "Asia/Amman", "Europe/London",
                           "America/New_York", "Australia/Lord_Howe", "Europe/Moscow"}) {
    SCOPED_TRACE(name);
    const Zone zone = named(name);
    int wrong = 0;
    const auto check = [&](int64_t t) {
      const std::string printed = formatMoment(Moment(t, 0, zone), "MST");
      const std::string want = cctzFormat("%Z", t, zone);
      if (printed != want && ++wrong <= 3)
        ADD_FAILURE() << "at " << t << ": " << printed << ", zone says " << want;
    };
    // Noon UTC every day from 1970 to 2040, then every 7 hours backwards.
    for (int64_t t = 43200; t < 2208988800; t += 86400) check(t);
    for (int64_t t = 2208988800; t > 0; t -= 7 * 3600) check(t);
    EXPECT_EQ(wrong, 0);
  }
}

// One TimeLayout printing a run of moments, as the tool does, keeps the date,
// zone spans and line it printed last; each line must still be what a fresh
// TimeLayout prints. The runs cross midnights and zone changes, in one zone
// and cycling through more zones than are kept.
TEST(TimeLayout, ReusedAcrossDaysAndZones) {
  const std::string_view kLayouts[] = {
      kDefaultOutputLayout, kRfc3339Layout,
      "05 past 15:04 on Monday, 2 January 2006 (day __2), zone MST Z07:00:00, and a long tail",
      "3:04:05 PM .000 Mon",  // clock fields of varying width
  };
  const Zone kZones[] = {
      named("America/New_York"), named("Europe/London"),       Zone::UTC(),
      *Zone::Fixed(19800),       named("Australia/Lord_Howe"), named("America/Whitehorse")};
  const struct {
    const char* label;
    std::size_t zones;  // the first this many of kZones, in turn
    int64_t from, step, count;
  } kRuns[] = {
      {"New York, the spring change", 1, at(2021, 3, 13, 22, 0, 0, 0, kZones[0]).seconds(), 600,
       400},
      {"New York, the autumn change", 1, at(2021, 11, 6, 23, 0, 0, 0, kZones[0]).seconds(), 599,
       400},
      {"Whitehorse, PDT to MST", 1, at(2020, 10, 31, 22, 0, 0, 0, kZones[5]).seconds(), 3600, 100},
      {"six zones in turn", 6, at(2021, 3, 27, 20, 0, 0, 0, Zone::UTC()).seconds(), 1800, 500},
      {"two zones in turn", 2, at(2021, 10, 30, 20, 0, 0, 0, Zone::UTC()).seconds(), 1800, 500},
  };
  for (const std::string_view layout : kLayouts) {
    SCOPED_TRACE(layout);
    TimeLayout reused(layout);
    for (const auto& run : kRuns) {
      SCOPED_TRACE(run.label);
      std::string lines = "kept|";
      std::string want = "kept|";
      for (int64_t i = 0; i < run.count; ++i) {
        const Moment m(run.from + i * run.step, 0, kZones[static_cast<std::size_t>(i) % run.zones]);
        reused.Format(m, lines);
        TimeLayout(layout).Format(m, want);
        lines += '|';
        want += '|';
      }
      EXPECT_EQ(lines, want);
    }
  }
}

// The ends of the instants and of the fixed offsets print their fields,
// the offsets of the start-time reader's wide zones too.
TEST(FormatMoment, ExtremeValues) {
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  const Zone widest[] = {detail::wideFixedZone(kMin), detail::wideFixedZone(kMax)};
  const struct {
    Moment moment;
    std::string_view want;
  } kCases[] = {
      {Moment(kMin, 0), "-292277022657-01-27T08:29:52Z UTC"},
      {Moment(kMax, 999999999), "292277026596-12-04T15:30:07Z UTC"},
      {Moment(0, 0, widest[0]),
       "-292277022657-01-27T08:29:52-2562047788015215:30 -256204778801521530"},
      {Moment(0, 0, widest[1]),
       "292277026596-12-04T15:30:07+2562047788015215:30 +256204778801521530"},
      {Moment(kMin, 0, widest[0]),
       "-292277022657-01-27T08:29:52-2562047788015215:30 -256204778801521530"},
      {Moment(kMax, 0, widest[1]),
       "292277026596-12-04T15:30:07+2562047788015215:30 +256204778801521530"},
      {Moment(kMin, 0, *Zone::Fixed(-86400)), "-292277022657-01-27T08:29:52-24:00 -2400"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(formatMoment(c.moment, "2006-01-02T15:04:05Z07:00 MST"), c.want);
  }
  // Every element, at the ends, in every kind of zone.
  for (const Zone& zone : {Zone::UTC(), widest[0], widest[1], *Zone::Fixed(-1), *Zone::Fixed(86400),
                           named("America/New_York"), named("Asia/Amman")}) {
    for (int64_t seconds : {kMin, kMin + 1, int64_t{-1}, int64_t{0}, kMax - 1, kMax}) {
      SCOPED_TRACE(zone.Name() + " at " + std::to_string(seconds));
      EXPECT_FALSE(formatMoment(Moment(seconds, 999999999, zone), kEveryElement).empty());
    }
  }
}

TEST(StartTimeLayout, ChosenByLength) {
  const struct {
    std::size_t length;
    std::string_view want;
  } kCases[] = {
      {0, ""},
      {1, ""},
      {2, "06"},
      {3, ""},
      {4, "2006"},
      {6, "2006"},
      {7, "2006-01"},
      {9, "2006-01"},
      {10, "2006-01-02"},
      {12, "2006-01-02"},
      {13, "2006-01-02T15"},
      {15, "2006-01-02T15"},
      {16, "2006-01-02T15:04"},
      {18, "2006-01-02T15:04"},
      {19, "2006-01-02T15:04:05"},
      {20, "2006-01-02T15:04:05Z07:00"},
      {35, "2006-01-02T15:04:05Z07:00"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.length);
    EXPECT_EQ(startTimeLayout(c.length), c.want);
  }
  EXPECT_EQ(kRfc3339Layout.size(), 25u);
  EXPECT_EQ(kDefaultOutputLayout.size(), 29u);
}

// Reads a start-time text as the tool does, with the layout for its length.
Result<Moment> readStart(std::string_view text) {
  return parseMoment(text, startTimeLayout(text.size()));
}

// The moment read, its zone shown by the abbreviation (EST/EDT: local, UTC,
// or a fixed zone's offset).
constexpr std::string_view kShow = "2006-01-02T15:04:05.999999999Z07:00 MST";

TEST(ParseMoment, AcceptedStartTimes) {
  const struct {
    std::string_view text;
    std::string_view want;
  } kCases[] = {
      {"21", "2021-01-01T00:00:00-05:00 EST"},
      {"00", "2000-01-01T00:00:00-05:00 EST"},
      {"68", "2068-01-01T00:00:00-05:00 EST"},
      {"69", "1969-01-01T00:00:00-05:00 EST"},
      {"70", "1970-01-01T00:00:00-05:00 EST"},
      {"-5", "1995-01-01T00:00:00-05:00 EST"},
      {"+5", "2005-01-01T00:00:00-05:00 EST"},
      {"2021", "2021-01-01T00:00:00-05:00 EST"},
      {"0000", "0000-01-01T00:00:00-04:56 LMT"},
      {"2021-06", "2021-06-01T00:00:00-04:00 EDT"},
      {"2024-02-29", "2024-02-29T00:00:00-05:00 EST"},
      {"2000-02-29", "2000-02-29T00:00:00-05:00 EST"},
      {"2021-06-01T09", "2021-06-01T09:00:00-04:00 EDT"},
      {"2021-06-01T23:59", "2021-06-01T23:59:00-04:00 EDT"},
      {"2021-06-01T10:00:59", "2021-06-01T10:00:59-04:00 EDT"},
      {"2021-06-01T10:00:00Z", "2021-06-01T10:00:00Z UTC"},
      {"2021-06-01T10:00:00.5Z", "2021-06-01T10:00:00.5Z UTC"},
      {"2021-06-01T10:00:00.123456789Z", "2021-06-01T10:00:00.123456789Z UTC"},
      // Digits past the ninth are dropped.
      {"2021-06-01T10:00:00.0000000019Z", "2021-06-01T10:00:00.000000001Z UTC"},
      {"2021-06-01T10:00:00+05:30", "2021-06-01T10:00:00+05:30 +0530"},
      // The local offset at that instant: the local zone.
      {"2021-06-01T10:00:00-04:00", "2021-06-01T10:00:00-04:00 EDT"},
      {"2021-01-01T10:00:00-05:00", "2021-01-01T10:00:00-05:00 EST"},
      // An offset the local zone has not then: a fixed zone.
      {"2021-01-01T10:00:00-04:00", "2021-01-01T10:00:00-04:00 -0400"},
      {"2021-06-01T10:00:00-00:00", "2021-06-01T10:00:00Z +0000"},
      {"2021-06-01T10:00:00+00:00", "2021-06-01T10:00:00Z +0000"},
      // The widest offsets RFC 3339 writes.
      {"2021-06-01T10:00:00+23:59", "2021-06-01T10:00:00+23:59 +2359"},
      {"2021-06-01T10:00:00-23:59", "2021-06-01T10:00:00-23:59 -2359"},
      // Each pair of the offset may be a sign and one digit.
      {"2021-06-01T10:00:00+-5:+1", "2021-06-01T10:00:00-04:59 -0459"},
      // Only the whole layout leaves room for a one-digit hour.
      {"2021-06-01T9:00:00+00:00", "2021-06-01T09:00:00Z +0000"},
      {"0001-01-01T00:00:00Z", "0001-01-01T00:00:00Z UTC"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    const Result<Moment> m = readStart(c.text);
    ASSERT_TRUE(m) << m.error();
    EXPECT_EQ(formatMoment(*m, kShow), c.want);
  }
  EXPECT_TRUE(isZeroMoment(*readStart("0001-01-01T00:00:00Z")));
  EXPECT_EQ(readStart("2021-06-01T10:00:00-04:00")->zone(), Zone::Local());
  EXPECT_EQ(readStart("2021-06-01T10:00:00+05:30")->zone(), *Zone::Fixed(19800));
}

TEST(ParseMoment, RejectedStartTimes) {
  const std::string_view kCases[] = {
      "2x",
      "ab",
      "6 ",
      "20211",
      "2021-1",
      "202a",
      "2021/06",
      "2021-02-29",
      "1900-02-29",
      "2021-04-31",
      "2021-06-00",
      "2021-00",
      "2021-13",
      "2021-1x",
      "2021-06-01T24",
      "2021-06-01 10",
      "2021-06-01t10",
      "2021-06-01T10:60",
      "2021-06-01T10:00:60",
      // No zone in the whole layout.
      "2021-06-01T10:00:00.5",
      "2021-06-01T10:00:00 ",
      // 19 bytes: read without a zone, so the hour needs two digits.
      "2021-06-01T9:00:00Z",
      "2021-06-01T10:00:00z",
      "2021-06-01t10:00:00Z",
      "2021-06-01T10:00:00.Z",
      "2021-06-01T10:00:00+0530",
      "2021-06-01T10:00:00+05:3",
      "2021-06-01T10:00:00+05:30x",
      "2021-06-01T10:00:00Z ",
      "2021-06-01T10:00:00 +05:30",
      "2021-06-01T10:00:00*05:30",
      "2021-06-01T10:00:00+05-30",
      "2021-06-01T10:00:00+5:30",
      "2021-06-01T10:00:00+05:3x",
      // Minutes of 60 or more, and offsets past 23:59.
      "2021-06-01T10:00:00+99:99",
      "2021-06-01T10:00:00+23:60",
      "2021-06-01T10:00:00-00:60",
      "2021-06-01T10:00:00+24:00",
      "2021-06-01T10:00:00+24:01",
      "2021-06-01T10:00:00-24:00",
  };
  for (std::string_view text : kCases) {
    SCOPED_TRACE(text);
    const Result<Moment> m = readStart(text);
    ASSERT_FALSE(m);
    EXPECT_EQ(m.error(), "unparseable time value");
  }
}

// Of every prefix of one full text, only those whose length picks a layout
// that ends there are read.
TEST(ParseMoment, PrefixesOfAWholeText) {
  const std::string_view full = "2021-06-01T10:00:00.25+05:30";
  std::vector<std::size_t> accepted;
  for (std::size_t n = 0; n <= full.size(); ++n) {
    if (!startTimeLayout(n).empty() && readStart(full.substr(0, n))) accepted.push_back(n);
  }
  EXPECT_EQ(accepted, (std::vector<std::size_t>{2, 4, 7, 10, 13, 16, 19, 28}));
}

TEST(ParseMoment, OtherLayouts) {
  const struct {
    std::string_view text, layout;
    bool ok;
    std::string_view want;  // empty: not compared
  } kCases[] = {
      {"01 10:00:00.250Z", "02 15:04:05.000Z07:00", true, "0000-01-01T10:00:00.25Z"},
      {"01 10:00:00.25Z", "02 15:04:05.000Z07:00", false, ""},
      {"01 10:00:00Z", "02 15:04:05.999Z07:00", true, "0000-01-01T10:00:00Z"},
      {"01 10:00:00.5Z", "02 15:04:05.999Z07:00", true, "0000-01-01T10:00:00.5Z"},
      {"01 10:00:00.Z", "02 15:04:05.999Z07:00", false, ""},
      {"21 06 01", "06 01 02", true, "2021-06-01T00:00:00-04:00"},
      // Elements outside the reading table are refused.
      {"Jun", "Jan", false, ""},
      {"1", "1", false, ""},
      {"+0530", "-0700", false, ""},
      {"", "", true, ""},
      {"x", "", false, ""},
      {"", "2006", false, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.layout);
    SCOPED_TRACE(c.text);
    const Result<Moment> m = parseMoment(c.text, c.layout);
    ASSERT_EQ(static_cast<bool>(m), c.ok);
    if (m && !c.want.empty()) {
      EXPECT_EQ(formatMoment(*m, "2006-01-02T15:04:05.999999999Z07:00"), c.want);
    }
  }
}

// Printing a moment and reading it back gives the same moment, zone
// included.
TEST(ParseMoment, RoundTrip) {
  const std::string_view layout = "2006-01-02T15:04:05.999999999Z07:00";
  const Moment kMoments[] = {
      at(2021, 6, 1, 10, 0, 0, 0, Zone::UTC()),
      at(2021, 6, 1, 10, 0, 0, 123456789, *Zone::Fixed(19800)),
      at(1969, 12, 31, 23, 59, 59, 1, *Zone::Fixed(-(9 * 3600 + 1800))),
      at(2021, 11, 7, 1, 30, 0, 500000000, Zone::Local()),
      at(9999, 12, 31, 23, 59, 59, 999999999, Zone::UTC()),
      at(1, 1, 1, 0, 0, 0, 0, Zone::UTC()),
  };
  for (const Moment& m : kMoments) {
    const std::string text = formatMoment(m, layout);
    SCOPED_TRACE(text);
    const Result<Moment> back = parseMoment(text, layout);
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->IdenticalTo(m)) << back->ToString() << " in " << back->zone().Name();
  }
}

// Any bytes of any length give a moment or a failure, never a crash.
TEST(ParseMoment, ArbitraryBytes) {
  const std::string_view layouts[] = {kRfc3339Layout, "06", "2006-01", ".000", ".999", "05"};
  std::string text;
  for (int n = 0; n < 40; ++n) {
    for (char c : {'\0', '\xff', '9', '+', '.', 'Z', ':'}) {
      text.assign(static_cast<std::size_t>(n), c);
      for (std::string_view layout : layouts) (void)parseMoment(text, layout);
    }
  }
}

}  // namespace
}  // namespace vespera::tool
