// The calendar operations the search runs for every candidate: read a
// moment's fields, build the next moment from them. Labelled by zone.
#include <vespera/moment.hpp>
#include "moment/detail.hpp"

#include <benchmark/benchmark.h>
#include <cctz/civil_time.h>
#include <cctz/time_zone.h>

namespace {

using vespera::Moment;
using vespera::Zone;
using vespera::ZonePeriodCache;

Zone zoneNumbered(int64_t i) {
  switch (i) {
    case 0:
      return Zone::UTC();
    case 1:
      return *Zone::Fixed(19800);
    default:
      return *Zone::Named("America/New_York");
  }
}
const char* kLabels[] = {"UTC", "+05:30", "America/New_York"};

// One step of a minute-by-minute walk through 2021: read the fields with
// `read`, then build the next minute with `build`.
template <class Read, class Build>
void walkMinutes(benchmark::State& state, Read read, Build build) {
  const Zone zone = zoneNumbered(state.range(0));
  ZonePeriodCache periods(zone);
  const Moment first = vespera::momentFromFields(2021, 1, 1, 0, 0, 0, 0, zone);
  Moment m = first;
  for (auto _ : state) {
    const auto [d, c] = read(m, periods);
    m = build(d, c, m, zone, periods);
    if (d.year > 2021) m = first;
  }
  benchmark::DoNotOptimize(m);
  state.SetLabel(kLabels[state.range(0)]);
}

using vespera::CalendarFields;
using vespera::ClockFields;

struct Fields {
  CalendarFields date;
  ClockFields clock;
};
Fields readPlain(const Moment& m, ZonePeriodCache&) {
  return {vespera::calendarFieldsOf(m), vespera::clockFieldsOf(m)};
}
Fields readCached(const Moment& m, ZonePeriodCache& periods) {
  return {vespera::calendarFieldsOf(m, periods), vespera::clockFieldsOf(m, periods)};
}

void BM_ReadAndBuild(benchmark::State& state) {
  walkMinutes(state, readPlain,
              [](const CalendarFields& d, const ClockFields& c, const Moment&, const Zone& zone,
                 ZonePeriodCache&) {
                return vespera::momentFromFields(d.year, d.month, d.day, c.hour, c.minute + 1, 0, 0,
                                                 zone);
              });
}
BENCHMARK(BM_ReadAndBuild)->DenseRange(0, 2);

void BM_ReadAndBuildCached(benchmark::State& state) {
  walkMinutes(state, readCached,
              [](const CalendarFields& d, const ClockFields& c, const Moment&, const Zone&,
                 ZonePeriodCache& periods) {
                return vespera::momentFromFields(d.year, d.month, d.day, c.hour, c.minute + 1, 0, 0,
                                                 periods);
              });
}
BENCHMARK(BM_ReadAndBuildCached)->DenseRange(0, 2);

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

// A civil time to a moment, with Moment::FromCivil and with cctz::convert,
// over the same civil times: a walk through 2021 to 2040 in steps of a
// little over three days, at varying times of day.
vespera::CivilTime civilAt(int64_t k) {
  const int64_t days = k * 3 % 7300;
  const cctz::civil_day day = cctz::civil_day(2021, 1, 1) + days;
  return {.year = day.year(),
          .month = day.month(),
          .day = day.day(),
          .hour = k % 24,
          .minute = k * 7 % 60,
          .second = k * 13 % 60};
}
void BM_FromCivil(benchmark::State& state) {
  const Zone zone = zoneNumbered(state.range(0));
  int64_t k = 0, sum = 0;
  for (auto _ : state) {
    const vespera::Result<Moment> m = Moment::FromCivil(civilAt(k++), zone);
    sum += m->seconds();
  }
  benchmark::DoNotOptimize(sum);
  state.SetLabel(kLabels[state.range(0)]);
}
BENCHMARK(BM_FromCivil)->DenseRange(0, 2);

void BM_CctzConvert(benchmark::State& state) {
  const Zone zone = zoneNumbered(state.range(0));
  const cctz::time_zone tz =
      zone.IsNamed() ? zone.Rules() : cctz::fixed_time_zone(cctz::seconds(zone.FixedOffset()));
  int64_t k = 0, sum = 0;
  for (auto _ : state) {
    const vespera::CivilTime c = civilAt(k++);
    const cctz::civil_second wall(c.year, static_cast<int>(c.month), static_cast<int>(c.day),
                                  static_cast<int>(c.hour), static_cast<int>(c.minute),
                                  static_cast<int>(c.second));
    sum += cctz::convert(wall, tz).time_since_epoch().count();
  }
  benchmark::DoNotOptimize(sum);
  state.SetLabel(kLabels[state.range(0)]);
}
BENCHMARK(BM_CctzConvert)->DenseRange(0, 2);

}  // namespace

BENCHMARK_MAIN();
