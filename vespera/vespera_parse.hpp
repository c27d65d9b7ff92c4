// Internal: the field tables and the parsing of expressions. Not installed.
#ifndef VESPERA_VESPERA_PARSE_HPP
#define VESPERA_VESPERA_PARSE_HPP

#include <array>
#include <cstdint>
#include <span>

#include <vespera/vespera.hpp>

namespace vespera {

// 0..59, shared by the second, minute, hour, day-of-month, month and
// day-of-week default lists and by the unrestricted matching days of a month.
inline constexpr std::array<int64_t, 60> genericDefaultList = [] {
  std::array<int64_t, 60> a{};
  for (int64_t i = 0; i < 60; ++i) a[static_cast<std::size_t>(i)] = i;
  return a;
}();
// 1970..2099.
inline constexpr std::array<int64_t, 130> yearDefaultList = [] {
  std::array<int64_t, 130> a{};
  for (int64_t i = 0; i < 130; ++i) a[static_cast<std::size_t>(i)] = 1970 + i;
  return a;
}();

}  // namespace vespera

#endif  // VESPERA_VESPERA_PARSE_HPP
