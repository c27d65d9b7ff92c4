// The token tables (numbers, month and weekday names) and the seven field
// descriptors.
#include "parse/parse.hpp"

namespace vespera {

// ---- Token tables ----------------------------------------------------------

namespace {

// Maps the words of a cron field to numbers and ties each field to its bounds, default values,
// pattern and converter. Compile-time entry arrays are hashed by makeTokenIndex into
// open-addressed indexes, whose slots hold an entry's position plus one, 0 meaning free. Each
// array and its index form a TokenTable, and a small function in front of each table gives the
// descriptors an address to store. Weekdays have four numberings, and dowDescriptorFor picks the
// descriptor for one of them.
template <std::size_t Slots, std::size_t N>
constexpr std::array<int16_t, Slots> makeTokenIndex(const std::array<TokenEntry, N>& entries) {
  // A power of two lets the mask stand in for a modulo, and at least half the slots stay free, so
  // probing ends. For example, 200 entries need 400 slots and get 512.
  static_assert((Slots & (Slots - 1)) == 0 && Slots >= 2 * N);
  std::array<int16_t, Slots> index{};
  for (std::size_t e = 0; e < N; ++e) {
    // A taken slot sends the entry to the next one, wrapping at the end: with 64 slots, slot 63 is
    // followed by (63 + 1) & 63 = 0.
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
    // Leading zeros are kept, so 7 is written as "07" here, beside the "7" of the loop above.
    t[p++] = static_cast<char>('0' + v / 10);
    t[p++] = static_cast<char>('0' + v % 10);
  }
  for (int y = 1970; y < 2100; ++y) {
    // For 1970 the four digits come from 1, 19 % 10 = 9, 197 % 10 = 7 and 1970 % 10 = 0.
    t[p++] = static_cast<char>('0' + y / 1000);
    t[p++] = static_cast<char>('0' + y / 100 % 10);
    t[p++] = static_cast<char>('0' + y / 10 % 10);
    t[p++] = static_cast<char>('0' + y % 10);
  }
  return t;
}();

// The keys are views into kNumberText, so these loops must run in the same order and widths as the
// ones that wrote it. Two-digit keys start at offset 10 and years at 130: "07" lies at 10 + 7 * 2
// = 24.
constexpr std::array<TokenEntry, 200> kNumberEntries = [] {
  std::array<TokenEntry, 200> e{};
  std::size_t p = 0;
  std::size_t n = 0;
  for (int64_t d = 0; d < 10; ++d, p += 1)
    e[n++] = {std::string_view(kNumberText.data() + p, 1), d};
  for (int64_t v = 0; v < 60; ++v, p += 2)
    e[n++] = {std::string_view(kNumberText.data() + p, 2), v};
  for (int64_t y = 1970; y < 2100; ++y, p += 4)
    e[n++] = {std::string_view(kNumberText.data() + p, 4), y};
  return e;
}();
constexpr auto kNumberIndex = makeTokenIndex<512>(kNumberEntries);

// May has one name entry where other months have two, since its short and full names are equal.
// The array size must match the rows, because makeTokenIndex would index unfilled entries too.
constexpr std::array<TokenEntry, 44> kMonthEntries = {{
    {"1", 1},      {"01", 1},        {"jan", 1},  {"january", 1}, {"2", 2},         {"02", 2},
    {"feb", 2},    {"february", 2},  {"3", 3},    {"03", 3},      {"mar", 3},       {"march", 3},
    {"4", 4},      {"04", 4},        {"apr", 4},  {"april", 4},   {"5", 5},         {"05", 5},
    {"may", 5},    {"6", 6},         {"06", 6},   {"jun", 6},     {"june", 6},      {"7", 7},
    {"07", 7},     {"jul", 7},       {"july", 7}, {"8", 8},       {"08", 8},        {"aug", 8},
    {"august", 8}, {"9", 9},         {"09", 9},   {"sep", 9},     {"september", 9}, {"10", 10},
    {"oct", 10},   {"october", 10},  {"11", 11},  {"nov", 11},    {"november", 11}, {"12", 12},
    {"dec", 12},   {"december", 12},
}};
constexpr auto kMonthIndex = makeTokenIndex<128>(kMonthEntries);

// Both 0 and 7 mean Sunday and give 0, so the values stay within 0 to 6.
constexpr std::array<TokenEntry, 30> kDowEntries = {{
    {"0", 0},   {"00", 0},      {"7", 0},   {"07", 0},       {"sun", 0}, {"sunday", 0},
    {"1", 1},   {"01", 1},      {"mon", 1}, {"monday", 1},   {"2", 2},   {"02", 2},
    {"tue", 2}, {"tuesday", 2}, {"3", 3},   {"03", 3},       {"wed", 3}, {"wednesday", 3},
    {"4", 4},   {"04", 4},      {"thu", 4}, {"thursday", 4}, {"5", 5},   {"05", 5},
    {"fri", 5}, {"friday", 5},  {"6", 6},   {"06", 6},       {"sat", 6}, {"saturday", 6},
}};
constexpr auto kDowIndex = makeTokenIndex<64>(kDowEntries);

// Here 1 is Sunday, so "mon" gives 2, and there is no key for 0.
constexpr std::array<TokenEntry, 28> kDowSundayOneEntries = {{
    {"1", 1},   {"01", 1},       {"sun", 1}, {"sunday", 1},    {"2", 2},   {"02", 2},
    {"mon", 2}, {"monday", 2},   {"3", 3},   {"03", 3},        {"tue", 3}, {"tuesday", 3},
    {"4", 4},   {"04", 4},       {"wed", 4}, {"wednesday", 4}, {"5", 5},   {"05", 5},
    {"thu", 5}, {"thursday", 5}, {"6", 6},   {"06", 6},        {"fri", 6}, {"friday", 6},
    {"7", 7},   {"07", 7},       {"sat", 7}, {"saturday", 7},
}};
constexpr auto kDowSundayOneIndex = makeTokenIndex<64>(kDowSundayOneEntries);

// Sunday by name is 7, while 0 stays 0 and so remains distinct from it.
constexpr std::array<TokenEntry, 30> kDowMondayOneEntries = {{
    {"0", 0},   {"00", 0},      {"7", 7},   {"07", 7},       {"sun", 7}, {"sunday", 7},
    {"1", 1},   {"01", 1},      {"mon", 1}, {"monday", 1},   {"2", 2},   {"02", 2},
    {"tue", 2}, {"tuesday", 2}, {"3", 3},   {"03", 3},       {"wed", 3}, {"wednesday", 3},
    {"4", 4},   {"04", 4},      {"thu", 4}, {"thursday", 4}, {"5", 5},   {"05", 5},
    {"fri", 5}, {"friday", 5},  {"6", 6},   {"06", 6},       {"sat", 6}, {"saturday", 6},
}};
constexpr auto kDowMondayOneIndex = makeTokenIndex<64>(kDowMondayOneEntries);

// 7 is kept apart from 0, though "sun" gives 0. matchingDayBits ignores weekday bits above 6, so a
// 7 has to become 0 before it can count as Sunday there.
constexpr std::array<TokenEntry, 30> kDowZeroToSevenEntries = {{
    {"0", 0},   {"00", 0},      {"7", 7},   {"07", 7},       {"sun", 0}, {"sunday", 0},
    {"1", 1},   {"01", 1},      {"mon", 1}, {"monday", 1},   {"2", 2},   {"02", 2},
    {"tue", 2}, {"tuesday", 2}, {"3", 3},   {"03", 3},       {"wed", 3}, {"wednesday", 3},
    {"4", 4},   {"04", 4},      {"thu", 4}, {"thursday", 4}, {"5", 5},   {"05", 5},
    {"fri", 5}, {"friday", 5},  {"6", 6},   {"06", 6},       {"sat", 6}, {"saturday", 6},
}};
constexpr auto kDowZeroToSevenIndex = makeTokenIndex<64>(kDowZeroToSevenEntries);

}  // namespace

// An index holds positions in its own entries array, so the two arguments must belong together.
constexpr TokenTable numberTokens(kNumberEntries, kNumberIndex);
constexpr TokenTable monthTokens(kMonthEntries, kMonthIndex);
constexpr TokenTable dowTokens(kDowEntries, kDowIndex);
constexpr TokenTable dowSundayOneTokens(kDowSundayOneEntries, kDowSundayOneIndex);
constexpr TokenTable dowMondayOneTokens(kDowMondayOneEntries, kDowMondayOneIndex);
constexpr TokenTable dowZeroToSevenTokens(kDowZeroToSevenEntries, kDowZeroToSevenIndex);

// A table look-up, not digit arithmetic: "7" and "07" are both keys for 7, but "007" and "60" are
// not keys.
int64_t atoi(std::string_view token) noexcept { return numberTokens(token); }
int64_t monthAtoi(std::string_view token) noexcept { return monthTokens(token); }
int64_t dowAtoi(std::string_view token) noexcept { return dowTokens(token); }

namespace {
int64_t dowSundayOneAtoi(std::string_view token) noexcept { return dowSundayOneTokens(token); }
int64_t dowMondayOneAtoi(std::string_view token) noexcept { return dowMondayOneTokens(token); }
int64_t dowZeroToSevenAtoi(std::string_view token) noexcept { return dowZeroToSevenTokens(token); }
}  // namespace

// ---- Field descriptors -----------------------------------------------------

namespace {
// Each value of genericDefaultList equals its position, so genericRun(1, 12) views 1 to 12 without
// copying.
constexpr std::span<const int64_t> genericRun(std::size_t from, std::size_t count) {
  return std::span<const int64_t>(genericDefaultList).subspan(from, count);
}
// The two branches cover exactly the one- and two-digit keys of the number table, 0 to 59.
constexpr std::string_view kSixtyPattern = "0?[0-9]|[1-5][0-9]";
}  // namespace

constexpr fieldDescriptor secondDescriptor{"second",      0,     59, genericRun(0, 60),
                                           kSixtyPattern, &atoi, 0};
constexpr fieldDescriptor minuteDescriptor{"minute",      0,     59, genericRun(0, 60),
                                           kSixtyPattern, &atoi, 1};
// The number table also holds 24 to 59, so the hour limit rests on this descriptor, not on atoi.
constexpr fieldDescriptor hourDescriptor{"hour", 0, 23, genericRun(0, 24), "0?[0-9]|1[0-9]|2[0-3]",
                                         &atoi,  2};
// The run starts at 1 and the pattern refuses 0 and 00. Days past the end of a shorter month are
// masked off in matchingDayBits.
constexpr fieldDescriptor domDescriptor{
    "day-of-month", 1, 31, genericRun(1, 31), "0?[1-9]|[12][0-9]|3[01]", &atoi, 3};
// The pattern lists the same spellings as kMonthEntries; a new name has to go into both.
constexpr fieldDescriptor monthDescriptor{
    "month",
    1,
    12,
    genericRun(1, 12),
    "0?[1-9]|1[012]|jan|feb|mar|apr|may|jun|jul|aug|sep|oct|nov|dec"
    "|january|february|march|april"
    "|june|july|august|september|october|november|december",
    &monthAtoi,
    4};
// The pattern takes 7 although the upper bound is 6, because dowAtoi has turned it into 0.
constexpr fieldDescriptor dowDescriptor{
    "day-of-week",
    0,
    6,
    genericRun(0, 7),
    "0?[0-7]|sun|mon|tue|wed|thu|fri|sat|sunday|monday|tuesday|wednesday|thursday|friday|saturday",
    &dowAtoi,
    5};
constexpr fieldDescriptor dowSundayOneDescriptor{
    "day-of-week",
    1,
    7,
    genericRun(1, 7),
    "0?[1-7]|sun|mon|tue|wed|thu|fri|sat|sunday|"
    "monday|tuesday|wednesday|thursday|friday|saturday",
    &dowSundayOneAtoi,
    7};
constexpr fieldDescriptor dowMondayOneDescriptor{
    "day-of-week",
    1,
    7,
    genericRun(1, 7),
    "0?[0-7]|sun|mon|tue|wed|thu|fri|sat|sunday|"
    "monday|tuesday|wednesday|thursday|friday|saturday",
    &dowMondayOneAtoi,
    8};
// Eight values, 0 to 7, so the default run names Sunday at both ends.
constexpr fieldDescriptor dowZeroToSevenDescriptor{
    "day-of-week",
    0,
    7,
    genericRun(0, 8),
    "0?[0-7]|sun|mon|tue|wed|thu|fri|sat|sunday|"
    "monday|tuesday|wednesday|thursday|friday|saturday",
    &dowZeroToSevenAtoi,
    9};

const fieldDescriptor& dowDescriptorFor(WeekdayNumbers numbers) noexcept {
  switch (numbers) {
    case WeekdayNumbers::mondayOne:
      return dowMondayOneDescriptor;
    case WeekdayNumbers::sundayOne:
      return dowSundayOneDescriptor;
    case WeekdayNumbers::zeroToSeven:
      return dowZeroToSevenDescriptor;
    // Leaves the switch for the shared return below, which also serves a value outside the
    // enumerators.
    case WeekdayNumbers::sundayZero:
      break;
  }
  return dowDescriptor;
}

// The same 130 years have keys in kNumberText and month starts in search/days.hpp, and the
// cursor's wall-time bounds lie just outside them. A wider range has to be carried through all of
// these.
constexpr fieldDescriptor yearDescriptor{
    "year", 1970, 2099, std::span<const int64_t>(yearDefaultList), "19[789][0-9]|20[0-9]{2}",
    &atoi,  6};

}  // namespace vespera
