// The members of a value set as the sorted list an Expression holds. Adding
// to the sets is inline in parse.hpp.
#include <bit>
#include <utility>
#include <vector>

#include "parse/parse.hpp"

namespace vespera {

ValueList toList(const ValueSet& set) {
  std::vector<int64_t> out;
  out.reserve(set.size());
  for (std::size_t w = 0; w < set.words().size(); ++w) {
    for (uint64_t b = set.words()[w]; b != 0; b &= b - 1) {
      out.push_back(set.base() + static_cast<int64_t>(64 * w) + std::countr_zero(b));
    }
  }
  return ValueList(std::move(out));
}
ValueList toList(DaySet set) { return ValueList(set.values()); }

}  // namespace vespera
