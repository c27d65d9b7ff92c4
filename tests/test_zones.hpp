// Zones for the tests: those compiled from tests/zones.zi into
// VESPERA_TEST_ZONEINFO, each making one change in 2021, and the system's.
#ifndef VESPERA_TESTS_TEST_ZONES_HPP
#define VESPERA_TESTS_TEST_ZONES_HPP

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <vespera/moment.hpp>

namespace vespera {

// A zone from the test zones ("Test/WestSkip"), loaded with TZDIR pointing
// at them and put back afterwards.
inline Zone testZone(const std::string& name) {
  const char* old = std::getenv("TZDIR");
  const std::string saved = old ? old : "";
  setenv("TZDIR", VESPERA_TEST_ZONEINFO, 1);
  Result<Zone> zone = Zone::Named(name);
  if (old) {
    setenv("TZDIR", saved.c_str(), 1);
  } else {
    unsetenv("TZDIR");
  }
  EXPECT_TRUE(zone) << zone.error();
  return zone ? *zone : Zone();
}

// A test zone for a name that starts with "Test/", else the system's zone of
// that name ("UTC" included, as a named zone).
inline Zone namedZone(const std::string& name) {
  if (name.rfind("Test/", 0) == 0) return testZone(name);
  Result<Zone> zone = Zone::Named(name);
  EXPECT_TRUE(zone) << zone.error();
  return zone ? *zone : Zone();
}

}  // namespace vespera

#endif  // VESPERA_TESTS_TEST_ZONES_HPP
