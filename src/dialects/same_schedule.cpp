// SameSchedule: whether two expressions fire at the same moments.
#include <vespera/dialects.hpp>

#include <cstdint>

#include "dialects/internal.hpp"

namespace vespera {

bool SameSchedule(const Expression& a, const Expression& b) {
  const FiringDays da(a), db(b);
  bool fires = false;
  for (int64_t y = kFirstYear; y < kFirstYear + kYears; ++y) {
    for (int64_t m = 1; m <= 12; ++m) {
      const uint64_t days = da.at(y, m);
      if (days != db.at(y, m)) return false;
      fires = fires || days != 0;
    }
  }
  // On the same days, they fire at the same moments if the clock lists
  // agree; without any day, neither fires at all.
  return !fires ||
         (a.secondList == b.secondList && a.minuteList == b.minuteList && a.hourList == b.hourList);
}

}  // namespace vespera
