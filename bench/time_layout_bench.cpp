// Printing and reading moments with time layouts: the cost of one listed line.
#include "tool/time_layout.hpp"

#include <benchmark/benchmark.h>

#include <string>
#include <string_view>

namespace {

using vespera::Zone;

// One row of the table that BM_FormatMoment and BM_TimeLayoutFormat both index, so equal arguments
// mean the same layout and zone in both.
struct FormatCase {
  const char* label;
  std::string_view layout;
  const char* zone;  // nullptr: UTC
};
const FormatCase kFormatCases[] = {
    {"default layout, UTC", vespera::tool::kDefaultOutputLayout, nullptr},
    {"default layout, America/New_York", vespera::tool::kDefaultOutputLayout, "America/New_York"},
    {"RFC 3339, America/New_York", vespera::tool::kRfc3339Layout, "America/New_York"},
    {"every element, Europe/Berlin",
     "January Jan 1 01 Monday Mon 2 _2 02 __2 002 15 3 03 4 04 5 05 2006 06 PM MST -07:00 "
     "Z07:00:00 .000 .999",
     "Europe/Berlin"},
};

// Formats a run of moments a minute apart into one reused buffer, as the
// tool's listing does.
void BM_FormatMoment(benchmark::State& state) {
  const FormatCase& c = kFormatCases[state.range(0)];
  // The result of Named is dereferenced unchecked, so a zone put in the table must be one that
  // Named finds.
  const Zone zone = c.zone ? *Zone::Named(c.zone) : Zone::UTC();
  int64_t seconds = 1622541600;  // 2021-06-01T10:00:00Z
  std::string line;
  // Clearing a string keeps its capacity, so lines of up to 128 characters fit without an
  // allocation inside the timed loop.
  line.reserve(128);
  for (auto _ : state) {
    line.clear();
    vespera::tool::formatMoment(vespera::Moment(seconds, 0, zone), c.layout, line);
    benchmark::DoNotOptimize(line.data());
    seconds += 60;
  }
  state.SetLabel(c.label);
  state.SetItemsProcessed(state.iterations());
}
// DenseRange includes its upper end, hence the - 1; a row added to kFormatCases is run without a
// change here.
BENCHMARK(BM_FormatMoment)->DenseRange(0, std::size(kFormatCases) - 1);

// The same with the layout scanned once and kept, as the tool prints.
void BM_TimeLayoutFormat(benchmark::State& state) {
  const FormatCase& c = kFormatCases[state.range(0)];
  const Zone zone = c.zone ? *Zone::Named(c.zone) : Zone::UTC();
  // Built before the loop, so its construction is not timed; BM_FormatMoment hands over the layout
  // text on every call instead, and the difference between the two is what keeping the layout
  // saves.
  vespera::tool::TimeLayout layout(c.layout);
  int64_t seconds = 1622541600;  // 2021-06-01T10:00:00Z
  std::string line;
  line.reserve(128);
  for (auto _ : state) {
    line.clear();
    layout.Format(vespera::Moment(seconds, 0, zone), line);
    benchmark::DoNotOptimize(line.data());
    seconds += 60;
  }
  state.SetLabel(c.label);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TimeLayoutFormat)->DenseRange(0, std::size(kFormatCases) - 1);

// Moments alternating between two zones: each line needs a fresh lookup.
void BM_FormatMomentAlternatingZones(benchmark::State& state) {
  const Zone zones[2] = {*Zone::Named("America/New_York"), *Zone::Named("Europe/Berlin")};
  int64_t seconds = 1622541600;
  std::string line;
  line.reserve(128);
  for (auto _ : state) {
    line.clear();
    // Each step adds 60, so seconds / 60 goes up by one and its parity flips. The first value,
    // 1622541600 / 60 = 27042360, is even and picks New York, the next picks Berlin.
    vespera::tool::formatMoment(vespera::Moment(seconds, 0, zones[seconds / 60 % 2]),
                                vespera::tool::kDefaultOutputLayout, line);
    benchmark::DoNotOptimize(line.data());
    seconds += 60;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FormatMomentAlternatingZones);

// Times reading three forms of start time: whole seconds in UTC, nine fraction digits with an
// offset, and a date alone.
void BM_ParseMoment(benchmark::State& state) {
  const std::string_view kTexts[] = {"2021-06-01T10:00:00Z", "2021-06-01T10:00:00.123456789+05:30",
                                     "2021-06-01"};
  const std::string_view text = kTexts[state.range(0)];
  for (auto _ : state) {
    // The layout is chosen from the text's length, here 20, 35 or 10 characters, and that choice
    // is made inside the loop, so it counts towards the time.
    auto m = vespera::tool::parseMoment(text, vespera::tool::startTimeLayout(text.size()));
    benchmark::DoNotOptimize(m);
  }
  state.SetLabel(std::string(text));
}
// kTexts is local to the function, so the upper bound is written out and must follow the number of
// texts.
BENCHMARK(BM_ParseMoment)->DenseRange(0, 2);

}  // namespace

BENCHMARK_MAIN();
