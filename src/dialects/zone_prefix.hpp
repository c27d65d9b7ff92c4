// Internal: the zone prefix of a schedule's text. The dialects room reads it
// for ParseWith, ParseZoned and Diagnose; the crontab room for its lines.
#ifndef VESPERA_DIALECTS_ZONE_PREFIX_HPP
#define VESPERA_DIALECTS_ZONE_PREFIX_HPP

#include <cstddef>
#include <optional>
#include <string_view>

#include <vespera/dialects.hpp>

namespace vespera {

// "CRON_TZ=" or "TZ=" after any blanks, the zone's name up to the next blank
// (it may be empty), and the blanks after it: the name's bytes and where the
// fields begin, as offsets in the text.
struct ZonePrefix {
  TextSpan name;
  std::size_t fieldsBegin = 0;
};
std::optional<ZonePrefix> findZonePrefix(std::string_view text) noexcept;

}  // namespace vespera

#endif  // VESPERA_DIALECTS_ZONE_PREFIX_HPP
