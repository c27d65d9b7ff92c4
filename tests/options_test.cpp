// The tool's option parser, its count forms, its quoting and its usage text.
#include "tool/options.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/quote.hpp"
#include "tool/tool.hpp"

namespace vespera::tool {
namespace {

// Runs tables of inputs through the count parser, the quoting, the option parser and the usage
// text, and compares the exact value or message. Option rows pass through parseTool, which ties an
// option set to a fresh ToolOptions, parses into it and hands back the outcome together with the
// filled options. The value table reads both halves of that pair, the error table just the
// outcome. The last two tests compare whole texts, so a changed blank or tab in the output fails
// them.
TEST(ParseCount, Forms) {
  const struct {
    // Underscores may stand between digits and between a base prefix and the first digit, but not
    // doubled or at an end. In "0_17" the leading 0 is the octal prefix, so the result is 1*8 + 7
    // = 15.
    const char* text;
    uint64_t value;  // when error is empty
    const char* error;
  } kCases[] = {
      {"0", 0, ""},
      {"7", 7, ""},
      {"010", 8, ""},  // a leading 0 means octal
      {"00", 0, ""},
      {"0_17", 15, ""},
      {"0x10", 16, ""},
      {"0X1F", 31, ""},
      {"0xaBc", 2748, ""},
      {"0b101", 5, ""},
      {"0B1_1", 3, ""},
      {"0o17", 15, ""},
      {"0O17", 15, ""},
      {"1_000", 1000, ""},
      {"1_0_0", 100, ""},
      {"0x_1f", 31, ""},
      {"18446744073709551615", 18446744073709551615u, ""},
      {"0xffffffffffffffff", 18446744073709551615u, ""},
      {"01777777777777777777777", 18446744073709551615u, ""},
      {"18446744073709551616", 0, "value out of range"},
      {"0x10000000000000000", 0, "value out of range"},
      {"99999999999999999999999", 0, "value out of range"},
      {"", 0, "parse error"},
      {"+5", 0, "parse error"},
      {"-1", 0, "parse error"},
      {" 5", 0, "parse error"},
      {"5 ", 0, "parse error"},
      {"1__000", 0, "parse error"},
      {"1_", 0, "parse error"},
      {"_1", 0, "parse error"},
      {"0x", 0, "parse error"},
      {"0b", 0, "parse error"},
      {"0o", 0, "parse error"},
      {"0x_", 0, "parse error"},
      {"0_x1", 0, "parse error"},
      {"08", 0, "parse error"},  // 8 is no octal digit
      {"0b102", 0, "parse error"},
      {"0xg", 0, "parse error"},
      {"1e3", 0, "parse error"},
      {"99999999999999999999999x", 0, "parse error"},  // malformed before too large
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    Result<uint64_t> got = parseCount(c.text);
    // An empty error marks a row that must parse; rows with an error leave value at 0 as filler
    // and it is not compared. The largest accepted count is 2^64 - 1, and one more gives "value
    // out of range".
    if (*c.error == '\0') {
      // ASSERT stops here because the next line dereferences got, which needs a value. It returns
      // from the whole test, so rows after a failing one are not run.
      ASSERT_TRUE(got.has_value()) << got.error();
      EXPECT_EQ(*got, c.value);
    } else {
      ASSERT_FALSE(got.has_value()) << *got;
      EXPECT_EQ(got.error(), c.error);
    }
  }
}

TEST(Quoted, Escapes) {
  const struct {
    std::string text;
    std::string quoted;
    bool plain = false;  // nothing escaped but quotes and backslashes
  } kCases[] = {
      {"", R"("")", true},
      {"Mon, 02 Jan 2006 15:04:05 MST", R"("Mon, 02 Jan 2006 15:04:05 MST")", true},
      {"a\"b\\c", R"("a\"b\\c")", true},
      {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {std::string("\0\x1b\x7f", 3), R"("\x00\x1b\x7f")"},
      {"caf\xc3\xa9 \xe6\x97\xa5 \xf0\x9f\x98\x80", "\"caf\xc3\xa9 \xe6\x97\xa5 \xf0\x9f\x98\x80\"",
       true},
      {"\xc2\x85\xc2\xa0\xe2\x80\x8b\xef\xbb\xbf", R"("\u0085\u00a0\u200b\ufeff")"},
      {"\xf3\xb0\x80\x80", R"("\U000f0000")"},  // private use, plane 15
      {"\xff", R"("\xff")"},
      {"\xc3", R"("\xc3")"},                          // truncated sequence
      {"\xc3(", R"("\xc3(")"},                        // bad continuation
      {"\xc0\xaf", R"("\xc0\xaf")"},                  // overlong "/"
      {"\xed\xa0\x80", R"("\xed\xa0\x80")"},          // a surrogate
      {"\xf4\x90\x80\x80", R"("\xf4\x90\x80\x80")"},  // above U+10FFFF
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.quoted);
    EXPECT_EQ(base::quoted(c.text), c.quoted);
    EXPECT_EQ(base::isPlain(c.text), c.plain);
  }
}

// Parses `args` (without an invocation name) with the tool's options.
struct Parsed {
  OptionSet::Outcome outcome;
  ToolOptions options;
};
Parsed parseTool(const std::vector<std::string>& args) {
  Parsed p;
  // The set is built on p.options and parse stores the values there, so p must exist before the
  // set. The set itself can go when the function returns.
  const OptionSet set = toolOptionSet(p.options);
  p.outcome = set.parse(args);
  return p;
}

TEST(ToolOptions, Values) {
  using Args = std::vector<std::string>;
  const struct {
    Args args;
    // An absent option keeps its default, which for -t is the empty string. An explicit empty
    // value replaces the default: "-l=" leaves the layout empty.
    std::string inTime;
    uint64_t count;
    std::string layout;
    Args positional;
  } kCases[] = {
      {{}, "", 1, "Mon, 02 Jan 2006 15:04:05 MST", {}},
      {{"* * * * *"}, "", 1, "Mon, 02 Jan 2006 15:04:05 MST", {"* * * * *"}},
      {{"-n", "3", "-t", "2021", "-l", "15:04", "e"}, "2021", 3, "15:04", {"e"}},
      {{"--n=3", "--t=21", "--l=x", "e"}, "21", 3, "x", {"e"}},
      {{"-n", "3", "-n", "4", "e"},
       "",
       4,
       "Mon, 02 Jan 2006 15:04:05 MST",
       {"e"}},  // last one wins
      {{"-t=", "-l="}, "", 1, "", {}},
      {{"-t==5"}, "=5", 1, "Mon, 02 Jan 2006 15:04:05 MST", {}},
      {{"-t", "-5", "e"}, "-5", 1, "Mon, 02 Jan 2006 15:04:05 MST", {"e"}},
      {{"-l", "--", "e"}, "", 1, "--", {"e"}},  // a value is taken as it stands
      {{"e", "-n", "3"}, "", 1, "Mon, 02 Jan 2006 15:04:05 MST", {"e", "-n", "3"}},
      {{"--", "-x", "-n"}, "", 1, "Mon, 02 Jan 2006 15:04:05 MST", {"-x", "-n"}},
      {{"-", "-n", "3"}, "", 1, "Mon, 02 Jan 2006 15:04:05 MST", {"-", "-n", "3"}},
      {{"", "-n", "3"}, "", 1, "Mon, 02 Jan 2006 15:04:05 MST", {"", "-n", "3"}},
      {{"-n", "0"}, "", 0, "Mon, 02 Jan 2006 15:04:05 MST", {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    // A value may be the next argument or follow the first '=', so "-t==5" gives "=5". Parsing
    // stops at the first argument that is not an option: with "e", "-n", "3" the count stays 1.
    const Parsed p = parseTool(c.args);
    ASSERT_EQ(p.outcome.status, OptionSet::Status::parsed) << p.outcome.error;
    EXPECT_EQ(p.options.inTimeStr, c.inTime);
    EXPECT_EQ(p.options.outTimeCount, c.count);
    EXPECT_EQ(p.options.outTimeLayout, c.layout);
    // A "--" that ends the options is dropped from the positional list, while a lone "-" or an
    // empty argument ends them too but stays in the list.
    EXPECT_EQ(p.outcome.positional, c.positional);
  }
}

TEST(ToolOptions, ErrorsAndHelp) {
  using Args = std::vector<std::string>;
  const struct {
    Args args;
    std::string error;  // empty: a help request
  } kCases[] = {
      {{"-x"}, "flag provided but not defined: -x"},
      {{"--x=5", "e"}, "flag provided but not defined: -x"},
      {{"-T", "5"}, "flag provided but not defined: -T"},  // names are case-sensitive
      {{"-nn=1"}, "flag provided but not defined: -nn"},
      {{"-x", "-n"}, "flag provided but not defined: -x"},  // the first error ends the parse
      {{"---t"}, "bad flag syntax: ---t"},
      {{"-=x"}, "bad flag syntax: -=x"},
      {{"--=x"}, "bad flag syntax: --=x"},
      {{"-t"}, "flag needs an argument: -t"},
      {{"-n", "1", "--l"}, "flag needs an argument: -l"},
      {{"-n", "+5"}, R"(invalid value "+5" for flag -n: parse error)"},
      {{"-n", "-1"}, R"(invalid value "-1" for flag -n: parse error)"},
      {{"-n="}, R"(invalid value "" for flag -n: parse error)"},
      {{"-n", "1__000"}, R"(invalid value "1__000" for flag -n: parse error)"},
      {{"-n", "a\tb\xff"}, R"(invalid value "a\tb\xff" for flag -n: parse error)"},
      {{"--n=18446744073709551616"},
       R"(invalid value "18446744073709551616" for flag -n: value out of range)"},
      {{"-h"}, ""},
      {{"-help"}, ""},
      {{"--h"}, ""},
      {{"--help=no", "-x"}, ""},
      {{"-n", "2", "-h=1", "e"}, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const Parsed p = parseTool(c.args);
    // Help ends the parse at once, even with a value attached: "--help=no", "-x" asks for help and
    // the undefined -x is not reached.
    if (c.error.empty()) {
      EXPECT_EQ(p.outcome.status, OptionSet::Status::help);
    } else {
      EXPECT_EQ(p.outcome.status, OptionSet::Status::error);
      // Messages name the option with a single dash however it was written, so "--x=5" is reported
      // as -x. Bad syntax is the exception and repeats the whole argument, as in "--=x".
      EXPECT_EQ(p.outcome.error, c.error);
    }
  }
}

TEST(Usage, Text) {
  EXPECT_EQ(
      usageText("/usr/bin/vespera"),
      "usage:\n"
      "  /usr/bin/vespera [options] \"{cron expression}\"\n"
      "options:\n"
      "  -l string\n"
      "    \treference-moment-layout-compliant time layout to use for outputting time "
      "value(s), see vespera(1) (default \"Mon, 02 Jan 2006 15:04:05 MST\")\n"
      "  -n uint\n"
      "    \tnumber of resulting time values to output (default 1)\n"
      "  -t string\n"
      "    \twhole or partial RFC3339 time value (i.e. \"2006-01-02T15:04:05Z07:00\") against "
      "which the cron expression is evaluated, now if not present\n");
}

TEST(Usage, ListingOfAnyOptionSet) {
  // Multi-line help, defaults shown only when they are not empty or 0, and
  // names in order whatever the order of registration.
  std::string quote = "say \"hi\"";
  std::string empty;
  uint64_t zero = 0;
  // The largest uint64_t shows that a count is printed unsigned; through a signed type it would
  // come out as -1.
  uint64_t big = 18446744073709551615u;
  OptionSet set;
  set.addText("q", &quote, "two\nlines");
  set.addText("e", &empty, "empty");
  set.addCount("z", &zero, "zero");
  set.addCount("b", &big, "big");
  // Continuation lines of the help get the same four blanks and tab as the first, and the default
  // follows the last line. Text defaults are quoted with escapes, counts are printed bare.
  EXPECT_EQ(set.listing(),
            "  -b uint\n    \tbig (default 18446744073709551615)\n"
            "  -e string\n    \tempty\n"
            "  -q string\n    \ttwo\n    \tlines (default \"say \\\"hi\\\"\")\n"
            "  -z uint\n    \tzero\n");
}

}  // namespace
}  // namespace vespera::tool
