// Test helper: readable failures for the timetable's values, "id@seconds zone".
#ifndef VESPERA_TESTS_TEST_FIRINGS_HPP
#define VESPERA_TESTS_TEST_FIRINGS_HPP

#include <ostream>

#include <vespera/timetable.hpp>

namespace vespera {

inline void PrintTo(const Firing& f, std::ostream* os) {
  *os << f.id << "@" << f.moment.seconds() << " " << f.moment.zone().Name();
}
inline void PrintTo(const MissedRuns& r, std::ostream* os) {
  *os << r.id << ": " << r.count << " up to " << r.latest.seconds() << " "
      << r.latest.zone().Name();
}

}  // namespace vespera

#endif  // VESPERA_TESTS_TEST_FIRINGS_HPP
