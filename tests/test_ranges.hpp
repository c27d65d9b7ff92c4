// Test helper: the first moments of one of the Expression's ranges.
#ifndef VESPERA_TESTS_TEST_RANGES_HPP
#define VESPERA_TESTS_TEST_RANGES_HPP

#include <cstddef>
#include <ranges>
#include <vector>

#include <vespera/vespera.hpp>

namespace vespera::test_support {

// The first `k` moments of a range, through std::views::take. Clang before
// 15 cannot compile the standard library's take_view here, so a plain loop
// stands in for it there.
template <class Range>
std::vector<Moment> firstOf(const Range& range, std::size_t k) {
  std::vector<Moment> out;
#if defined(__clang__) && __clang_major__ < 15
  for (auto it = range.begin(); out.size() < k && !(it == range.end()); ++it) out.push_back(*it);
#else
  for (const Moment& m : range | std::views::take(k)) out.push_back(m);
#endif
  return out;
}

}  // namespace vespera::test_support

#endif  // VESPERA_TESTS_TEST_RANGES_HPP
