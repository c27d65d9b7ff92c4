// vespera: moments, and the calendar operations on them.
//
// The hot paths of the search (reading a moment's fields, building a moment
// from fields) avoid cctz calls: UTC and fixed zones need no lookup at all,
// and a named zone's table of offset changes (zone.cpp) gives a period in one
// binary search. The civil conversions are the
// usual era-based day counts: cctz's civil types normalise arbitrary second
// counts field by field, which is several times slower and can overflow on
// the absurd values that any int64 field may hold here.
#include <vespera/moment.hpp>

#include <cctz/civil_time.h>

#include "base/arithmetic.hpp"
#include "base/civil.hpp"
#include "moment/detail.hpp"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>

namespace vespera {

namespace {

using Seconds = cctz::time_point<cctz::seconds>;

constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kNanosPerSecond = 1000000000;
constexpr int64_t kSecondsPerDay = 86400;

__extension__ using Int128 = __int128;

using base::floorDiv;
using base::floorMod;
using base::saturatingAdd;
using base::saturatingSub;
int64_t saturate(Int128 v) {
  if (v > kMax) return kMax;
  if (v < kMin) return kMin;
  return static_cast<int64_t>(v);
}

// Days from 1970-01-01 to the given date of the proleptic Gregorian calendar;
// month 1..12, any day (day 0 is the last of the month before). The carry
// path below needs it for field values of any size, in 128 bits, beyond what
// civil::daysFromCivil takes.
template <class I>
constexpr I daysFromCivil(I year, I month, I day) {
  year -= month <= 2 ? 1 : 0;
  const I era = floorDiv<I>(year, 400);
  const I yoe = year - era * 400;                                               // 0..399
  const I doy = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;  // from 1 March
  const I doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// Floor division of a second count into days and the second of the day.
struct LocalSplit {
  int64_t days;
  int64_t secondOfDay;
};
constexpr LocalSplit splitDays(int64_t local) {
  if (local >= 0) {  // unsigned division needs no rounding fix
    const uint64_t days = static_cast<uint64_t>(local) / 86400;
    return LocalSplit{static_cast<int64_t>(days), local - static_cast<int64_t>(days) * 86400};
  }
  const int64_t q = local / 86400;
  const int64_t r = local % 86400;  // -86399..0; q * 86400 itself may not fit
  return r < 0 ? LocalSplit{q - 1, r + 86400} : LocalSplit{q, r};
}

int64_t fromTimePoint(const Seconds& tp) { return tp.time_since_epoch().count(); }

// The offset in force at `instant`.
int64_t offsetAt(const Zone& zone, int64_t instant) {
  if (zone.IsUTC()) return 0;
  if (zone.IsFixed()) return zone.FixedOffset();
  return detail::tablePeriodAt(*detail::ZoneAccess::table(zone), instant).offset;
}

// The local second count of an instant at an offset, floored into a day
// count and the seconds of that day.
LocalSplit splitLocal(int64_t seconds, int64_t offset) {
  return splitDays(saturatingAdd(seconds, offset));
}

ClockFields clockOf(int64_t secondOfDay) {
  return ClockFields{secondOfDay / 3600, secondOfDay % 3600 / 60, secondOfDay % 60};
}
using civil::weekdayOfDays;

// Fields carried into the wall count W and a nanosecond 0..999999999.
struct WallCount {
  int64_t wall;
  int64_t nanosecond;
};

template <class I>
WallCount wallCountIn(I year, I month, I day, I hour, I minute, I second, I nanosecond) {
  year += floorDiv<I>(month - 1, 12);
  month = floorMod<I>(month - 1, 12) + 1;
  second += floorDiv<I>(nanosecond, kNanosPerSecond);
  nanosecond = floorMod<I>(nanosecond, kNanosPerSecond);
  minute += floorDiv<I>(second, 60);
  second = floorMod<I>(second, 60);
  hour += floorDiv<I>(minute, 60);
  minute = floorMod<I>(minute, 60);
  day += floorDiv<I>(hour, 24);
  hour = floorMod<I>(hour, 24);
  const I days = daysFromCivil<I>(year, month, day);
  const I wall = days * kSecondsPerDay + hour * 3600 + minute * 60 + second;
  if constexpr (sizeof(I) > sizeof(int64_t)) {
    return WallCount{saturate(wall), static_cast<int64_t>(nanosecond)};
  } else {
    return WallCount{wall, nanosecond};
  }
}

constexpr int64_t kSmallYear = int64_t{1} << 31;

// True when no field carries into another and the year is of ordinary size.
inline bool fieldsInRange(int64_t year, int64_t month, int64_t day, int64_t hour, int64_t minute,
                          int64_t second, int64_t nanosecond) {
  // Unsigned: one comparison per field, and no overflow at the int64 ends.
  auto within = [](int64_t v, uint64_t bound) { return static_cast<uint64_t>(v) < bound; };
  auto from1 = [](int64_t v, uint64_t bound) { return static_cast<uint64_t>(v) - 1 < bound; };
  return from1(month, 12) && from1(day, 31) && within(hour, 24) && within(minute, 60) &&
         within(second, 60) && within(nanosecond, kNanosPerSecond) && year > -kSmallYear &&
         year < kSmallYear;
}

// The wall count of the fields. Fields of ordinary size take 64-bit
// arithmetic (no intermediate exceeds about 2^57); larger ones take 128 bits
// and saturate.
WallCount wallCount(int64_t year, int64_t month, int64_t day, int64_t hour, int64_t minute,
                    int64_t second, int64_t nanosecond) {
  constexpr int64_t kSmall = int64_t{1} << 31;
  if (fieldsInRange(year, month, day, hour, minute, second, nanosecond)) {
    return WallCount{civil::daysFromCivil(year, month, day) * kSecondsPerDay + hour * 3600 +
                         minute * 60 + second,
                     nanosecond};
  }
  auto small = [](int64_t v) { return v > -kSmall && v < kSmall; };
  if (small(year) && small(month) && small(day) && small(hour) && small(minute) && small(second) &&
      small(nanosecond)) {
    return wallCountIn<int64_t>(year, month, day, hour, minute, second, nanosecond);
  }
  return wallCountIn<Int128>(year, month, day, hour, minute, second, nanosecond);
}

// The offset that places wall count W in the zone, given the period holding
// the instant numerically equal to W. Neighbouring periods are looked up
// without disturbing any cache: they are needed only next to a change.
int64_t placingOffset(const Zone& zone, int64_t wall, const ZonePeriod& p) {
  if (p.offset == 0) return 0;
  const int64_t u = saturatingSub(wall, p.offset);
  if (u < p.begin) return zonePeriodAt(zone, p.begin - 1).offset;
  if (u >= p.end) return zonePeriodAt(zone, p.end).offset;
  return p.offset;
}

}  // namespace

// ---- Moment ----------------------------------------------------------------

Moment::Moment(int64_t seconds, int64_t nanoseconds, Zone zone)
    : seconds_(saturatingAdd(seconds, floorDiv<int64_t>(nanoseconds, kNanosPerSecond))),
      nanos_(floorMod<int64_t>(nanoseconds, kNanosPerSecond)),
      zone_(std::move(zone)) {}

Moment Moment::FromTicks(int64_t ticks, int64_t num, int64_t den, Zone zone) {
  // In 128 bits: ticks * num and the remainder times 10^9 both fit.
  const Int128 scaled = Int128{ticks} * num;
  Int128 seconds = scaled / den;
  Int128 rest = scaled % den;
  if (rest < 0) {
    rest += den;
    --seconds;
  }
  return Moment(saturate(seconds), static_cast<int64_t>(rest * kNanosPerSecond / den),
                std::move(zone));
}

namespace {

// True when every field of `c` is in range: one unsigned comparison a field.
bool civilInRange(const CivilTime& c) {
  auto from = [](int64_t v, int64_t low, int64_t high) {
    return static_cast<uint64_t>(v) - static_cast<uint64_t>(low) <=
           static_cast<uint64_t>(high - low);
  };
  return from(c.year, 1, 9999) && from(c.month, 1, 12) &&
         from(c.day, 1, civil::daysInMonth(c.year, c.month)) && from(c.hour, 0, 23) &&
         from(c.minute, 0, 59) && from(c.second, 0, 59);
}

std::optional<Error> outOfRange(const char* field, int64_t value, int64_t low, int64_t high,
                                const std::string& where = "") {
  if (value >= low && value <= high) return std::nullopt;
  return Error{std::string(field) + " " + std::to_string(value) + " out of range (" +
               std::to_string(low) + " to " + std::to_string(high) + where + ")"};
}

// The message for the first field of `c` out of range, in the order of the
// fields; built only for a civil time that civilInRange rejects.
[[gnu::cold, gnu::noinline]] Error civilRangeError(const CivilTime& c) {
  if (auto e = outOfRange("year", c.year, 1, 9999)) return *e;
  if (auto e = outOfRange("month", c.month, 1, 12)) return *e;
  char where[16];
  std::snprintf(where, sizeof where, " in %04d-%02d", static_cast<int>(c.year),
                static_cast<int>(c.month));
  if (auto e = outOfRange("day", c.day, 1, civil::daysInMonth(c.year, c.month), where)) return *e;
  if (auto e = outOfRange("hour", c.hour, 0, 23)) return *e;
  if (auto e = outOfRange("minute", c.minute, 0, 59)) return *e;
  return *outOfRange("second", c.second, 0, 59);
}

// The moment of `c` in a named zone next to one of its changes: the instants
// cctz gives on either side of the change tell whether the wall time is
// skipped or repeated, and the choice takes one of them.
[[gnu::noinline]] Moment nearChange(const CivilTime& c, const Zone& zone, CivilChoice choice) {
  const Moment placed =
      momentFromFields(c.year, c.month, c.day, c.hour, c.minute, c.second, 0, zone);
  const cctz::civil_second wall(c.year, static_cast<int>(c.month), static_cast<int>(c.day),
                                static_cast<int>(c.hour), static_cast<int>(c.minute),
                                static_cast<int>(c.second));
  const cctz::time_zone::civil_lookup found = zone.Rules().lookup(wall);
  if (found.kind == cctz::time_zone::civil_lookup::UNIQUE) return placed;
  // pre reads the wall time in the offset before the change, post in the
  // offset after it.
  const int64_t pre = fromTimePoint(found.pre), post = fromTimePoint(found.post);
  switch (choice) {
    case CivilChoice::earlier:
      return Moment(std::min(pre, post), 0, zone);
    case CivilChoice::later:
      return Moment(std::max(pre, post), 0, zone);
    case CivilChoice::schedule:
      break;
  }
  // A skipped wall time keeps the offset before the change; a repeated one
  // takes the occurrence momentFromFields gives, as the search does.
  if (found.kind == cctz::time_zone::civil_lookup::SKIPPED) return Moment(pre, 0, zone);
  return placed;
}

}  // namespace

Result<Moment> Moment::FromCivil(const CivilTime& c, const Zone& zone, CivilChoice choice) {
  if (!civilInRange(c)) return civilRangeError(c);
  const int64_t wall = daysFromCivil<int64_t>(c.year, c.month, c.day) * kSecondsPerDay +
                       c.hour * 3600 + c.minute * 60 + c.second;
  if (zone.IsUTC()) return Moment(wall, 0);
  if (zone.IsFixed()) return Moment(saturatingSub(wall, zone.FixedOffset()), 0, zone);
  // The instant the wall time names in the period that holds the instant
  // numerically equal to it. Farther from the period's ends than the zone's
  // offsets differ, no other period reaches the wall time: it is neither
  // skipped nor repeated, and this is its one instant.
  const detail::ZoneTable& table = *detail::ZoneAccess::table(zone);
  const ZonePeriod p = detail::tablePeriodAt(table, wall);
  const int64_t instant = wall - p.offset;
  if (instant >= p.begin + table.offsetSpan && instant < p.end - table.offsetSpan) {
    return Moment(instant, 0, zone);
  }
  return nearChange(c, zone, choice);
}

CivilTime Moment::Civil() const {
  const CalendarFields date = calendarFieldsOf(*this);
  const ClockFields clock = clockFieldsOf(*this);
  return CivilTime{date.year, date.month, date.day, clock.hour, clock.minute, clock.second};
}

Moment Moment::Now(Zone zone) {
  return FromTimePoint(std::chrono::system_clock::now(), std::move(zone));
}

std::chrono::system_clock::time_point Moment::ToTimePoint() const {
  using Clock = std::chrono::system_clock;
  using Rep = Clock::duration::rep;
  using Period = Clock::duration::period;
  // Ticks of the clock in the instant, exactly, then clamped to the clock.
  const Int128 ticks = Int128{seconds_} * Period::den / Period::num +
                       Int128{nanos_} * Period::den / Period::num / kNanosPerSecond;
  const Int128 lo = std::numeric_limits<Rep>::min();
  const Int128 hi = std::numeric_limits<Rep>::max();
  const Int128 clamped = ticks < lo ? lo : ticks > hi ? hi : ticks;
  return Clock::time_point(Clock::duration(static_cast<Rep>(clamped)));
}

// ---- Calendar operations ---------------------------------------------------

CalendarFields calendarFieldsOf(const Moment& m) {
  return civil::civilFromDays(splitLocal(m.seconds(), offsetAt(m.zone(), m.seconds())).days);
}

ClockFields clockFieldsOf(const Moment& m) {
  return clockOf(splitLocal(m.seconds(), offsetAt(m.zone(), m.seconds())).secondOfDay);
}

int64_t weekdayOf(const Moment& m) {
  return weekdayOfDays(splitLocal(m.seconds(), offsetAt(m.zone(), m.seconds())).days);
}

Moment momentFromFields(int64_t year, int64_t month, int64_t day, int64_t hour, int64_t minute,
                        int64_t second, int64_t nanosecond, const Zone& zone) {
  const WallCount w = wallCount(year, month, day, hour, minute, second, nanosecond);
  if (zone.IsUTC()) return Moment(w.wall, w.nanosecond);
  const int64_t offset = placingOffset(zone, w.wall, zonePeriodAt(zone, w.wall));
  return Moment(saturatingSub(w.wall, offset), w.nanosecond, zone);
}

Moment addYearsMonthsDays(const Moment& m, int64_t years, int64_t months, int64_t days) {
  const LocalSplit local = splitLocal(m.seconds(), offsetAt(m.zone(), m.seconds()));
  const CalendarFields date = civil::civilFromDays(local.days);
  const ClockFields clock = clockOf(local.secondOfDay);
  return momentFromFields(saturatingAdd(date.year, years), saturatingAdd(date.month, months),
                          saturatingAdd(date.day, days), clock.hour, clock.minute, clock.second,
                          m.nanoseconds(), m.zone());
}

// ---- Through a period cache ------------------------------------------------

namespace {
int64_t offsetThrough(const Moment& m, ZonePeriodCache& periods) {
  if (m.zone().IsUTC()) return 0;
  if (periods.serves(m.zone())) return periods.at(m.seconds()).offset;
  return offsetAt(m.zone(), m.seconds());
}
}  // namespace

CalendarFields detail::ZoneAccess::dateOf(int64_t days, ZonePeriodCache& periods) {
  if (days != periods.lastDays_) {
    periods.lastDate_ = civil::civilFromDays(days);
    periods.lastDays_ = days;
  }
  return periods.lastDate_;
}

int64_t detail::ZoneAccess::wallOf(int64_t year, int64_t month, int64_t day, int64_t hour,
                                   int64_t minute, int64_t second, ZonePeriodCache& periods) {
  if (year != periods.lastYear_ || month != periods.lastMonth_) {
    periods.lastMonthStart_ = civil::daysFromCivil(year, month, 1);
    periods.lastYear_ = year;
    periods.lastMonth_ = month;
  }
  return (periods.lastMonthStart_ + day - 1) * kSecondsPerDay + hour * 3600 + minute * 60 + second;
}

CalendarFields calendarFieldsOf(const Moment& m, ZonePeriodCache& periods) {
  return detail::ZoneAccess::dateOf(splitLocal(m.seconds(), offsetThrough(m, periods)).days,
                                    periods);
}

ClockFields clockFieldsOf(const Moment& m, ZonePeriodCache& periods) {
  return clockOf(splitLocal(m.seconds(), offsetThrough(m, periods)).secondOfDay);
}

int64_t weekdayOf(const Moment& m, ZonePeriodCache& periods) {
  return weekdayOfDays(splitLocal(m.seconds(), offsetThrough(m, periods)).days);
}

Moment momentFromFields(int64_t year, int64_t month, int64_t day, int64_t hour, int64_t minute,
                        int64_t second, int64_t nanosecond, ZonePeriodCache& periods) {
  const Zone& zone = periods.zone();
  const WallCount w =
      fieldsInRange(year, month, day, hour, minute, second, nanosecond)
          ? WallCount{detail::ZoneAccess::wallOf(year, month, day, hour, minute, second, periods),
                      nanosecond}
          : wallCount(year, month, day, hour, minute, second, nanosecond);
  if (zone.IsUTC()) return Moment(w.wall, w.nanosecond);
  const int64_t offset = placingOffset(zone, w.wall, periods.at(w.wall));
  return Moment(saturatingSub(w.wall, offset), w.nanosecond, zone);
}

}  // namespace vespera
