// The timetable over 10,000, 100,000 and 1,000,000 entries drawn from
// realistic schedules (every 5 minutes; hourly at a random minute; daily at a
// random time; weekdays only; monthly on the last day; the third Friday) in
// eight zones, each against the naive way: one heap of the entries' own
// Upcoming ranges, or a Preceding walk per entry for what was missed. The
// argument of each benchmark is the number of entries; the smaller mixes are
// the first entries of the larger ones.
//
// Counters: "per_firing", "per_entry", "per_window" and "per_change" are
// times; the memory benchmarks report bytes held per entry
// ("bytes_per_entry") as counted by the allocation hooks below, and the
// process's peak resident memory so far ("max_rss_mb": run one size alone,
// with --benchmark_filter, for the peak of that size).
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <new>
#include <queue>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include <vespera/timetable.hpp>
#include <vespera/vespera.hpp>

// Bytes allocated and not yet freed, for the memory figures.
namespace {
std::atomic<int64_t> liveBytes{0};
}  // namespace

void* operator new(std::size_t size) {
  void* p = std::malloc(size + 16);
  if (p == nullptr) throw std::bad_alloc();
  *static_cast<std::size_t*>(p) = size;
  liveBytes.fetch_add(static_cast<int64_t>(size), std::memory_order_relaxed);
  return static_cast<char*>(p) + 16;
}
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
// Not inlined: seen through, the header read below the block looks out of
// bounds of whatever was allocated.
[[gnu::noinline]] void operator delete(void* p) noexcept {
  if (p == nullptr) return;
  char* block = static_cast<char*>(p) - 16;
  liveBytes.fetch_sub(static_cast<int64_t>(*reinterpret_cast<std::size_t*>(block)),
                      std::memory_order_relaxed);
  std::free(block);
}
#pragma GCC diagnostic pop
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

namespace {

constexpr int kMost = 1000000;
constexpr const char* kZoneNames[] = {
    "UTC",          "America/New_York", "Europe/Berlin", "Australia/Lord_Howe", "Pacific/Chatham",
    "Pacific/Apia", "Europe/Dublin",    "America/Havana"};
// 2021-06-01T00:00:00Z: a month without zone changes in any of the zones.
constexpr int64_t kStart = 1622505600;
// 2021-03-01T00:00:00Z: a month with changes in four of them.
constexpr int64_t kMarch = 1614556800;
constexpr int64_t kDay = 86400;
constexpr int64_t kYear2021 = 1609459200;  // 2021-01-01T00:00:00Z

struct EntrySpec {
  int64_t id;
  std::string text;
  vespera::Zone zone;
};

std::vector<vespera::Zone> zones() {
  std::vector<vespera::Zone> out;
  for (const char* name : kZoneNames) out.push_back(*vespera::Zone::Named(name));
  return out;
}

// The mix, in random order and zones, the same on every run: the first
// `entries` of one sequence.
const std::vector<EntrySpec>& mix(std::size_t entries) {
  static const std::vector<EntrySpec> all = [] {
    std::vector<EntrySpec> out;
    const std::vector<vespera::Zone> z = zones();
    std::mt19937_64 random(100000);
    auto pick = [&](int n) { return std::to_string(random() % static_cast<uint64_t>(n)); };
    for (int i = 0; i < kMost; ++i) {
      std::string text;
      switch (random() % 6) {
        case 0:
          text = "*/5 * * * *";
          break;
        case 1:
          text = pick(60) + " * * * *";
          break;
        case 2:
          text = pick(60) + " " + pick(24) + " * * *";
          break;
        case 3:
          text = pick(60) + " " + pick(24) + " * * 1-5";
          break;
        case 4:
          text = pick(60) + " " + pick(24) + " L * *";
          break;
        default:
          text = pick(60) + " " + pick(24) + " * * 5#3";
          break;
      }
      out.push_back({static_cast<int64_t>(random() >> 1), text, z[random() % z.size()]});
    }
    return out;
  }();
  static std::map<std::size_t, std::vector<EntrySpec>> prefixes;
  std::vector<EntrySpec>& prefix = prefixes[entries];
  if (prefix.empty())
    prefix.assign(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(entries));
  return prefix;
}

vespera::Timetable tableOf(const std::vector<EntrySpec>& specs) {
  vespera::Timetable table;
  for (const EntrySpec& e : specs) {
    if (!table.Add(e.id, e.text, e.zone)) std::abort();
  }
  return table;
}

// One table of each size, kept for the run.
vespera::Timetable& mixTable(std::size_t entries) {
  static std::map<std::size_t, vespera::Timetable> tables;
  auto it = tables.find(entries);
  if (it == tables.end()) it = tables.emplace(entries, tableOf(mix(entries))).first;
  return it->second;
}

std::size_t sizeOf(const benchmark::State& state) {
  return static_cast<std::size_t>(state.range(0));
}

// The naive merge: the entries' parsed expressions and a heap of their walks.
struct NaiveEntry {
  int64_t id;
  vespera::Expression expr;
  vespera::Zone zone;
};
const std::vector<NaiveEntry>& naiveMix(std::size_t entries) {
  static std::map<std::size_t, std::vector<NaiveEntry>> mixes;
  std::vector<NaiveEntry>& out = mixes[entries];
  if (out.empty()) {
    for (const EntrySpec& e : mix(entries)) out.push_back({e.id, *vespera::Parse(e.text), e.zone});
  }
  return out;
}

using Walk = std::ranges::iterator_t<const vespera::UpcomingRange>;
struct NaiveHead {
  Walk walk;
  int64_t id;
};
struct LaterHead {
  bool operator()(const NaiveHead& a, const NaiveHead& b) const {
    return a.walk->seconds() != b.walk->seconds() ? a.walk->seconds() > b.walk->seconds()
                                                  : a.id > b.id;
  }
};
using NaiveHeap = std::priority_queue<NaiveHead, std::vector<NaiveHead>, LaterHead>;

NaiveHeap naiveHeap(const std::vector<NaiveEntry>& entries, int64_t from) {
  NaiveHeap heap;
  for (const NaiveEntry& e : entries) {
    Walk walk = e.expr.Upcoming(vespera::Moment(from, 0, e.zone)).begin();
    if (walk != std::default_sentinel) heap.push({std::move(walk), e.id});
  }
  return heap;
}
// Takes the first firing off the heap and puts its walk back one step on.
vespera::Firing naivePop(NaiveHeap& heap) {
  NaiveHead head = heap.top();
  heap.pop();
  vespera::Firing f{head.id, *head.walk};
  ++head.walk;
  if (head.walk != std::default_sentinel) heap.push(std::move(head));
  return f;
}

void rate(benchmark::State& state, const char* name, double count) {
  state.counters[name] =
      benchmark::Counter(count, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The sizes: 10,000, 100,000 and 1,000,000 entries.
void sizes(benchmark::internal::Benchmark* b) { b->Arg(10000)->Arg(100000)->Arg(kMost); }
void smallSizes(benchmark::internal::Benchmark* b) { b->Arg(10000)->Arg(100000); }

// ---- adding ----------------------------------------------------------------

void BM_AddParsing(benchmark::State& state) {
  const std::vector<EntrySpec>& specs = mix(sizeOf(state));
  for (auto _ : state) {
    vespera::Timetable table = tableOf(specs);
    benchmark::DoNotOptimize(table.size());
    state.PauseTiming();  // the destruction is not part of adding
    table = vespera::Timetable();
    state.ResumeTiming();
  }
  rate(state, "per_entry", static_cast<double>(state.iterations() * state.range(0)));
}
BENCHMARK(BM_AddParsing)->Apply(sizes)->Unit(benchmark::kMillisecond);

// For comparison: parsing each entry's text, as adding would without the
// texts it already holds.
void BM_ParseEach(benchmark::State& state) {
  const std::vector<EntrySpec>& specs = mix(sizeOf(state));
  for (auto _ : state) {
    for (const EntrySpec& e : specs) benchmark::DoNotOptimize(vespera::Parse(e.text));
  }
  rate(state, "per_entry", static_cast<double>(state.iterations() * state.range(0)));
}
BENCHMARK(BM_ParseEach)->Arg(100000)->Unit(benchmark::kMillisecond);

// ---- the first walk and the first 1,000,000 firings -------------------------

constexpr int64_t kFirings = 1000000;

// The first begin() after a change to one entry: whatever the timetable
// worked out before the change must be worked out again, and every walk
// starts.
void BM_FirstStart(benchmark::State& state) {
  vespera::Timetable& table = mixTable(sizeOf(state));
  const EntrySpec& edited = mix(sizeOf(state)).front();
  for (auto _ : state) {
    state.PauseTiming();
    if (!table.Replace(edited.id, edited.text, edited.zone)) std::abort();
    state.ResumeTiming();
    auto it = table.Upcoming(vespera::Moment(kStart, 0)).begin();
    benchmark::DoNotOptimize(it->id);
    state.PauseTiming();  // nor is dropping the walks
    it = {};
    state.ResumeTiming();
  }
}
BENCHMARK(BM_FirstStart)->Apply(sizes)->Unit(benchmark::kMillisecond);

// The first million firings after the start, the start left out.
void BM_FirstMillion(benchmark::State& state) {
  const vespera::Timetable& table = mixTable(sizeOf(state));
  for (auto _ : state) {
    state.PauseTiming();
    auto it = table.Upcoming(vespera::Moment(kStart, 0)).begin();
    state.ResumeTiming();
    int64_t sum = 0;
    for (int64_t n = 0; n < kFirings && it != std::default_sentinel; ++it, ++n) sum += it->id;
    benchmark::DoNotOptimize(sum);
  }
  rate(state, "per_firing", static_cast<double>(state.iterations() * kFirings));
}
BENCHMARK(BM_FirstMillion)->Apply(sizes)->Unit(benchmark::kMillisecond);

void BM_FirstMillionNaive(benchmark::State& state) {
  const std::vector<NaiveEntry>& entries = naiveMix(sizeOf(state));
  for (auto _ : state) {
    state.PauseTiming();
    NaiveHeap heap = naiveHeap(entries, kStart);
    state.ResumeTiming();
    int64_t sum = 0;
    for (int64_t n = 0; n < kFirings && !heap.empty(); ++n) sum += naivePop(heap).id;
    benchmark::DoNotOptimize(sum);
    state.PauseTiming();
    heap = {};
    state.ResumeTiming();
  }
  rate(state, "per_firing", static_cast<double>(state.iterations() * kFirings));
}
BENCHMARK(BM_FirstMillionNaive)->Apply(sizes)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_FirstStartNaive(benchmark::State& state) {
  const std::vector<NaiveEntry>& entries = naiveMix(sizeOf(state));
  for (auto _ : state) {
    NaiveHeap heap = naiveHeap(entries, kStart);
    benchmark::DoNotOptimize(heap.top().id);
    state.PauseTiming();
    heap = {};
    state.ResumeTiming();
  }
}
BENCHMARK(BM_FirstStartNaive)->Apply(sizes)->Unit(benchmark::kMillisecond)->Iterations(2);

// ---- Due over 200 successive one-minute windows ------------------------

constexpr int kWindows = 200;

void BM_DueMinutes(benchmark::State& state) {
  const vespera::Timetable& table = mixTable(sizeOf(state));
  int64_t firings = 0;
  for (auto _ : state) {
    state.PauseTiming();
    table.NextFire(vespera::Moment(kStart, 0));  // each run starts from the first window
    state.ResumeTiming();
    for (int w = 0; w < kWindows; ++w) {
      const int64_t a = kStart + 60 * w;
      firings +=
          static_cast<int64_t>(table.Due(vespera::Moment(a, 0), vespera::Moment(a + 60, 0)).size());
    }
    state.PauseTiming();
    table.NextFire(vespera::Moment(0, 0));
    state.ResumeTiming();
  }
  rate(state, "per_window", static_cast<double>(state.iterations() * kWindows));
  state.counters["firings_per_window"] =
      static_cast<double>(firings) / static_cast<double>(state.iterations() * kWindows);
}
BENCHMARK(BM_DueMinutes)->Apply(sizes)->Unit(benchmark::kMillisecond);

// The naive scheduler keeps one heap from the first window on and pops what
// each window holds.
void BM_DueMinutesNaive(benchmark::State& state) {
  const std::vector<NaiveEntry>& entries = naiveMix(sizeOf(state));
  for (auto _ : state) {
    state.PauseTiming();
    NaiveHeap heap = naiveHeap(entries, kStart);
    state.ResumeTiming();
    for (int w = 0; w < kWindows; ++w) {
      const int64_t upTo = kStart + 60 * (w + 1);
      std::vector<vespera::Firing> due;
      while (!heap.empty() && heap.top().walk->seconds() <= upTo) due.push_back(naivePop(heap));
      benchmark::DoNotOptimize(due.data());
    }
    state.PauseTiming();
    heap = {};
    state.ResumeTiming();
  }
  rate(state, "per_window", static_cast<double>(state.iterations() * kWindows));
}
BENCHMARK(BM_DueMinutesNaive)->Apply(sizes)->Unit(benchmark::kMillisecond)->Iterations(1);

// ---- a change between two successive windows --------------------------------

// One change, then the next one-minute window: "per_change" is the change
// alone, "per_window" the window after it (compare BM_DueMinutes). Adds and
// removes take turns with one entry of the mix after another (a new id each
// time); replacing moves an entry of the table to another entry's schedule
// and zone and back.
void BM_ChangeBetweenWindows(benchmark::State& state) {
  vespera::Timetable& table = mixTable(sizeOf(state));
  const std::vector<EntrySpec>& specs = mix(sizeOf(state));
  const bool replace = state.range(1) != 0;
  using Clock = std::chrono::steady_clock;
  std::chrono::nanoseconds changing{0}, due{0};
  int64_t a = kStart;
  table.NextFire(vespera::Moment(a, 0));
  int64_t n = 0;
  for (auto _ : state) {
    const EntrySpec& spec = specs[static_cast<std::size_t>(n / 2 * 7919) % specs.size()];
    const Clock::time_point t0 = Clock::now();
    if (replace) {
      const EntrySpec& other = specs[static_cast<std::size_t>(n / 2 * 7919 + 1) % specs.size()];
      const EntrySpec& to = n % 2 == 0 ? other : spec;
      if (!table.Replace(spec.id, to.text, to.zone)) std::abort();
    } else if (n % 2 == 0) {
      if (!table.Add(-1 - n, spec.text, spec.zone)) std::abort();
    } else {
      if (!table.Remove(-n)) std::abort();
    }
    const Clock::time_point t1 = Clock::now();
    benchmark::DoNotOptimize(table.Due(vespera::Moment(a, 0), vespera::Moment(a + 60, 0)).size());
    const Clock::time_point t2 = Clock::now();
    changing += t1 - t0;
    due += t2 - t1;
    a += 60;
    ++n;
  }
  if (!replace && n % 2 == 1) {
    if (!table.Remove(-n)) std::abort();
  }
  if (replace && n % 2 == 1) {
    const EntrySpec& spec = specs[static_cast<std::size_t>((n - 1) / 2 * 7919) % specs.size()];
    if (!table.Replace(spec.id, spec.text, spec.zone)) std::abort();
  }
  const double count = static_cast<double>(state.iterations());
  state.counters["per_change"] = static_cast<double>(changing.count()) * 1e-9 / count;
  state.counters["per_window"] = static_cast<double>(due.count()) * 1e-9 / count;
  state.SetLabel(replace ? "Replace" : "Add, Remove");
}
BENCHMARK(BM_ChangeBetweenWindows)
    ->ArgsProduct({{10000, 100000, kMost}, {0, 1}})
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(400);

// ---- Missed over a 30-day outage -------------------------------------------

void missed(benchmark::State& state, const vespera::Timetable& table, int64_t from,
            std::size_t entries, int64_t days) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        table.Missed(vespera::Moment(from, 0), vespera::Moment(from + days * kDay, 0)));
  }
  rate(state, "per_entry", static_cast<double>(state.iterations() * entries));
}

// Naive: a Preceding walk per entry back to the last run.
int64_t walkMissed(const std::vector<NaiveEntry>& entries, int64_t from) {
  int64_t total = 0;
  for (const NaiveEntry& e : entries) {
    for (const vespera::Moment& m :
         e.expr.Preceding(vespera::Moment(from + 30 * kDay + 1, 0, e.zone))) {
      if (m.seconds() <= from) break;
      ++total;
    }
  }
  return total;
}

void BM_MissedMix(benchmark::State& state) {
  missed(state, mixTable(sizeOf(state)), state.range(1) ? kMarch : kStart, sizeOf(state), 30);
  state.SetLabel(state.range(1) ? "March 2021, zone changes" : "June 2021");
}
BENCHMARK(BM_MissedMix)
    ->ArgsProduct({{10000, 100000, kMost}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

void BM_MissedMixNaive(benchmark::State& state) {
  const std::vector<NaiveEntry>& entries = naiveMix(sizeOf(state));
  for (auto _ : state) benchmark::DoNotOptimize(walkMissed(entries, kStart));
  rate(state, "per_entry", static_cast<double>(state.iterations() * state.range(0)));
  state.SetLabel("June 2021");
}
BENCHMARK(BM_MissedMixNaive)->Apply(smallSizes)->Unit(benchmark::kMillisecond)->Iterations(1);

// Every second, one entry in each zone.
std::vector<NaiveEntry> everySecond() {
  std::vector<NaiveEntry> out;
  int64_t id = 0;
  for (const vespera::Zone& z : zones()) out.push_back({++id, *vespera::Parse("* * * * * * *"), z});
  return out;
}

void BM_MissedEverySecond(benchmark::State& state) {
  vespera::Timetable table;
  for (const NaiveEntry& e : everySecond()) {
    if (!table.Add(e.id, e.expr, e.zone)) std::abort();
  }
  switch (state.range(0)) {
    case 0:
      missed(state, table, kStart, table.size(), 30);
      state.SetLabel("June 2021");
      break;
    case 1:
      missed(state, table, kMarch, table.size(), 30);
      state.SetLabel("March 2021, zone changes");
      break;
    default:
      missed(state, table, kYear2021, table.size(), 365);
      state.SetLabel("the year 2021");
      break;
  }
}
BENCHMARK(BM_MissedEverySecond)->DenseRange(0, 2);

void BM_MissedEverySecondNaive(benchmark::State& state) {
  const std::vector<NaiveEntry> entries = everySecond();
  for (auto _ : state) benchmark::DoNotOptimize(walkMissed(entries, kStart));
  rate(state, "per_entry", static_cast<double>(state.iterations() * entries.size()));
  state.SetLabel("June 2021");
}
BENCHMARK(BM_MissedEverySecondNaive)->Unit(benchmark::kMillisecond)->Iterations(1);

// ---- memory ------------------------------------------------------------------

int64_t maxRssKilobytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

void perEntry(benchmark::State& state, int64_t bytes) {
  state.counters["bytes_per_entry"] =
      static_cast<double>(bytes) / static_cast<double>(state.range(0));
  state.counters["max_rss_mb"] = static_cast<double>(maxRssKilobytes()) / 1024.0;
}

// The entries themselves; the label names the largest item.
void BM_MemoryEntries(benchmark::State& state) {
  mix(sizeOf(state));
  int64_t bytes = 0;
  for (auto _ : state) {
    const int64_t before = liveBytes.load();
    vespera::Timetable table = tableOf(mix(sizeOf(state)));
    bytes = liveBytes.load() - before;
  }
  perEntry(state, bytes);
  state.SetLabel("largest item: an entry's slot in the table of ids; an Expression, " +
                 std::to_string(sizeof(vespera::Expression)) +
                 " bytes, for each distinct schedule");
}
BENCHMARK(BM_MemoryEntries)->Apply(sizes)->Iterations(1);

// What a walk begun with Upcoming holds ("bytes_per_entry"), and what Due
// keeps after its first window ("position_bytes_per_entry").
void BM_MemoryWalks(benchmark::State& state) {
  const vespera::Timetable table = tableOf(mix(sizeOf(state)));
  int64_t bytes = 0, position = 0;
  for (auto _ : state) {
    const int64_t before = liveBytes.load();
    auto it = table.Upcoming(vespera::Moment(kStart, 0)).begin();
    bytes = liveBytes.load() - before;
    benchmark::DoNotOptimize(it->id);
  }
  {
    const int64_t before = liveBytes.load();
    benchmark::DoNotOptimize(
        table.Due(vespera::Moment(kStart, 0), vespera::Moment(kStart + 60, 0)).size());
    position = liveBytes.load() - before;
  }
  perEntry(state, bytes);
  state.counters["position_bytes_per_entry"] =
      static_cast<double>(position) / static_cast<double>(state.range(0));
  state.SetLabel("largest item: a walk of a schedule in a zone");
}
BENCHMARK(BM_MemoryWalks)->Apply(sizes)->Iterations(1);

void BM_MemoryWalksNaive(benchmark::State& state) {
  const std::vector<NaiveEntry>& entries = naiveMix(sizeOf(state));
  int64_t bytes = 0;
  for (auto _ : state) {
    const int64_t before = liveBytes.load();
    NaiveHeap heap = naiveHeap(entries, kStart);
    bytes = liveBytes.load() - before;
    benchmark::DoNotOptimize(heap.top().id);
  }
  perEntry(state, bytes);
  state.SetLabel("a heap item: " + std::to_string(sizeof(NaiveHead)) + " bytes");
}
BENCHMARK(BM_MemoryWalksNaive)->Apply(sizes)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
