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

#include <cstdint>
#include <limits>

#include <vespera/moment.hpp>
#include <vespera/vespera.hpp>

#include "base/arithmetic.hpp"

namespace vespera::zones {

using detail::Placement;

inline constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
inline constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

using base::saturatingAdd;
using base::saturatingSub;

// The period of `zone` that holds `instant`, with where it places wall times.
// UTC and fixed zones are one unbounded period. Named zones go through a
// per-thread cache of the period last looked up.
Placement namedPlacementAt(const Zone& zone, int64_t instant);
inline Placement placementAt(const Zone& zone, int64_t instant) {
  if (zone.IsNamed()) return namedPlacementAt(zone, instant);
  Placement p;
  p.offset = zone.FixedOffset();
  return p;
}
// The same, without the copy: the period in a named zone's table, which
// lives as long as the process, or null where the table ends (beyond 1960
// to 2100).
const Placement* tabledPlacementAt(const Zone& zone, int64_t instant);
// Calls `use` with the period of `zone` that holds `instant`: a named
// zone's from its table without a copy, a fixed zone's made on the spot, so
// that the tests of its unbounded sides fold away.
template <class Use>
inline auto withPlacementAt(const Zone& zone, int64_t instant, Use&& use) {
  if (!zone.IsNamed()) {
    Placement p;
    p.offset = zone.FixedOffset();
    return use(p);
  }
  if (const Placement* p = tabledPlacementAt(zone, instant)) return use(*p);
  return use(namedPlacementAt(zone, instant));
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
