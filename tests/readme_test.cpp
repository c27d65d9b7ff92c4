// The examples of the README, of docs/*.md and of the manual are real: each
// command shown after "$ " in a console block prints exactly the lines shown
// below it (standard output and standard
// error together), run with the built tool first on PATH and TZ=UTC unless
// the command sets TZ itself. And the manual lists every layout element.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <vespera/describe.hpp>
#include <vespera/dialects.hpp>

#include "tool/time_layout.hpp"

namespace {

struct ConsoleExample {
  int line = 0;
  std::string command;
  std::string expected;
};

std::vector<ConsoleExample> consoleExamples(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::vector<ConsoleExample> examples;
  bool inBlock = false;
  std::string text;
  for (int number = 1; std::getline(in, text); ++number) {
    if (!inBlock) {
      inBlock = text == "```console";
      continue;
    }
    if (text == "```") {
      inBlock = false;
    } else if (text.rfind("$ ", 0) == 0) {
      examples.push_back({number, text.substr(2), ""});
    } else if (!examples.empty()) {
      examples.back().expected += text + "\n";
    }
  }
  return examples;
}

std::string run(const std::string& command) {
  const std::string tool = VESPERA_TOOL_PATH;
  const std::string dir = tool.substr(0, tool.rfind('/'));
  const std::string full = "export PATH='" + dir + "':\"$PATH\" TZ=UTC; " + command + " 2>&1";
  std::string output;
  if (FILE* pipe = popen(full.c_str(), "r")) {
    char buffer[4096];
    for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
    pclose(pipe);
  }
  return output;
}

TEST(Readme, ConsoleExamplesPrintWhatTheyShow) {
  const std::filesystem::path source = VESPERA_SOURCE_DIR;
  std::vector<std::filesystem::path> pages = {"README.md"};
  for (const auto& entry : std::filesystem::directory_iterator(source / "docs")) {
    if (entry.path().extension() == ".md") pages.push_back("docs" / entry.path().filename());
  }
  for (const std::filesystem::path& page : pages) {
    const std::vector<ConsoleExample> examples = consoleExamples(source / page);
    // The README shows the tool at work; the pages may or may not.
    if (page == "README.md") {
      EXPECT_FALSE(examples.empty());
    }
    for (const ConsoleExample& example : examples) {
      SCOPED_TRACE(page.string() + ":" + std::to_string(example.line) + ": " + example.command);
      EXPECT_EQ(run(example.command), example.expected);
    }
  }
}

// Each row of the gallery in docs/describe.md gives the words Describe
// writes for its schedule, read with the options the row names.
TEST(Docs, DescribeGalleryHoldsTheLibrarysWords) {
  using vespera::ParseOptions;
  const struct {
    const char* spelling;
    ParseOptions options;
  } kReadWith[] = {
      {"", {}},
      {"`{.wrappingRanges = true}`", {.wrappingRanges = true}},
      {"`{.sixFields = SixFields::secondsFirst}`", {.sixFields = vespera::SixFields::secondsFirst}},
      {"`{.dayFields = DayFields::both}`", {.dayFields = vespera::DayFields::both}},
  };
  std::ifstream in(std::string(VESPERA_SOURCE_DIR) + "/docs/describe.md");
  int rows = 0;
  bool inGallery = false;
  std::string text;
  for (int number = 1; std::getline(in, text); ++number) {
    if (text == "| Schedule | Read with | Words |") {
      inGallery = true;
      continue;
    }
    if (!inGallery || text.rfind("|---", 0) == 0) continue;
    if (text.rfind("| `", 0) != 0) break;
    SCOPED_TRACE("docs/describe.md:" + std::to_string(number) + ": " + text);
    // "| `expression` | options | words |": no cell holds a bar.
    std::vector<std::string> cells;
    for (std::size_t at = 1, next; (next = text.find('|', at)) != std::string::npos;
         at = next + 1) {
      const std::string cell = text.substr(at, next - at);
      const std::size_t begin = cell.find_first_not_of(' ');
      cells.push_back(begin == std::string::npos
                          ? ""
                          : cell.substr(begin, cell.find_last_not_of(' ') + 1 - begin));
    }
    ASSERT_EQ(cells.size(), 3u);
    ASSERT_TRUE(cells[0].size() > 2 && cells[0].front() == '`' && cells[0].back() == '`');
    const std::string expression = cells[0].substr(1, cells[0].size() - 2);
    const std::string& readWith = cells[1];
    const std::string& words = cells[2];
    const auto* options = std::find_if(std::begin(kReadWith), std::end(kReadWith),
                                       [&](const auto& r) { return readWith == r.spelling; });
    ASSERT_NE(options, std::end(kReadWith)) << "options this test does not know: " << readWith;
    const vespera::Result<vespera::Expression> e = vespera::ParseWith(expression, options->options);
    ASSERT_TRUE(e) << e.error();
    EXPECT_EQ(vespera::Describe(*e), words);
    ++rows;
  }
  EXPECT_GT(rows, 0) << "no gallery found";
}

// The manual's source with its escapes resolved as they print: \- is a
// minus, \e a backslash, \(dq a double quote, \& nothing.
std::vector<std::string> manualLines() {
  std::ifstream in(std::string(VESPERA_SOURCE_DIR) + "/docs/vespera.1");
  std::vector<std::string> lines;
  for (std::string text; std::getline(in, text);) {
    std::string plain;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] != '\\' || i + 1 == text.size()) {
        plain += text[i];
      } else if (text[i + 1] == '-') {
        plain += '-', ++i;
      } else if (text[i + 1] == 'e') {
        plain += '\\', ++i;
      } else if (text[i + 1] == '&') {
        ++i;
      } else if (text.compare(i + 1, 3, "(dq") == 0) {
        plain += '"', i += 3;
      } else {
        plain += text[i];
      }
    }
    lines.push_back(plain);
  }
  return lines;
}

TEST(Manual, ExamplesPrintWhatTheyShow) {
  std::vector<ConsoleExample> examples;
  // The example whose output lines follow, in the current .nf block.
  ConsoleExample* current = nullptr;
  int number = 0;
  for (const std::string& text : manualLines()) {
    ++number;
    if (text == ".nf" || text == ".fi") {
      current = nullptr;
    } else if (text.rfind("$ ", 0) == 0) {
      current = &examples.emplace_back(ConsoleExample{number, text.substr(2), ""});
    } else if (current != nullptr) {
      current->expected += text + "\n";
    }
  }
  ASSERT_GE(examples.size(), 5u);
  for (const ConsoleExample& example : examples) {
    SCOPED_TRACE("docs/vespera.1:" + std::to_string(example.line) + ": " + example.command);
    EXPECT_EQ(run(example.command), example.expected);
  }
}

// The manual formats without a word on standard error at the usual terminal
// widths: no table wider than the line, none stuck at the foot of a page.
TEST(Manual, FormatsWithoutWarnings) {
  const std::string page = std::string(VESPERA_SOURCE_DIR) + "/docs/vespera.1";
  for (int width : {80, 100, 132}) {
    SCOPED_TRACE(width);
    EXPECT_EQ(run("{ MANWIDTH=" + std::to_string(width) + " man -l '" + page + "' >/dev/null; }"),
              "");
  }
}

// Every element the layout scanner knows is a row of the manual's table of
// elements, spelled as the scanner reads it.
TEST(Manual, ListsEveryLayoutElement) {
  using vespera::tool::LayoutElement;
  const struct {
    const char* spelling;
    LayoutElement element;
  } kElements[] = {
      {"January", LayoutElement::longMonthName},
      {"Jan", LayoutElement::monthAbbreviation},
      {"1", LayoutElement::monthNumber},
      {"01", LayoutElement::zeroMonth},
      {"Monday", LayoutElement::longWeekdayName},
      {"Mon", LayoutElement::weekdayAbbreviation},
      {"2", LayoutElement::day},
      {"_2", LayoutElement::spaceDay},
      {"02", LayoutElement::zeroDay},
      {"__2", LayoutElement::spaceYearDay},
      {"002", LayoutElement::zeroYearDay},
      {"15", LayoutElement::hour24},
      {"3", LayoutElement::hour12},
      {"03", LayoutElement::zeroHour12},
      {"4", LayoutElement::minute},
      {"04", LayoutElement::zeroMinute},
      {"5", LayoutElement::second},
      {"05", LayoutElement::zeroSecond},
      {"2006", LayoutElement::fourDigitYear},
      {"06", LayoutElement::twoDigitYear},
      {"PM", LayoutElement::upperHalfDay},
      {"pm", LayoutElement::lowerHalfDay},
      {"MST", LayoutElement::zoneAbbreviation},
      {"-0700", LayoutElement::numericZone},
      {"-07:00", LayoutElement::numericZoneColon},
      {"-07", LayoutElement::shortNumericZone},
      {"-070000", LayoutElement::numericZoneSeconds},
      {"-07:00:00", LayoutElement::numericZoneColonSeconds},
      {"Z0700", LayoutElement::isoZone},
      {"Z07:00", LayoutElement::isoZoneColon},
      {"Z07", LayoutElement::isoShortZone},
      {"Z070000", LayoutElement::isoZoneSeconds},
      {"Z07:00:00", LayoutElement::isoZoneColonSeconds},
      {".000", LayoutElement::fraction},
      {".999", LayoutElement::trimmedFraction},
  };
  // The rows of the table whose header row is "Element;...".
  std::vector<std::string> rows;
  bool inTable = false;
  for (const std::string& text : manualLines()) {
    if (text.rfind("Element;", 0) == 0) inTable = true;
    if (inTable && text == ".TE") break;
    if (inTable) rows.push_back(text.substr(0, text.find(';')));
  }
  std::vector<bool> covered(static_cast<std::size_t>(LayoutElement::trimmedFraction) + 1);
  for (const auto& e : kElements) {
    SCOPED_TRACE(e.spelling);
    const vespera::tool::LayoutToken token = vespera::tool::scanLayoutElement(e.spelling, 0);
    EXPECT_EQ(token.element, e.element);
    EXPECT_EQ(token.length, std::string(e.spelling).size());
    covered[static_cast<std::size_t>(e.element)] = true;
    EXPECT_TRUE(std::find(rows.begin(), rows.end(), e.spelling) != rows.end())
        << "not in the manual";
  }
  for (std::size_t e = 1; e < covered.size(); ++e) EXPECT_TRUE(covered[e]) << "element " << e;
}

}  // namespace
