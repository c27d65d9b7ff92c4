// Parse cost per expression, with the pattern cache warm; ParseWith with
// default options beside it, and what Diagnose and SameSchedule cost a call.
#include <string_view>

#include <benchmark/benchmark.h>

#include <vespera/dialects.hpp>
#include <vespera/vespera.hpp>

namespace {

constexpr std::string_view kExpressions[] = {
    "*/15 9-17 * * mon-fri", "0 0 * * *",   "5,10-12,*/20 * * * *", "0 0 L * *",
    "0 0 15W * *",           "0 0 * * 5#3", "0 30 4 1 1 * 2030",    "@daily",
};

void BM_Parse(benchmark::State& state) {
  const std::string_view line = kExpressions[state.range(0)];
  if (!vespera::Parse(line)) state.SkipWithError("expression does not parse");
  for (auto _ : state) {
    auto parsed = vespera::Parse(line);
    benchmark::DoNotOptimize(parsed);
  }
  state.SetLabel(std::string(line));
}
BENCHMARK(BM_Parse)->DenseRange(0, std::size(kExpressions) - 1);

void BM_ParseWithDefaults(benchmark::State& state) {
  const std::string_view line = kExpressions[state.range(0)];
  const vespera::ParseOptions options;
  if (!vespera::ParseWith(line, options)) state.SkipWithError("expression does not parse");
  for (auto _ : state) {
    auto parsed = vespera::ParseWith(line, options);
    benchmark::DoNotOptimize(parsed);
  }
  state.SetLabel(std::string(line));
}
BENCHMARK(BM_ParseWithDefaults)->DenseRange(0, std::size(kExpressions) - 1);

// Valid texts (with their warnings) and invalid ones (with their spans).
constexpr std::string_view kDiagnosed[] = {
    "*/15 9-17 * * mon-fri", "0 0 13 * fri", "0 0 30 2 *",
    "0 0 12 * * ?",          "0 25 * * *",   "1,2,3,5-1 * * * *",
};

void BM_Diagnose(benchmark::State& state) {
  const std::string_view line = kDiagnosed[state.range(0)];
  for (auto _ : state) {
    auto d = vespera::Diagnose(line);
    benchmark::DoNotOptimize(d);
  }
  state.SetLabel(std::string(line));
}
BENCHMARK(BM_Diagnose)->DenseRange(0, std::size(kDiagnosed) - 1);

constexpr std::string_view kPairs[][2] = {
    {"*/15 * * * *", "0,15,30,45 * * * *"},
    {"0 0 * * 7", "0 0 * * 0"},
    {"0 0 L * *", "0 0 28-31 * *"},
    {"0 0 13 * fri", "0 0 13 * fri"},
};

void BM_SameSchedule(benchmark::State& state) {
  const auto& pair = kPairs[state.range(0)];
  const auto a = vespera::Parse(pair[0]);
  const auto b = vespera::Parse(pair[1]);
  if (!a || !b) state.SkipWithError("expression does not parse");
  for (auto _ : state) {
    bool same = vespera::SameSchedule(*a, *b);
    benchmark::DoNotOptimize(same);
  }
  state.SetLabel(std::string(pair[0]) + " / " + std::string(pair[1]));
}
BENCHMARK(BM_SameSchedule)->DenseRange(0, std::size(kPairs) - 1);

}  // namespace

BENCHMARK_MAIN();
