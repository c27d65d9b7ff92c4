// Internal: the integer arithmetic every room shares, defined once: floor
// division and modulo, and sums that saturate at the ends of int64_t instead
// of overflowing (instants near the ends of the range stay ordered).
#ifndef VESPERA_BASE_ARITHMETIC_HPP
#define VESPERA_BASE_ARITHMETIC_HPP

#include <cstdint>
#include <limits>
#include <type_traits>

namespace vespera::base {

// a / b rounded toward negative infinity, for any signed integer type
// (__int128 included); b is read in a's type.
template <class I>
constexpr I floorDiv(I a, std::type_identity_t<I> b) {
  const I q = a / b;
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}
// a - floorDiv(a, b) * b, without forming the product, which overflows for
// `a` near the ends of I.
template <class I>
constexpr I floorMod(I a, std::type_identity_t<I> b) {
  const I r = a % b;
  return (r != 0 && ((r < 0) != (b < 0))) ? r + b : r;
}

constexpr int64_t saturatingAdd(int64_t a, int64_t b) noexcept {
  int64_t r;
  if (__builtin_add_overflow(a, b, &r)) {
    return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
  }
  return r;
}
constexpr int64_t saturatingSub(int64_t a, int64_t b) noexcept {
  int64_t r;
  if (__builtin_sub_overflow(a, b, &r)) {
    return b < 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
  }
  return r;
}

}  // namespace vespera::base

#endif  // VESPERA_BASE_ARITHMETIC_HPP
