// Parse cost per expression, with the pattern cache warm; ParseWith with
// default options beside it, each named reader on the same schedules written
// in its notation, Format for each reader, and what Diagnose and
// SameSchedule cost a call.
#include <array>
#include <string>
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

// Ten schedules as people write them, for the median of their Parse rows.
constexpr std::string_view kRealistic[] = {
    "*/5 * * * *", "0 * * * *",    "0 0 * * *",    "30 2 * * 1-5",  "*/15 9-17 * * mon-fri",
    "0 0 1 * *",   "0 12 * * sun", "0 0,12 * * *", "15 3 1,15 * *", "@hourly",
};

void BM_ParseRealistic(benchmark::State& state) {
  const std::string_view line = kRealistic[state.range(0)];
  if (!vespera::Parse(line)) state.SkipWithError("expression does not parse");
  for (auto _ : state) {
    auto parsed = vespera::Parse(line);
    benchmark::DoNotOptimize(parsed);
  }
  state.SetLabel("realistic: " + std::string(line));
}
BENCHMARK(BM_ParseRealistic)->DenseRange(0, std::size(kRealistic) - 1);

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

// The named readers, and kExpressions written for each: seconds first with
// one '?' day field, six fields from the second, or five; the same schedules,
// but for the year of the seventh, which six and five fields cannot say.
const vespera::ParseOptions kReaders[] = {
    vespera::ParseOptions::Default(),
    vespera::ParseOptions::Quartz(),
    vespera::ParseOptions::Spring(),
    vespera::ParseOptions::Jenkins("nightly-backup"),
};
constexpr std::string_view kReaderNames[] = {"default", "quartz", "spring", "jenkins"};
constexpr std::array<std::string_view, std::size(kExpressions)> kReaderTexts[] = {
    {"*/15 9-17 * * mon-fri", "0 0 * * *", "5,10-12,*/20 * * * *", "0 0 L * *", "0 0 15W * *",
     "0 0 * * 5#3", "0 30 4 1 1 * 2030", "@daily"},
    {"0 */15 9-17 ? * mon-fri", "0 0 0 * * ?", "0 5,10-12,*/20 * * * ?", "0 0 0 L * ?",
     "0 0 0 15W * ?", "0 0 0 ? * 6#3", "0 30 4 1 1 ? 2030", "@daily"},
    {"0 */15 9-17 * * mon-fri", "0 0 0 * * *", "0 5,10-12,*/20 * * * *", "0 0 0 L * *",
     "0 0 0 15W * *", "0 0 0 * * 5#3", "0 30 4 1 1 *", "@daily"},
    {"*/15 9-17 * * mon-fri", "0 0 * * *", "5,10-12,*/20 * * * *", "0 0 L * *", "0 0 15W * *",
     "0 0 * * 5#3", "30 4 1 1 *", "@daily"},
};

// Arguments: the reader, the text.
void BM_ParseWithReader(benchmark::State& state) {
  const vespera::ParseOptions& options = kReaders[state.range(0)];
  const std::string_view line = kReaderTexts[state.range(0)][state.range(1)];
  if (!vespera::ParseWith(line, options)) state.SkipWithError("expression does not parse");
  for (auto _ : state) {
    auto parsed = vespera::ParseWith(line, options);
    benchmark::DoNotOptimize(parsed);
  }
  state.SetLabel(std::string(kReaderNames[state.range(0)]) + ": " + std::string(line));
}
BENCHMARK(BM_ParseWithReader)
    ->ArgsProduct({benchmark::CreateDenseRange(0, std::size(kReaders) - 1, 1),
                   benchmark::CreateDenseRange(0, std::size(kExpressions) - 1, 1)});

// The same texts with only the reader's way of reading six fields: Parse's
// syntax without the reader's other options, as a reference for what those
// options cost on one text.
void BM_ParseWithFieldsOnly(benchmark::State& state) {
  const vespera::ParseOptions options{.sixFields = kReaders[state.range(0)].sixFields};
  const std::string_view line = kReaderTexts[state.range(0)][state.range(1)];
  if (!vespera::ParseWith(line, options)) state.SkipWithError("expression does not parse");
  for (auto _ : state) {
    auto parsed = vespera::ParseWith(line, options);
    benchmark::DoNotOptimize(parsed);
  }
  state.SetLabel(std::string(kReaderNames[state.range(0)]) + ": " + std::string(line));
}
BENCHMARK(BM_ParseWithFieldsOnly)
    ->ArgsProduct({benchmark::CreateDenseRange(0, std::size(kReaders) - 1, 1),
                   benchmark::CreateDenseRange(0, std::size(kExpressions) - 1, 1)});

// The text of each reader's record, for that reader.
void BM_Format(benchmark::State& state) {
  const vespera::ParseOptions& options = kReaders[state.range(0)];
  const std::string_view line = kReaderTexts[state.range(0)][state.range(1)];
  const auto parsed = vespera::ParseWith(line, options);
  if (!parsed || !vespera::Format(*parsed, options)) {
    state.SkipWithError("expression does not parse or format");
    return;
  }
  for (auto _ : state) {
    auto text = vespera::Format(*parsed, options);
    benchmark::DoNotOptimize(text);
  }
  state.SetLabel(std::string(kReaderNames[state.range(0)]) + ": " + std::string(line));
}
BENCHMARK(BM_Format)->ArgsProduct({benchmark::CreateDenseRange(0, std::size(kReaders) - 1, 1),
                                   benchmark::CreateDenseRange(0, std::size(kExpressions) - 1, 1)});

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
