// Internal: where a zone places wall times. Each period of a zone (a run of
// one offset) places the wall times between two splits in its offset: the
// split at a change that skips wall times is the end of the skip, so skipped
// ones take the offset before the change; the split at a change that repeats
// them is where the zone's rule for the occurrence switches (all of them at
// the first occurrence west of UTC, all at the second east of UTC). Wall
// order is instant order inside each period; only where a skip moves wall
// times past real ones do two periods' instants interleave, and only there
// does the search look at both.
#ifndef VESPERA_VESPERA_NEXT_ZONES_HPP
#define VESPERA_VESPERA_NEXT_ZONES_HPP

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include <vespera/moment.hpp>
#include <vespera/vespera.hpp>

#include "base/arithmetic.hpp"
#include "moment/detail.hpp"

namespace vespera::zones {

using detail::Placement;

inline constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
inline constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

using base::saturatingAdd;
using base::saturatingSub;

// The periods of one zone that the search's wall times can reach, each with
// where it places wall times, built the first time any thread asks and kept
// for the life of the process, as the zone's table of offset changes is.
struct PlacementTable {
  // Each period on a cache line of its own, so that a look-up reads one.
  struct alignas(64) Period {
    Placement placement;
  };
  std::vector<Period> periods;  // ascending, adjacent
  // For each span of 2^kBucketBits seconds from kTableFrom, the period that
  // holds its first instant, and how far into the span the next period
  // begins (kNoSplit where it begins beyond the span). A zone of one period
  // over the table (UTC, a fixed offset from a zone file) has one bucket,
  // which `shift` reaches from every instant.
  struct Bucket {
    uint32_t first = 0;
    uint32_t split = 0;
  };
  std::vector<Bucket> buckets;
  unsigned shift = 0;
};
inline constexpr int kBucketBits = 23;  // about 97 days
inline constexpr uint64_t kBucketMask = (uint64_t{1} << kBucketBits) - 1;
inline constexpr uint32_t kNoSplit = std::numeric_limits<uint32_t>::max();
// Wall times outside 1960 to 2100 are never matched; the table covers the
// instants they could be placed at, and a few days more on each side.
inline constexpr int64_t kTableFrom = -315619200 - 3 * 86400;   // 1960-01-01T00:00:00Z
inline constexpr int64_t kTableUntil = 4133980800 + 3 * 86400;  // 2101-01-01T00:00:00Z

// The placement table of a named zone, built on the first call.
const PlacementTable& placementTableOf(const Zone& zone);

// The period found last on this thread, tried first by the next look-up,
// which is most often of the same search. Its bounds are kept beside it, so
// that the test reads one line that does not wait on the instant, and a
// walk from one result to the next does not wait on a load from the table.
// Plain values: reaching it needs no initialisation check.
struct PeriodHint {
  const detail::ZoneTable* zone = nullptr;  // the zone's table of changes
  uint64_t begin = 0, length = 0;           // the period's instants, as unsigned
  const Placement* period = nullptr;
};
inline thread_local constinit PeriodHint periodHint{};

// The period of a named zone that holds `instant`, in the zone's table
// without a copy, or null outside the table (beyond 1960 to 2100). Past the
// hint, a look-up is the instant's bucket and at most its split.
inline const Placement* tabledPlacementAt(const Zone& zone, int64_t instant) {
  const detail::ZoneTable* offsets = detail::ZoneAccess::table(zone);
  PeriodHint& hint = periodHint;
  // One unsigned comparison: a cold start lies on either side of the hint
  // at random, which a test of each side would guess wrong half the time.
  if (hint.zone == offsets && static_cast<uint64_t>(instant) - hint.begin < hint.length) {
    return hint.period;
  }
  const uint64_t since = static_cast<uint64_t>(instant) - static_cast<uint64_t>(kTableFrom);
  if (since > static_cast<uint64_t>(kTableUntil - kTableFrom)) return nullptr;
  const void* built = offsets->placementTable.load(std::memory_order_acquire);
  const PlacementTable& table =
      built != nullptr ? *static_cast<const PlacementTable*>(built) : placementTableOf(zone);
  const PlacementTable::Bucket bucket = table.buckets[since >> table.shift];
  std::size_t i = bucket.first + std::size_t{(since & kBucketMask) >= bucket.split};
  // A span holding more than one change: the rest lie a step or two on.
  while (instant >= table.periods[i].placement.end) ++i;
  const Placement& p = table.periods[i].placement;
  hint = {offsets, static_cast<uint64_t>(p.begin),
          static_cast<uint64_t>(p.end) - static_cast<uint64_t>(p.begin), &p};
  return &p;
}

// The period of `zone` that holds `instant`, with where it places wall times.
// UTC and fixed zones are one unbounded period.
Placement namedPlacementAt(const Zone& zone, int64_t instant);
inline Placement placementAt(const Zone& zone, int64_t instant) {
  if (zone.IsNamed()) return namedPlacementAt(zone, instant);
  Placement p;
  p.offset = zone.FixedOffset();
  return p;
}
// The periods next to `p`; only for a side that is bounded.
inline Placement placementBefore(const Zone& zone, const Placement& p) {
  return placementAt(zone, p.begin - 1);
}
inline Placement placementAfter(const Zone& zone, const Placement& p) {
  return placementAt(zone, p.end);
}
// The period that places the wall time `wall`.
Placement placementOfWall(const Zone& zone, int64_t wall);

// The first and last instants of the wall times a period places (the end
// exclusive): its wall bounds less its offset.
inline int64_t firstPlaced(const Placement& p) { return saturatingSub(p.wallBegin, p.offset); }
inline int64_t endOfPlaced(const Placement& p) { return saturatingSub(p.wallEnd, p.offset); }

}  // namespace vespera::zones

#endif  // VESPERA_VESPERA_NEXT_ZONES_HPP
