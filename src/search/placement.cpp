// Where a zone places wall times: the splits between its periods.
#include "search/placement.hpp"

#include "moment/detail.hpp"

#include <algorithm>
#include <array>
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

// The periods of one zone that the search's wall times can reach, each with
// where it places wall times, built once per zone and kept for the life of
// the process, as the zone's offset table is.
struct PlacementTable {
  std::vector<Placement> periods;  // ascending, adjacent
  // For each span of 2^kBucketBits seconds from kTableFrom, the period that
  // holds its first instant: a look-up is a short walk from there.
  std::vector<uint32_t> bucketStarts;
};
constexpr int kBucketBits = 21;  // about 24 days

// Wall times outside 1960 to 2100 are never matched; the table covers the
// instants they could be placed at, and a day more on each side.
constexpr int64_t kTableFrom = -315619200 - 3 * 86400;   // 1960-01-01T00:00:00Z
constexpr int64_t kTableUntil = 4133980800 + 3 * 86400;  // 2101-01-01T00:00:00Z

// The zone's placement table, hung off its table of offset changes and built
// the first time any thread asks.
const PlacementTable* tableFor(const Zone& zone) {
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
      table->periods.push_back(placeBetween(before, period, next.offset));
      if (last) break;
      before = period.offset;
      period = next;
    }
    // A zone of one period over the table (UTC, a fixed offset from a zone
    // file) needs no buckets: every look-up stays in that period.
    if (table->periods.size() > 1) {
      table->bucketStarts.reserve(
          static_cast<std::size_t>(((kTableUntil - kTableFrom) >> kBucketBits) + 1));
      std::size_t i = 0;
      for (int64_t t = kTableFrom; t <= kTableUntil; t += int64_t{1} << kBucketBits) {
        while (t >= table->periods[i].end) ++i;
        table->bucketStarts.push_back(static_cast<uint32_t>(i));
      }
    }
    offsets.placements = std::move(table);
  });
  return static_cast<const PlacementTable*>(offsets.placements.get());
}

// The period looked up last on this thread in the table of a zone, so that
// the lookups of one search (the period at hand and its neighbours) need no
// search of the table; for the last few zones looked up, so that searches
// that alternate between zones keep theirs. A zone is known by its table of
// offset changes, which lives as long as the process and is all that a
// named zone's offsets depend on; plain pointers keep the cache free of
// constructors, so that reaching it costs no initialisation check.
struct ThreadPlacement {
  const detail::ZoneTable* offsets = nullptr;  // the zone's table of changes
  const PlacementTable* table = nullptr;
  std::size_t at = 0;
};
constexpr std::size_t kZonesKept = 8;

thread_local constinit std::array<ThreadPlacement, kZonesKept> kept{};
thread_local constinit std::size_t lastKept = 0, replaceKept = 0;

// The cache of a zone other than the one looked up last: one kept, or the
// slot taken over in turn. Out of line, so that the common look-up carries
// none of its frame.
[[gnu::noinline]] ThreadPlacement& otherZonePlacement(const Zone& zone) {
  const detail::ZoneTable* offsets = detail::ZoneAccess::table(zone);
  for (std::size_t i = 0; i < kZonesKept; ++i) {
    if (kept[i].offsets == offsets) {
      lastKept = i;
      return kept[i];
    }
  }
  lastKept = replaceKept;
  replaceKept = (replaceKept + 1) % kZonesKept;
  ThreadPlacement& slot = kept[lastKept];
  slot.table = tableFor(zone);
  slot.offsets = offsets;
  slot.at = 0;
  return slot;
}

inline ThreadPlacement& threadPlacementFor(const Zone& zone) {
  ThreadPlacement& last = kept[lastKept];
  if (last.offsets == detail::ZoneAccess::table(zone)) return last;
  return otherZonePlacement(zone);
}

}  // namespace

const Placement* tabledPlacementAt(const Zone& zone, int64_t instant) {
  if (instant < kTableFrom || instant > kTableUntil) return nullptr;
  ThreadPlacement& cache = threadPlacementFor(zone);
  const std::vector<Placement>& periods = cache.table->periods;
  std::size_t i = cache.at;
  // Outside the period looked up last: one unsigned comparison, since a
  // cold start lies on either side of it at random, which a test of each
  // side would guess wrong half the time. Then a short walk from the period
  // of the instant's bucket, which finds a search's neighbouring periods as
  // cheaply as a test of each side would.
  if (static_cast<uint64_t>(instant) - static_cast<uint64_t>(periods[i].begin) >=
      static_cast<uint64_t>(periods[i].end) - static_cast<uint64_t>(periods[i].begin)) {
    i = cache.table->bucketStarts[static_cast<std::size_t>((instant - kTableFrom) >> kBucketBits)];
    while (instant >= periods[i].end) ++i;
  }
  cache.at = i;
  return &periods[i];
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
