// Entry classification: the lower-casing of an entry, the layouts tried in
// order on one entry, the walk over a field's entries, and what the generic
// and the day fields collect from it. The whole per-entry path is in this
// one file, so that it inlines.
#include <algorithm>
#include <array>
#include <string>
#include <utility>

#include <re2/re2.h>

#include "base/quote.hpp"
#include "parse/internal.hpp"

namespace vespera {

namespace {
constexpr bool changesCase(unsigned char c) noexcept {
  return (c >= 'A' && c <= 'Z') || c == 0xC4 || c == 0xE2;
}
}  // namespace

std::string_view lowerEntry(std::string_view entry, std::string& buffer) {
  std::size_t i = 0;
  while (i < entry.size() && !changesCase(static_cast<unsigned char>(entry[i]))) ++i;
  if (i == entry.size()) return entry;
  buffer.assign(entry.data(), i);
  const char* p = entry.data() + i;
  const char* const end = entry.data() + entry.size();
  while (p < end) {
    const auto c = static_cast<unsigned char>(*p);
    if (c >= 'A' && c <= 'Z') {
      buffer.push_back(static_cast<char>(c + ('a' - 'A')));
      ++p;
    } else if (c == 0xC4 && end - p >= 2 && static_cast<unsigned char>(p[1]) == 0xB0) {
      buffer.push_back('i');  // U+0130, capital I with dot above
      p += 2;
    } else if (c == 0xE2 && end - p >= 3 && static_cast<unsigned char>(p[1]) == 0x84 &&
               static_cast<unsigned char>(p[2]) == 0xAA) {
      buffer.push_back('k');  // U+212A, the kelvin sign
      p += 3;
    } else {
      buffer.push_back(static_cast<char>(c));
      ++p;
    }
  }
  return buffer;
}

namespace {

// The bytes of each field's value layout, by descriptor index.
const ByteSet& valueLayoutBytes(const fieldDescriptor& desc) {
  static const std::array<ByteSet, kDescriptorCount> sets = [] {
    std::array<ByteSet, kDescriptorCount> out{};
    for (const fieldDescriptor* d :
         {&secondDescriptor, &minuteDescriptor, &hourDescriptor, &domDescriptor, &monthDescriptor,
          &dowDescriptor, &yearDescriptor, &dowSundayOneDescriptor, &dowMondayOneDescriptor,
          &dowZeroToSevenDescriptor}) {
      out[d->index] = patternBytes(substituteValue(layoutValue, d->valuePattern));
    }
    return out;
  }();
  return sets[desc.index];
}

[[gnu::cold, gnu::noinline]] Error syntaxError(std::string_view name, std::string_view entry) {
  std::string m = "syntax error in ";
  m.append(name);
  m.append(" field: ");
  // The entry as written between single quotes when it prints as it is;
  // else with escapes between double quotes, so that no control byte or
  // invisible character reaches a terminal.
  if (base::isPlain(entry)) {
    m.push_back('\'');
    m.append(entry);
    m.push_back('\'');
  } else {
    base::appendQuoted(m, entry);
  }
  return Error{std::move(m)};
}

}  // namespace

[[gnu::cold, gnu::noinline]] Error intervalError(std::string_view snormal) {
  std::string m = "invalid interval ";
  m.append(snormal);
  return Error{std::move(m)};
}

[[gnu::cold, gnu::noinline]] Error normalizedIntervalError(std::string_view snormal, int64_t first,
                                                           int64_t last) {
  std::string m = "invalid interval ";
  m.append(snormal);
  m.append(" (normalized to ");
  m.append(std::to_string(first));
  m.push_back('-');
  m.append(std::to_string(last));
  m.push_back(')');
  return Error{std::move(m)};
}

namespace {

// The bytes of an entry that decide which layouts can match it: a layout
// with '-' or '/' needs that byte in the entry.
struct EntryBytes {
  bool dash = false;
  bool slash = false;
  bool wraps = false;  // a range may end below its start
};

// What the scan of an entry notes about each byte: '-', '/', or a byte that
// lower-casing may change.
enum : uint8_t { kDash = 1, kSlash = 2, kCased = 4 };
constexpr std::array<uint8_t, 256> kByteNotes = [] {
  std::array<uint8_t, 256> notes{};
  notes['-'] = kDash;
  notes['/'] = kSlash;
  for (unsigned c = 0; c < 256; ++c) {
    if (changesCase(static_cast<unsigned char>(c))) notes[c] = kCased;
  }
  return notes;
}();

// Where weekdays run from 1 (Monday) to 7 with 0 Sunday too, a range from 7
// (or SUN) to a lower day starts at Sunday, 0: "SUN-FRI" is Sunday to
// Friday. True when `d` is such a range, now starting at 0.
bool startsAtSunday(const fieldDescriptor& desc, cronDirective& d) noexcept {
  if (&desc != &dowMondayOneDescriptor || d.first != 7) return false;
  d.first = 0;
  return true;
}

// Classifies one lower-cased entry into `d`, trying the layouts in order.
// Forms that cannot match are skipped without running the pattern.
std::optional<Error> classifyEntry(std::string_view snormal, EntryBytes bytes,
                                   const fieldDescriptor& desc, cronDirective& d) {
  if (isWildcardEntry(snormal)) {
    d.kind = DirectiveKind::wildcard;
    d.first = desc.min;
    d.last = desc.max;
    d.step = 1;
    return std::nullopt;
  }
  if (!bytes.dash && !bytes.slash) {
    // Names, digits and the like: an entry with any other byte (L, 15w, 5#3)
    // cannot match, and is not run.
    if (valueLayoutBytes(desc).containsAll(snormal) &&
        wholeMatch(layoutPattern(LayoutId::value, desc), snormal)) {
      d.kind = DirectiveKind::single;
      d.first = desc.atoi(snormal);
    }
    return std::nullopt;
  }
  if (!bytes.slash) {
    if (wholeMatch(layoutPattern(LayoutId::range, desc), snormal)) {
      const EntryGroups g = layoutGroups(LayoutId::range, snormal);
      d.kind = DirectiveKind::series;
      d.first = desc.atoi(g.first);
      d.last = desc.atoi(g.second);
      d.step = 1;
      if (d.last < d.first && !bytes.wraps && !startsAtSunday(desc, d)) {
        return normalizedIntervalError(snormal, d.first, d.last);
      }
    }
    return std::nullopt;
  }
  if (!bytes.dash) {
    // The layout begins with the two bytes "*/".
    if (snormal.starts_with("*/") &&
        wholeMatch(layoutPattern(LayoutId::wildcardAndInterval, desc), snormal)) {
      d.kind = DirectiveKind::series;
      d.first = desc.min;
      d.last = desc.max;
      d.step = numberTokens(layoutGroups(LayoutId::wildcardAndInterval, snormal).first);
      if (!stepInRange(d.step, desc)) return intervalError(snormal);
    } else if (wholeMatch(layoutPattern(LayoutId::valueAndInterval, desc), snormal)) {
      const EntryGroups g = layoutGroups(LayoutId::valueAndInterval, snormal);
      d.kind = DirectiveKind::series;
      d.first = desc.atoi(g.first);
      d.last = desc.max;
      d.step = numberTokens(g.second);
      if (!stepInRange(d.step, desc)) return intervalError(snormal);
    }
    return std::nullopt;
  }
  if (wholeMatch(layoutPattern(LayoutId::rangeAndInterval, desc), snormal)) {
    const EntryGroups g = layoutGroups(LayoutId::rangeAndInterval, snormal);
    d.kind = DirectiveKind::series;
    d.first = desc.atoi(g.first);
    d.last = desc.atoi(g.second);
    d.step = numberTokens(g.third);
    if (!stepInRange(d.step, desc)) return intervalError(snormal);
    if (d.last < d.first && !bytes.wraps && !startsAtSunday(desc, d)) {
      return normalizedIntervalError(snormal, d.first, d.last);
    }
  }
  return std::nullopt;
}

// The entry of directive `d` as written in the field text.
std::string_view entryText(std::string_view s, const cronDirective& d) {
  return s.substr(static_cast<std::size_t>(d.sbeg), static_cast<std::size_t>(d.send - d.sbeg));
}

[[gnu::cold, gnu::noinline]] Error missingDirective(const fieldDescriptor& desc) {
  std::string m(desc.name);
  m.append(" field: missing directive");
  return Error{std::move(m)};
}

// Classifies the entries of field `s` in order and hands each directive to
// `take`. The entries are the maximal runs of bytes other than the comma,
// what entryFinder finds, found here by a plain scan. The first error ends
// the walk. `Read` is false for Parse's own reading (a null `reading`):
// that walk carries none of the reading's checks.
template <bool Read, class Take>
std::optional<Error> classifyEntries(std::string_view s, const fieldDescriptor& desc,
                                     const FieldReading* reading, Take&& take) {
  const HashSeed* seed = nullptr;
  bool wraps = false;
  if constexpr (Read) {
    seed = reading->seed;
    wraps = reading->wrappingRanges && &desc != &yearDescriptor;
  }
  std::string buffer;
  const char* const begin = s.data();
  const char* const end = begin + s.size();
  const char* p = begin;
  bool any = false;
  while (true) {
    while (p != end && *p == ',') ++p;
    if (p == end) break;
    const char* const start = p;
    uint8_t notes = 0;
    for (; p != end && *p != ','; ++p) notes |= kByteNotes[static_cast<unsigned char>(*p)];
    const std::string_view written(start, static_cast<std::size_t>(p - start));
    cronDirective d;
    d.sbeg = start - begin;
    d.send = p - begin;
    const std::string_view snormal = (notes & kCased) != 0 ? lowerEntry(written, buffer) : written;
    std::optional<Error> err =
        Read && seed != nullptr && snormal.front() == 'h'
            ? classifyHashed(snormal, desc, fieldHash(*seed, desc), d)
            : classifyEntry(snormal, EntryBytes{(notes & kDash) != 0, (notes & kSlash) != 0, wraps},
                            desc, d);
    if (err) return err;
    take(d, snormal);
    any = true;
  }
  if (!any) return missingDirective(desc);
  return std::nullopt;
}

// Adds the values of series `d`: from first to last by step, or, when first
// is above last, on past the field's end and from its start, the step going
// on across the wrap ("22-2/2" in the hour field is 22, 0, 2).
template <class Set>
void populateSeries(Set& values, const cronDirective& d, const fieldDescriptor& desc) noexcept {
  if (d.first <= d.last) {
    populateMany(values, d.first, d.last, d.step);
    return;
  }
  populateMany(values, d.first, desc.max, d.step);
  const int64_t period = desc.max - desc.min + 1;
  const int64_t resume = d.first + ((desc.max - d.first) / d.step + 1) * d.step - period;
  populateMany(values, resume, d.last, d.step);
}

}  // namespace

// The sorted values of a generic field into `out`, or the first error: every
// entry is classified, and every interval error found, before the first
// unmatched entry is reported; a wildcard ends the field, so nothing after
// it counts.
template <bool Read>
std::optional<Error> fieldValuesRead(std::string_view s, const fieldDescriptor& desc,
                                     const FieldReading* reading, ValueList& out) {
  ValueSet values(desc.min);
  cronDirective stop;  // the first unmatched or wildcard directive
  bool stopped = false;
  cronDirective first;
  std::size_t taken = 0;
  std::optional<Error> err =
      classifyEntries<Read>(s, desc, reading, [&](const cronDirective& d, std::string_view) {
        if (stopped) return;
        if (taken++ == 0) first = d;
        switch (d.kind) {
          case DirectiveKind::single:
            populateOne(values, d.first);
            break;
          case DirectiveKind::series:
            populateSeries(values, d, desc);
            break;
          case DirectiveKind::unmatched:
          case DirectiveKind::wildcard:
            stop = d;
            stopped = true;
            break;
        }
      });
  if (err) return err;
  if (stopped) {
    if (stop.kind == DirectiveKind::unmatched) return syntaxError(desc.name, entryText(s, stop));
    out = ValueList::View(desc.defaultList);
    return std::nullopt;
  }
  // A contiguous run (a single value, a plain range) is a piece of the
  // default list and is viewed there instead of copied. A field of one such
  // entry, the common case, is seen to be one without reading the set.
  if (taken == 1 && (first.kind == DirectiveKind::single || first.step == 1)) {
    const int64_t last = first.kind == DirectiveKind::single ? first.first : first.last;
    if (desc.min <= first.first && first.first <= last && last <= desc.max) {
      out = ValueList::View(
          desc.defaultList.subspan(static_cast<std::size_t>(first.first - desc.min),
                                   static_cast<std::size_t>(last - first.first + 1)));
      return std::nullopt;
    }
  }
  const std::size_t count = values.size();
  const std::size_t lowest = count > 0 ? values.lowestOffset() : 0;
  if (count > 0 && values.highestOffset() - lowest + 1 == count) {
    out = ValueList::View(desc.defaultList.subspan(lowest, count));
  } else {
    out = toList(values);
  }
  return std::nullopt;
}

template std::optional<Error> fieldValuesRead<false>(std::string_view, const fieldDescriptor&,
                                                     const FieldReading*, ValueList&);
template std::optional<Error> fieldValuesRead<true>(std::string_view, const fieldDescriptor&,
                                                    const FieldReading*, ValueList&);

// The entries of a day field into `days` and `expr`'s flags. Every entry is
// classified before the first one that no layout matches is reported, so an
// interval error after it still wins; `special` tries the field's own
// layouts.
template <bool Read>
std::optional<Error> dayFieldEntriesRead(Expression& expr, std::string_view s,
                                         const fieldDescriptor& desc, const FieldReading* reading,
                                         DaySet& days, bool& restricted, SpecialEntry special) {
  std::optional<std::string_view> unknown;
  std::optional<Error> err = classifyEntries<Read>(
      s, desc, reading, [&](const cronDirective& d, std::string_view snormal) {
        if (unknown) return;
        switch (d.kind) {
          case DirectiveKind::single:
            populateOne(days, d.first);
            break;
          case DirectiveKind::series:
            populateSeries(days, d, desc);
            break;
          case DirectiveKind::wildcard:
            populateMany(days, d.first, d.last, d.step);
            restricted = false;
            break;
          case DirectiveKind::unmatched:
            if (!special(expr, snormal, reading)) unknown = entryText(s, d);
            break;
        }
      });
  if (err) return err;
  if (unknown) return syntaxError(desc.name, *unknown);
  return std::nullopt;
}

template std::optional<Error> dayFieldEntriesRead<false>(Expression&, std::string_view,
                                                         const fieldDescriptor&,
                                                         const FieldReading*, DaySet&, bool&,
                                                         SpecialEntry);
template std::optional<Error> dayFieldEntriesRead<true>(Expression&, std::string_view,
                                                        const fieldDescriptor&, const FieldReading*,
                                                        DaySet&, bool&, SpecialEntry);

EntryGroups layoutGroups(LayoutId layout, std::string_view snormal) noexcept {
  // Bytes [from, to) of the entry, clamped to it.
  const auto part = [snormal](std::size_t from, std::size_t to) {
    from = std::min(from, snormal.size());
    return snormal.substr(from, std::min(to, snormal.size()) - std::min(from, to));
  };
  const std::size_t n = snormal.size();
  const std::size_t dash = snormal.find('-');
  const std::size_t slash = snormal.find('/');
  switch (layout) {
    case LayoutId::value:
      return {snormal, {}, {}};
    case LayoutId::range:
      return {part(0, dash), part(dash + 1, n), {}};
    case LayoutId::wildcardAndInterval:
      return {part(2, n), {}, {}};
    case LayoutId::valueAndInterval:
      return {part(0, slash), part(slash + 1, n), {}};
    case LayoutId::rangeAndInterval:
      return {part(0, dash), part(dash + 1, slash), part(slash + 1, n)};
    case LayoutId::workdom:
    case LayoutId::dowOfLastWeek:
      return {part(0, n - 1), {}, {}};
    case LayoutId::dowOfSpecificWeek:
      return {part(0, n - 2), part(n - 1, n), {}};
    case LayoutId::wildcard:
    case LayoutId::lastDom:
    case LayoutId::lastWorkdom:
      break;
  }
  return {};
}

std::optional<Error> genericFieldParse(std::string_view s, const fieldDescriptor& desc,
                                       DirectiveList& directives, const FieldReading* reading) {
  directives.clear();
  const auto take = [&](const cronDirective& d, std::string_view) { directives.push_back(d); };
  return reading == nullptr ? classifyEntries<false>(s, desc, nullptr, take)
                            : classifyEntries<true>(s, desc, reading, take);
}

}  // namespace vespera
