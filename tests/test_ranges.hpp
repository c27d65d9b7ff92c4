// Test helper: the first items of a lazy range, such as the Expression's.
#ifndef VESPERA_TESTS_TEST_RANGES_HPP
#define VESPERA_TESTS_TEST_RANGES_HPP

#include <cstddef>
#include <iterator>
#include <ranges>
#include <vector>

#include <vespera/vespera.hpp>

namespace vespera::test_support {

// The first `k` moments of a range, through std::views::take. Clang before
// 15 cannot compile the standard library's take_view here, so a plain loop
// stands in for it there.
template <class Range>
auto firstOf(const Range& range, std::size_t k) {
  std::vector<std::iter_value_t<decltype(range.begin())>> out;
#if defined(__clang__) && __clang_major__ < 15
  for (auto it = range.begin(); out.size() < k && !(it == range.end()); ++it) out.push_back(*it);
#else
  for (const auto& m : range | std::views::take(k)) out.push_back(m);
#endif
  return out;
}

}  // namespace vespera::test_support

#endif  // VESPERA_TESTS_TEST_RANGES_HPP
