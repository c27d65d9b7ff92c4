// Expression entry points: parsing and the next-time search.
#include <vespera/vespera.hpp>

#include "parse/parse.hpp"
#include "search/search.hpp"

namespace vespera {

// ---- parse and Parse ------------------------------------------------------

Result<Expression> parse(std::string_view cronLine, bool strict) {
  // Allocation is the only thing that can throw here; no exception leaves.
  try {
    return parseExpression(cronLine, strict);
  } catch (...) {
    return Error{"out of memory"};
  }
}

Result<Expression> Parse(std::string_view cronLine) { return parse(cronLine, false); }

// ---- Next and NextN -------------------------------------------------------

// The search itself, its steps and the matching days of a month are in
// search/search.cpp.
Moment Expression::Next(const Moment& start) { return findNext(*this, start); }

std::vector<Moment> Expression::NextN(const Moment& start, uint64_t n) {
  return findNextN(*this, start, n);
}

bool Expression::Matches(const Moment& m) const { return matchesMoment(*this, m); }

Moment Expression::Prev(const Moment& m) const { return findPrev(*this, m); }

UpcomingRange Expression::Upcoming(const Moment& start) const {
  return UpcomingRange(*this, start);
}

PrecedingRange Expression::Preceding(const Moment& start) const {
  return PrecedingRange(*this, start);
}

std::optional<std::chrono::system_clock::time_point> Expression::Next(
    std::chrono::system_clock::time_point after, const Zone& zone) const {
  for (const Moment& m : Upcoming(Moment::FromTimePoint(after, zone))) return m.ToTimePoint();
  return std::nullopt;
}

std::optional<std::chrono::system_clock::time_point> Expression::Prev(
    std::chrono::system_clock::time_point before, const Zone& zone) const {
  const Moment m = findPrev(*this, Moment::FromTimePoint(before, zone));
  if (isZeroMoment(m)) return std::nullopt;
  return m.ToTimePoint();
}

}  // namespace vespera
