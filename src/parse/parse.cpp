// Field tables, entry classification and the field handlers.
#include "parse/parse.hpp"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>

#include <re2/re2.h>

namespace vespera {

// ---- Token tables ----------------------------------------------------------

namespace {

constexpr uint32_t tokenHash(std::string_view key) noexcept {
  uint32_t h = 2166136261u;
  for (char c : key) {
    h ^= static_cast<unsigned char>(c);
    h *= 16777619u;
  }
  return h;
}

// The longest key of any table ("september", "wednesday").
constexpr std::size_t kLongestToken = 9;

template <std::size_t Slots, std::size_t N>
constexpr std::array<int16_t, Slots> makeTokenIndex(const std::array<tokenEntry, N>& entries) {
  static_assert((Slots & (Slots - 1)) == 0 && Slots >= 2 * N);
  std::array<int16_t, Slots> index{};
  for (std::size_t e = 0; e < N; ++e) {
    std::size_t i = tokenHash(entries[e].key) & (Slots - 1);
    while (index[i] != 0) i = (i + 1) & (Slots - 1);
    index[i] = static_cast<int16_t>(e + 1);
  }
  return index;
}

// The characters of the 200 number keys, one after another: ten of one
// digit, sixty of two, 130 of four.
constexpr std::array<char, 10 + 60 * 2 + 130 * 4> kNumberText = [] {
  std::array<char, 10 + 60 * 2 + 130 * 4> t{};
  std::size_t p = 0;
  for (int d = 0; d < 10; ++d) t[p++] = static_cast<char>('0' + d);
  for (int v = 0; v < 60; ++v) {
    t[p++] = static_cast<char>('0' + v / 10);
    t[p++] = static_cast<char>('0' + v % 10);
  }
  for (int y = 1970; y < 2100; ++y) {
    t[p++] = static_cast<char>('0' + y / 1000);
    t[p++] = static_cast<char>('0' + y / 100 % 10);
    t[p++] = static_cast<char>('0' + y / 10 % 10);
    t[p++] = static_cast<char>('0' + y % 10);
  }
  return t;
}();

constexpr std::array<tokenEntry, 200> kNumberEntries = [] {
  std::array<tokenEntry, 200> e{};
  std::size_t p = 0;
  std::size_t n = 0;
  for (int64_t d = 0; d < 10; ++d, p += 1) e[n++] = {std::string_view(kNumberText.data() + p, 1), d};
  for (int64_t v = 0; v < 60; ++v, p += 2) e[n++] = {std::string_view(kNumberText.data() + p, 2), v};
  for (int64_t y = 1970; y < 2100; ++y, p += 4) e[n++] = {std::string_view(kNumberText.data() + p, 4), y};
  return e;
}();
constexpr auto kNumberIndex = makeTokenIndex<512>(kNumberEntries);

constexpr std::array<tokenEntry, 44> kMonthEntries = {{
    {"1", 1},  {"01", 1}, {"jan", 1},  {"january", 1},  {"2", 2},   {"02", 2},        {"feb", 2},
    {"february", 2},      {"3", 3},    {"03", 3},       {"mar", 3}, {"march", 3},     {"4", 4},
    {"04", 4}, {"apr", 4}, {"april", 4}, {"5", 5},       {"05", 5},  {"may", 5},       {"6", 6},
    {"06", 6}, {"jun", 6}, {"june", 6},  {"7", 7},       {"07", 7},  {"jul", 7},       {"july", 7},
    {"8", 8},  {"08", 8}, {"aug", 8},  {"august", 8},   {"9", 9},   {"09", 9},        {"sep", 9},
    {"september", 9},     {"10", 10},  {"oct", 10},     {"october", 10},              {"11", 11},
    {"nov", 11},          {"november", 11},             {"12", 12}, {"dec", 12},      {"december", 12},
}};
constexpr auto kMonthIndex = makeTokenIndex<128>(kMonthEntries);

constexpr std::array<tokenEntry, 30> kDowEntries = {{
    {"0", 0},   {"00", 0},     {"7", 0},   {"07", 0},      {"sun", 0}, {"sunday", 0},
    {"1", 1},   {"01", 1},     {"mon", 1}, {"monday", 1},  {"2", 2},   {"02", 2},
    {"tue", 2}, {"tuesday", 2}, {"3", 3},  {"03", 3},      {"wed", 3}, {"wednesday", 3},
    {"4", 4},   {"04", 4},     {"thu", 4}, {"thursday", 4}, {"5", 5},  {"05", 5},
    {"fri", 5}, {"friday", 5}, {"6", 6},   {"06", 6},      {"sat", 6}, {"saturday", 6},
}};
constexpr auto kDowIndex = makeTokenIndex<64>(kDowEntries);

}  // namespace

int64_t tokenTable::operator()(std::string_view key) const noexcept {
  if (key.empty() || key.size() > kLongestToken) return 0;
  const std::size_t mask = index_.size() - 1;
  for (std::size_t i = tokenHash(key) & mask;; i = (i + 1) & mask) {
    const int16_t e = index_[i];
    if (e == 0) return 0;
    const tokenEntry& entry = entries_[static_cast<std::size_t>(e - 1)];
    // Keys are a few bytes long: compared inline, not through memcmp.
    if (entry.key.size() != key.size()) continue;
    std::size_t j = 0;
    while (j < key.size() && entry.key[j] == key[j]) ++j;
    if (j == key.size()) return entry.value;
  }
}

constexpr tokenTable numberTokens(kNumberEntries, kNumberIndex);
constexpr tokenTable monthTokens(kMonthEntries, kMonthIndex);
constexpr tokenTable dowTokens(kDowEntries, kDowIndex);

int64_t atoi(std::string_view token) noexcept { return numberTokens(token); }
int64_t monthAtoi(std::string_view token) noexcept { return monthTokens(token); }
int64_t dowAtoi(std::string_view token) noexcept { return dowTokens(token); }

// ---- Field descriptors -----------------------------------------------------

namespace {
constexpr std::span<const int64_t> genericRun(std::size_t from, std::size_t count) {
  return std::span<const int64_t>(genericDefaultList).subspan(from, count);
}
constexpr std::string_view kSixtyPattern = "0?[0-9]|[1-5][0-9]";
}  // namespace

constexpr fieldDescriptor secondDescriptor{"second", 0, 59, genericRun(0, 60), kSixtyPattern, &atoi, 0};
constexpr fieldDescriptor minuteDescriptor{"minute", 0, 59, genericRun(0, 60), kSixtyPattern, &atoi, 1};
constexpr fieldDescriptor hourDescriptor{"hour", 0, 23, genericRun(0, 24), "0?[0-9]|1[0-9]|2[0-3]", &atoi, 2};
constexpr fieldDescriptor domDescriptor{"day-of-month", 1, 31, genericRun(1, 31), "0?[1-9]|[12][0-9]|3[01]",
                                        &atoi, 3};
constexpr fieldDescriptor monthDescriptor{
    "month", 1, 12, genericRun(1, 12),
    "0?[1-9]|1[012]|jan|feb|mar|apr|may|jun|jul|aug|sep|oct|nov|dec"
    "|january|february|march|april"
    "|june|july|august|september|october|november|december",
    &monthAtoi, 4};
constexpr fieldDescriptor dowDescriptor{
    "day-of-week", 0, 6, genericRun(0, 7),
    "0?[0-7]|sun|mon|tue|wed|thu|fri|sat|sunday|monday|tuesday|wednesday|thursday|friday|saturday", &dowAtoi, 5};
constexpr fieldDescriptor yearDescriptor{"year", 1970, 2099, std::span<const int64_t>(yearDefaultList),
                                         "19[789][0-9]|20[0-9]{2}", &atoi, 6};

// ---- Finders and keyword normalizer ---------------------------------------

namespace {

// Every pattern is ASCII; Latin-1 makes each byte one character, so any byte
// string (invalid UTF-8, NUL bytes) is split and matched byte by byte.
RE2::Options patternOptions() {
  RE2::Options options;
  options.set_encoding(RE2::Options::EncodingLatin1);
  options.set_log_errors(false);
  return options;
}

// A pattern text is fixed in the program, so one that does not compile is a
// programming fault.
const RE2* compileOrDie(std::string_view text) {
  const RE2* re = new RE2(re2::StringPiece(text.data(), text.size()), patternOptions());
  if (!re->ok()) std::abort();
  return re;
}

constexpr std::array<keywordReplacement, 6> kKeywords = {{
    {"@yearly", "0 0 0 1 1 * *"},
    {"@annually", "0 0 0 1 1 * *"},
    {"@monthly", "0 0 0 1 * * *"},
    {"@weekly", "0 0 0 * * 0 *"},
    {"@daily", "0 0 0 * * * *"},
    {"@hourly", "0 0 * * * * *"},
}};

}  // namespace

// Both live for the whole run, so they are never freed.
const RE2& fieldFinder() {
  static const RE2* const finder = compileOrDie("\\S+");
  return *finder;
}
const RE2& entryFinder() {
  static const RE2* const finder = compileOrDie("[^,]+");
  return *finder;
}

namespace {
// The five bytes that \S excludes: tab, LF, FF, CR and space (not VT).
constexpr uint64_t kFieldSeparators =
    uint64_t{1} << '\t' | uint64_t{1} << '\n' | uint64_t{1} << '\f' | uint64_t{1} << '\r' | uint64_t{1} << ' ';
constexpr bool isFieldSeparator(char c) noexcept {
  const auto b = static_cast<unsigned char>(c);
  return b < 64 && ((kFieldSeparators >> b) & 1) != 0;
}
}  // namespace

// The maximal runs of bytes other than the five separators: what fieldFinder
// finds, by a plain scan, which costs a fraction of a pattern match.
std::size_t findFields(std::string_view text, std::span<std::string_view> fields) {
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  const char* p = begin;
  std::size_t n = 0;
  while (n <= fields.size()) {
    while (p != end && isFieldSeparator(*p)) ++p;
    if (p == end) break;
    const char* const start = p;
    while (p != end && !isFieldSeparator(*p)) ++p;
    if (n < fields.size()) fields[n] = std::string_view(start, static_cast<std::size_t>(p - start));
    ++n;
  }
  return n;
}

std::string keywordNormalizer::operator()(std::string_view text) const {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t at = text.find('@', i);
    if (at == std::string_view::npos) break;
    out.append(text, i, at - i);
    i = at;
    const keywordReplacement* hit = nullptr;
    for (const keywordReplacement& k : table_) {
      if (text.substr(at).starts_with(k.keyword)) {
        hit = &k;
        break;
      }
    }
    if (hit != nullptr) {
      out.append(hit->replacement);
      i += hit->keyword.size();
    } else {
      out.push_back('@');
      ++i;
    }
  }
  out.append(text, i, std::string_view::npos);
  return out;
}

constexpr keywordNormalizer cronNormalizer(kKeywords);

// ---- Layout pattern cache --------------------------------------------------

constinit std::mutex layoutRegexpLock;
constinit layoutRegexpCache layoutRegexp;

namespace {

std::string substituteValue(std::string_view layout, std::string_view value) {
  static constexpr std::string_view kPlaceholder = "%value%";
  std::string key;
  key.reserve(layout.size() + 2 * value.size());
  std::size_t i = 0;
  for (std::size_t at; (at = layout.find(kPlaceholder, i)) != std::string_view::npos; i = at + kPlaceholder.size()) {
    key.append(layout, i, at - i);
    key.append(value);
  }
  key.append(layout, i, std::string_view::npos);
  return key;
}

// One slot per (descriptor, layout), filled once from the cache.
constinit std::array<std::array<std::atomic<const RE2*>, layouts.size()>, 7> patternSlots{};

}  // namespace

const RE2& makeLayoutRegexp(std::string_view layout, std::string_view value) {
  std::lock_guard<std::mutex> hold(layoutRegexpLock);
  const std::string key = substituteValue(layout, value);
  for (std::size_t i = 0; i < layoutRegexp.size; ++i) {
    if (layoutRegexp.patterns[i]->pattern() == key) return *layoutRegexp.patterns[i];
  }
  // Only the fixed layouts and value patterns reach here, which give at most
  // kCapacity texts.
  if (layoutRegexp.size == layoutRegexpCache::kCapacity) std::abort();
  const RE2* re = compileOrDie(key);
  layoutRegexp.patterns[layoutRegexp.size++] = re;
  return *re;
}

const RE2& layoutPattern(layoutId layout, const fieldDescriptor& desc) {
  const auto l = static_cast<std::size_t>(layout);
  std::atomic<const RE2*>& slot = patternSlots[desc.index][l];
  const RE2* re = slot.load(std::memory_order_acquire);
  if (re == nullptr) {
    re = &makeLayoutRegexp(layouts[l], desc.valuePattern);
    slot.store(re, std::memory_order_release);
  }
  return *re;
}

ByteSet patternBytes(std::string_view pattern) noexcept {
  ByteSet bytes;
  bool inClass = false;
  const auto at = [pattern](std::size_t i) { return i < pattern.size() ? pattern[i] : '\0'; };
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    const bool specialClass = c == '[' && (inClass || at(i + 1) == '^' || at(i + 1) == ']');
    if (c == '\\' || c == '.' || specialClass || (c == '(' && at(i + 1) == '?')) {
      bytes.insertAll();
      return bytes;
    }
    if (inClass && at(i + 1) == '-' && i + 2 < pattern.size() && at(i + 2) != ']') {
      // A range a-z.
      for (unsigned b = static_cast<unsigned char>(c); b <= static_cast<unsigned char>(at(i + 2)); ++b) {
        bytes.insert(static_cast<unsigned char>(b));
      }
      i += 2;
      continue;
    }
    if (c == '[') inClass = true;
    if (c == ']') inClass = false;
    bytes.insert(static_cast<unsigned char>(c));
  }
  return bytes;
}

namespace {

// The bytes of each field's value layout, by descriptor index.
const ByteSet& valueLayoutBytes(const fieldDescriptor& desc) {
  static const std::array<ByteSet, 7> sets = [] {
    std::array<ByteSet, 7> out{};
    for (const fieldDescriptor* d : {&secondDescriptor, &minuteDescriptor, &hourDescriptor, &domDescriptor,
                                     &monthDescriptor, &dowDescriptor, &yearDescriptor}) {
      out[d->index] = patternBytes(substituteValue(layoutValue, d->valuePattern));
    }
    return out;
  }();
  return sets[desc.index];
}

}  // namespace

// ---- Sets ------------------------------------------------------------------

void populateOne(valueSet& values, int64_t v) noexcept { values.insert(v); }
void populateOne(DaySet& values, int64_t v) noexcept { values.insert(v); }

void populateMany(valueSet& values, int64_t min, int64_t max, int64_t step) noexcept {
  if (step < 1) return;
  if (step == 1) {
    if (min <= max) values.insertRun(min, max);
    return;
  }
  for (int64_t v = min; v <= max; v += step) {
    values.insert(v);
    if (max - v < step) break;  // the next value would pass max (or overflow)
  }
}
void populateMany(DaySet& values, int64_t min, int64_t max, int64_t step) noexcept {
  if (step < 1) return;
  // Only 0..63 can be members. A run is one mask; a walk runs on a local
  // copy, which stays in a register, rather than on the set in memory.
  if (step == 1) {
    min = std::max<int64_t>(min, 0);
    max = std::min<int64_t>(max, 63);
    if (min > max) return;
    const uint64_t run = (~uint64_t{0} >> (63 - (max - min))) << min;
    static_assert(sizeof(DaySet) == sizeof(uint64_t) && std::is_trivially_copyable_v<DaySet>);
    values = std::bit_cast<DaySet>(values.bits() | run);
    return;
  }
  DaySet set = values;
  for (int64_t v = min; v <= max && v < 64; v += step) {
    set.insert(v);
    if (max - v < step) break;
  }
  values = set;
}

ValueList toList(const valueSet& set) {
  std::vector<int64_t> out;
  out.reserve(set.size());
  for (std::size_t w = 0; w < set.words().size(); ++w) {
    for (uint64_t b = set.words()[w]; b != 0; b &= b - 1) {
      out.push_back(set.base() + static_cast<int64_t>(64 * w) + __builtin_ctzll(b));
    }
  }
  return ValueList(std::move(out));
}
ValueList toList(DaySet set) { return ValueList(set.values()); }

// ---- Entries ---------------------------------------------------------------

namespace {
constexpr bool changesCase(unsigned char c) noexcept { return (c >= 'A' && c <= 'Z') || c == 0xC4 || c == 0xE2; }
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

re2::StringPiece piece(std::string_view s) { return re2::StringPiece(s.data(), s.size()); }

// Every layout is matched without submatches: that keeps RE2 on its DFA or
// its one-pass matcher, off the backtracker, which costs twice as much and
// allocates; layoutGroups gives the groups.
bool wholeMatch(const RE2& re, std::string_view text) {
  return re.Match(piece(text), 0, text.size(), RE2::ANCHOR_BOTH, nullptr, 0);
}

// A wildcard is one byte; which bytes, the layout decides. Its answers for
// all 256 are worked out once from the compiled layout, which holds no value
// pattern and so is the same for every field.
static_assert(layoutWildcard.find("%value%") == std::string_view::npos);
bool isWildcard(std::string_view snormal) {
  static const std::array<uint64_t, 4> bytes = [] {
    const RE2& wildcard = makeLayoutRegexp(layoutWildcard, {});
    std::array<uint64_t, 4> table{};
    for (unsigned b = 0; b < 256; ++b) {
      const char c = static_cast<char>(b);
      if (wholeMatch(wildcard, std::string_view(&c, 1))) table[b >> 6] |= uint64_t{1} << (b & 63);
    }
    return table;
  }();
  if (snormal.size() != 1) return false;
  const auto b = static_cast<unsigned char>(snormal[0]);
  return ((bytes[b >> 6] >> (b & 63)) & 1) != 0;
}

[[gnu::cold, gnu::noinline]] Error intervalError(std::string_view snormal) {
  std::string m = "invalid interval ";
  m.append(snormal);
  return Error{std::move(m)};
}

[[gnu::cold, gnu::noinline]] Error normalizedIntervalError(std::string_view snormal, int64_t first, int64_t last) {
  std::string m = "invalid interval ";
  m.append(snormal);
  m.append(" (normalized to ");
  m.append(std::to_string(first));
  m.push_back('-');
  m.append(std::to_string(last));
  m.push_back(')');
  return Error{std::move(m)};
}

[[gnu::cold, gnu::noinline]] Error syntaxError(std::string_view name, std::string_view entry) {
  std::string m = "syntax error in ";
  m.append(name);
  m.append(" field: '");
  // The entry as written, but for a NUL byte, which a message never holds
  // raw: it is written \x00, as the quoted texts of other messages write it.
  for (char c : entry) {
    if (c == '\0') {
      m.append("\\x00");
    } else {
      m.push_back(c);
    }
  }
  m.push_back('\'');
  return Error{std::move(m)};
}

bool stepInRange(int64_t step, const fieldDescriptor& desc) { return step >= 1 && step <= desc.max; }

// The bytes of an entry that decide which layouts can match it: a layout
// with '-' or '/' needs that byte in the entry.
struct EntryBytes {
  bool dash = false;
  bool slash = false;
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

// Classifies one lower-cased entry into `d`, trying the layouts in order.
// Forms that cannot match are skipped without running the pattern.
std::optional<Error> classifyEntry(std::string_view snormal, EntryBytes bytes, const fieldDescriptor& desc,
                                   cronDirective& d) {
  if (isWildcard(snormal)) {
    d.kind = directiveKind::wildcard;
    d.first = desc.min;
    d.last = desc.max;
    d.step = 1;
    return std::nullopt;
  }
  if (!bytes.dash && !bytes.slash) {
    // Names, digits and the like: an entry with any other byte (L, 15w, 5#3)
    // cannot match, and is not run.
    if (valueLayoutBytes(desc).containsAll(snormal) && wholeMatch(layoutPattern(layoutId::value, desc), snormal)) {
      d.kind = directiveKind::single;
      d.first = desc.atoi(snormal);
    }
    return std::nullopt;
  }
  if (!bytes.slash) {
    if (wholeMatch(layoutPattern(layoutId::range, desc), snormal)) {
      const EntryGroups g = layoutGroups(layoutId::range, snormal);
      d.kind = directiveKind::series;
      d.first = desc.atoi(g.first);
      d.last = desc.atoi(g.second);
      d.step = 1;
      if (d.last < d.first) return normalizedIntervalError(snormal, d.first, d.last);
    }
    return std::nullopt;
  }
  if (!bytes.dash) {
    // The layout begins with the two bytes "*/".
    if (snormal.starts_with("*/") && wholeMatch(layoutPattern(layoutId::wildcardAndInterval, desc), snormal)) {
      d.kind = directiveKind::series;
      d.first = desc.min;
      d.last = desc.max;
      d.step = numberTokens(layoutGroups(layoutId::wildcardAndInterval, snormal).first);
      if (!stepInRange(d.step, desc)) return intervalError(snormal);
    } else if (wholeMatch(layoutPattern(layoutId::valueAndInterval, desc), snormal)) {
      const EntryGroups g = layoutGroups(layoutId::valueAndInterval, snormal);
      d.kind = directiveKind::series;
      d.first = desc.atoi(g.first);
      d.last = desc.max;
      d.step = numberTokens(g.second);
      if (!stepInRange(d.step, desc)) return intervalError(snormal);
    }
    return std::nullopt;
  }
  if (wholeMatch(layoutPattern(layoutId::rangeAndInterval, desc), snormal)) {
    const EntryGroups g = layoutGroups(layoutId::rangeAndInterval, snormal);
    d.kind = directiveKind::series;
    d.first = desc.atoi(g.first);
    d.last = desc.atoi(g.second);
    d.step = numberTokens(g.third);
    if (!stepInRange(d.step, desc)) return intervalError(snormal);
    if (d.last < d.first) return normalizedIntervalError(snormal, d.first, d.last);
  }
  return std::nullopt;
}

// The value token of a hashed range end, or nullopt when `token` is none.
std::optional<int64_t> hashedBound(std::string_view token, const fieldDescriptor& desc) {
  if (token.empty() || !wholeMatch(layoutPattern(layoutId::value, desc), token)) return std::nullopt;
  return desc.atoi(token);
}

// Classifies a lower-cased hashed entry, h, h/s, h(a-b) or h(a-b)/s, into
// `d`. A form that is none of these stays unmatched, so the handler reports
// it as a syntax error; steps and ranges fail as their unhashed forms do.
std::optional<Error> classifyHashed(std::string_view snormal, const fieldDescriptor& desc, uint64_t hash,
                                    cronDirective& d) {
  int64_t low = desc.min;
  // A bare H in the day-of-month field stays within the days every month has.
  int64_t high = &desc == &domDescriptor ? 28 : desc.max;
  std::size_t pos = 1;
  if (pos < snormal.size() && snormal[pos] == '(') {
    const std::size_t close = snormal.find(')', pos);
    if (close == std::string_view::npos) return std::nullopt;
    const std::string_view inner = snormal.substr(pos + 1, close - pos - 1);
    const std::size_t dash = inner.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    const std::optional<int64_t> a = hashedBound(inner.substr(0, dash), desc);
    const std::optional<int64_t> b = hashedBound(inner.substr(dash + 1), desc);
    if (!a || !b) return std::nullopt;
    low = *a;
    high = *b;
    pos = close + 1;
  } else if (pos < snormal.size() && snormal[pos] == '/') {
    high = desc.max;  // H/s steps over the whole field, as */s does
  }
  int64_t step = 0;
  if (pos < snormal.size()) {
    if (snormal[pos] != '/' || pos + 1 == snormal.size()) return std::nullopt;
    const std::string_view count = snormal.substr(pos + 1);
    for (char c : count) {
      if (c < '0' || c > '9') return std::nullopt;
    }
    step = numberTokens(count);
    if (!stepInRange(step, desc)) return intervalError(snormal);
  }
  if (high < low) return normalizedIntervalError(snormal, low, high);
  const auto count = static_cast<uint64_t>(high - low + 1);
  if (step == 0) {
    d.kind = directiveKind::single;
    d.first = low + static_cast<int64_t>(hash % count);
    return std::nullopt;
  }
  // The start lies below the step and inside the range, so the series is
  // never empty.
  d.kind = directiveKind::series;
  d.first = low + static_cast<int64_t>(hash % std::min(static_cast<uint64_t>(step), count));
  d.last = high;
  d.step = step;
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
// the walk.
template <class Take>
std::optional<Error> classifyEntries(std::string_view s, const fieldDescriptor& desc, const hashSeed* seed,
                                     Take&& take) {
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
        seed != nullptr && snormal.front() == 'h'
            ? classifyHashed(snormal, desc, fieldHash(*seed, desc), d)
            : classifyEntry(snormal, EntryBytes{(notes & kDash) != 0, (notes & kSlash) != 0}, desc, d);
    if (err) return err;
    take(d, snormal);
    any = true;
  }
  if (!any) return missingDirective(desc);
  return std::nullopt;
}

// The sorted values of a generic field into `out`, or the first error: every
// entry is classified, and every interval error found, before the first
// unmatched entry is reported; a wildcard ends the field, so nothing after
// it counts.
std::optional<Error> fieldValues(std::string_view s, const fieldDescriptor& desc, const hashSeed* seed,
                                 ValueList& out) {
  valueSet values(desc.min);
  cronDirective stop;  // the first unmatched or wildcard directive
  bool stopped = false;
  cronDirective first;
  std::size_t taken = 0;
  std::optional<Error> err = classifyEntries(s, desc, seed, [&](const cronDirective& d, std::string_view) {
    if (stopped) return;
    if (taken++ == 0) first = d;
    switch (d.kind) {
      case directiveKind::single:
        populateOne(values, d.first);
        break;
      case directiveKind::series:
        populateMany(values, d.first, d.last, d.step);
        break;
      case directiveKind::unmatched:
      case directiveKind::wildcard:
        stop = d;
        stopped = true;
        break;
    }
  });
  if (err) return err;
  if (stopped) {
    if (stop.kind == directiveKind::unmatched) return syntaxError(desc.name, entryText(s, stop));
    out = ValueList::View(desc.defaultList);
    return std::nullopt;
  }
  // A contiguous run (a single value, a plain range) is a piece of the
  // default list and is viewed there instead of copied. A field of one such
  // entry, the common case, is seen to be one without reading the set.
  if (taken == 1 && (first.kind == directiveKind::single || first.step == 1)) {
    const int64_t last = first.kind == directiveKind::single ? first.first : first.last;
    if (desc.min <= first.first && first.first <= last && last <= desc.max) {
      out = ValueList::View(desc.defaultList.subspan(static_cast<std::size_t>(first.first - desc.min),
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

}  // namespace

EntryGroups layoutGroups(layoutId layout, std::string_view snormal) noexcept {
  // Bytes [from, to) of the entry, clamped to it.
  const auto part = [snormal](std::size_t from, std::size_t to) {
    from = std::min(from, snormal.size());
    return snormal.substr(from, std::min(to, snormal.size()) - std::min(from, to));
  };
  const std::size_t n = snormal.size();
  const std::size_t dash = snormal.find('-');
  const std::size_t slash = snormal.find('/');
  switch (layout) {
    case layoutId::value:
      return {snormal, {}, {}};
    case layoutId::range:
      return {part(0, dash), part(dash + 1, n), {}};
    case layoutId::wildcardAndInterval:
      return {part(2, n), {}, {}};
    case layoutId::valueAndInterval:
      return {part(0, slash), part(slash + 1, n), {}};
    case layoutId::rangeAndInterval:
      return {part(0, dash), part(dash + 1, slash), part(slash + 1, n)};
    case layoutId::workdom:
    case layoutId::dowOfLastWeek:
      return {part(0, n - 1), {}, {}};
    case layoutId::dowOfSpecificWeek:
      return {part(0, n - 2), part(n - 1, n), {}};
    case layoutId::wildcard:
    case layoutId::lastDom:
    case layoutId::lastWorkdom:
      break;
  }
  return {};
}

std::optional<Error> genericFieldParse(std::string_view s, const fieldDescriptor& desc, directiveList& directives,
                                       const hashSeed* seed) {
  directives.clear();
  return classifyEntries(s, desc, seed, [&](const cronDirective& d, std::string_view) { directives.push_back(d); });
}

Result<ValueList> genericFieldHandler(std::string_view s, const fieldDescriptor& desc, const hashSeed* seed) {
  ValueList list;
  if (std::optional<Error> err = fieldValues(s, desc, seed, list)) return std::move(*err);
  return list;
}

// ---- Field handlers --------------------------------------------------------

std::optional<Error> secondFieldHandler(Expression& expr, std::string_view s, const hashSeed* seed) {
  return fieldValues(s, secondDescriptor, seed, expr.secondList);
}
std::optional<Error> minuteFieldHandler(Expression& expr, std::string_view s, const hashSeed* seed) {
  return fieldValues(s, minuteDescriptor, seed, expr.minuteList);
}
std::optional<Error> hourFieldHandler(Expression& expr, std::string_view s, const hashSeed* seed) {
  return fieldValues(s, hourDescriptor, seed, expr.hourList);
}
std::optional<Error> monthFieldHandler(Expression& expr, std::string_view s, const hashSeed* seed) {
  return fieldValues(s, monthDescriptor, seed, expr.monthList);
}
std::optional<Error> yearFieldHandler(Expression& expr, std::string_view s, const hashSeed* seed) {
  return fieldValues(s, yearDescriptor, seed, expr.yearList);
}

// The day fields' own layouts, for the entries that no generic layout
// matched. Each is tried only when the entry can match it: the two without a
// value pattern are literals of one and two bytes, the others end in a
// literal "w" or "l", or in '#' and one byte.
namespace {

bool domSpecialEntry(Expression& expr, std::string_view snormal) {
  const std::size_t n = snormal.size();
  if (n == 1 && wholeMatch(layoutPattern(layoutId::lastDom, domDescriptor), snormal)) {
    expr.lastDayOfMonth = true;
  } else if (n == 2 && wholeMatch(layoutPattern(layoutId::lastWorkdom, domDescriptor), snormal)) {
    expr.lastWorkdayOfMonth = true;
  } else if (snormal.ends_with('w') && wholeMatch(layoutPattern(layoutId::workdom, domDescriptor), snormal)) {
    populateOne(expr.workdaysOfMonth, domDescriptor.atoi(layoutGroups(layoutId::workdom, snormal).first));
  } else {
    return false;
  }
  return true;
}

bool dowSpecialEntry(Expression& expr, std::string_view snormal) {
  const std::size_t n = snormal.size();
  if (snormal.ends_with('l') && wholeMatch(layoutPattern(layoutId::dowOfLastWeek, dowDescriptor), snormal)) {
    populateOne(expr.lastWeekDaysOfWeek, dowDescriptor.atoi(layoutGroups(layoutId::dowOfLastWeek, snormal).first));
  } else if (n >= 2 && snormal[n - 2] == '#' &&
             wholeMatch(layoutPattern(layoutId::dowOfSpecificWeek, dowDescriptor), snormal)) {
    const EntryGroups g = layoutGroups(layoutId::dowOfSpecificWeek, snormal);
    const int64_t week = dowDescriptor.atoi(g.second);
    const int64_t day = dowDescriptor.atoi(g.first);
    populateOne(expr.specificWeekDaysOfWeek, 7 * (week - 1) + day % 7);
  } else {
    return false;
  }
  return true;
}

// The entries of a day field into `days` and `expr`'s flags. Every entry is
// classified before the first one that no layout matches is reported, so an
// interval error after it still wins; `special` tries the field's own
// layouts.
template <class Special>
std::optional<Error> dayFieldEntries(Expression& expr, std::string_view s, const fieldDescriptor& desc,
                                     const hashSeed* seed, DaySet& days, bool& restricted, Special special) {
  std::optional<std::string_view> unknown;
  std::optional<Error> err = classifyEntries(s, desc, seed, [&](const cronDirective& d, std::string_view snormal) {
    if (unknown) return;
    switch (d.kind) {
      case directiveKind::single:
        populateOne(days, d.first);
        break;
      case directiveKind::series:
        populateMany(days, d.first, d.last, d.step);
        break;
      case directiveKind::wildcard:
        populateMany(days, d.first, d.last, d.step);
        restricted = false;
        break;
      case directiveKind::unmatched:
        if (!special(expr, snormal)) unknown = entryText(s, d);
        break;
    }
  });
  if (err) return err;
  if (unknown) return syntaxError(desc.name, *unknown);
  return std::nullopt;
}

}  // namespace

std::optional<Error> domFieldHandler(Expression& expr, std::string_view s, const hashSeed* seed) {
  expr.daysOfMonthRestricted = true;
  expr.lastDayOfMonth = false;
  expr.lastWorkdayOfMonth = false;
  expr.daysOfMonth = DaySet();
  expr.workdaysOfMonth = DaySet();
  return dayFieldEntries(expr, s, domDescriptor, seed, expr.daysOfMonth, expr.daysOfMonthRestricted,
                         domSpecialEntry);
}

std::optional<Error> dowFieldHandler(Expression& expr, std::string_view s, const hashSeed* seed) {
  expr.daysOfWeekRestricted = true;
  expr.daysOfWeek = DaySet();
  expr.lastWeekDaysOfWeek = DaySet();
  expr.specificWeekDaysOfWeek = DaySet();
  return dayFieldEntries(expr, s, dowDescriptor, seed, expr.daysOfWeek, expr.daysOfWeekRestricted,
                         dowSpecialEntry);
}

// ---- Hashed entries --------------------------------------------------------

namespace {
constexpr uint64_t kFnvOffset = 14695981039346656037u;
constexpr uint64_t kFnvPrime = 1099511628211u;
constexpr uint64_t fnvAdd(uint64_t h, std::string_view bytes) noexcept {
  for (char c : bytes) {
    h ^= static_cast<unsigned char>(c);
    h *= kFnvPrime;
  }
  return h;
}
}  // namespace

hashSeed hashSeedOf(std::string_view key) noexcept {
  return hashSeed{fnvAdd(fnvAdd(kFnvOffset, key), std::string_view("\0", 1))};
}

uint64_t fieldHash(const hashSeed& seed, const fieldDescriptor& desc) noexcept {
  return fnvAdd(seed.state, desc.name);
}

// ---- Expressions -----------------------------------------------------------

Result<Expression> parseExpression(std::string_view cronLine, bool strict, const ParseOptions& options,
                                   fieldFailure* failure) {
  // Keywords all begin with '@'; without one the text is used as it stands.
  std::string normalized;
  std::string_view text = cronLine;
  if (cronLine.find('@') != std::string_view::npos) {
    normalized = cronNormalizer(cronLine);
    text = normalized;
  }

  std::array<std::string_view, 7> fields;
  const std::size_t n = findFields(text, fields);
  if (n < 5) return Error{"missing field(s)"};
  if (n > 7 && strict) return Error{"too many fields"};
  const std::size_t fieldCount = n > 7 ? 7 : n;
  const bool secondsFirst = fieldCount == 6 && options.sixFields == SixFields::secondsFirst;

  std::optional<hashSeed> seedValue;
  if (options.hashKey) seedValue = hashSeedOf(*options.hashKey);
  const hashSeed* seed = seedValue ? &*seedValue : nullptr;

  Expression expr;
  expr.bothDayFields = options.dayFields == DayFields::both;
  std::size_t next = 0;
  // Runs the handler of the next field; false, with the failure noted, when
  // it fails.
  std::optional<Error> err;
  const auto field = [&](auto handler, const fieldDescriptor& desc) {
    err = handler(expr, fields[next++], seed);
    if (err && failure != nullptr) *failure = fieldFailure{next - 1, &desc};
    return !err;
  };
  if (fieldCount == 7 || secondsFirst) {
    if (!field(secondFieldHandler, secondDescriptor)) return std::move(*err);
  } else {
    expr.secondList = ValueList::View(std::span<const int64_t>(genericDefaultList).first(1));
  }
  if (!field(minuteFieldHandler, minuteDescriptor) || !field(hourFieldHandler, hourDescriptor) ||
      !field(domFieldHandler, domDescriptor) || !field(monthFieldHandler, monthDescriptor) ||
      !field(dowFieldHandler, dowDescriptor)) {
    return std::move(*err);
  }
  if (next < fieldCount) {
    if (!field(yearFieldHandler, yearDescriptor)) return std::move(*err);
  } else {
    expr.yearList = ValueList::View(yearDescriptor.defaultList);
  }
  return expr;
}

}  // namespace vespera
