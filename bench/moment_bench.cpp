// The calendar operations the search runs for every candidate: read a
// moment's fields, build the next moment from them. Labelled by zone.
#include <vespera/moment.hpp>

#include <benchmark/benchmark.h>

namespace {

using vespera::Moment;
using vespera::Zone;
using vespera::ZonePeriodCache;

Zone zoneNumbered(int64_t i) {
  switch (i) {
    case 0:
      return Zone::UTC();
    case 1:
      return Zone::Fixed(19800);
    default:
      return *Zone::Named("America/New_York");
  }
}
const char* kLabels[] = {"UTC", "+05:30", "America/New_York"};

// One step of a minute-by-minute walk through 2021: read, then build.
void BM_ReadAndBuild(benchmark::State& state) {
  const Zone zone = zoneNumbered(state.range(0));
  Moment m = vespera::momentFromFields(2021, 1, 1, 0, 0, 0, 0, zone);
  for (auto _ : state) {
    const vespera::CalendarFields d = vespera::calendarFieldsOf(m);
    const vespera::ClockFields c = vespera::clockFieldsOf(m);
    m = vespera::momentFromFields(d.year, d.month, d.day, c.hour, c.minute + 1, 0, 0, zone);
    if (d.year > 2021) m = vespera::momentFromFields(2021, 1, 1, 0, 0, 0, 0, zone);
  }
  benchmark::DoNotOptimize(m);
  state.SetLabel(kLabels[state.range(0)]);
}
BENCHMARK(BM_ReadAndBuild)->DenseRange(0, 2);

void BM_ReadAndBuildCached(benchmark::State& state) {
  const Zone zone = zoneNumbered(state.range(0));
  ZonePeriodCache periods(zone);
  Moment m = vespera::momentFromFields(2021, 1, 1, 0, 0, 0, 0, zone);
  for (auto _ : state) {
    const vespera::CalendarFields d = vespera::calendarFieldsOf(m, periods);
    const vespera::ClockFields c = vespera::clockFieldsOf(m, periods);
    m = vespera::momentFromFields(d.year, d.month, d.day, c.hour, c.minute + 1, 0, 0, periods);
    if (d.year > 2021) m = vespera::momentFromFields(2021, 1, 1, 0, 0, 0, 0, periods);
  }
  benchmark::DoNotOptimize(m);
  state.SetLabel(kLabels[state.range(0)]);
}
BENCHMARK(BM_ReadAndBuildCached)->DenseRange(0, 2);

void BM_ReadAndBuildLaterCached(benchmark::State& state) {
  const Zone zone = zoneNumbered(state.range(0));
  ZonePeriodCache periods(zone);
  Moment m = vespera::momentFromFields(2021, 1, 1, 0, 0, 0, 0, zone);
  for (auto _ : state) {
    const vespera::CalendarFields d = vespera::calendarFieldsOf(m, periods);
    const vespera::ClockFields c = vespera::clockFieldsOf(m, periods);
    m = vespera::laterMomentFromFields(d.year, d.month, d.day, c.hour, c.minute + 1, 0, periods, m);
    if (d.year > 2021) m = vespera::momentFromFields(2021, 1, 1, 0, 0, 0, 0, periods);
  }
  benchmark::DoNotOptimize(m);
  state.SetLabel(kLabels[state.range(0)]);
}
BENCHMARK(BM_ReadAndBuildLaterCached)->DenseRange(0, 2);

void BM_ZonePeriodAt(benchmark::State& state) {
  const Zone zone = zoneNumbered(state.range(0));
  int64_t t = 1609459200;
  for (auto _ : state) {
    benchmark::DoNotOptimize(vespera::zonePeriodAt(zone, t));
    t += 86400 * 3 + 17;
    if (t > 4102444800) t = 1609459200;
  }
  state.SetLabel(kLabels[state.range(0)]);
}
BENCHMARK(BM_ZonePeriodAt)->DenseRange(0, 2);

}  // namespace

BENCHMARK_MAIN();
