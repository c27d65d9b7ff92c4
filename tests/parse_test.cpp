// Parsing expressions: tables, fields, entries and messages.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <re2/re2.h>

#include <vespera/vespera.hpp>
#include "base/quote.hpp"
#include "parse/parse.hpp"

#include "parse_agreement.hpp"
#include "random_expressions.hpp"

namespace vespera {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Checks parsing from the bottom up: token tables, field descriptors, layout patterns, the
// splitting into fields and entries, then whole expressions. Many Parse rows place one field's
// text in a full line with lineWith and read the result back with listOf or from the day sets.
// Where the parser takes a faster path, findAll, classifyByLayouts and dayLayouts work out the
// expected result from the regular expressions, partly over random texts with fixed seeds. The
// compiled patterns sit in a cache shared by the whole process, and the last test counts what it
// holds.
std::vector<int64_t> range(int64_t from, int64_t to, int64_t step = 1) {
  std::vector<int64_t> v;
  // The upper end is included when the step reaches it, so range(5, 55, 10) ends with 55. The step
  // must be positive, or the loop would not end.
  for (int64_t i = from; i <= to; i += step) v.push_back(i);
  return v;
}

// Where a single field sits in a complete expression: "%" is replaced by the
// field under test.
enum class Field { second, minute, hour, dom, month, dow, year };
std::string lineWith(Field f, std::string_view text) {
  // Indexed by the enum's value, so the order here must follow Field. The second and year
  // templates spell out seven fields; the others use five, starting at minutes.
  static constexpr std::string_view kTemplates[] = {
      "% 0 0 * * * *", "% * * * *", "0 % * * *",   "0 0 % * *",
      "0 0 * % *",     "0 0 * * %", "0 0 * * * %",
  };
  std::string line(kTemplates[static_cast<int>(f)]);
  line.replace(line.find('%'), 1, text);
  return line;
}

// Returns a reference into e, so e must outlive its use. The day fields are kept as sets and have
// no list here; passing dom or dow falls through to the year list, so this is meant for the other
// five fields.
const ValueList& listOf(const Expression& e, Field f) {
  switch (f) {
    case Field::second:
      return e.secondList;
    case Field::minute:
      return e.minuteList;
    case Field::hour:
      return e.hourList;
    case Field::month:
      return e.monthList;
    default:
      return e.yearList;
  }
}

TEST(TokenTables, Lookups) {
  const struct {
    const TokenTable& table;
    std::string_view token;
    // A text that is no token also gives 0, so 0 alone does not tell a miss from a real zero: "60"
    // is a miss, while "7" among the weekdays is a token for Sunday and maps to 0.
    int64_t value;
  } kCases[] = {
      {numberTokens, "0", 0},        {numberTokens, "05", 5},      {numberTokens, "59", 59},
      {numberTokens, "2099", 2099},  {numberTokens, "1970", 1970}, {numberTokens, "60", 0},
      {numberTokens, "007", 0},      {numberTokens, "100", 0},     {numberTokens, "1969", 0},
      {numberTokens, "", 0},         {numberTokens, "5 ", 0},      {monthTokens, "01", 1},
      {monthTokens, "09", 9},        {monthTokens, "may", 5},      {monthTokens, "sept", 0},
      {monthTokens, "december", 12}, {monthTokens, "10", 10},      {monthTokens, "010", 0},
      {monthTokens, "JAN", 0},       {dowTokens, "7", 0},          {dowTokens, "07", 0},
      {dowTokens, "00", 0},          {dowTokens, "sunday", 0},     {dowTokens, "06", 6},
      {dowTokens, "wednesday", 3},   {dowTokens, "8", 0},          {dowTokens, "mon", 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.token);
    EXPECT_EQ(c.table(c.token), c.value);
  }
  // 60 plain numbers from 0 to 59, 10 two-digit forms from 00 to 09 and 130 years from 1970 to
  // 2099 make 200.
  EXPECT_EQ(numberTokens.size(), 200u);
  // The numbers 1 to 12, the forms 01 to 09, 12 short names and 11 further full names, since "may"
  // is both, make 44.
  EXPECT_EQ(monthTokens.size(), 44u);
  // The digits 0 to 7, the forms 00 to 07, and 7 short plus 7 full names make 30.
  EXPECT_EQ(dowTokens.size(), 30u);
  // Every key is found again through the index.
  for (const TokenTable* t : {&numberTokens, &monthTokens, &dowTokens}) {
    for (const TokenEntry& e : t->entries()) EXPECT_EQ((*t)(e.key), e.value) << e.key;
  }
  // This atoi goes by the number tokens. "60" is no token and gives 0, where the C function of
  // that name would give 60.
  EXPECT_EQ(vespera::atoi("05"), 5);
  EXPECT_EQ(vespera::atoi("60"), 0);
}

TEST(Descriptors, DefaultListsRunFromMinToMax) {
  const struct {
    const fieldDescriptor& desc;
    std::string_view name;
    std::size_t count;
  } kCases[] = {
      {secondDescriptor, "second", 60}, {minuteDescriptor, "minute", 60},
      {hourDescriptor, "hour", 24},     {domDescriptor, "day-of-month", 31},
      {monthDescriptor, "month", 12},   {dowDescriptor, "day-of-week", 7},
      {yearDescriptor, "year", 130},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.desc.name, c.name);
    EXPECT_THAT(std::vector<int64_t>(c.desc.defaultList.begin(), c.desc.defaultList.end()),
                ElementsAreArray(range(c.desc.min, c.desc.max)));
    // The count is a literal of its own, so a wrong min or max cannot hide behind the computed
    // range; the years give 2099 - 1970 + 1 = 130.
    EXPECT_EQ(c.desc.defaultList.size(), c.count);
    // Every token the value pattern admits maps into the field's range.
    RE2 value("^(" + std::string(c.desc.valuePattern) + ")$");
    ASSERT_TRUE(value.ok());
    // The table is found by comparing the conversion function's address, so a descriptor with
    // another conversion function would be checked against the number tokens.
    const TokenTable& table = c.desc.atoi == &monthAtoi ? monthTokens
                              : c.desc.atoi == &dowAtoi ? dowTokens
                                                        : numberTokens;
    for (const TokenEntry& e : table.entries()) {
      // Tokens beyond the field are skipped, such as "59" for hours. What the pattern does admit
      // must convert into the range, as "7" does for weekdays by becoming 0.
      if (!RE2::FullMatch(e.key, value)) continue;
      EXPECT_GE(c.desc.atoi(e.key), c.desc.min) << e.key;
      EXPECT_LE(c.desc.atoi(e.key), c.desc.max) << e.key;
    }
  }
}

TEST(Layouts, TextsAndSubstitution) {
  const struct {
    std::string_view layout;
    std::size_t length;
  } kCases[] = {
      {layoutWildcard, 9},
      {layoutValue, 11},
      {layoutRange, 21},
      {layoutWildcardAndInterval, 10},
      {layoutValueAndInterval, 17},
      {layoutRangeAndInterval, 27},
      {layoutLastDom, 3},
      {layoutWorkdom, 12},
      {layoutLastWorkdom, 4},
      {layoutDowOfLastWeek, 12},
      {layoutDowOfSpecificWeek, 19},
  };
  // Lengths are taken before a value pattern is put in, so they pin the layout texts themselves.
  for (const auto& c : kCases) EXPECT_EQ(c.layout.size(), c.length) << c.layout;

  const RE2& hourRange = makeLayoutRegexp(layoutRange, hourDescriptor.valuePattern);
  // The value pattern goes in at both sides of the dash, and each copy is a capturing group.
  EXPECT_EQ(hourRange.pattern(), "^(0?[0-9]|1[0-9]|2[0-3])-(0?[0-9]|1[0-9]|2[0-3])$");
  // Comparing addresses shows that the same layout and value pattern yield one compiled object,
  // not an equal second one.
  EXPECT_EQ(&hourRange, &makeLayoutRegexp(layoutRange, hourDescriptor.valuePattern));
  EXPECT_EQ(&hourRange, &layoutPattern(LayoutId::range, hourDescriptor));

  const RE2& specific = makeLayoutRegexp(layoutDowOfSpecificWeek, dowDescriptor.valuePattern);
  std::string day, week;
  EXPECT_TRUE(RE2::FullMatch("5#3", specific, &day, &week));
  EXPECT_EQ(day, "5");
  EXPECT_EQ(week, "3");
  EXPECT_TRUE(RE2::FullMatch("fri#3", specific, &day, &week));
  EXPECT_EQ(day, "fri");
  // The pattern itself limits the week, so "5#6" fails to match instead of giving a week that must
  // be rejected later.
  EXPECT_FALSE(RE2::FullMatch("5#6", specific));
  EXPECT_TRUE(
      RE2::FullMatch("sundayl", layoutPattern(LayoutId::dowOfLastWeek, dowDescriptor), &day));
  EXPECT_EQ(day, "sunday");
}

// The wildcard test the parser makes without its pattern answers as the
// compiled pattern does: for every byte, and for longer texts made of them.
TEST(Layouts, WildcardEntryAsThePatternMatches) {
  const RE2& wildcard = makeLayoutRegexp(layoutWildcard, {});
  for (unsigned b = 0; b < 256; ++b) {
    const char c = static_cast<char>(b);
    const std::string_view one(&c, 1);
    EXPECT_EQ(isWildcardEntry(one), RE2::FullMatch(one, wildcard)) << b;
  }
  for (const std::string_view text : {"", "**", "*?", "?\n", "*/2", " *"}) {
    EXPECT_EQ(isWildcardEntry(text), RE2::FullMatch(text, wildcard)) << text;
  }
}

TEST(PatternBytes, NamedBytesOrEveryByte) {
  const struct {
    std::string_view pattern, in, out;
  } kCases[] = {
      {"^(0?[1-9]|[12][0-9]|3[01])$", "0123456789", "aw#l-"},
      {"^(jan|feb)w$", "janfebw", "xJ0"},
      {"[a-c]x", "abcx", "d`"},
      {"[a-]", "a-", "b"},
      // Escapes, dots, negated or named classes, classes opening with ']' and
      // flags: every byte.
      {"\\d", "\xFF\x01Z", ""},
      {"a.b", "\xFFZ", ""},
      {"[^a]",
       "\xFF"
       "a",
       ""},
      {"[[:alpha:]]", "\xFF", ""},
      {"[]a-c]", "b\xFF", ""},
      {"(?i)jan", "J\xFF", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.pattern);
    // The result must hold at least the bytes that can occur in a match, because a text with a
    // byte outside it can be ruled out without running the pattern. Too large a set costs speed
    // but not correctness, so forms that are not analysed give all 256 bytes.
    const ByteSet bytes = patternBytes(c.pattern);
    EXPECT_TRUE(bytes.containsAll(c.in));
    // The cast keeps bytes from \x80 up from turning negative where char is signed. For "[a-c]x"
    // the bytes tested are the neighbours of the range, '`' and 'd'.
    for (char b : c.out) EXPECT_FALSE(bytes.contains(static_cast<unsigned char>(b))) << b;
  }
}

TEST(Finders, FieldsAndEntries) {
  const struct {
    std::string_view text;
    std::vector<std::string_view> fields;
  } kCases[] = {
      {"a b", {"a", "b"}},
      {"\t a\n\r\fb  ", {"a", "b"}},
      {"a\vb", {"a\vb"}},  // vertical tab belongs to the field
      {"a\xC2\xA0"
       "b",
       {"a\xC2\xA0"
        "b"}},  // so does a no-break space
      {std::string_view("a\0b c", 5), {std::string_view("a\0b", 3), "c"}},
      {"\xFF\xFE \x80", {"\xFF\xFE", "\x80"}},  // invalid UTF-8 is split byte by byte
      {"", {}},
      {" \t ", {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
    std::array<std::string_view, 3> fields;
    const std::size_t n = findFields(c.text, fields);
    // The array has room for 3 fields, more than the rows need, so the count is exact. It is
    // checked first because the loop indexes c.fields with it.
    ASSERT_EQ(n, c.fields.size());
    for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(fields[i], c.fields[i]);
  }
  std::array<std::string_view, 2> two;
  // A count above the array's size tells the caller that there are too many fields. It stops at 3
  // although the text has 5, and the views that fit are still filled in.
  EXPECT_EQ(findFields("a b c d e", two), 3u);  // counts one beyond the space given
  EXPECT_EQ(two[1], "b");
}

// The maximal matches of `re` in `text`, left to right, as byte offsets.
std::vector<std::pair<std::size_t, std::size_t>> findAll(const RE2& re, std::string_view text) {
  std::vector<std::pair<std::size_t, std::size_t>> out;
  const re2::StringPiece whole(text.data(), text.size());
  re2::StringPiece m;
  std::size_t pos = 0;
  // Matching starts at pos within the whole text instead of on a copy, so m keeps pointing into
  // text and offsets can be taken from its address.
  while (pos < text.size() && re.Match(whole, pos, text.size(), RE2::UNANCHORED, &m, 1)) {
    const auto begin = static_cast<std::size_t>(m.data() - text.data());
    out.emplace_back(begin, begin + m.size());
    // An empty match still moves on by one byte; without that the loop would find it again without
    // end.
    pos = begin + std::max<std::size_t>(m.size(), 1);
  }
  return out;
}

TEST(Finders, ScansAgreeWithTheFindersOnRandomBytes) {
  // Every blank byte, the vertical tab, commas, NUL and bytes of broken
  // UTF-8 come often; any other byte now and then.
  const std::string common(" \t\n\v\f\r,\0\x80\xA0\xC2\xC4\xE2\xFF", 14);
  test_support::Random r(20260101);
  for (int i = 0; i < 20000; ++i) {
    std::string text;
    for (int64_t n = r.between(0, 24); n > 0; --n) {
      // common holds 14 bytes, NUL among them, hence the explicit length where it is built and the
      // indexes 0 to 13 here.
      text.push_back(r.chance(60) ? common[static_cast<std::size_t>(r.between(0, 13))]
                                  : static_cast<char>(r.between(0, 255)));
    }
    SCOPED_TRACE(testing::PrintToString(text));
    const auto fields = findAll(fieldFinder(), text);
    // Texts have at most 24 bytes and fields need a blank between them, so there are at most 12
    // fields and 32 slots do not cap the count.
    std::array<std::string_view, 32> found;
    ASSERT_EQ(findFields(text, found), fields.size());
    for (std::size_t f = 0; f < fields.size(); ++f) {
      EXPECT_EQ(found[f].data() - text.data(), static_cast<std::ptrdiff_t>(fields[f].first));
      EXPECT_EQ(found[f].size(), fields[f].second - fields[f].first);
    }

    // Without digits or wildcards no minute entry matches a layout, so each
    // entry stays one unmatched directive over its bytes.
    for (char& c : text) {
      // Neither these bytes nor 'x' separates entries, so the replacement leaves the entry bounds
      // where they were. It comes after the field checks, whose views point into text.
      if ((c >= '0' && c <= '9') || c == '*' || c == '?') c = 'x';
    }
    const auto entries = findAll(entryFinder(), text);
    DirectiveList d;
    const std::optional<Error> err = genericFieldParse(text, minuteDescriptor, d);
    if (entries.empty()) {
      // A text without entries, such as one of commas alone, must fail as a whole, so there are no
      // directives to compare.
      ASSERT_TRUE(err);
      EXPECT_EQ(err->message, "minute field: missing directive");
      continue;
    }
    ASSERT_FALSE(err) << err->message;
    ASSERT_EQ(d.size(), entries.size());
    for (std::size_t e = 0; e < entries.size(); ++e) {
      // sbeg and send are byte offsets into the field text, with send one past the entry.
      EXPECT_EQ(d[e].sbeg, static_cast<int64_t>(entries[e].first));
      EXPECT_EQ(d[e].send, static_cast<int64_t>(entries[e].second));
    }
  }
}

// What an entry means by the layouts alone: each tried in order with RE2's
// own groups, the first match deciding. The classification takes shortcuts
// (bytes that rule layouts out, groups cut at separators, a table of the
// one-byte wildcards); this is what they must agree with.
struct ReferenceEntry {
  cronDirective directive;
  std::optional<std::string> error;
};

ReferenceEntry classifyByLayouts(std::string_view written, std::string_view snormal,
                                 const fieldDescriptor& desc) {
  ReferenceEntry out;
  cronDirective& d = out.directive;
  // Taken from the text as written, because lower-casing can shorten it: the two bytes of U+0130
  // become one i. The initializers below read d.send before d is overwritten, so the length
  // carries over.
  d.send = static_cast<int64_t>(written.size());
  std::string g[3];
  // groups must not exceed what the layout captures, since RE2 reports no match when asked for
  // more. The texts in g are read just in the branch whose match filled them.
  const auto matches = [&](LayoutId layout, int groups) {
    const RE2& re = layoutPattern(layout, desc);
    const re2::StringPiece text(snormal.data(), snormal.size());
    switch (groups) {
      case 0:
        return RE2::FullMatch(text, re);
      case 1:
        return RE2::FullMatch(text, re, &g[0]);
      case 2:
        return RE2::FullMatch(text, re, &g[0], &g[1]);
      default:
        return RE2::FullMatch(text, re, &g[0], &g[1], &g[2]);
    }
  };
  const auto interval = [&](bool normalized) {
    // Interval messages quote the lower-cased text, unlike syntax messages. d must be filled
    // before this is called, as the normalized part prints the converted bounds: "DEC-JAN" gives
    // "dec-jan (normalized to 12-1)".
    std::string m = "invalid interval " + std::string(snormal);
    if (normalized)
      m += " (normalized to " + std::to_string(d.first) + "-" + std::to_string(d.last) + ")";
    out.error = m;
  };
  const auto badStep = [&] { return d.step < 1 || d.step > desc.max; };
  if (matches(LayoutId::wildcard, 0)) {
    d = {DirectiveKind::wildcard, desc.min, desc.max, 1, 0, d.send};
  } else if (matches(LayoutId::value, 1)) {
    d = {DirectiveKind::single, desc.atoi(g[0]), 0, 0, 0, d.send};
  } else if (matches(LayoutId::range, 2)) {
    d = {DirectiveKind::series, desc.atoi(g[0]), desc.atoi(g[1]), 1, 0, d.send};
    // Bounds are compared after conversion. Weekday "5-7" becomes 5 to 0 and fails, while "0-7"
    // becomes 0 to 0 and stands for Sunday alone.
    if (d.last < d.first) interval(true);
  } else if (matches(LayoutId::wildcardAndInterval, 1)) {
    d = {DirectiveKind::series, desc.min, desc.max, numberTokens(g[0]), 0, d.send};
    if (badStep()) interval(false);
  } else if (matches(LayoutId::valueAndInterval, 2)) {
    // Without an upper bound the series runs to the field's maximum, so minute "5/10" gives 5, 15
    // and so on to 55. The step goes through the number tokens even where the field's own values
    // can be names.
    d = {DirectiveKind::series, desc.atoi(g[0]), desc.max, numberTokens(g[1]), 0, d.send};
    if (badStep()) interval(false);
  } else if (matches(LayoutId::rangeAndInterval, 3)) {
    d = {DirectiveKind::series, desc.atoi(g[0]), desc.atoi(g[1]), numberTokens(g[2]), 0, d.send};
    if (badStep()) {
      interval(false);
    } else if (d.last < d.first) {
      interval(true);
    }
  }
  return out;
}

// An entry as the syntax messages quote it: as written between single quotes
// when it prints as it is, else between double quotes with escapes.
std::string asQuoted(std::string_view written) {
  return base::isPlain(written) ? "'" + std::string(written) + "'" : base::quoted(written);
}

// The day fields' own layouts by the same rule, for an entry that no
// generic layout matched: the record's day-field members, or the message.
struct ReferenceDays {
  bool last = false, lastWorkday = false;
  DaySet workdays, lastWeekdays, specificWeekdays;
  std::optional<std::string> error;
};

ReferenceDays dayLayouts(std::string_view written, std::string_view snormal,
                         const fieldDescriptor& desc) {
  ReferenceDays out;
  const re2::StringPiece text(snormal.data(), snormal.size());
  std::string a, b;
  if (&desc == &domDescriptor) {
    if (RE2::FullMatch(text, layoutPattern(LayoutId::lastDom, desc))) {
      out.last = true;
    } else if (RE2::FullMatch(text, layoutPattern(LayoutId::lastWorkdom, desc))) {
      out.lastWorkday = true;
    } else if (RE2::FullMatch(text, layoutPattern(LayoutId::workdom, desc), &a)) {
      out.workdays.insert(desc.atoi(a));
    } else {
      out.error = "syntax error in day-of-month field: " + asQuoted(written);
    }
  } else if (RE2::FullMatch(text, layoutPattern(LayoutId::dowOfLastWeek, desc), &a)) {
    out.lastWeekdays.insert(desc.atoi(a));
  } else if (RE2::FullMatch(text, layoutPattern(LayoutId::dowOfSpecificWeek, desc), &a, &b)) {
    out.specificWeekdays.insert(7 * (desc.atoi(b) - 1) + desc.atoi(a) % 7);
  } else {
    out.error = "syntax error in day-of-week field: " + asQuoted(written);
  }
  return out;
}

TEST(Layouts, ShortcutsClassifyAsTheLayoutsDo) {
  // Entries of one byte, tokens in either case, random joins of tokens,
  // separators, suffixes and stray bytes, and every entry form with tokens.
  std::vector<std::string> tokens;
  for (const TokenTable* t : {&numberTokens, &monthTokens, &dowTokens}) {
    for (const TokenEntry& e : t->entries()) {
      tokens.emplace_back(e.key);
      std::string upper(e.key);
      // Subtracting 32 turns a lower-case ASCII letter into its capital. Digits stay, and the
      // comparison below keeps such tokens from being listed twice.
      for (char& c : upper) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
      if (upper != e.key) tokens.push_back(upper);
    }
  }
  // Besides separators and suffixes these hold near misses: 60, 007, 1969 and 2100 are no tokens,
  // and the Kelvin sign and U+0130 lower-case to plain letters while a lone \xC4 does not.
  std::vector<std::string> pieces = {"*",        "?",    "-",    "/",
                                     "#",        "w",    "l",    "lw",
                                     "h",        "W",    "L",    "60",
                                     "007",      "1969", "2100", "\xE2\x84\xAA",
                                     "\xC4\xB0", "\xC4", " ",    std::string(1, '\0'),
                                     "\xFF",     "x"};
  // Copied before the tokens join pieces; they are added to both lists below, so tokens are tried
  // as entries of their own and also as parts.
  std::vector<std::string> entries = pieces;
  for (int b = 0; b < 256; ++b) {
    // A comma separates entries, and the checks below expect exactly one directive for each text.
    if (b != ',') entries.emplace_back(1, static_cast<char>(b));
  }
  entries.insert(entries.end(), tokens.begin(), tokens.end());
  pieces.insert(pieces.end(), tokens.begin(), tokens.end());
  const std::vector<std::string> forms = {"%-%", "*/%", "%/%", "%-%/%", "%w",
                                          "%l",  "%#%", "?/%", "%-%-%", "%//%"};
  test_support::Random r(1357);
  for (int i = 0; i < 20000; ++i) {
    std::string e;
    for (int64_t n = r.between(1, 4); n > 0; --n) e += r.pick(pieces);
    entries.push_back(e);
    e.clear();
    for (char c : r.pick(forms))
      e += c == '%' ? r.pick(r.chance(90) ? tokens : pieces) : std::string(1, c);
    entries.push_back(e);
  }

  std::string buffer;
  for (const fieldDescriptor* desc :
       {&secondDescriptor, &minuteDescriptor, &hourDescriptor, &domDescriptor, &monthDescriptor,
        &dowDescriptor, &yearDescriptor}) {
    SCOPED_TRACE(desc->name);
    for (const std::string& written : entries) {
      SCOPED_TRACE(testing::PrintToString(written));
      // snormal may point into buffer, so it is valid until the next call with the same buffer; it
      // is used up within this round.
      const std::string_view snormal = lowerEntry(written, buffer);
      const ReferenceEntry want = classifyByLayouts(written, snormal, *desc);
      DirectiveList got;
      const std::optional<Error> err = genericFieldParse(written, *desc, got);
      ASSERT_EQ(err.has_value(), want.error.has_value());
      if (err) {
        EXPECT_EQ(err->message, *want.error);
        continue;
      }
      ASSERT_EQ(got.size(), 1u);
      EXPECT_TRUE(got[0] == want.directive);
      // A generic match settles the entry. Those left unmatched go on to the L, W and # forms,
      // which exist for the two day fields alone.
      if (want.directive.kind != DirectiveKind::unmatched) continue;
      if (desc != &domDescriptor && desc != &dowDescriptor) continue;

      const ReferenceDays days = dayLayouts(written, snormal, *desc);
      // A fresh record for each entry, as the handlers write their flags and sets into it; a
      // shared one could carry days over from earlier entries.
      Expression expr;
      // The handlers get the text as written and must lower-case it themselves, so this also
      // checks that step.
      const std::optional<Error> dayErr =
          desc == &domDescriptor ? domFieldHandler(expr, written) : dowFieldHandler(expr, written);
      ASSERT_EQ(dayErr.has_value(), days.error.has_value());
      if (dayErr) {
        EXPECT_EQ(dayErr->message, *days.error);
        continue;
      }
      EXPECT_EQ(expr.lastDayOfMonth, days.last);
      EXPECT_EQ(expr.lastWorkdayOfMonth, days.lastWorkday);
      EXPECT_EQ(expr.workdaysOfMonth, days.workdays);
      EXPECT_EQ(expr.lastWeekDaysOfWeek, days.lastWeekdays);
      EXPECT_EQ(expr.specificWeekDaysOfWeek, days.specificWeekdays);
    }
  }
}

TEST(CronNormalizer, Keywords) {
  const struct {
    std::string_view in, out;
  } kCases[] = {
      {"@daily", "0 0 0 * * * *"},
      {"@yearly", "0 0 0 1 1 * *"},
      {"@annually", "0 0 0 1 1 * *"},
      {"@monthly", "0 0 0 1 * * *"},
      {"@weekly", "0 0 0 * * 0 *"},
      {"@hourly", "0 0 * * * * *"},
      {"@DAILY", "@DAILY"},
      {"@reboot", "@reboot"},
      {"x@hourly", "x0 0 * * * * *"},
      {"@daily@hourly", "0 0 0 * * * *0 0 * * * * *"},
      {"@@daily @", "@0 0 0 * * * * @"},
      {"@dail", "@dail"},
  };
  // Keywords are replaced wherever they stand, even inside other text, and the match is
  // case-sensitive. Each expansion has seven fields, from second to year. Text that is no keyword
  // passes through, so "@reboot" later counts as a single field and fails with "missing field(s)".
  for (const auto& c : kCases) EXPECT_EQ(cronNormalizer(c.in), c.out) << c.in;
}

TEST(Parse, FieldCounts) {
  {
    auto e = Parse("* * * * *");
    ASSERT_TRUE(e) << e.error();
    // Five fields start at minutes. The second becomes 0 rather than a wildcard, while the year,
    // also left out, takes its full range.
    EXPECT_THAT(e->secondList.toVector(), ElementsAre(0));
    EXPECT_THAT(e->minuteList.toVector(), ElementsAreArray(range(0, 59)));
    EXPECT_THAT(e->hourList.toVector(), ElementsAreArray(range(0, 23)));
    EXPECT_THAT(e->monthList.toVector(), ElementsAreArray(range(1, 12)));
    EXPECT_THAT(e->yearList.toVector(), ElementsAreArray(range(1970, 2099)));
    EXPECT_FALSE(e->daysOfMonthRestricted);
    EXPECT_FALSE(e->daysOfWeekRestricted);
    EXPECT_TRUE(e->actualDaysOfMonthList.empty());
    // Wildcards share the constant default lists.
    EXPECT_TRUE(e->minuteList.isView());
    EXPECT_TRUE(e->yearList.isView());
  }
  {
    auto e = Parse("0 12 * * * 2030");
    ASSERT_TRUE(e) << e.error();
    // With six fields the extra one is the year, not the second, so 0 and 12 are still minute and
    // hour.
    EXPECT_THAT(e->secondList.toVector(), ElementsAre(0));
    EXPECT_THAT(e->minuteList.toVector(), ElementsAre(0));
    EXPECT_THAT(e->hourList.toVector(), ElementsAre(12));
    EXPECT_THAT(e->yearList.toVector(), ElementsAre(2030));
  }
  {
    auto e = Parse("30 0 12 * * * 2030");
    ASSERT_TRUE(e) << e.error();
    // The seventh field shifts the reading by one: the leading 30 is now the second.
    EXPECT_THAT(e->secondList.toVector(), ElementsAre(30));
    EXPECT_THAT(e->minuteList.toVector(), ElementsAre(0));
    EXPECT_THAT(e->hourList.toVector(), ElementsAre(12));
    EXPECT_THAT(e->yearList.toVector(), ElementsAre(2030));
  }
  {
    // Without strict the eighth field is ignored, valid or not.
    auto e = parse("1 2 3 * * * 2030 bogus", false);
    ASSERT_TRUE(e) << e.error();
    EXPECT_THAT(e->secondList.toVector(), ElementsAre(1));
    EXPECT_THAT(e->yearList.toVector(), ElementsAre(2030));
  }
  {
    auto daily = Parse("@daily");
    auto spelled = Parse("0 0 0 * * * *");
    ASSERT_TRUE(daily && spelled);
    EXPECT_EQ(daily->secondList, spelled->secondList);
    EXPECT_EQ(daily->minuteList, spelled->minuteList);
    EXPECT_EQ(daily->hourList, spelled->hourList);
    EXPECT_EQ(daily->yearList, spelled->yearList);
  }
  {
    auto blanks = Parse(" \t5\n\n10 \r\f*  *\t* ");
    ASSERT_TRUE(blanks) << blanks.error();
    // Runs of mixed blanks count as one separator, so the line is 5 and 10 followed by three
    // wildcards.
    EXPECT_THAT(blanks->minuteList.toVector(), ElementsAre(5));
    EXPECT_THAT(blanks->hourList.toVector(), ElementsAre(10));
  }
}

TEST(Parse, GenericFields) {
  const struct {
    Field field;
    std::string_view text;
    std::vector<int64_t> values;
  } kCases[] = {
      {Field::minute, "5,10-12,*/20", {0, 5, 10, 11, 12, 20, 40}},
      {Field::minute, "1,,2", {1, 2}},
      {Field::minute, ",1,", {1}},
      {Field::minute, "*,abc", range(0, 59)},  // nothing after a wildcard is looked at
      {Field::minute, "5-5", {5}},
      {Field::minute, "50-55/10", {50}},
      {Field::minute, "*/05", range(0, 55, 5)},
      {Field::minute, "5/10", range(5, 55, 10)},
      {Field::minute, "?", range(0, 59)},
      {Field::minute, "59,0,30,0", {0, 30, 59}},
      {Field::minute, "00,09", {0, 9}},
      {Field::second, "*/30", {0, 30}},
      {Field::hour, "*/23", {0, 23}},
      {Field::hour, "9-17", range(9, 17)},
      {Field::hour, "0-23/12", {0, 12}},
      {Field::month, "jan-mar", {1, 2, 3}},
      {Field::month, "JAN-MAR", {1, 2, 3}},
      {Field::month, "1-3", {1, 2, 3}},
      {Field::month, "01-03", {1, 2, 3}},
      {Field::month, "march-april", {3, 4}},
      {Field::month, "*/2", {1, 3, 5, 7, 9, 11}},
      {Field::month, "May,DECEMBER,sep", {5, 9, 12}},
      {Field::month, "feb/5", {2, 7, 12}},
      {Field::year, "2020/5", range(2020, 2095, 5)},
      {Field::year, "*/1970", {1970}},  // four-digit steps are tokens in the year field
      {Field::year, "2099", {2099}},
      {Field::year, "1970-1972", {1970, 1971, 1972}},
  };
  for (const auto& c : kCases) {
    const std::string line = lineWith(c.field, c.text);
    SCOPED_TRACE(line);
    auto e = Parse(line);
    ASSERT_TRUE(e) << e.error();
    EXPECT_THAT(listOf(*e, c.field).toVector(), ElementsAreArray(c.values));
    test_support::expectParseWithAgrees(line);
  }
}

TEST(Parse, Errors) {
  const struct {
    std::string line;
    std::string message;
    bool strict = false;
  } kCases[] = {
      {"* * * *", "missing field(s)"},
      {"", "missing field(s)"},
      {" \t\n ", "missing field(s)"},
      {"@reboot", "missing field(s)"},
      {"* * * * * * * *", "too many fields", true},
      {"* * * * * * * * *", "too many fields", true},
      {lineWith(Field::minute, ","), "minute field: missing directive"},
      {lineWith(Field::minute, ",,,"), "minute field: missing directive"},
      {lineWith(Field::minute, "abc,*"), "syntax error in minute field: 'abc'"},
      // An entry that does not print as it is, with escapes.
      {lineWith(Field::minute, std::string("a\0\xff", 3)),
       "syntax error in minute field: \"a\\x00\\xff\""},
      {lineWith(Field::minute, "abc,5-1"), "invalid interval 5-1 (normalized to 5-1)"},
      {lineWith(Field::minute, "*,5-1"), "invalid interval 5-1 (normalized to 5-1)"},
      {lineWith(Field::hour, "ABC"), "syntax error in hour field: 'ABC'"},
      {lineWith(Field::month, "JAN-FEB/0"), "invalid interval jan-feb/0"},
      {lineWith(Field::month, "DEC-JAN"), "invalid interval dec-jan (normalized to 12-1)"},
      {lineWith(Field::minute, "5-1"), "invalid interval 5-1 (normalized to 5-1)"},
      {lineWith(Field::minute, "5-1/2"), "invalid interval 5-1/2 (normalized to 5-1)"},
      {lineWith(Field::minute, "5-1/0"), "invalid interval 5-1/0"},  // the step is checked first
      {lineWith(Field::dow, "5-7"), "invalid interval 5-7 (normalized to 5-0)"},
      {lineWith(Field::dow, "05-07"), "invalid interval 05-07 (normalized to 5-0)"},
      {lineWith(Field::minute, "*/60"), "invalid interval */60"},
      {lineWith(Field::minute, "*/0"), "invalid interval */0"},
      {lineWith(Field::minute, "5/0"), "invalid interval 5/0"},
      {lineWith(Field::minute, "*/005"), "invalid interval */005"},  // no token: step 0
      {lineWith(Field::hour, "*/24"), "invalid interval */24"},
      {lineWith(Field::dow, "*/7"), "invalid interval */7"},
      {lineWith(Field::year, "*/100"), "invalid interval */100"},
      {lineWith(Field::year, "*/2100"), "invalid interval */2100"},
      {lineWith(Field::year, "1969"), "syntax error in year field: '1969'"},
      {lineWith(Field::minute, "?/5"), "syntax error in minute field: '?/5'"},
      {lineWith(Field::minute, "60"), "syntax error in minute field: '60'"},
      {lineWith(Field::minute, "**"), "syntax error in minute field: '**'"},
      {lineWith(Field::minute, "-5"), "syntax error in minute field: '-5'"},
      {lineWith(Field::hour, "L"), "syntax error in hour field: 'L'"},
      {lineWith(Field::second, "61"), "syntax error in second field: '61'"},
      {lineWith(Field::month, "sept"), "syntax error in month field: 'sept'"},
      {lineWith(Field::month, "APR\xC4\xB0L-JAN"),
       "invalid interval april-jan (normalized to 4-1)"},
      // The first wrong field in field order is reported.
      {"x 99 0 * * * 1900", "syntax error in second field: 'x'"},
      {"0 99 0 * * * 1900", "syntax error in minute field: '99'"},
      {"0 0 99 L * * 1900", "syntax error in hour field: '99'"},
      {"0 0 0 L-2 13 * 1900", "syntax error in day-of-month field: 'L-2'"},
      {"0 0 0 * 13 L 1900", "syntax error in month field: '13'"},
      {"0 0 0 * * L 1900", "syntax error in day-of-week field: 'L'"},
      {"0 0 0 * * * 1900", "syntax error in year field: '1900'"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::PrintToString(c.line));
    auto e = parse(c.line, c.strict);
    ASSERT_FALSE(e);
    EXPECT_EQ(e.error(), c.message);
    test_support::expectParseWithAgrees(c.line);
  }
}

TEST(Sets, PopulateManyAddsEachStepFromMinToMax) {
  // Runs and walks across word boundaries, partly or wholly outside what a
  // set holds, against adding the values one at a time.
  test_support::Random r(99);
  for (int i = 0; i < 5000; ++i) {
    // ValueSet counts from a base, and 1970 is the first year of the year field. Both value sets
    // need the same base, or their words could not be compared.
    const int64_t base = r.chance(50) ? 0 : 1970;
    const int64_t min = base + r.between(-80, 260);
    // Setting max to min - 1 makes an empty run, which must add nothing.
    const int64_t max = r.chance(10) ? min - 1 : min + r.between(0, 200);
    const int64_t step = r.chance(50) ? 1 : r.between(2, 70);
    SCOPED_TRACE(testing::Message() << min << ".." << max << " step " << step << " base " << base);
    ValueSet values(base), oneByOne(base);
    DaySet days, daysOneByOne;
    populateMany(values, min, max, step);
    // DaySet is built without a base, so the bounds are shifted down to start from 0.
    populateMany(days, min - base, max - base, step);
    // Walks from min to the last value not above max: 3 to 10 by 4 inserts 3 and 7.
    for (int64_t v = min; v <= max; v += step) {
      oneByOne.insert(v);
      daysOneByOne.insert(v - base);
    }
    // Comparing the raw words also catches bits set outside the intended run.
    EXPECT_EQ(values.words(), oneByOne.words());
    EXPECT_EQ(days, daysOneByOne);
  }
}

TEST(GenericFieldParse, Directives) {
  using K = DirectiveKind;
  const struct {
    const fieldDescriptor& desc;
    std::string_view text;
    // The last two numbers are the entry's offsets in the text, commas counted: in "*,5,1-3" the
    // 1-3 spans 4 to 7. Entries after a wildcard are listed too, and "x" becomes an unmatched
    // directive, not an error, which leaves the day fields free to try their own forms on such
    // entries.
    std::vector<cronDirective> directives;
  } kCases[] = {
      {minuteDescriptor,
       "*,5,1-3,*/15,5/20,10-40/10,x",
       {{K::wildcard, 0, 59, 1, 0, 1},
        {K::single, 5, 0, 0, 2, 3},
        {K::series, 1, 3, 1, 4, 7},
        {K::series, 0, 59, 15, 8, 12},
        {K::series, 5, 59, 20, 13, 17},
        {K::series, 10, 40, 10, 18, 26},
        {K::unmatched, 0, 0, 0, 27, 28}}},
      {dowDescriptor, "0-7", {{K::series, 0, 0, 1, 0, 3}}},
      {dowDescriptor, ",,sun,", {{K::single, 0, 0, 0, 2, 5}}},
      {domDescriptor, "?", {{K::wildcard, 1, 31, 1, 0, 1}}},
      {yearDescriptor, "2030/1970", {{K::series, 2030, 2099, 1970, 0, 9}}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    DirectiveList d;
    auto err = genericFieldParse(c.text, c.desc, d);
    ASSERT_FALSE(err) << err->message;
    ASSERT_EQ(d.size(), c.directives.size());
    for (std::size_t i = 0; i < d.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_TRUE(d[i] == c.directives[i]);
    }
  }
}

TEST(Parse, DayOfMonthField) {
  const struct {
    std::string_view text;
    // A wildcard anywhere in the field makes it unrestricted, as "1,*" shows. An L beside it is
    // still read, so "*,L" sets last while restricted stays false.
    bool restricted, last, lastWorkday;
    std::vector<int64_t> days, workdays;
  } kCases[] = {
      {"*", false, false, false, range(1, 31), {}},
      {"?", false, false, false, range(1, 31), {}},
      {"1,*", false, false, false, range(1, 31), {}},
      {"*,L", false, true, false, range(1, 31), {}},
      {"L,15W,LW", true, true, true, {}, {15}},
      {"lw", true, false, true, {}, {}},
      {"Lw", true, false, true, {}, {}},
      {"lW", true, false, true, {}, {}},
      {"l", true, true, false, {}, {}},
      {"01W,31w", true, false, false, {}, {1, 31}},
      {"1-10/3,31", true, false, false, {1, 4, 7, 10, 31}, {}},
      {"15", true, false, false, {15}, {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    auto e = Parse(lineWith(Field::dom, c.text));
    ASSERT_TRUE(e) << e.error();
    test_support::expectParseWithAgrees(lineWith(Field::dom, c.text));
    EXPECT_EQ(e->daysOfMonthRestricted, c.restricted);
    EXPECT_EQ(e->lastDayOfMonth, c.last);
    EXPECT_EQ(e->lastWorkdayOfMonth, c.lastWorkday);
    // The plain days can be empty in a restricted field: for "L,15W,LW" the flags and the workday
    // set hold the whole meaning.
    EXPECT_THAT(e->daysOfMonth.values(), ElementsAreArray(c.days));
    EXPECT_THAT(e->workdaysOfMonth.values(), ElementsAreArray(c.workdays));
  }
}

TEST(Parse, DayOfWeekField) {
  const struct {
    std::string_view text;
    bool restricted;
    // specific holds week and day in one number, so "05#2" is 7*1 + 5 = 12, and the three
    // spellings of the third Friday give one entry. Weekday 7 becomes 0 in all three lists.
    std::vector<int64_t> days, last, specific;
  } kCases[] = {
      {"*", false, range(0, 6), {}, {}},
      {"?,5L", false, range(0, 6), {5}, {}},
      {"mon-fri", true, range(1, 5), {}, {}},
      {"0-7", true, {0}, {}, {}},
      {"7,SAT", true, {0, 6}, {}, {}},
      {"7L,SUNDAYL", true, {}, {0}, {}},
      {"FRIL,5l", true, {}, {5}, {}},
      {"05L", true, {}, {5}, {}},
      {"5#3,FRI#3,friday#3", true, {}, {}, {19}},
      {"0#1,7#1,sun#1", true, {}, {}, {0}},
      {"6#5", true, {}, {}, {34}},
      {"05#2", true, {}, {}, {12}},
      {"FR\xC4\xB0#1", true, {}, {}, {5}},  // U+0130 lower-cases to i
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    auto e = Parse(lineWith(Field::dow, c.text));
    ASSERT_TRUE(e) << e.error();
    test_support::expectParseWithAgrees(lineWith(Field::dow, c.text));
    EXPECT_EQ(e->daysOfWeekRestricted, c.restricted);
    EXPECT_THAT(e->daysOfWeek.values(), ElementsAreArray(c.days));
    EXPECT_THAT(e->lastWeekDaysOfWeek.values(), ElementsAreArray(c.last));
    EXPECT_THAT(e->specificWeekDaysOfWeek.values(), ElementsAreArray(c.specific));
  }
}

TEST(Parse, DayFieldErrors) {
  const struct {
    Field field;
    std::string_view text;
    // Limits come from the patterns: W takes days 1 to 31 and # takes weeks 1 to 5, so "32W" and
    // "5#6" match nothing and end as syntax errors, not as range errors.
    std::string message;
  } kCases[] = {
      {Field::dom, "*,L-2",
       "syntax error in day-of-month field: 'L-2'"},  // a wildcard does not stop
      {Field::dom, "1,L-2,5", "syntax error in day-of-month field: 'L-2'"},
      {Field::dom, "0W", "syntax error in day-of-month field: '0W'"},
      {Field::dom, "32W", "syntax error in day-of-month field: '32W'"},
      {Field::dom, "1-5W", "syntax error in day-of-month field: '1-5W'"},
      {Field::dom, "W", "syntax error in day-of-month field: 'W'"},
      {Field::dom, "LWW", "syntax error in day-of-month field: 'LWW'"},
      {Field::dom, "0", "syntax error in day-of-month field: '0'"},
      {Field::dom, "L-2,*/0", "invalid interval */0"},  // field-wide checks come first
      {Field::dom, "*/0,L-2", "invalid interval */0"},
      {Field::dom, ",", "day-of-month field: missing directive"},
      {Field::dow, "8L", "syntax error in day-of-week field: '8L'"},
      {Field::dow, "5#0", "syntax error in day-of-week field: '5#0'"},
      {Field::dow, "5#6", "syntax error in day-of-week field: '5#6'"},
      {Field::dow, "#3", "syntax error in day-of-week field: '#3'"},
      {Field::dow, "FRI#6", "syntax error in day-of-week field: 'FRI#6'"},
      {Field::dow, "L", "syntax error in day-of-week field: 'L'"},
      {Field::dow, "5#", "syntax error in day-of-week field: '5#'"},
      {Field::dow, "15W", "syntax error in day-of-week field: '15W'"},
  };
  for (const auto& c : kCases) {
    const std::string line = lineWith(c.field, c.text);
    SCOPED_TRACE(line);
    auto e = Parse(line);
    ASSERT_FALSE(e);
    EXPECT_EQ(e.error(), c.message);
    test_support::expectParseWithAgrees(line);
  }
}

TEST(Parse, LowerCasing) {
  // One buffer serves all rows, since each result is compared before the next call reuses it.
  std::string buffer;
  const struct {
    std::string_view in, out;
  } kCases[] = {
      {"APR\xC4\xB0L", "april"},
      {"\xE2\x84\xAA", "k"},  // the kelvin sign
      {"\xC4", "\xC4"},       // a lone lead byte stays
      {"\xE2\x84", "\xE2\x84"},
      {"\xC3\x89", "\xC3\x89"},  // other letters keep their bytes: they never match
      {"MiXeD-09/L#W", "mixed-09/l#w"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(lowerEntry(c.in, buffer), c.out) << c.in;
  }
  auto e = Parse(lineWith(Field::month, "APR\xC4\xB0L"));
  ASSERT_TRUE(e) << e.error();
  // The six bytes as written read as the five of "april", which names month 4.
  EXPECT_THAT(e->monthList.toVector(), ElementsAre(4));
  // Syntax messages quote the entry as written.
  auto bad = Parse(lineWith(Field::month, "APR\xC4\xB0LX"));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "syntax error in month field: 'APR\xC4\xB0LX'");
}

// Any byte string gives a value or one message, in time linear in its size.
TEST(Parse, BadInput) {
  const std::string mega(1 << 20, ',');
  const std::string digits(1 << 20, '7');
  std::string manyEntries;
  for (int i = 0; i < (1 << 19); ++i) manyEntries += "1,";
  std::string allBytes;
  for (int b = 0; b < 256; ++b) allBytes.push_back(static_cast<char>(b));
  const struct {
    std::string line;
    std::string message;  // empty: parses
  } kCases[] = {
      {std::string("* * *\0 * *", 10), "syntax error in day-of-month field: \"*\\x00\""},
      {std::string("\0", 1), "missing field(s)"},
      {"\xFF \xFE * * *", "syntax error in minute field: \"\\xff\""},
      {"*/" + std::string(30, '9') + " * * * *", "invalid interval */" + std::string(30, '9')},
      {mega + " * * * *", "minute field: missing directive"},
      {digits + " * * * *", "syntax error in minute field: '" + digits + "'"},
      {"*/" + digits + " * * * *", "invalid interval */" + digits},
      {manyEntries + " * * * *", ""},
      {std::string(1 << 20, ' '), "missing field(s)"},
      {allBytes, "missing field(s)"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::PrintToString(c.line.substr(0, 40)));
    test_support::expectParseWithAgrees(c.line);
    auto e = Parse(c.line);
    if (c.message.empty()) {
      EXPECT_TRUE(e) << e.error();
    } else {
      ASSERT_FALSE(e);
      EXPECT_EQ(e.error(), c.message);
    }
  }
}

TEST(LayoutCache, HoldsEachTextOnce) {
  // Touch every field and special layout, then check the cache size bound.
  // The cache is the process's: ctest runs this test alone, where it starts
  // empty; run with the other tests of this binary, readers with other
  // options have added their texts before it.
  const std::size_t before = [] {
    std::lock_guard<std::mutex> hold(layoutRegexpLock);
    return layoutRegexp.size;
  }();
  const auto touchEveryLayout = [] {
    for (const char* line :
         {"*/5,1-2,3/4,1-9/2,5 */5,1-2,3/4,1-9/2,5 */5,1-2,3/4,1-9/2,5 "
          "*/5,1-2,3/4,1-9/2,5,L,LW,5W */5,1-2,3/4,1-9/2,5 */5,1-2,3/4,1-5/2,5,5L,5#3 "
          "2000-2010/2,2020/5,2030,2040-2041,*/7",
          "* * * * * * *"}) {
      auto e = Parse(line);
      ASSERT_TRUE(e) << e.error();
    }
    // Parse tells a wildcard by its byte; its layout is compiled on request.
    makeLayoutRegexp(layoutWildcard, {});
  };
  touchEveryLayout();
  const std::size_t after = [] {
    std::lock_guard<std::mutex> hold(layoutRegexpLock);
    return layoutRegexp.size;
  }();
  touchEveryLayout();
  std::lock_guard<std::mutex> hold(layoutRegexpLock);
  EXPECT_EQ(layoutRegexp.size, after) << "a text already compiled was compiled again";
  EXPECT_LE(layoutRegexp.size, LayoutRegexpCache::kCapacity);
  // Every layout has now been needed for every field: 26 generic texts, 3
  // for the day of month and 2 for the day of week.
  if (before == 0) {
    EXPECT_EQ(layoutRegexp.size, 31u);
  }
  for (std::size_t i = 0; i < layoutRegexp.size; ++i) {
    for (std::size_t j = i + 1; j < layoutRegexp.size; ++j) {
      EXPECT_NE(layoutRegexp.patterns[i]->pattern(), layoutRegexp.patterns[j]->pattern());
    }
  }
}

}  // namespace
}  // namespace vespera
