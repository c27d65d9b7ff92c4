// Fuzzes expression parsing and the search. Any bytes go to the strict and the
// lenient parse: each gives an Expression or one non-empty message. On
// success the search runs from a few fixed starts, in UTC and in a zone with
// changes: the moments it lists increase strictly from the start, carry the
// start's zone and no nanoseconds, and in UTC each of them matches the
// expression. Prev and Next describe one sequence: Prev(s) is before s and
// its Next is s or later, and Prev undoes each Next from a moment of it. In
// the zones with changes, every start between s and Next(s) has the same
// Next: no search depends on where it began.
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include <vespera/vespera.hpp>

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

void search(vespera::Expression expr, const vespera::Moment& start, bool inUtc) {
  const std::vector<vespera::Moment> found = expr.NextN(start, 12);
  vespera::Moment previous = start;
  for (const vespera::Moment& m : found) {
    check(previous < m);
    check(m.nanoseconds() == 0 && m.zone() == start.zone());
    if (inUtc) check(expr.Matches(m));
    previous = m;
  }
  if (!found.empty()) check(expr.Next(start).IdenticalTo(found.front()));
  if (!found.empty() && !inUtc) {
    const vespera::Moment& next = found.front();
    for (int64_t later : {(start.seconds() + next.seconds()) / 2, next.seconds() - 1}) {
      if (later > start.seconds()) check(expr.Next(vespera::Moment(later, 0, start.zone())).IdenticalTo(next));
    }
    check(expr.Next(expr.Prev(next)).IdenticalTo(next) || vespera::isZeroMoment(expr.Prev(next)));
  }

  const vespera::Moment prev = expr.Prev(start);
  if (vespera::isZeroMoment(prev)) return;
  check(prev < start && prev.zone() == start.zone());
  const std::vector<vespera::Moment> window = expr.NextN(prev, 4);
  check(window.empty() || window.front() >= start);
  vespera::Moment before = prev;
  for (const vespera::Moment& m : window) {
    check(expr.Prev(m).IdenticalTo(before));
    before = m;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const vespera::Zone newYork = *vespera::Zone::Named("America/New_York");
  static const vespera::Zone lordHowe = *vespera::Zone::Named("Australia/Lord_Howe");
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  vespera::Result<vespera::Expression> strict = vespera::parse(text, true);
  vespera::Result<vespera::Expression> lenient = vespera::Parse(text);
  check(strict.has_value() != !strict.error().empty());
  check(lenient.has_value() != !lenient.error().empty());
  // Strict parsing only adds the field-count check.
  if (strict) check(lenient.has_value());
  if (!lenient) return 0;

  // Starts in 1969 (before the default years), 2021 near New York's changes,
  // and late in 2099, with a nanosecond part.
  for (int64_t seconds : {int64_t{-86400 * 3 + 17}, int64_t{1615705200 - 3600},
                          int64_t{1636264800 - 1800}, int64_t{4102444000}}) {
    search(*lenient, vespera::Moment(seconds, 250'000'000), true);
    search(*lenient, vespera::Moment(seconds, 0, newYork), false);
  }
  // Around Lord Howe's half-hour changes of 2021, where moved and real wall
  // times interleave.
  for (int64_t seconds : {int64_t{1617462000 - 2000}, int64_t{1633188600 - 1000}}) {
    search(*lenient, vespera::Moment(seconds, 0, lordHowe), false);
  }
  return 0;
}
