// Test helpers: moments compared and printed with their zones. Moment's ==
// compares instants alone; the tests also pin the zone every result is read
// in, so they compare with these.
#ifndef VESPERA_TESTS_TEST_MOMENTS_HPP
#define VESPERA_TESTS_TEST_MOMENTS_HPP

#include <gmock/gmock.h>

#include <ostream>
#include <tuple>

#include <vespera/moment.hpp>

namespace vespera {

// gtest prints a moment as its RFC 3339 text and its zone's name.
inline void PrintTo(const Moment& m, std::ostream* os) { *os << m << " in " << m.zone().Name(); }

namespace test_support {

// EXPECT_THAT(found, IsIdenticalTo(expected)): the same instant in the same zone.
MATCHER_P(IsIdenticalTo, expected, "is " + testing::PrintToString(expected)) {
  return arg.IdenticalTo(expected);
}
// EXPECT_THAT(found, testing::Pointwise(Identical(), expected)) for lists.
MATCHER(Identical, "") { return std::get<0>(arg).IdenticalTo(std::get<1>(arg)); }

}  // namespace test_support
}  // namespace vespera

#endif  // VESPERA_TESTS_TEST_MOMENTS_HPP
