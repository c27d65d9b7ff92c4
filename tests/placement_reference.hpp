// The schedule's moments near a zone change built straight from the rule
// that places wall times, with cctz's own lookups and a matcher of its own:
// every matching wall time in a window placed at one instant (a skipped one
// in the offset before the change, a repeated one at the occurrence before or
// after the change as the wall time, read as an instant, lies), duplicates
// dropped. The tests and the zone sweep compare the search with it.
#ifndef VESPERA_TESTS_PLACEMENT_REFERENCE_HPP
#define VESPERA_TESTS_PLACEMENT_REFERENCE_HPP

#include <cctz/civil_time.h>
#include <cctz/time_zone.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include <vespera/moment.hpp>
#include <vespera/vespera.hpp>

#include "random_expressions.hpp"

namespace vespera::test_support {

namespace reference_detail {
inline constexpr int64_t kDay = 86400;
inline const cctz::civil_second kEpoch(1970, 1, 1, 0, 0, 0);
inline int64_t seconds(const cctz::time_point<cctz::seconds>& tp) {
  return tp.time_since_epoch().count();
}
}  // namespace reference_detail

// The instant the rule places the wall time `wall` (a second count read as
// though in UTC) at.
inline int64_t place(const Zone& zone, int64_t wall) {
  using reference_detail::seconds;
  if (!zone.IsNamed()) return wall - zone.FixedOffset();
  const cctz::time_zone::civil_lookup found = zone.Rules().lookup(reference_detail::kEpoch + wall);
  switch (found.kind) {
    case cctz::time_zone::civil_lookup::UNIQUE:
    case cctz::time_zone::civil_lookup::SKIPPED:  // pre: in the offset before the change
      return seconds(found.pre);
    case cctz::time_zone::civil_lookup::REPEATED:
      // The wall time read as an instant lies before the change or not.
      return seconds(wall < seconds(found.trans) ? found.pre : found.post);
  }
  return 0;
}

// The schedule's moments in [from, until], ascending: every matching wall
// time that can be placed in the window, placed by the rule, duplicates
// dropped. The wall times looked at are those of the window read in every
// offset in force during it, an hour more on each side.
inline std::vector<int64_t> reference(const Expression& e, const Zone& zone, int64_t from,
                                      int64_t until) {
  constexpr int64_t kDay = reference_detail::kDay;
  int64_t least = zonePeriodAt(zone, from).offset, most = least;
  for (int64_t t = from; t <= until;) {
    const ZonePeriod p = zonePeriodAt(zone, t);
    least = std::min(least, p.offset);
    most = std::max(most, p.offset);
    if (p.end > until) break;
    t = p.end;
  }
  const int64_t wallFrom = from + least - 3600, wallUntil = until + most + 3600;
  std::vector<int64_t> out;
  for (int64_t day = wallFrom / kDay - 1; day <= wallUntil / kDay; ++day) {
    const cctz::civil_day date = cctz::civil_day(1970, 1, 1) + day;
    if (!listed(e.yearList, date.year()) || !listed(e.monthList, date.month()) ||
        !dayMatches(e, date.year(), date.month(), date.day())) {
      continue;
    }
    for (int64_t h : e.hourList) {
      for (int64_t mi : e.minuteList) {
        for (int64_t s : e.secondList) {
          const int64_t wall = day * kDay + h * 3600 + mi * 60 + s;
          if (wall < wallFrom || wall > wallUntil) continue;
          const int64_t instant = place(zone, wall);
          if (instant >= from && instant <= until) out.push_back(instant);
        }
      }
    }
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

}  // namespace vespera::test_support

#endif  // VESPERA_TESTS_PLACEMENT_REFERENCE_HPP
