// Internal: what the moment facility shares with its own files, the search
// and the tool, beyond the public API. Not installed.
#ifndef VESPERA_MOMENT_DETAIL_HPP
#define VESPERA_MOMENT_DETAIL_HPP

#include <cctz/time_zone.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/arithmetic.hpp"

#include <vespera/export.hpp>
#include <vespera/moment.hpp>

namespace vespera {

class ZonePeriodCache;

namespace detail {

// The one table of a named zone, shared by every Zone of that name and kept
// for the life of the process: its offset changes, and what the search
// derives from them once.
struct ZoneTable {
  std::vector<int64_t> starts;   // instants at which the offset changes, ascending
  std::vector<int64_t> offsets;  // offsets[i] is in force before starts[i]; the last after all
  // Beyond starts.back() the changes repeat with a period of 400 years, as
  // the offsets cctz gives there do.
  bool periodic = false;
  // The largest offset less the smallest: how far a wall time can be from
  // its instant's period and still be reached by another period.
  int64_t offsetSpan = 0;
  // Where the zone places wall times, built on first use by the search
  // (search/placement.cpp), which alone knows its type; `placementTable`
  // is its address once built, for the search's look-ups without a lock.
  mutable std::once_flag placementsBuilt;
  mutable std::shared_ptr<const void> placements;
  mutable std::atomic<const void*> placementTable{nullptr};
};

// What the moment facility's own files reach inside a Zone.
struct ZoneAccess {
  static Zone named(const cctz::time_zone& rules, const ZoneTable* table) {
    Zone z;
    z.kind_ = Zone::Kind::named;
    z.rules_ = rules;
    z.table_ = table;
    return z;
  }
  static const ZoneTable* table(const Zone& z) { return z.table_; }
  static Zone fixed(int64_t offset) {
    Zone z;
    z.kind_ = Zone::Kind::fixed;
    z.fixedOffset_ = offset;
    return z;
  }
  // True when the two zones have the same offsets at every instant: one kind,
  // one fixed offset, one table of changes (a named zone's is shared by all
  // its copies).
  static bool sameOffsets(const Zone& a, const Zone& b) noexcept {
    return a.kind_ == b.kind_ && a.fixedOffset_ == b.fixedOffset_ && a.table_ == b.table_;
  }

  // The date of a day count, remembered for the next call.
  static CalendarFields dateOf(int64_t days, ZonePeriodCache& periods);
  // The wall count of fields in range, with the month's first day remembered.
  static int64_t wallOf(int64_t year, int64_t month, int64_t day, int64_t hour, int64_t minute,
                        int64_t second, ZonePeriodCache& periods);
};

// 400 Gregorian years: 146097 days.
constexpr int64_t kSecondsPer400Years = int64_t{146097} * 86400;

// The period of a named zone's table that holds `instant`.
inline ZonePeriod tablePeriodAt(const ZoneTable& table, int64_t instant) {
  const auto& starts = table.starts;
  int64_t shift = 0;
  if (table.periodic && instant >= starts.back()) {
    const int64_t cycles = (instant - starts.back()) / kSecondsPer400Years + 1;
    shift = cycles * kSecondsPer400Years;
    instant -= shift;
  }
  const size_t i =
      static_cast<size_t>(std::upper_bound(starts.begin(), starts.end(), instant) - starts.begin());
  ZonePeriod p;
  p.offset = table.offsets[i];
  if (i > 0) p.begin = base::saturatingAdd(starts[i - 1], shift);
  if (i < starts.size()) p.end = base::saturatingAdd(starts[i], shift);
  return p;
}

// A fixed zone of any offset, beyond what Zone::Fixed accepts: for the tests
// and fuzzers of what moments at the widest offsets print and find.
Zone wideFixedZone(int64_t offsetSeconds);

}  // namespace detail

// A cursor over the periods of one zone, for loops that read and build many
// moments close together: `at` answers from the period it holds while the
// instant stays inside it, and looks the zone up only when it leaves. UTC and
// fixed zones never look anything up. The readers and builders that take it
// also remember the last local date read, so that moments of one day share
// one date conversion. Cheap to copy; not shared between threads (each search
// keeps its own).
//
//   ZonePeriodCache periods(start.zone());
//   for (...) {
//     ClockFields c = clockFieldsOf(t, periods);
//     t = momentFromFields(y, m, d, c.hour + 1, 0, 0, 0, periods);
//   }
class ZonePeriodCache {
 public:
  explicit ZonePeriodCache(Zone zone = Zone());

  const Zone& zone() const noexcept { return zone_; }
  // zonePeriodAt(zone(), instant).
  const ZonePeriod& at(int64_t instant) {
    if (instant < period_.begin || instant >= period_.end) refill(instant);
    return period_;
  }
  // True when moments in `zone` may be read through this cache.
  bool serves(const Zone& zone) const noexcept {
    return detail::ZoneAccess::sameOffsets(zone, zone_);
  }

 private:
  friend struct detail::ZoneAccess;
  void refill(int64_t instant);

  Zone zone_;
  ZonePeriod period_;
  // The local date of the last day count read, and the day count of the 1st
  // of the last month built.
  int64_t lastDays_ = std::numeric_limits<int64_t>::min();
  CalendarFields lastDate_;
  int64_t lastYear_ = std::numeric_limits<int64_t>::min();
  int64_t lastMonth_ = 0;
  int64_t lastMonthStart_ = 0;
};

// The readers and builders of <vespera/moment.hpp>, looking periods up through `periods`. The
// readers read `m` in its own zone; they go through the cache when it serves
// that zone and fall back to the plain lookup otherwise. The builders build in
// periods.zone().
CalendarFields calendarFieldsOf(const Moment& m, ZonePeriodCache& periods);
ClockFields clockFieldsOf(const Moment& m, ZonePeriodCache& periods);
int64_t weekdayOf(const Moment& m, ZonePeriodCache& periods);
Moment momentFromFields(int64_t year, int64_t month, int64_t day, int64_t hour, int64_t minute,
                        int64_t second, int64_t nanosecond, ZonePeriodCache& periods);

namespace detail {

// The local zone for a value of the TZ variable (null when it is unset): a
// zone name or a zoneinfo path, with an optional leading ':'; unset means
// /etc/localtime; empty, or a zone that cannot be loaded, means UTC. When
// TZ names a zone that cannot be loaded, `unusable` is its value.
struct LocalZone {
  Zone zone;
  std::string unusable;
};
LocalZone localZoneFor(const char* tz);

}  // namespace detail

}  // namespace vespera

#endif  // VESPERA_MOMENT_DETAIL_HPP
