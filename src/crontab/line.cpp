// The pieces of one crontab line: environment settings and commands.
#include "crontab/line.hpp"

namespace vespera::crontab {

std::optional<Assignment> readAssignment(std::string_view line) noexcept {
  const std::size_t nameBegin = skipBlanks(line, 0);
  std::size_t i = nameBegin;
  while (i < line.size() && !isBlank(line[i]) && line[i] != '=') ++i;
  const std::size_t nameEnd = i;
  i = skipBlanks(line, i);
  if (nameEnd == nameBegin || i == line.size() || line[i] != '=') return std::nullopt;
  const std::size_t valueBegin = skipBlanks(line, i + 1);
  std::size_t valueEnd = line.size();
  while (valueEnd > valueBegin && isBlank(line[valueEnd - 1])) --valueEnd;
  Assignment a{{nameBegin, nameEnd}, {valueBegin, valueEnd}};
  const std::string_view value = slice(line, a.value);
  a.quoted = value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
             value.back() == value.front();
  return a;
}

void readCommand(std::string_view rest, std::string& command, std::string& input) {
  if (rest.find('%') == std::string_view::npos) {
    command.assign(rest);
    return;
  }
  std::string* out = &command;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    const char c = rest[i];
    if (c == '\\' && i + 1 < rest.size() && rest[i + 1] == '%') {
      out->push_back('%');
      ++i;
    } else if (c != '%') {
      out->push_back(c);
    } else if (out == &command) {
      out = &input;
    } else {
      out->push_back('\n');
    }
  }
}

}  // namespace vespera::crontab
