// The calendar operations the search runs for every candidate: read a
// moment's fields, build the next moment from them; and a civil time made a
// moment, beside cctz's own conversion of it. Labelled by zone.
#include <vespera/moment.hpp>
#include "moment/detail.hpp"

#include <benchmark/benchmark.h>
#include <cctz/civil_time.h>

#include <vector>

namespace {

using vespera::Moment;
using vespera::Zone;
using vespera::ZonePeriodCache;

// Turns a benchmark argument into its zone; the same number indexes kLabels, so the two must keep
// one order. 19800 seconds is 5 * 3600 + 30 * 60, the +05:30 of label 1.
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
  // One cache serves the whole run, so a cached read and the build after it share what earlier
  // steps left there.
  ZonePeriodCache periods(zone);
  const Moment first = vespera::momentFromFields(2021, 1, 1, 0, 0, 0, 0, zone);
  Moment m = first;
  for (auto _ : state) {
    const auto [d, c] = read(m, periods);
    m = build(d, c, m, zone, periods);
    // The reset comes one step late: the build after 23:59 on 31 December gives a moment in 2022,
    // which is read and built from once before m returns to the start.
    if (d.year > 2021) m = first;
  }
  // Each step's input is the moment the step before built, so keeping the final m is enough to
  // keep the whole chain from being optimised away.
  benchmark::DoNotOptimize(m);
  state.SetLabel(kLabels[state.range(0)]);
}

using vespera::CalendarFields;
using vespera::ClockFields;

// The members' order matters: walkMinutes unpacks them by position as d, then c.
struct Fields {
  CalendarFields date;
  ClockFields clock;
};
// Takes the cache only to fit the call in walkMinutes, and leaves it unused.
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
                // At minute 59 this passes 60, so the walk relies on momentFromFields to carry
                // into the hour, day, month and year.
                return vespera::momentFromFields(d.year, d.month, d.day, c.hour, c.minute + 1, 0, 0,
                                                 zone);
              });
}
BENCHMARK(BM_ReadAndBuild)->DenseRange(0, 2);

void BM_ReadAndBuildCached(benchmark::State& state) {
  walkMinutes(state, readCached,
              [](const CalendarFields& d, const ClockFields& c, const Moment&, const Zone&,
                 ZonePeriodCache& periods) {
                // Passes the cache where BM_ReadAndBuild passes the zone; the fields are the same,
                // so the two benchmarks compare step for step.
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
    // Steps of 259,217 seconds take 9,618 lookups to pass the limit, 2100-01-01T00:00:00Z, and
    // start again; the odd 17 seconds shift the time of day each time.
    t += 86400 * 3 + 17;
    if (t > 4102444800) t = 1609459200;
  }
  state.SetLabel(kLabels[state.range(0)]);
}
BENCHMARK(BM_ZonePeriodAt)->DenseRange(0, 2);

// 1,024 civil times of whole seconds in [2000-01-01, 2100-01-01), from the
// 32-bit LCG x = 1664525 x + 1013904223 with seed 12345.
const std::vector<vespera::CivilTime>& civilTimes() {
  static const std::vector<vespera::CivilTime> times = [] {
    std::vector<vespera::CivilTime> out;
    uint32_t x = 12345;
    while (out.size() < 1024) {
      x = 1664525 * x + 1013904223;
      const uint64_t hi = x;
      x = 1664525 * x + 1013904223;
      const uint64_t draw = (hi << 32 | x) % 3155760000;
      out.push_back(Moment(946684800 + static_cast<int64_t>(draw), 0).Civil());
    }
    return out;
  }();
  return times;
}

// Moment::FromCivil of each civil time in turn.
void BM_FromCivil(benchmark::State& state) {
  const Zone zone = zoneNumbered(state.range(0));
  const auto& times = civilTimes();
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(Moment::FromCivil(times[i], zone));
    i = (i + 1) % times.size();
  }
  state.SetLabel(kLabels[state.range(0)]);
}
BENCHMARK(BM_FromCivil)->DenseRange(0, 2);

// cctz::convert of the same civil times in the same zones: the floor.
void BM_CctzConvert(benchmark::State& state) {
  const Zone zone = zoneNumbered(state.range(0));
  const cctz::time_zone rules = zone.IsNamed() ? zone.Rules()
                                : zone.IsFixed()
                                    ? cctz::fixed_time_zone(cctz::seconds(zone.FixedOffset()))
                                    : cctz::utc_time_zone();
  const auto& times = civilTimes();
  size_t i = 0;
  for (auto _ : state) {
    const vespera::CivilTime& c = times[i];
    benchmark::DoNotOptimize(
        cctz::convert(cctz::civil_second(c.year, static_cast<int>(c.month), static_cast<int>(c.day),
                                         static_cast<int>(c.hour), static_cast<int>(c.minute),
                                         static_cast<int>(c.second)),
                      rules));
    i = (i + 1) % times.size();
  }
  state.SetLabel(kLabels[state.range(0)]);
}
BENCHMARK(BM_CctzConvert)->DenseRange(0, 2);

}  // namespace

BENCHMARK_MAIN();
