// The zone prefix: "CRON_TZ=<zone> " or "TZ=<zone> " before the fields.
#include "dialects/zone_prefix.hpp"

#include <initializer_list>

namespace vespera {

namespace {

// The blanks between fields, as the field finder takes them.
constexpr bool isFieldBlank(char c) noexcept {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

}  // namespace

std::optional<ZonePrefix> findZonePrefix(std::string_view text) noexcept {
  std::size_t i = 0;
  while (i < text.size() && isFieldBlank(text[i])) ++i;
  const std::string_view rest = text.substr(i);
  for (const std::string_view variable : {std::string_view("CRON_TZ="), std::string_view("TZ=")}) {
    if (!rest.starts_with(variable)) continue;
    const std::size_t begin = i + variable.size();
    std::size_t end = begin;
    while (end < text.size() && !isFieldBlank(text[end])) ++end;
    std::size_t fields = end;
    while (fields < text.size() && isFieldBlank(text[fields])) ++fields;
    return ZonePrefix{{begin, end}, fields};
  }
  return std::nullopt;
}

}  // namespace vespera
