// The README's console examples are real: each command shown after "$ "
// prints exactly the lines shown below it (standard output and standard
// error together), run with the built tool first on PATH and TZ=UTC unless
// the command sets TZ itself.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

struct ConsoleExample {
  int line = 0;
  std::string command;
  std::string expected;
};

std::vector<ConsoleExample> consoleExamples(const std::string& path) {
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
  const std::vector<ConsoleExample> examples =
      consoleExamples(std::string(VESPERA_SOURCE_DIR) + "/README.md");
  ASSERT_FALSE(examples.empty());
  for (const ConsoleExample& example : examples) {
    SCOPED_TRACE("README.md:" + std::to_string(example.line) + ": " + example.command);
    EXPECT_EQ(run(example.command), example.expected);
  }
}

}  // namespace
