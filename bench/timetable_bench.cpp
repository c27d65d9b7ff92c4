// The timetable over 100,000 entries drawn from realistic schedules (every 5
// minutes; hourly at a random minute; daily at a random time; weekdays only;
// monthly on the last day; the third Friday) in eight zones, each against the
// naive way: one heap of the entries' own Upcoming ranges, or a Preceding walk
// per entry for what was missed.
//
// Counters: "per_firing" and "per_entry" are times; the memory benchmarks
// report bytes held per entry ("bytes_per_entry") as counted by the
// allocation hooks below, plus the size of the largest item of each entry.
#include <atomic>
#include <cstdint>
#include <cstdlib>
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
void operator delete(void* p) noexcept {
  if (p == nullptr) return;
  char* block = static_cast<char*>(p) - 16;
  liveBytes.fetch_sub(static_cast<int64_t>(*reinterpret_cast<std::size_t*>(block)),
                      std::memory_order_relaxed);
  std::free(block);
}
#pragma GCC diagnostic pop
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

namespace {

constexpr int kEntries = 100000;
constexpr const char* kZoneNames[] = {"UTC",           "America/New_York", "Europe/Berlin",
                                      "Australia/Lord_Howe", "Pacific/Chatham", "Pacific/Apia",
                                      "Europe/Dublin", "America/Havana"};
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

// The mix, in random order and zones, the same on every run.
const std::vector<EntrySpec>& mix() {
  static const std::vector<EntrySpec> specs = [] {
    std::vector<EntrySpec> out;
    const std::vector<vespera::Zone> z = zones();
    std::mt19937_64 random(100000);
    auto pick = [&](int n) { return std::to_string(random() % static_cast<uint64_t>(n)); };
    for (int i = 0; i < kEntries; ++i) {
      std::string text;
      switch (random() % 6) {
        case 0: text = "*/5 * * * *"; break;
        case 1: text = pick(60) + " * * * *"; break;
        case 2: text = pick(60) + " " + pick(24) + " * * *"; break;
        case 3: text = pick(60) + " " + pick(24) + " * * 1-5"; break;
        case 4: text = pick(60) + " " + pick(24) + " L * *"; break;
        default: text = pick(60) + " " + pick(24) + " * * 5#3"; break;
      }
      out.push_back({static_cast<int64_t>(random() >> 1), text, z[random() % z.size()]});
    }
    return out;
  }();
  return specs;
}

vespera::Timetable tableOf(const std::vector<EntrySpec>& specs) {
  vespera::Timetable table;
  for (const EntrySpec& e : specs) {
    if (!table.Add(e.id, e.text, e.zone)) std::abort();
  }
  return table;
}

const vespera::Timetable& mixTable() {
  static const vespera::Timetable table = tableOf(mix());
  return table;
}

// The naive merge: the entries' parsed expressions and a heap of their walks.
struct NaiveEntry {
  int64_t id;
  vespera::Expression expr;
  vespera::Zone zone;
};
const std::vector<NaiveEntry>& naiveMix() {
  static const std::vector<NaiveEntry> entries = [] {
    std::vector<NaiveEntry> out;
    for (const EntrySpec& e : mix()) out.push_back({e.id, *vespera::Parse(e.text), e.zone});
    return out;
  }();
  return entries;
}

using Walk = std::ranges::iterator_t<const vespera::UpcomingRange>;
struct NaiveHead {
  Walk walk;
  int64_t id;
};
struct LaterHead {
  bool operator()(const NaiveHead& a, const NaiveHead& b) const {
    return a.walk->seconds() != b.walk->seconds() ? a.walk->seconds() > b.walk->seconds() : a.id > b.id;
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
  state.counters[name] = benchmark::Counter(count, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// ---- adding ----------------------------------------------------------------

void BM_AddParsing(benchmark::State& state) {
  const std::vector<EntrySpec>& specs = mix();
  for (auto _ : state) {
    vespera::Timetable table = tableOf(specs);
    benchmark::DoNotOptimize(table.size());
    state.PauseTiming();  // the destruction is not part of adding
    table = vespera::Timetable();
    state.ResumeTiming();
  }
  rate(state, "per_entry", static_cast<double>(state.iterations()) * kEntries);
}
BENCHMARK(BM_AddParsing)->Unit(benchmark::kMillisecond);

// For comparison: parsing each entry's text, as adding would without the
// texts it already holds.
void BM_ParseEach(benchmark::State& state) {
  const std::vector<EntrySpec>& specs = mix();
  for (auto _ : state) {
    for (const EntrySpec& e : specs) benchmark::DoNotOptimize(vespera::Parse(e.text));
  }
  rate(state, "per_entry", static_cast<double>(state.iterations()) * kEntries);
}
BENCHMARK(BM_ParseEach)->Unit(benchmark::kMillisecond);

// ---- the first 1,000,000 firings ------------------------------------------

constexpr int64_t kFirings = 1000000;

int64_t walkFirstMillion(const vespera::Timetable& table) {
  int64_t n = 0, sum = 0;
  for (auto it = table.Upcoming(vespera::Moment(kStart, 0)).begin(); n < kFirings && it != std::default_sentinel; ++it, ++n) {
    sum += it->id;
  }
  return sum;
}

void BM_FirstMillion(benchmark::State& state) {
  const vespera::Timetable& table = mixTable();
  for (auto _ : state) benchmark::DoNotOptimize(walkFirstMillion(table));
  rate(state, "per_firing", static_cast<double>(state.iterations() * kFirings));
}
BENCHMARK(BM_FirstMillion)->Unit(benchmark::kMillisecond);

// The same with a change to one entry before each walk, so that the walk
// also works out again which entries share a walk.
void BM_FirstMillionAfterChange(benchmark::State& state) {
  vespera::Timetable table = mixTable();
  const EntrySpec& edited = mix().front();
  for (auto _ : state) {
    state.PauseTiming();
    if (!table.Replace(edited.id, edited.text, edited.zone)) std::abort();
    state.ResumeTiming();
    benchmark::DoNotOptimize(walkFirstMillion(table));
  }
  rate(state, "per_firing", static_cast<double>(state.iterations() * kFirings));
}
BENCHMARK(BM_FirstMillionAfterChange)->Unit(benchmark::kMillisecond);

void BM_FirstMillionNaive(benchmark::State& state) {
  const std::vector<NaiveEntry>& entries = naiveMix();
  for (auto _ : state) {
    NaiveHeap heap = naiveHeap(entries, kStart);
    int64_t sum = 0;
    for (int64_t n = 0; n < kFirings && !heap.empty(); ++n) sum += naivePop(heap).id;
    benchmark::DoNotOptimize(sum);
  }
  rate(state, "per_firing", static_cast<double>(state.iterations() * kFirings));
}
BENCHMARK(BM_FirstMillionNaive)->Unit(benchmark::kMillisecond);

// ---- Due over 1,000 successive one-minute windows ------------------------

constexpr int kWindows = 1000;

void BM_DueMinutes(benchmark::State& state) {
  const vespera::Timetable& table = mixTable();
  int64_t firings = 0;
  for (auto _ : state) {
    for (int w = 0; w < kWindows; ++w) {
      const int64_t a = kStart + 60 * w;
      firings += static_cast<int64_t>(table.Due(vespera::Moment(a, 0), vespera::Moment(a + 60, 0)).size());
    }
    table.NextFire(vespera::Moment(0, 0));  // the next run starts afresh
  }
  rate(state, "per_window", static_cast<double>(state.iterations() * kWindows));
  state.counters["firings_per_window"] = static_cast<double>(firings) / static_cast<double>(state.iterations() * kWindows);
}
BENCHMARK(BM_DueMinutes)->Unit(benchmark::kMillisecond);

// The naive scheduler keeps one heap from the first window on and pops what
// each window holds.
void BM_DueMinutesNaive(benchmark::State& state) {
  const std::vector<NaiveEntry>& entries = naiveMix();
  for (auto _ : state) {
    NaiveHeap heap = naiveHeap(entries, kStart);
    for (int w = 0; w < kWindows; ++w) {
      const int64_t upTo = kStart + 60 * (w + 1);
      std::vector<vespera::Firing> due;
      while (!heap.empty() && heap.top().walk->seconds() <= upTo) due.push_back(naivePop(heap));
      benchmark::DoNotOptimize(due.data());
    }
  }
  rate(state, "per_window", static_cast<double>(state.iterations() * kWindows));
}
BENCHMARK(BM_DueMinutesNaive)->Unit(benchmark::kMillisecond);

// ---- Missed over a 30-day outage -------------------------------------------

void missed(benchmark::State& state, const vespera::Timetable& table, int64_t from, std::size_t entries,
            int64_t days = 30) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(table.Missed(vespera::Moment(from, 0), vespera::Moment(from + days * kDay, 0)));
  }
  rate(state, "per_entry", static_cast<double>(state.iterations() * entries));
}

// Naive: a Preceding walk per entry back to the last run.
int64_t walkMissed(const std::vector<NaiveEntry>& entries, int64_t from) {
  int64_t total = 0;
  for (const NaiveEntry& e : entries) {
    for (const vespera::Moment& m : e.expr.Preceding(vespera::Moment(from + 30 * kDay + 1, 0, e.zone))) {
      if (m.seconds() <= from) break;
      ++total;
    }
  }
  return total;
}

void BM_MissedMix(benchmark::State& state) {
  missed(state, mixTable(), state.range(0) ? kMarch : kStart, kEntries);
  state.SetLabel(state.range(0) ? "March 2021, zone changes" : "June 2021");
}
BENCHMARK(BM_MissedMix)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_MissedMixNaive(benchmark::State& state) {
  const std::vector<NaiveEntry>& entries = naiveMix();
  for (auto _ : state) benchmark::DoNotOptimize(walkMissed(entries, kStart));
  rate(state, "per_entry", static_cast<double>(state.iterations() * kEntries));
  state.SetLabel("June 2021");
}
BENCHMARK(BM_MissedMixNaive)->Unit(benchmark::kMillisecond)->Iterations(1);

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
    case 0: missed(state, table, kStart, table.size()); state.SetLabel("June 2021"); break;
    case 1: missed(state, table, kMarch, table.size()); state.SetLabel("March 2021, zone changes"); break;
    default: missed(state, table, kYear2021, table.size(), 365); state.SetLabel("the year 2021"); break;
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

void perEntry(benchmark::State& state, int64_t bytes) {
  state.counters["bytes_per_entry"] = static_cast<double>(bytes) / kEntries;
}

// The entries themselves; the label names the largest item.
void BM_MemoryEntries(benchmark::State& state) {
  mix();
  int64_t bytes = 0;
  for (auto _ : state) {
    const int64_t before = liveBytes.load();
    vespera::Timetable table = tableOf(mix());
    bytes = liveBytes.load() - before;
  }
  perEntry(state, bytes);
  state.SetLabel("largest item: an entry's node (id, schedule, zone) in the table of ids; an Expression, " +
                 std::to_string(sizeof(vespera::Expression)) + " bytes, for each distinct schedule");
}
BENCHMARK(BM_MemoryEntries)->Iterations(1);

// What Due and NextFire keep, and what a walk begun with Upcoming holds: a
// walk per entry.
void BM_MemoryWalks(benchmark::State& state) {
  const vespera::Timetable table = tableOf(mix());
  int64_t bytes = 0;
  for (auto _ : state) {
    const int64_t before = liveBytes.load();
    auto it = table.Upcoming(vespera::Moment(kStart, 0)).begin();  // also which entries share a walk
    bytes = liveBytes.load() - before;
    benchmark::DoNotOptimize(it->id);
  }
  perEntry(state, bytes);
  state.SetLabel("largest item: a walk of a schedule in a zone, " + std::to_string(sizeof(Walk)) +
                 " bytes and a copy of its Expression, " + std::to_string(sizeof(vespera::Expression)));
}
BENCHMARK(BM_MemoryWalks)->Iterations(1);

void BM_MemoryWalksNaive(benchmark::State& state) {
  const std::vector<NaiveEntry>& entries = naiveMix();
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
BENCHMARK(BM_MemoryWalksNaive)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
