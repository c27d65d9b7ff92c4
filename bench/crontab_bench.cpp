// Reading a crontab of 10,000 job lines, against Parse of the same schedules
// one by one: time per line, and the memory the entries hold. The heap's
// figures are glibc's.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <vespera/crontab.hpp>
#include <vespera/vespera.hpp>

namespace {

constexpr std::size_t kLines = 10000;

// 10,000 distinct schedules, as crontabs write them: a minute and an hour
// before each of these, and a command after.
constexpr std::string_view kDays[] = {
    "* * *",   "1,15 * 5",    "1 * *", "* * 1-5",     "*/2 * *",
    "* * sun", "* * mon-fri", "1 1 *", "* jan-jun *", "10-20 * 0,6",
};
constexpr std::string_view kCommands[] = {
    "/usr/local/bin/backup --full >> /var/log/backup.log 2>&1",
    "test -x /usr/sbin/anacron || { cd / && run-parts --report /etc/cron.daily; }",
    "mail -s \"report\" ops%see the attached figures%",
    "$HOME/bin/rotate",
};

std::vector<std::string> scheduleTexts() {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < kLines; ++i) {
    out.push_back(std::to_string(i % 60) + " " + std::to_string(i / 60 % 24) + " " +
                  std::string(kDays[i / 1440 % std::size(kDays)]));
  }
  return out;
}

std::string crontabText() {
  std::string text;
  const std::vector<std::string> schedules = scheduleTexts();
  for (std::size_t i = 0; i < kLines; ++i) {
    text += schedules[i];
    text += ' ';
    text += kCommands[i % std::size(kCommands)];
    text += '\n';
  }
  return text;
}

void BM_ParseEachSchedule(benchmark::State& state) {
  const std::vector<std::string> schedules = scheduleTexts();
  for (auto _ : state) {
    for (const std::string& s : schedules) {
      auto parsed = vespera::Parse(s);
      benchmark::DoNotOptimize(parsed);
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kLines));
  state.SetLabel("10,000 schedules, a Parse each");
}
BENCHMARK(BM_ParseEachSchedule)->Unit(benchmark::kMillisecond);

// The same, keeping the 10,000 results, as a runner keeps its schedules.
void BM_ParseEachScheduleKept(benchmark::State& state) {
  const std::vector<std::string> schedules = scheduleTexts();
  for (auto _ : state) {
    std::vector<vespera::Expression> kept;
    kept.reserve(schedules.size());
    for (const std::string& s : schedules) kept.push_back(*vespera::Parse(s));
    benchmark::DoNotOptimize(kept);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kLines));
  state.SetLabel("the same, the results kept");
}
BENCHMARK(BM_ParseEachScheduleKept)->Unit(benchmark::kMillisecond);

void BM_ParseWithCronOptions(benchmark::State& state) {
  const std::vector<std::string> schedules = scheduleTexts();
  const vespera::ParseOptions o{.weekdayNumbers = vespera::WeekdayNumbers::zeroToSeven,
                                .fieldCount = vespera::FieldCount::five};
  for (auto _ : state) {
    for (const std::string& s : schedules) {
      auto parsed = vespera::ParseWith(s, o);
      benchmark::DoNotOptimize(parsed);
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kLines));
}
BENCHMARK(BM_ParseWithCronOptions)->Unit(benchmark::kMillisecond);

void BM_ReadCrontab(benchmark::State& state) {
  const std::string text = crontabText();
  const vespera::Crontab check = vespera::ReadCrontab(text);
  if (!check.errors.empty() || check.entries.size() != kLines) {
    state.SkipWithError("the crontab does not read");
  }
  for (auto _ : state) {
    vespera::Crontab tab = vespera::ReadCrontab(text);
    benchmark::DoNotOptimize(tab);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kLines));
  state.SetLabel("10,000 lines");
}
BENCHMARK(BM_ReadCrontab)->Unit(benchmark::kMillisecond);

// The bytes the program holds on the heap (glibc's count, which does not
// slow allocation down as a counting operator new would).
std::size_t heapInUse() {
  const struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
}

// The memory a read crontab holds, per entry: its share of the entries'
// array and everything the entries own, the text's copy included.
void BM_CrontabMemory(benchmark::State& state) {
  const std::string text = crontabText();
  double perEntry = 0;
  for (auto _ : state) {
    const std::size_t before = heapInUse();
    vespera::Crontab tab = vespera::ReadCrontab(text);
    perEntry = static_cast<double>(heapInUse() - before) / static_cast<double>(tab.entries.size());
    benchmark::DoNotOptimize(tab);
  }
  state.counters["bytes_per_entry"] = perEntry;
  state.counters["line_bytes"] = static_cast<double>(text.size()) / kLines;
  state.counters["sizeof_entry"] = sizeof(vespera::CrontabEntry);
}
BENCHMARK(BM_CrontabMemory)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
