// Internal: what the moment facility shares with its own files and with the
// tool, beyond the public API. Not installed.
#ifndef VESPERA_MOMENT_DETAIL_HPP
#define VESPERA_MOMENT_DETAIL_HPP

#include <cstdint>
#include <string>
#include <string_view>

#include <vespera/export.hpp>
#include <vespera/moment.hpp>

namespace vespera::detail {

// A fixed zone of any offset. The tool's start-time reader takes offsets up
// to +99:99, beyond what Zone::Fixed accepts, and prints them back as read.
VESPERA_EXPORT Zone wideFixedZone(int64_t offsetSeconds);

// `text` between double quotes, with \" \\ \n \t \r and \xNN for the other
// control bytes, for messages that name what was asked.
std::string quoted(std::string_view text);

}  // namespace vespera::detail

#endif  // VESPERA_MOMENT_DETAIL_HPP
