// Internal: the field tables and the parsing of expressions. Not installed.
//
// Everything here except the layout cache is constant data, or is set up once
// on first use in a thread-safe way, and is read-only afterwards.
#ifndef VESPERA_VESPERA_PARSE_HPP
#define VESPERA_VESPERA_PARSE_HPP

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <vespera/parse_options.hpp>
#include <vespera/vespera.hpp>

namespace re2 {
class RE2;
}  // namespace re2

namespace vespera {

// 0..59, shared by the second, minute, hour, day-of-month, month and
// day-of-week default lists and by the unrestricted matching days of a month.
inline constexpr std::array<int64_t, 60> genericDefaultList = [] {
  std::array<int64_t, 60> a{};
  for (int64_t i = 0; i < 60; ++i) a[static_cast<std::size_t>(i)] = i;
  return a;
}();
// 1970..2099.
inline constexpr std::array<int64_t, 130> yearDefaultList = [] {
  std::array<int64_t, 130> a{};
  for (int64_t i = 0; i < 130; ++i) a[static_cast<std::size_t>(i)] = 1970 + i;
  return a;
}();

// ---- Token tables ----------------------------------------------------------

struct TokenEntry {
  std::string_view key;
  int64_t value;
};

// The hash of the token tables' open-addressing index (FNV-1a 32).
constexpr uint32_t tokenHash(std::string_view key) noexcept {
  uint32_t h = 2166136261u;
  for (char c : key) {
    h ^= static_cast<unsigned char>(c);
    h *= 16777619u;
  }
  return h;
}

// An exact-match map from lower-case tokens to numbers, laid out as constant
// data: the entries plus an open-addressing index of them. A text that is no
// key gives 0.
class TokenTable {
 public:
  constexpr TokenTable(std::span<const TokenEntry> entries, std::span<const int16_t> index)
      : entries_(entries), index_(index) {}

  // Inline: the classification of entries reads steps through it.
  int64_t operator()(std::string_view key) const noexcept {
    if (key.empty() || key.size() > kLongestToken) return 0;
    const std::size_t mask = index_.size() - 1;
    for (std::size_t i = tokenHash(key) & mask;; i = (i + 1) & mask) {
      const int16_t e = index_[i];
      if (e == 0) return 0;
      const TokenEntry& entry = entries_[static_cast<std::size_t>(e - 1)];
      // Keys are a few bytes long: compared inline, not through memcmp.
      if (entry.key.size() != key.size()) continue;
      std::size_t j = 0;
      while (j < key.size() && entry.key[j] == key[j]) ++j;
      if (j == key.size()) return entry.value;
    }
  }
  std::span<const TokenEntry> entries() const noexcept { return entries_; }
  std::size_t size() const noexcept { return entries_.size(); }

  // The longest key of any table ("september", "wednesday").
  static constexpr std::size_t kLongestToken = 9;

 private:
  std::span<const TokenEntry> entries_;
  std::span<const int16_t> index_;  // entry position + 1, or 0 for a free slot
};

// "0".."9", "00".."59" and "1970".."2099".
extern const TokenTable numberTokens;
// "1".."12", "01".."09" and the short and full month names.
extern const TokenTable monthTokens;
// "0".."7", "00".."07" and the short and full weekday names; 7 is Sunday (0).
extern const TokenTable dowTokens;
// The weekday tokens of the other numberings, each in its own value space:
// "1".."7" and the names with Sunday 1 and Saturday 7; "0".."7" and the names
// with Monday 1, Sunday 7 and 0 also Sunday; "0".."7" and the names with
// Sunday 0 and 7 a value of its own.
extern const TokenTable dowSundayOneTokens;
extern const TokenTable dowMondayOneTokens;
extern const TokenTable dowZeroToSevenTokens;

// The value of a token in numberTokens, 0 when it is no key. Call it
// qualified: unqualified, ::atoi may win overload resolution.
int64_t atoi(std::string_view token) noexcept;
int64_t monthAtoi(std::string_view token) noexcept;
int64_t dowAtoi(std::string_view token) noexcept;

// ---- Field descriptors -----------------------------------------------------

struct fieldDescriptor {
  std::string_view name;  // as messages show it
  int64_t min;
  int64_t max;  // also the largest step an interval may use
  std::span<const int64_t> defaultList;
  std::string_view valuePattern;  // alternation that takes the place of %value%
  int64_t (*atoi)(std::string_view) noexcept;
  std::size_t index;  // position among the seven, for per-field caches
};

extern const fieldDescriptor secondDescriptor;
extern const fieldDescriptor minuteDescriptor;
extern const fieldDescriptor hourDescriptor;
extern const fieldDescriptor domDescriptor;
extern const fieldDescriptor monthDescriptor;
extern const fieldDescriptor dowDescriptor;
extern const fieldDescriptor yearDescriptor;
// The day-of-week field read with the other numberings, both 1 to 7 (and 0
// for Sunday with mondayOne); the handler maps their values to 0 (Sunday) to
// 6. They share the field's name, so hashed values are the same.
extern const fieldDescriptor dowSundayOneDescriptor;
extern const fieldDescriptor dowMondayOneDescriptor;
extern const fieldDescriptor dowZeroToSevenDescriptor;
inline constexpr std::size_t kDescriptorCount = 10;

const fieldDescriptor& dowDescriptorFor(WeekdayNumbers numbers) noexcept;
// The weekday, 0 (Sunday) to 6, of value v of dowDescriptorFor(numbers), and
// the value of weekday w.
constexpr int64_t weekdayOfValue(int64_t v, WeekdayNumbers numbers) noexcept {
  return numbers == WeekdayNumbers::sundayOne ? v - 1 : v % 7;
}
constexpr int64_t valueOfWeekday(int64_t w, WeekdayNumbers numbers) noexcept {
  switch (numbers) {
    case WeekdayNumbers::sundayOne:
      return w + 1;
    case WeekdayNumbers::mondayOne:
      return w == 0 ? 7 : w;
    case WeekdayNumbers::sundayZero:
    case WeekdayNumbers::zeroToSeven:
      break;
  }
  return w;
}

// ---- Layouts ---------------------------------------------------------------

// Pattern templates for one lower-cased entry; %value% stands for a
// descriptor's value pattern.
inline constexpr std::string_view layoutWildcard = "^\\*$|^\\?$";
inline constexpr std::string_view layoutValue = "^(%value%)$";
inline constexpr std::string_view layoutRange = "^(%value%)-(%value%)$";
inline constexpr std::string_view layoutWildcardAndInterval = "^\\*/(\\d+)$";
inline constexpr std::string_view layoutValueAndInterval = "^(%value%)/(\\d+)$";
inline constexpr std::string_view layoutRangeAndInterval = "^(%value%)-(%value%)/(\\d+)$";
inline constexpr std::string_view layoutLastDom = "^l$";
inline constexpr std::string_view layoutWorkdom = "^(%value%)w$";
inline constexpr std::string_view layoutLastWorkdom = "^lw$";
inline constexpr std::string_view layoutDowOfLastWeek = "^(%value%)l$";
inline constexpr std::string_view layoutDowOfSpecificWeek = "^(%value%)#([1-5])$";

// The layouts by number, for the per-field pattern slots.
enum class LayoutId : std::size_t {
  wildcard,
  value,
  range,
  wildcardAndInterval,
  valueAndInterval,
  rangeAndInterval,
  lastDom,
  workdom,
  lastWorkdom,
  dowOfLastWeek,
  dowOfSpecificWeek,
};
inline constexpr std::array<std::string_view, 11> layouts = {layoutWildcard,
                                                             layoutValue,
                                                             layoutRange,
                                                             layoutWildcardAndInterval,
                                                             layoutValueAndInterval,
                                                             layoutRangeAndInterval,
                                                             layoutLastDom,
                                                             layoutWorkdom,
                                                             layoutLastWorkdom,
                                                             layoutDowOfLastWeek,
                                                             layoutDowOfSpecificWeek};

// True for an entry that layoutWildcard matches: one byte, '*' or '?'.
// Decided without the pattern, which would otherwise be compiled by a
// process's first parse; the parse tests hold the two to the same answers.
constexpr bool isWildcardEntry(std::string_view snormal) noexcept {
  return snormal.size() == 1 && (snormal[0] == '*' || snormal[0] == '?');
}

// ---- Finders and keyword normalizer ---------------------------------------

// "\S+": a field is a maximal run of bytes other than tab, LF, FF, CR, space.
const re2::RE2& fieldFinder();
// "[^,]+": an entry is a maximal run of bytes other than the comma.
const re2::RE2& entryFinder();

// The fields of `text`, left to right, as fieldFinder finds them: stores the
// first fields.size() of them and returns how many there are, counting no
// further than fields.size() + 1.
std::size_t findFields(std::string_view text, std::span<std::string_view> fields);

struct KeywordReplacement {
  std::string_view keyword;
  std::string_view replacement;
};

// Replaces the six @-keywords by seven-field expressions, left to right,
// wherever they stand; a replacement is never scanned again.
class KeywordNormalizer {
 public:
  constexpr explicit KeywordNormalizer(std::span<const KeywordReplacement> table) : table_(table) {}
  std::string operator()(std::string_view text) const;
  std::span<const KeywordReplacement> table() const noexcept { return table_; }

 private:
  std::span<const KeywordReplacement> table_;
};
extern const KeywordNormalizer cronNormalizer;
// Parse's keywords and "@midnight" as "@daily", for ParseOptions::midnightKeyword.
extern const KeywordNormalizer midnightKeywordNormalizer;
// The keywords as hashed times, and @midnight among them ("0 H H(0-2) * * *
// *"), for ParseOptions::hashedKeywords with a key.
extern const KeywordNormalizer hashedKeywordNormalizer;
const KeywordNormalizer& keywordNormalizerFor(const ParseOptions& options) noexcept;
// True when `text`, blanks around it aside, is one of the normalizer's
// keywords.
bool isKeywordAlone(std::string_view text, const KeywordNormalizer& normalizer);

// ---- Layout pattern cache --------------------------------------------------

// Compiled patterns keyed by their text (RE2::pattern()); at most 47 distinct
// texts arise from the layouts and value patterns. Guarded by
// layoutRegexpLock; entries are never removed.
struct LayoutRegexpCache {
  static constexpr std::size_t kCapacity = 63;
  std::array<const re2::RE2*, kCapacity> patterns{};
  std::size_t size = 0;
};
extern std::mutex layoutRegexpLock;
extern LayoutRegexpCache layoutRegexp;

// The compiled pattern of `layout` with every "%value%" replaced by `value`,
// compiled once per process.
const re2::RE2& makeLayoutRegexp(std::string_view layout, std::string_view value);

// One slot per (descriptor, layout), filled once from the cache.
extern std::array<std::array<std::atomic<const re2::RE2*>, layouts.size()>, kDescriptorCount>
    patternSlots;

// The same for a layout and a descriptor's value pattern, remembered per
// (descriptor, layout) so that later calls take neither the lock nor a key.
// Inline: every entry of every field goes through it.
inline const re2::RE2& layoutPattern(LayoutId layout, const fieldDescriptor& desc) {
  const auto l = static_cast<std::size_t>(layout);
  std::atomic<const re2::RE2*>& slot = patternSlots[desc.index][l];
  const re2::RE2* re = slot.load(std::memory_order_acquire);
  if (re == nullptr) {
    re = &makeLayoutRegexp(layouts[l], desc.valuePattern);
    slot.store(re, std::memory_order_release);
  }
  return *re;
}

// A set of byte values.
class ByteSet {
 public:
  constexpr void insert(unsigned char b) noexcept { bits_[b >> 6] |= uint64_t{1} << (b & 63); }
  constexpr void insertAll() noexcept {
    for (uint64_t& w : bits_) w = ~uint64_t{0};
  }
  constexpr bool contains(unsigned char b) const noexcept {
    return ((bits_[b >> 6] >> (b & 63)) & 1) != 0;
  }
  constexpr bool containsAll(std::string_view s) const noexcept {
    for (char c : s) {
      if (!contains(static_cast<unsigned char>(c))) return false;
    }
    return true;
  }

 private:
  std::array<uint64_t, 4> bits_{};
};

// The bytes that can occur in a match of `pattern`, read from its text:
// every byte it names, alone or in a class range. Only a superset is
// needed, for ruling out texts before they are matched; a pattern with an
// escape, a dot, a negated class or a flag group gives every byte.
ByteSet patternBytes(std::string_view pattern) noexcept;

// The groups of an entry that `layout` has matched, left to right (empty
// where the layout has fewer). The value patterns match none of the bytes
// '-' and '/', and the layouts put those, or a literal suffix, between their
// groups, so the groups are the pieces around them: the layouts are matched
// without submatches, which keeps RE2 off its slowest matcher.
struct EntryGroups {
  std::string_view first;
  std::string_view second;
  std::string_view third;
};
EntryGroups layoutGroups(LayoutId layout, std::string_view snormal) noexcept;

// ---- Directives and field parsing -----------------------------------------

enum class DirectiveKind : int64_t { unmatched = 0, single = 1, series = 2, wildcard = 3 };

// One entry of a field as classified by genericFieldParse; sbeg and send are
// the entry's byte offsets in the field text.
struct cronDirective {
  DirectiveKind kind = DirectiveKind::unmatched;
  int64_t first = 0;
  int64_t last = 0;
  int64_t step = 0;
  int64_t sbeg = 0;
  int64_t send = 0;
  friend bool operator==(const cronDirective&, const cronDirective&) = default;
};

// The directives of one field in entry order; the first few live inline, so
// the common short field allocates nothing.
class DirectiveList {
 public:
  void push_back(const cronDirective& d) {
    if (spill_.empty() && size_ < inline_.size()) {
      inline_[size_++] = d;
      return;
    }
    if (spill_.empty()) spill_.assign(inline_.begin(), inline_.end());
    spill_.push_back(d);
    ++size_;
  }
  void clear() noexcept {
    size_ = 0;
    spill_.clear();
  }
  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  const cronDirective* begin() const noexcept {
    return spill_.empty() ? inline_.data() : spill_.data();
  }
  const cronDirective* end() const noexcept { return begin() + size_; }
  const cronDirective& operator[](std::size_t i) const noexcept { return begin()[i]; }

 private:
  std::array<cronDirective, 4> inline_{};
  std::size_t size_ = 0;
  std::vector<cronDirective> spill_;
};

// The set bits of a word. The builtin becomes a library call on targets
// built without a popcount instruction, which costs more than this.
constexpr std::size_t countBits(uint64_t w) noexcept {
  w -= (w >> 1) & 0x5555555555555555u;
  w = (w & 0x3333333333333333u) + ((w >> 2) & 0x3333333333333333u);
  w = (w + (w >> 4)) & 0x0f0f0f0f0f0f0f0fu;
  return static_cast<std::size_t>((w * 0x0101010101010101u) >> 56);
}

// The working set of a generic field: members 0..191 above a base value
// (years span 130 values).
class ValueSet {
 public:
  explicit ValueSet(int64_t base = 0) noexcept : base_(base) {}
  void insert(int64_t v) noexcept {
    const int64_t i = v - base_;
    if (i >= 0 && i < kBits) bits_[static_cast<std::size_t>(i >> 6)] |= uint64_t{1} << (i & 63);
  }
  // Adds every value from `from` to `to`, from <= to, a word at a time.
  void insertRun(int64_t from, int64_t to) noexcept {
    if (to < base_ || from > base_ + (kBits - 1)) return;
    const int64_t lo = from <= base_ ? 0 : from - base_;
    const int64_t hi = to - base_ >= kBits ? kBits - 1 : to - base_;
    for (int64_t w = lo >> 6; w <= hi >> 6; ++w) {
      const int64_t a = std::max<int64_t>(lo - 64 * w, 0);
      const int64_t b = std::min<int64_t>(hi - 64 * w, 63);
      bits_[static_cast<std::size_t>(w)] |= (~uint64_t{0} >> (63 - (b - a))) << a;
    }
  }
  bool contains(int64_t v) const noexcept {
    const int64_t i = v - base_;
    return i >= 0 && i < kBits && ((bits_[static_cast<std::size_t>(i >> 6)] >> (i & 63)) & 1) != 0;
  }
  std::size_t size() const noexcept {
    std::size_t n = 0;
    for (uint64_t w : bits_) n += countBits(w);
    return n;
  }
  // Offsets above base() of the smallest and largest member; the set must
  // not be empty.
  std::size_t lowestOffset() const noexcept {
    std::size_t w = 0;
    while (bits_[w] == 0) ++w;
    return 64 * w + static_cast<std::size_t>(std::countr_zero(bits_[w]));
  }
  std::size_t highestOffset() const noexcept {
    std::size_t w = bits_.size() - 1;
    while (bits_[w] == 0) --w;
    return 64 * w + 63 - static_cast<std::size_t>(std::countl_zero(bits_[w]));
  }
  int64_t base() const noexcept { return base_; }
  const std::array<uint64_t, 3>& words() const noexcept { return bits_; }

 private:
  static constexpr int64_t kBits = 192;
  int64_t base_;
  std::array<uint64_t, 3> bits_{};
};

// Inline, as the classification of every entry uses them.
inline void populateOne(ValueSet& values, int64_t v) noexcept { values.insert(v); }
inline void populateOne(DaySet& values, int64_t v) noexcept { values.insert(v); }
// Adds min, min + step, ... up to max; nothing when min is above max. step >= 1.
inline void populateMany(ValueSet& values, int64_t min, int64_t max, int64_t step) noexcept {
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
inline void populateMany(DaySet& values, int64_t min, int64_t max, int64_t step) noexcept {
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
// The members in ascending order.
ValueList toList(const ValueSet& set);
ValueList toList(DaySet set);

// Lower-cases an entry: A-Z, and the two non-ASCII characters whose lower
// case is ASCII (U+0130 to i, U+212A to k). Other bytes are kept: they never
// match a layout. Returns `entry` itself when nothing changes, else `buffer`.
std::string_view lowerEntry(std::string_view entry, std::string& buffer);

// ---- Hashed entries --------------------------------------------------------

// The FNV-1a 64 state after a hash key and its zero separator byte.
struct HashSeed {
  uint64_t state;
};
HashSeed hashSeedOf(std::string_view key) noexcept;
// The hash of the seed's key and the field's name.
uint64_t fieldHash(const HashSeed& seed, const fieldDescriptor& desc) noexcept;

// ---- Field parsing ---------------------------------------------------------

// How the entries of a field are read where ParseWith's options differ from
// Parse; a null reading is Parse's own. With a hash seed, entries that begin
// with H (any case) are read as hashed entries; without one they go through
// the layouts like any other entry.
struct FieldReading {
  const HashSeed* seed = nullptr;
  WeekdayNumbers weekdayNumbers = WeekdayNumbers::sundayZero;
  bool wrappingRanges = false;  // not for the year field
  bool lastDayOffsets = false;
  bool lastDayOffsetWorkdays = true;  // with lastDayOffsets
  bool weekdayListLimits = false;
};

// Fills `directives` with one directive per entry of field `s`, in order;
// the first error ends the call. A series whose first value is above its
// last wraps past the field's end (only with wrappingRanges).
std::optional<Error> genericFieldParse(std::string_view s, const fieldDescriptor& desc,
                                       DirectiveList& directives,
                                       const FieldReading* reading = nullptr);
// The sorted values of a generic field, or the first error.
Result<ValueList> genericFieldHandler(std::string_view s, const fieldDescriptor& desc,
                                      const FieldReading* reading = nullptr);

// Field handlers: fill their part of `expr`; nullopt on success.
using FieldHandler = std::optional<Error> (*)(Expression&, std::string_view, const FieldReading*);
std::optional<Error> secondFieldHandler(Expression& expr, std::string_view s,
                                        const FieldReading* reading = nullptr);
std::optional<Error> minuteFieldHandler(Expression& expr, std::string_view s,
                                        const FieldReading* reading = nullptr);
std::optional<Error> hourFieldHandler(Expression& expr, std::string_view s,
                                      const FieldReading* reading = nullptr);
std::optional<Error> monthFieldHandler(Expression& expr, std::string_view s,
                                       const FieldReading* reading = nullptr);
std::optional<Error> yearFieldHandler(Expression& expr, std::string_view s,
                                      const FieldReading* reading = nullptr);
std::optional<Error> domFieldHandler(Expression& expr, std::string_view s,
                                     const FieldReading* reading = nullptr);
std::optional<Error> dowFieldHandler(Expression& expr, std::string_view s,
                                     const FieldReading* reading = nullptr);

// The handlers by reading: FieldHandlers<false> is Parse's own, a null
// reading, whose entry walks carry none of a reading's checks;
// FieldHandlers<true> needs a reading. The handlers above choose between them.
template <bool Read>
struct FieldHandlers {
  static std::optional<Error> second(Expression&, std::string_view, const FieldReading*);
  static std::optional<Error> minute(Expression&, std::string_view, const FieldReading*);
  static std::optional<Error> hour(Expression&, std::string_view, const FieldReading*);
  static std::optional<Error> month(Expression&, std::string_view, const FieldReading*);
  static std::optional<Error> year(Expression&, std::string_view, const FieldReading*);
  static std::optional<Error> dom(Expression&, std::string_view, const FieldReading*);
  static std::optional<Error> dow(Expression&, std::string_view, const FieldReading*);
};
extern template struct FieldHandlers<false>;
extern template struct FieldHandlers<true>;

// ---- Expressions -----------------------------------------------------------

// The field a parse failed in: its position among the text's fields and its
// descriptor. Left untouched when the parse fails on the number of fields.
struct FieldFailure {
  std::size_t position = 0;
  const fieldDescriptor* desc = nullptr;
};

// The reading `options` give, weekdays numbered by `weekdayNumbers`, with
// the seed of their hash key; get() is null when they read as Parse does.
// Not copied: the reading points at the seed it holds.
class OptionsReading {
 public:
  OptionsReading(const ParseOptions& options, WeekdayNumbers weekdayNumbers) noexcept;
  explicit OptionsReading(const ParseOptions& options) noexcept
      : OptionsReading(options, options.weekdayNumbers) {}
  OptionsReading(const OptionsReading&) = delete;
  OptionsReading& operator=(const OptionsReading&) = delete;
  const FieldReading* get() const noexcept { return reading_ ? &*reading_ : nullptr; }

 private:
  HashSeed seed_{};
  std::optional<FieldReading> reading_;
};

// The message of the rule DayFields::exactlyOneQuestionMark.
inline constexpr std::string_view kOneQuestionMarkMessage =
    "exactly one of the day-of-month and day-of-week fields must be '?'";

// The messages of ParseOptions::weekdayListLimits.
inline constexpr std::string_view kLastWeekdayListed =
    "day-of-week field: a last weekday (L or dL) cannot be listed with other days";
inline constexpr std::string_view kNthWeekdaysListed =
    "day-of-week field: only one nth weekday (d#n) can be listed";

// True when every enum option is one its enum names; else optionsError
// gives the message for the first that is not.
constexpr bool optionsKnown(const ParseOptions& options) noexcept {
  return static_cast<unsigned>(options.sixFields) <=
             static_cast<unsigned>(SixFields::secondsFirst) &&
         static_cast<unsigned>(options.dayFields) <=
             static_cast<unsigned>(DayFields::exactlyOneQuestionMark) &&
         static_cast<unsigned>(options.weekdayNumbers) <=
             static_cast<unsigned>(WeekdayNumbers::sundayOne) &&
         static_cast<unsigned>(options.fieldCount) <= static_cast<unsigned>(FieldCount::sixOrSeven);
}
Error optionsError(const ParseOptions& options);

// What a year field's message adds for readers of a fixed layout.
inline constexpr std::string_view kYearsNote = " (years 1970 to 2099)";

// parse, Parse and ParseWith: normalizes keywords, cuts the text into
// fields and hands each to its handler, as `options` assign them. The first
// failing field ends the parse, reported in `failure` when given.
// Allocation failure throws; the public entry points turn it into a message.
Result<Expression> parseExpression(std::string_view cronLine, bool strict,
                                   const ParseOptions& options, FieldFailure* failure = nullptr);
// The same as Parse reads, ParseOptions{}, by a path that checks no option.
Result<Expression> parseExpression(std::string_view cronLine, bool strict);
// The same into `expr`, which must be a default-constructed Expression, so
// that a caller can parse straight into storage of its own: nullopt on
// success; on failure `expr` holds a partial parse that the caller drops.
std::optional<Error> parseInto(Expression& expr, std::string_view cronLine, bool strict,
                               const ParseOptions& options, FieldFailure* failure = nullptr);
// The same for a text already cut into its fields, as findFields cuts them,
// where no field holds an '@' (which may begin a keyword): a reader that
// has found the fields spares the parse finding them again.
std::optional<Error> parseFieldsInto(Expression& expr, std::span<const std::string_view> fields,
                                     const ParseOptions& options, FieldFailure* failure = nullptr);

}  // namespace vespera

#endif  // VESPERA_VESPERA_PARSE_HPP
