// ParseWith and ParseZoned: Parse with options for the ways other readers
// differ, and the zone a text names.
#include <vespera/dialects.hpp>

#include <utility>

#include "dialects/zone_prefix.hpp"
#include "parse/parse.hpp"

namespace vespera {

namespace {

Result<ZonedExpression> parseZoned(std::string_view text, const ParseOptions& options) {
  std::optional<Zone> zone;
  if (options.zonePrefix) {
    if (const std::optional<ZonePrefix> prefix = findZonePrefix(text)) {
      Result<Zone> named = Zone::Named(
          std::string(text.substr(prefix->name.begin, prefix->name.end - prefix->name.begin)));
      if (!named) return Error{named.error()};
      zone = std::move(*named);
      text.remove_prefix(prefix->fieldsBegin);
    }
  }
  Result<Expression> parsed = parseExpression(text, false, options);
  if (!parsed) return Error{parsed.error()};
  return ZonedExpression{std::move(*parsed), std::move(zone)};
}

}  // namespace

Result<Expression> ParseWith(std::string_view text, const ParseOptions& options) {
  // As in parse: allocation is the only thing that can throw.
  try {
    if (!options.zonePrefix) return parseExpression(text, false, options);
    Result<ZonedExpression> zoned = parseZoned(text, options);
    if (!zoned) return Error{zoned.error()};
    return std::move(zoned->expression);
  } catch (...) {
    return Error{"out of memory"};
  }
}

Result<ZonedExpression> ParseZoned(std::string_view text, const ParseOptions& options) {
  try {
    return parseZoned(text, options);
  } catch (...) {
    return Error{"out of memory"};
  }
}

}  // namespace vespera
