// What Describe costs a call, over a table of schedules from the common to
// the rare, with Expression::ToString beside it as a reference.
#include <string_view>

#include <benchmark/benchmark.h>

#include <vespera/describe.hpp>
#include <vespera/vespera.hpp>

namespace {

constexpr std::string_view kExpressions[] = {
    "* * * * *",
    "*/5 * * * *",
    "30 2 * * *",
    "*/15 9-17 * * mon-fri",
    "0 0 L * *",
    "0 0 * * fri#3",
    "0 9,17 1,15 * *",
    "5,17,43 9,17 * * *",
    "0 0 LW,15W,1-5 1-3,7 * 2030-2035",
    "0 0 30 2 *",  // never fires: every listed month is looked at
};

void BM_Describe(benchmark::State& state) {
  const std::string_view line = kExpressions[state.range(0)];
  const auto parsed = vespera::Parse(line);
  if (!parsed) {
    state.SkipWithError("expression does not parse");
    return;
  }
  for (auto _ : state) {
    auto words = vespera::Describe(*parsed);
    benchmark::DoNotOptimize(words);
  }
  state.SetLabel(std::string(line));
}
BENCHMARK(BM_Describe)->DenseRange(0, std::size(kExpressions) - 1);

void BM_ToString(benchmark::State& state) {
  const std::string_view line = kExpressions[state.range(0)];
  const auto parsed = vespera::Parse(line);
  if (!parsed) {
    state.SkipWithError("expression does not parse");
    return;
  }
  for (auto _ : state) {
    auto text = parsed->ToString();
    benchmark::DoNotOptimize(text);
  }
  state.SetLabel(std::string(line));
}
BENCHMARK(BM_ToString)->DenseRange(0, std::size(kExpressions) - 1);

}  // namespace

BENCHMARK_MAIN();
