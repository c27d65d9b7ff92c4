// Parse cost per expression, with the pattern cache warm.
#include <string_view>

#include <benchmark/benchmark.h>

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

}  // namespace

BENCHMARK_MAIN();
