// Expression entry points: parsing and the next-time search.
#include <vespera/vespera.hpp>

#include <vespera/vespera_next.hpp>
#include <vespera/vespera_parse.hpp>

namespace vespera {

// ---- parse and Parse ------------------------------------------------------

namespace {

// Fields are handled from left to right and the first error is returned.
Result<Expression> parseFields(std::string_view cronLine, bool strict) {
  // Keywords all begin with '@'; without one the text is used as it stands.
  std::string normalized;
  std::string_view text = cronLine;
  if (cronLine.find('@') != std::string_view::npos) {
    // The fields are views into this string, so it is declared outside the block and lives until
    // the last handler has run.
    normalized = cronNormalizer(cronLine);
    text = normalized;
  }

  std::array<std::string_view, 7> fields;
  const std::size_t n = findFields(text, fields);
  if (n < 5) return Error{"missing field(s)"};
  // The count can exceed the seven slots of the array. Without `strict` it is cut to 7, so nine
  // fields are read as a seven-field expression that begins with seconds.
  if (n > 7 && strict) return Error{"too many fields"};
  const std::size_t fieldCount = n > 7 ? 7 : n;

  Expression expr;
  // Index of the next unread field: the minute is field 0 of a five-field or six-field text, but
  // field 1 when seconds come first.
  std::size_t next = 0;
  if (fieldCount == 7) {
    if (auto err = secondFieldHandler(expr, fields[next++])) return std::move(*err);
  } else {
    // A view of just the first default value, so the schedule fires once in a matching minute
    // rather than at each second.
    expr.secondList = ValueList::View(std::span<const int64_t>(genericDefaultList).first(1));
  }
  if (auto err = minuteFieldHandler(expr, fields[next++])) return std::move(*err);
  if (auto err = hourFieldHandler(expr, fields[next++])) return std::move(*err);
  if (auto err = domFieldHandler(expr, fields[next++])) return std::move(*err);
  if (auto err = monthFieldHandler(expr, fields[next++])) return std::move(*err);
  if (auto err = dowFieldHandler(expr, fields[next++])) return std::move(*err);
  // After the weekday, `next` is 5, or 6 if seconds were read. Five fields therefore leave nothing
  // for the year, while six and seven leave exactly one.
  if (next < fieldCount) {
    if (auto err = yearFieldHandler(expr, fields[next++])) return std::move(*err);
  } else {
    expr.yearList = ValueList::View(yearDescriptor.defaultList);
  }
  return expr;
}

}  // namespace

Result<Expression> parse(std::string_view cronLine, bool strict) {
  // Allocation is the only thing that can throw here; no exception leaves.
  try {
    return parseFields(cronLine, strict);
  } catch (...) {
    return Error{"out of memory"};
  }
}

Result<Expression> Parse(std::string_view cronLine) { return parse(cronLine, false); }

// ---- Next and NextN -------------------------------------------------------

// The search itself, its steps and the matching days of a month are in
// vespera_next.cpp.
Moment Expression::Next(const Moment& start) { return findNext(*this, start); }

std::vector<Moment> Expression::NextN(const Moment& start, uint64_t n) {
  return findNextN(*this, start, n);
}

bool Expression::Matches(const Moment& m) const { return matchesMoment(*this, m); }

Moment Expression::Prev(const Moment& m) const { return findPrev(*this, m); }

UpcomingRange Expression::Upcoming(const Moment& start) const { return UpcomingRange(*this, start); }

PrecedingRange Expression::Preceding(const Moment& start) const { return PrecedingRange(*this, start); }

std::optional<std::chrono::system_clock::time_point> Expression::Next(
    std::chrono::system_clock::time_point after, const Zone& zone) const {
  // The loop returns on its first pass; an empty range falls through to no value. Walking Upcoming
  // rather than calling the other Next leaves actualDaysOfMonthList untouched, which lets this
  // overload be const.
  for (const Moment& m : Upcoming(Moment::FromTimePoint(after, zone))) return m.ToTimePoint();
  return std::nullopt;
}

std::optional<std::chrono::system_clock::time_point> Expression::Prev(
    std::chrono::system_clock::time_point before, const Zone& zone) const {
  const Moment m = findPrev(*this, Moment::FromTimePoint(before, zone));
  // The zero moment means nothing was found; converted, it would look like a real time point.
  if (isZeroMoment(m)) return std::nullopt;
  return m.ToTimePoint();
}

}  // namespace vespera
