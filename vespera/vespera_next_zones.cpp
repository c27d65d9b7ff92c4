// Where a zone places wall times: the splits between its periods.
#include <vespera/vespera_next_zones.hpp>

#include <algorithm>

namespace vespera::zones {

namespace {

// The wall time from which the change at `change`, from offset `before` to
// `after`, places wall times in `after`. A skip (after > before) ends at
// change + after, and the skipped wall times below it take `before`. A repeat
// (after < before) repeats the wall times [change + after, change + before);
// those below change, read as a second count, take the first occurrence and
// the rest the second, so all of them take the first where both offsets are
// zero or west of UTC and the second where both are zero or east.
constexpr int64_t splitAt(int64_t change, int64_t before, int64_t after) {
  if (after > before) return saturatingAdd(change, after);
  return std::clamp(change, saturatingAdd(change, after), saturatingAdd(change, before));
}

Placement build(const Zone& zone, int64_t instant) {
  const ZonePeriod period = zonePeriodAt(zone, instant);
  Placement p;
  p.offset = period.offset;
  p.begin = period.begin;
  p.end = period.end;
  if (period.begin != kMin) {
    const int64_t before = zonePeriodAt(zone, period.begin - 1).offset;
    p.wallBegin = splitAt(period.begin, before, period.offset);
    // Instants below wallBegin - min(before, offset) are reached by wall
    // times of the period before: at the end of a skip, the moved ones.
    p.soleWallBegin = saturatingAdd(saturatingSub(p.wallBegin, std::min(before, p.offset)), p.offset);
  }
  if (period.end != kMax) {
    const int64_t after = zonePeriodAt(zone, period.end).offset;
    p.wallEnd = splitAt(period.end, period.offset, after);
    // Instants from wallEnd - max(offset, after) on are reached by wall
    // times of the period after: the real ones after a skip.
    p.soleWallEnd = saturatingAdd(saturatingSub(p.wallEnd, std::max(p.offset, after)), p.offset);
  }
  // Changes closer together than the clock moves at them would cross their
  // splits; the period then places nothing of its own.
  if (p.wallEnd < p.wallBegin) p.wallEnd = p.wallBegin;
  p.soleWallBegin = std::clamp(p.soleWallBegin, p.wallBegin, p.wallEnd);
  p.soleWallEnd = std::clamp(p.soleWallEnd, p.soleWallBegin, p.wallEnd);
  return p;
}

struct ThreadPlacement {
  ZonePeriodCache zone;  // identifies the zone of `last`
  Placement last;
  bool valid = false;
};

}  // namespace

Placement placementAt(const Zone& zone, int64_t instant) {
  if (!zone.isNamed()) {
    Placement p;
    p.offset = zone.fixedOffset();
    return p;
  }
  thread_local ThreadPlacement cache;
  if (cache.valid && cache.last.begin <= instant && instant < cache.last.end && cache.zone.serves(zone)) {
    return cache.last;
  }
  const Placement p = build(zone, instant);
  if (!cache.zone.serves(zone)) cache.zone = ZonePeriodCache(zone);
  cache.last = p;
  cache.valid = true;
  return p;
}

Placement placementOfWall(const Zone& zone, int64_t wall) {
  Placement p = placementAt(zone, saturatingSub(wall, zonePeriodAt(zone, wall).offset));
  // A few steps at most: the guess is off only near a change.
  for (int i = 0; i < 64 && wall < p.wallBegin && p.begin != kMin; ++i) p = placementBefore(zone, p);
  for (int i = 0; i < 64 && wall >= p.wallEnd && p.end != kMax; ++i) p = placementAfter(zone, p);
  return p;
}

}  // namespace vespera::zones
