// Internal: how often a schedule fires over a window, counted without
// listing the firings. Not installed; Timetable::Missed and the tests use it.
//
// Away from zone changes each matching wall time is one firing, at the
// instant its wall time names in the one offset in force, so a window is
// counted from the value lists and each month's matching days alone: whole
// months and days at once, the partial days at the ends from the clock lists.
// Around a change (from its size before it to its size after it: an hour on
// each side for a one-hour change) wall times are skipped, repeated or moved,
// and there the schedule's own walk is counted, one firing at a time.
#ifndef VESPERA_TIMETABLE_COUNT_HPP
#define VESPERA_TIMETABLE_COUNT_HPP

#include <cstdint>

#include <vespera/moment.hpp>
#include <vespera/vespera.hpp>

namespace vespera::detail {

// The wall times the schedule lists in [wallBegin, wallEnd), as local second
// counts (days since 1970-01-01 times 86400 plus the second of the day).
//   "0 * * * *" over [2021-06-01T00:00, 2021-06-02T00:30) gives 25.
int64_t countWallTimes(const Expression& expr, int64_t wallBegin, int64_t wallEnd);

// The firings of the schedule searched in `zone` whose instants lie in
// [begin, end): the moments its Upcoming lists there.
//   "* * * * * * *" in America/New_York over 2021 gives 31532400: the
//   repeated hour of November fires once.
int64_t countFirings(const Expression& expr, const Zone& zone, int64_t begin, int64_t end);

}  // namespace vespera::detail

#endif  // VESPERA_TIMETABLE_COUNT_HPP
