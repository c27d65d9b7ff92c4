// Where a zone places wall times: the splits between its periods.
#include "search/placement.hpp"

#include "moment/detail.hpp"

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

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

// Where `period` places wall times, given the offsets of the periods before
// and after it (each read only where the period has that neighbour).
Placement placeBetween(int64_t before, const ZonePeriod& period, int64_t after) {
  Placement p;
  p.offset = period.offset;
  p.begin = period.begin;
  p.end = period.end;
  if (period.begin != kMin) {
    p.wallBegin = splitAt(period.begin, before, period.offset);
    // Instants below wallBegin - min(before, offset) are reached by wall
    // times of the period before: at the end of a skip, the moved ones.
    p.soleBegin = saturatingSub(p.wallBegin, std::min(before, p.offset));
  }
  if (period.end != kMax) {
    p.wallEnd = splitAt(period.end, period.offset, after);
    // Instants from wallEnd - max(offset, after) on are reached by wall
    // times of the period after: the real ones after a skip.
    p.soleEnd = saturatingSub(p.wallEnd, std::max(p.offset, after));
  }
  // Changes closer together than the clock moves at them would cross their
  // splits; the period then places nothing of its own.
  if (p.wallEnd < p.wallBegin) p.wallEnd = p.wallBegin;
  p.soleBegin = std::clamp(p.soleBegin, firstPlaced(p), endOfPlaced(p));
  p.soleEnd = std::clamp(p.soleEnd, p.soleBegin, endOfPlaced(p));
  return p;
}

[[gnu::noinline]] Placement build(const Zone& zone, int64_t instant) {
  const ZonePeriod period = zonePeriodAt(zone, instant);
  return placeBetween(period.begin != kMin ? zonePeriodAt(zone, period.begin - 1).offset : 0,
                      period, period.end != kMax ? zonePeriodAt(zone, period.end).offset : 0);
}

}  // namespace

const PlacementTable& placementTableOf(const Zone& zone) {
  const detail::ZoneTable& offsets = *detail::ZoneAccess::table(zone);
  std::call_once(offsets.placementsBuilt, [&] {
    auto table = std::make_shared<PlacementTable>();
    // Each period's neighbours are the periods before and after it in the
    // walk: one look-up a period.
    ZonePeriod period = zonePeriodAt(zone, kTableFrom);
    int64_t before = period.begin != kMin ? zonePeriodAt(zone, period.begin - 1).offset : 0;
    for (;;) {
      const bool last = period.end == kMax || period.end > kTableUntil;
      const ZonePeriod next = period.end != kMax ? zonePeriodAt(zone, period.end) : ZonePeriod{};
      table->periods.push_back({placeBetween(before, period, next.offset)});
      if (last) break;
      before = period.offset;
      period = next;
    }
    if (table->periods.size() == 1) {
      // A shift past every instant's distance from kTableFrom: the one bucket.
      table->shift = 63;
      table->buckets.push_back({0, kNoSplit});
    } else {
      table->shift = kBucketBits;
      table->buckets.reserve(
          static_cast<std::size_t>(((kTableUntil - kTableFrom) >> kBucketBits) + 1));
      std::size_t i = 0;
      for (int64_t t = kTableFrom; t <= kTableUntil; t += int64_t{1} << kBucketBits) {
        while (t >= table->periods[i].placement.end) ++i;
        const int64_t end = table->periods[i].placement.end;
        const bool splits = end != kMax && end - t <= static_cast<int64_t>(kBucketMask);
        table->buckets.push_back(
            {static_cast<uint32_t>(i), splits ? static_cast<uint32_t>(end - t) : kNoSplit});
      }
    }
    offsets.placementTable.store(table.get(), std::memory_order_release);
    offsets.placements = std::move(table);
  });
  return *static_cast<const PlacementTable*>(offsets.placements.get());
}

Placement namedPlacementAt(const Zone& zone, int64_t instant) {
  const Placement* p = tabledPlacementAt(zone, instant);
  return p != nullptr ? *p : build(zone, instant);
}

Placement placementOfWall(const Zone& zone, int64_t wall) {
  Placement p = placementAt(zone, saturatingSub(wall, placementAt(zone, wall).offset));
  // A few steps at most: the guess is off only near a change.
  for (int i = 0; i < 64 && wall < p.wallBegin && p.begin != kMin; ++i)
    p = placementBefore(zone, p);
  for (int i = 0; i < 64 && wall >= p.wallEnd && p.end != kMax; ++i) p = placementAfter(zone, p);
  return p;
}

}  // namespace vespera::zones
