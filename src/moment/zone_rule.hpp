// Internal: the check of a zone file's rule for the years after its table,
// which cctz reads without checking its ranges. Not installed.
#ifndef VESPERA_MOMENT_ZONE_RULE_HPP
#define VESPERA_MOMENT_ZONE_RULE_HPP

#include <sys/stat.h>

#include <string_view>

namespace vespera::detail {

// True for a zone rule as a zone file's footer holds it: a standard name and
// offset, optionally a daylight name, offset and the two dates with their
// times, every number in its range (months 1 to 12, weeks 1 to 5, weekdays
// 0 to 6, Julian days 1 to 365 or 0 to 365, offsets to 24 hours, times to
// 167 hours either way, minutes and seconds to 59). An empty rule is sound.
//   zoneRuleIsSound("EST5EDT,M3.2.0,M11.1.0")   is true
//   zoneRuleIsSound("<-03>3<-02>,M3.5.0/-2,M10.5.0/-1") is true
//   zoneRuleIsSound("EST5EDT,M99.9.9,M3")       is false
bool zoneRuleIsSound(std::string_view rule);

// False when the zone file open at `fd` (a regular file of `status`) is of
// version 2 or later and its footer, the rule between its last two
// newlines, is not sound. Anything else (a file too short or of another
// kind, version 1, no footer where one belongs) is left to cctz, which
// rejects what it cannot read. Reads with pread, leaving the file offset.
bool zoneFooterIsSound(int fd, const struct stat& status);

}  // namespace vespera::detail

#endif  // VESPERA_MOMENT_ZONE_RULE_HPP
