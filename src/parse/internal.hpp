// Internal to the parse room: the helpers its sources share. Only
// src/parse/*.cpp include this; other rooms and the tests use parse.hpp.
#ifndef VESPERA_PARSE_INTERNAL_HPP
#define VESPERA_PARSE_INTERNAL_HPP

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <re2/re2.h>

#include "parse/parse.hpp"

namespace vespera {

// ---- Patterns (layouts.cpp) ------------------------------------------------

// A pattern text is fixed in the program, so one that does not compile is a
// programming fault.
const RE2* compileOrDie(std::string_view text);

// `layout` with every "%value%" replaced by `value`.
std::string substituteValue(std::string_view layout, std::string_view value);

inline re2::StringPiece piece(std::string_view s) { return re2::StringPiece(s.data(), s.size()); }

// Every layout is matched without submatches: that keeps RE2 on its DFA or
// its one-pass matcher, off the backtracker, which costs twice as much and
// allocates; layoutGroups gives the groups.
inline bool wholeMatch(const RE2& re, std::string_view text) {
  return re.Match(piece(text), 0, text.size(), RE2::ANCHOR_BOTH, nullptr, 0);
}

// ---- Entries (entries.cpp) -------------------------------------------------

[[gnu::cold, gnu::noinline]] Error intervalError(std::string_view snormal);
[[gnu::cold, gnu::noinline]] Error normalizedIntervalError(std::string_view snormal, int64_t first,
                                                           int64_t last);

inline bool stepInRange(int64_t step, const fieldDescriptor& desc) {
  return step >= 1 && step <= desc.max;
}

// The values of a generic field into `out`, or the first error. `Read` is
// whether `reading` is given: Parse's own reading, a null one, has a walk of
// its own with none of the reading's checks in its entry loop.
template <bool Read>
std::optional<Error> fieldValuesRead(std::string_view s, const fieldDescriptor& desc,
                                     const FieldReading* reading, ValueList& out);
extern template std::optional<Error> fieldValuesRead<false>(std::string_view,
                                                            const fieldDescriptor&,
                                                            const FieldReading*, ValueList&);
extern template std::optional<Error> fieldValuesRead<true>(std::string_view, const fieldDescriptor&,
                                                           const FieldReading*, ValueList&);
inline std::optional<Error> fieldValues(std::string_view s, const fieldDescriptor& desc,
                                        const FieldReading* reading, ValueList& out) {
  return reading == nullptr ? fieldValuesRead<false>(s, desc, nullptr, out)
                            : fieldValuesRead<true>(s, desc, reading, out);
}

// The entries of a day field into `days` and `expr`'s flags, or the first
// error; `special` tries the field's own layouts on an entry that no generic
// layout matched, true when one did. `Read` as for fieldValuesRead.
using SpecialEntry = bool (*)(Expression&, std::string_view, const FieldReading*);
template <bool Read>
std::optional<Error> dayFieldEntriesRead(Expression& expr, std::string_view s,
                                         const fieldDescriptor& desc, const FieldReading* reading,
                                         DaySet& days, bool& restricted, SpecialEntry special);
extern template std::optional<Error> dayFieldEntriesRead<false>(Expression&, std::string_view,
                                                                const fieldDescriptor&,
                                                                const FieldReading*, DaySet&, bool&,
                                                                SpecialEntry);
extern template std::optional<Error> dayFieldEntriesRead<true>(Expression&, std::string_view,
                                                               const fieldDescriptor&,
                                                               const FieldReading*, DaySet&, bool&,
                                                               SpecialEntry);
inline std::optional<Error> dayFieldEntries(Expression& expr, std::string_view s,
                                            const fieldDescriptor& desc,
                                            const FieldReading* reading, DaySet& days,
                                            bool& restricted, SpecialEntry special) {
  return reading == nullptr
             ? dayFieldEntriesRead<false>(expr, s, desc, nullptr, days, restricted, special)
             : dayFieldEntriesRead<true>(expr, s, desc, reading, days, restricted, special);
}

// ---- Hashed entries (hashed.cpp) -------------------------------------------

// Classifies a lower-cased hashed entry into `d`: see hashed.cpp.
std::optional<Error> classifyHashed(std::string_view snormal, const fieldDescriptor& desc,
                                    uint64_t hash, cronDirective& d);

}  // namespace vespera

#endif  // VESPERA_PARSE_INTERNAL_HPP
