// The search: a cold Next and a cold Prev from scattered starts, also
// within a few hours of zone changes, and listings of many results with
// NextN, the Upcoming range, a loop of Next then nextSecond, and backwards
// with the Preceding range, also across a zone change. The counter
// "per_result" is the time per result found.
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <limits>
#include <random>
#include <ranges>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include <vespera/vespera.hpp>
#include "base/civil.hpp"
#include "search/search.hpp"

namespace {

constexpr const char* kExpressions[] = {"*/15 9-17 * * mon-fri", "0 0 L * *",    "0 0 * * 5#3",
                                        "* * * * * * *",         "*/15 * * * *", "* * * * *"};
constexpr const char* kZones[] = {"UTC", "America/New_York"};

vespera::Zone zoneAt(int64_t i) {
  if (i == 0) return vespera::Zone();
  auto zone = vespera::Zone::Named(kZones[i]);
  return zone ? *zone : vespera::Zone();
}

vespera::Expression expressionAt(int64_t i) { return *vespera::Parse(kExpressions[i]); }

std::string label(const benchmark::State& state) {
  return std::string(kExpressions[state.range(0)]) + " in " + kZones[state.range(1)];
}

void countResults(benchmark::State& state, int64_t results) {
  state.SetItemsProcessed(results);
  state.counters["per_result"] = benchmark::Counter(
      static_cast<double>(results), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
void perResult(benchmark::State& state, int64_t results) {
  countResults(state, results);
  state.SetLabel(label(state));
}

// 2021-01-01T00:00:00Z.
constexpr int64_t kListStart = 1609459200;

// 10,000 whole-second starts in [2000-01-01, 2100-01-01), the same in every
// run and every library: offsets from 2000-01-01T00:00:00Z drawn with the
// 32-bit LCG x = 1664525 x + 1013904223 from seed 12345, a draw of
// 3,155,760,000 or more (past 2099) rejected.
std::vector<vespera::Moment> coldStarts(const vespera::Zone& zone) {
  std::vector<vespera::Moment> starts;
  uint32_t x = 12345;
  while (starts.size() < 10000) {
    x = 1664525u * x + 1013904223u;
    if (x >= 3155760000u) continue;
    starts.emplace_back(946684800 + int64_t{x}, 0, zone);
  }
  return starts;
}

// Next from the cold starts, each in a month the search has not just taken up.
void BM_Next(benchmark::State& state) {
  vespera::Expression expr = expressionAt(state.range(0));
  const std::vector<vespera::Moment> starts = coldStarts(zoneAt(state.range(1)));
  std::size_t i = 0;
  int64_t sum = 0;
  for (auto _ : state) {
    const vespera::Moment m = expr.Next(starts[i]);
    sum += m.seconds();
    benchmark::DoNotOptimize(m);
    if (++i == starts.size()) i = 0;
  }
  benchmark::DoNotOptimize(sum);
  perResult(state, static_cast<int64_t>(state.iterations()));
}

// Prev from the same starts.
void BM_Prev(benchmark::State& state) {
  const vespera::Expression expr = expressionAt(state.range(0));
  const std::vector<vespera::Moment> starts = coldStarts(zoneAt(state.range(1)));
  std::size_t i = 0;
  int64_t sum = 0;
  for (auto _ : state) {
    const vespera::Moment m = expr.Prev(starts[i]);
    sum += m.seconds();
    benchmark::DoNotOptimize(m);
    if (++i == starts.size()) i = 0;
  }
  benchmark::DoNotOptimize(sum);
  perResult(state, static_cast<int64_t>(state.iterations()));
}

// The first 2,000 moments after (or before) `m` by a plain loop of Next (or
// Prev): what every listing must begin with, checked once per benchmark,
// untimed.
std::vector<int64_t> plainLoop(vespera::Expression expr, vespera::Moment m, bool forward) {
  std::vector<int64_t> out;
  for (int k = 0; k < 2000; ++k) {
    m = forward ? expr.Next(m) : expr.Prev(m);
    if (vespera::isZeroMoment(m)) break;
    out.push_back(m.seconds());
  }
  return out;
}
template <class Range>
std::vector<int64_t> firstOfRange(const Range& range, std::size_t n) {
  std::vector<int64_t> out;
  for (auto it = range.begin(); out.size() < n && !(it == std::default_sentinel); ++it)
    out.push_back(it->seconds());
  return out;
}
bool checked(benchmark::State& state, const std::vector<int64_t>& listed,
             const std::vector<int64_t>& plain) {
  if (listed == plain) return true;
  state.SkipWithError("the listing differs from a loop of Next");
  return false;
}

// Making an Upcoming range from the cold starts, and taking its first moment:
// the range copies the schedule, which costs a few reference counts.
void BM_UpcomingFirst(benchmark::State& state) {
  const vespera::Expression expr = expressionAt(state.range(0));
  const std::vector<vespera::Moment> starts = coldStarts(zoneAt(state.range(1)));
  std::size_t i = 0;
  int64_t sum = 0;
  for (auto _ : state) {
    const vespera::UpcomingRange range = expr.Upcoming(starts[i]);
    auto it = range.begin();
    if (!(it == std::default_sentinel)) sum += it->seconds();
    benchmark::DoNotOptimize(it);
    if (++i == starts.size()) i = 0;
  }
  benchmark::DoNotOptimize(sum);
  perResult(state, static_cast<int64_t>(state.iterations()));
}

void BM_NextN(benchmark::State& state) {
  vespera::Expression expr = expressionAt(state.range(0));
  const vespera::Moment start(kListStart, 0, zoneAt(state.range(1)));
  std::vector<int64_t> listed;
  for (const vespera::Moment& m : expr.NextN(start, 2000)) listed.push_back(m.seconds());
  if (!checked(state, listed, plainLoop(expr, start, true))) return;
  int64_t results = 0, sum = 0;
  for (auto _ : state) {
    std::vector<vespera::Moment> found = expr.NextN(start, 100000);
    results += static_cast<int64_t>(found.size());
    sum += found.back().seconds();
    benchmark::DoNotOptimize(found.data());
  }
  benchmark::DoNotOptimize(sum);
  perResult(state, results);
}

// As the tool lists: Next from the start, then nextSecond from each result.
void BM_Stream(benchmark::State& state) {
  vespera::Expression expr = expressionAt(state.range(0));
  const vespera::Moment start(kListStart, 0, zoneAt(state.range(1)));
  int64_t results = 0;
  for (auto _ : state) {
    vespera::Moment m = expr.Next(start);
    for (int k = 0; k < 100000 && !vespera::isZeroMoment(m); ++k) {
      benchmark::DoNotOptimize(m);
      ++results;
      m = vespera::nextSecond(expr, m);
    }
  }
  perResult(state, results);
}

// The first 100,000 moments through the Upcoming range.
void BM_Upcoming(benchmark::State& state) {
  const vespera::Expression expr = expressionAt(state.range(0));
  const vespera::Moment start(kListStart, 0, zoneAt(state.range(1)));
  if (!checked(state, firstOfRange(expr.Upcoming(start), 2000), plainLoop(expr, start, true)))
    return;
  int64_t results = 0;
  for (auto _ : state) {
#if defined(__clang__) && __clang_major__ < 15  // no take_view there
    const auto range = expr.Upcoming(start);
    int64_t k = 0;
    for (auto it = range.begin(); k < 100000 && !(it == range.end()); ++it, ++k) {
      benchmark::DoNotOptimize(*it);
      ++results;
    }
#else
    for (const vespera::Moment& m : expr.Upcoming(start) | std::views::take(100000)) {
      benchmark::DoNotOptimize(m);
      ++results;
    }
#endif
  }
  perResult(state, results);
}

// The 100,000 moments before the start through the Preceding range.
void BM_Preceding(benchmark::State& state) {
  const vespera::Expression expr = expressionAt(state.range(0));
  const vespera::Moment start(kListStart, 0, zoneAt(state.range(1)));
  if (!checked(state, firstOfRange(expr.Preceding(start), 2000), plainLoop(expr, start, false)))
    return;
  int64_t results = 0;
  for (auto _ : state) {
#if defined(__clang__) && __clang_major__ < 15  // no take_view there
    const auto range = expr.Preceding(start);
    int64_t k = 0;
    for (auto it = range.begin(); k < 100000 && !(it == range.end()); ++it, ++k) {
      benchmark::DoNotOptimize(*it);
      ++results;
    }
#else
    for (const vespera::Moment& m : expr.Preceding(start) | std::views::take(100000)) {
      benchmark::DoNotOptimize(m);
      ++results;
    }
#endif
  }
  perResult(state, results);
}

// Near zone changes: every second and every quarter hour, in zones whose
// changes skip or repeat an hour (New York), half an hour (Lord Howe) and a
// whole day (Apia).
constexpr const char* kNearExpressions[] = {"* * * * * * *", "*/15 * * * *"};
constexpr const char* kNearZones[] = {"America/New_York", "Australia/Lord_Howe", "Pacific/Apia"};

std::string nearLabel(const benchmark::State& state) {
  return std::string(kNearExpressions[state.range(0)]) + " near changes in " +
         kNearZones[state.range(1)];
}

// Starts within two hours of the zone's changes of 2000 to 2099, in the
// order of a random shuffle, so that no two in a row are near one change.
std::vector<vespera::Moment> startsNearChanges(const vespera::Zone& zone) {
  std::vector<int64_t> changes;
  for (int64_t t = 946684800; t < 4102444800;) {
    const vespera::ZonePeriod period = vespera::zonePeriodAt(zone, t);
    if (period.end == std::numeric_limits<int64_t>::max()) break;
    changes.push_back(period.end);
    t = period.end;
  }
  std::mt19937_64 random(2021);
  std::vector<vespera::Moment> starts;
  for (int i = 0; i < 10000 && !changes.empty(); ++i) {
    const int64_t change = changes[random() % changes.size()];
    starts.emplace_back(change + std::uniform_int_distribution<int64_t>(-7200, 7200)(random), 0,
                        zone);
  }
  return starts;
}

// A cold Next and a cold Prev from starts near zone changes.
void BM_NextNearChange(benchmark::State& state) {
  vespera::Expression expr = *vespera::Parse(kNearExpressions[state.range(0)]);
  const std::vector<vespera::Moment> starts =
      startsNearChanges(*vespera::Zone::Named(kNearZones[state.range(1)]));
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(expr.Next(starts[i]));
    if (++i == starts.size()) i = 0;
  }
  countResults(state, static_cast<int64_t>(state.iterations()));
  state.SetLabel(nearLabel(state));
}
void BM_PrevNearChange(benchmark::State& state) {
  const vespera::Expression expr = *vespera::Parse(kNearExpressions[state.range(0)]);
  const std::vector<vespera::Moment> starts =
      startsNearChanges(*vespera::Zone::Named(kNearZones[state.range(1)]));
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(expr.Prev(starts[i]));
    if (++i == starts.size()) i = 0;
  }
  countResults(state, static_cast<int64_t>(state.iterations()));
  state.SetLabel(nearLabel(state));
}

// Moments across a zone change, the last of them just after the hours the
// change disturbs: the same moments listed forwards with Upcoming and
// backwards with Preceding.
struct Crossing {
  const char* zone;
  int64_t change;  // the instant of the change
  int64_t after;   // how long after it the listing ends
};
constexpr Crossing kCrossings[] = {
    {"America/New_York", 1615705200, 3700},     // 2021-03-14, an hour skipped
    {"America/New_York", 1636264800, 3700},     // 2021-11-07, an hour repeated
    {"Australia/Lord_Howe", 1633188600, 3700},  // 2021-10-03, half an hour skipped
    {"Pacific/Apia", 1325239200, 86500},        // 2011-12-30, a day skipped
};
// How many moments each listing takes: some hours' worth either way.
int64_t crossingResults(const benchmark::State& state) {
  const bool day = kCrossings[state.range(1)].after > 86400;
  return state.range(0) == 0 ? (day ? 100000 : 10000) : (day ? 200 : 40);
}

std::string crossingLabel(const benchmark::State& state) {
  const Crossing& c = kCrossings[state.range(1)];
  return std::string(kNearExpressions[state.range(0)]) + " in " + c.zone + " before " +
         std::to_string(c.change + c.after);
}

void BM_UpcomingAcrossChange(benchmark::State& state) {
  const Crossing& c = kCrossings[state.range(1)];
  const int64_t count = crossingResults(state);
  const vespera::Expression expr = *vespera::Parse(kNearExpressions[state.range(0)]);
  const vespera::Zone zone = *vespera::Zone::Named(c.zone);
  // The start from which Upcoming lists the moments Preceding lists.
  vespera::Moment start;
  auto back = expr.Preceding(vespera::Moment(c.change + c.after, 0, zone)).begin();
  for (int64_t k = 0; k < count && !(back == std::default_sentinel); ++back, ++k) start = *back;
  start = vespera::Moment(start.seconds() - 1, 0, zone);
  int64_t results = 0;
  for (auto _ : state) {
    auto it = expr.Upcoming(start).begin();
    for (int64_t k = 0; k < count && !(it == std::default_sentinel); ++it, ++k) {
      benchmark::DoNotOptimize(*it);
      ++results;
    }
  }
  countResults(state, results);
  state.SetLabel(crossingLabel(state));
}
void BM_PrecedingAcrossChange(benchmark::State& state) {
  const Crossing& c = kCrossings[state.range(1)];
  const int64_t count = crossingResults(state);
  const vespera::Expression expr = *vespera::Parse(kNearExpressions[state.range(0)]);
  const vespera::Zone zone = *vespera::Zone::Named(c.zone);
  const vespera::Moment start(c.change + c.after, 0, zone);
  int64_t results = 0;
  for (auto _ : state) {
    auto it = expr.Preceding(start).begin();
    for (int64_t k = 0; k < count && !(it == std::default_sentinel); ++it, ++k) {
      benchmark::DoNotOptimize(*it);
      ++results;
    }
  }
  countResults(state, results);
  state.SetLabel(crossingLabel(state));
}

// The floor: the same results with no expression at all, by bare
// arithmetic, stored as NextN stores them, compiled as the library is.
// Argument 0: every second from the start, t + 1 each. Argument 1:
// "*/15 9-17 * * mon-fri" in UTC, a walk over the days with one
// day-count-to-date conversion per result. Arguments 2 and 3: every quarter
// hour and every minute, t + 900 and t + 60 each.
void BM_Floor(benchmark::State& state) {
  std::vector<int64_t> out(100000);
  int64_t sum = 0;
  constexpr int64_t kSteps[] = {1, 0, 900, 60};
  const int64_t step = kSteps[state.range(0)];
  for (auto _ : state) {
    if (step != 0) {
      int64_t t = kListStart;
      for (int64_t& v : out) v = t += step;
    } else {
      std::size_t k = 0;
      for (int64_t day = kListStart / 86400; k < out.size(); ++day) {
        const int64_t weekday = (day + 4) % 7;
        if (weekday == 0 || weekday == 6) continue;
        for (int64_t hour = 9; hour <= 17 && k < out.size(); ++hour) {
          for (int64_t minute = 0; minute < 60 && k < out.size(); minute += 15) {
            const vespera::CalendarFields date = vespera::civil::civilFromDays(day);
            out[k++] = day * 86400 + hour * 3600 + minute * 60;
            sum += date.day;
          }
        }
      }
    }
    sum += out.back();
    benchmark::DoNotOptimize(out.data());
  }
  benchmark::DoNotOptimize(sum);
  countResults(state, static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(out.size()));
  constexpr const char* kLabels[] = {"floor of * * * * * * * in UTC",
                                     "floor of */15 9-17 * * mon-fri in UTC",
                                     "floor of */15 * * * * in UTC", "floor of * * * * * in UTC"};
  state.SetLabel(kLabels[state.range(0)]);
}

// The floors of the listings' own shapes, whatever the schedule, at the
// steps of the floor above (1, 900 and 60 seconds: arguments 0, 2 and 3).
// BM_MomentFloor stores the results as NextN returns them, copies of one
// zoned Moment of 48 bytes with the instant set, in a fresh vector of room
// for them all: 4.8 MB a call, eight bytes a result in the floor above.
// BM_RangeFloor runs BM_Upcoming's loop over an iterator that adds the
// step and counts down what is left: the loop hands each moment to
// DoNotOptimize, so every step reads and writes the iterator's state and
// the take count in memory.
int64_t floorStep(const benchmark::State& state) {
  constexpr int64_t kSteps[] = {1, 0, 900, 60};
  return kSteps[state.range(0)];
}

void BM_MomentFloor(benchmark::State& state) {
  const int64_t step = floorStep(state);
  const vespera::Moment zoned(0, 0);
  int64_t results = 0, sum = 0;
  for (auto _ : state) {
    std::vector<vespera::Moment> out;
    out.reserve(100000);
    int64_t t = kListStart;
    for (int k = 0; k < 100000; ++k) {
      out.push_back(zoned);
      vespera::detail::MomentAccess::setSeconds(out.back(), t += step);
    }
    results += static_cast<int64_t>(out.size());
    sum += out.back().seconds();
    benchmark::DoNotOptimize(out.data());
  }
  benchmark::DoNotOptimize(sum);
  countResults(state, results);
  state.SetLabel("t + " + std::to_string(step) + " stored as NextN's Moments");
}

class AddingIterator {
 public:
  using value_type = vespera::Moment;
  using difference_type = std::ptrdiff_t;
  using iterator_concept = std::input_iterator_tag;
  AddingIterator() = default;
  AddingIterator(int64_t start, int64_t step) : current_(start, 0), step_(step) {}
  const vespera::Moment& operator*() const noexcept { return current_; }
  AddingIterator& operator++() noexcept {
    if (left_ == 0) {
      done_ = true;
    } else {
      --left_;
      vespera::detail::MomentAccess::setSeconds(current_, current_.seconds() + step_);
    }
    return *this;
  }
  void operator++(int) noexcept { ++*this; }
  friend bool operator==(const AddingIterator& it, std::default_sentinel_t) noexcept {
    return it.done_;
  }

 private:
  vespera::Moment current_;
  int64_t step_ = 0;
  uint64_t left_ = uint64_t{1} << 40;
  bool done_ = false;
};
struct AddingRange : std::ranges::view_base {
  int64_t start = 0, step = 0;
  AddingIterator begin() const { return AddingIterator(start, step); }
  std::default_sentinel_t end() const noexcept { return {}; }
};

void BM_RangeFloor(benchmark::State& state) {
  const AddingRange range{{}, kListStart + floorStep(state), floorStep(state)};
  int64_t results = 0;
  for (auto _ : state) {
#if defined(__clang__) && __clang_major__ < 15  // no take_view there
    int64_t k = 0;
    for (auto it = range.begin(); k < 100000 && !(it == range.end()); ++it, ++k) {
      benchmark::DoNotOptimize(*it);
      ++results;
    }
#else
    for (const vespera::Moment& m : range | std::views::take(100000)) {
      benchmark::DoNotOptimize(m);
      ++results;
    }
#endif
  }
  countResults(state, results);
  state.SetLabel("t + " + std::to_string(floorStep(state)) + " through the Upcoming loop");
}

void table(benchmark::internal::Benchmark* b) {
  for (int64_t zone = 0; zone < 2; ++zone) {
    for (int64_t expr = 0; expr < static_cast<int64_t>(std::size(kExpressions)); ++expr)
      b->Args({expr, zone});
  }
}

BENCHMARK(BM_Floor)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MomentFloor)->Arg(0)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RangeFloor)->Arg(0)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Next)->Apply(table);
BENCHMARK(BM_Prev)->Apply(table);
BENCHMARK(BM_UpcomingFirst)->Apply(table);
BENCHMARK(BM_NextN)->Apply(table)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Upcoming)->Apply(table)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Stream)->Apply(table)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Preceding)->Apply(table)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NextNearChange)->ArgsProduct({{0, 1}, {0, 1, 2}});
BENCHMARK(BM_PrevNearChange)->ArgsProduct({{0, 1}, {0, 1, 2}});
BENCHMARK(BM_UpcomingAcrossChange)
    ->ArgsProduct({{0, 1}, {0, 1, 2, 3}})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PrecedingAcrossChange)
    ->ArgsProduct({{0, 1}, {0, 1, 2, 3}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
