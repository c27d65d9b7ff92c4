// The pieces of one crontab line: environment settings and commands.
#include "crontab/line.hpp"

#include <algorithm>
#include <string>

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

Command readCommand(std::string_view rest, char* room) noexcept {
  if (rest.find('%') == std::string_view::npos) return {rest, {}, 0};
  char* out = room;
  const auto append = [&out](std::string_view bytes) {
    out = std::copy(bytes.begin(), bytes.end(), out);
  };
  std::size_t commandEnd = std::string::npos;
  // Runs of plain bytes are copied whole; only '%' and "\%" change.
  for (std::size_t from = 0;;) {
    const std::size_t at = rest.find('%', from);
    if (at == std::string_view::npos) {
      append(rest.substr(from));
      break;
    }
    if (at > from && rest[at - 1] == '\\') {
      append(rest.substr(from, at - 1 - from));
      *out++ = '%';
    } else {
      append(rest.substr(from, at - from));
      if (commandEnd == std::string::npos) {
        commandEnd = static_cast<std::size_t>(out - room);
      } else {
        *out++ = '\n';
      }
    }
    from = at + 1;
  }
  const auto used = static_cast<std::size_t>(out - room);
  if (commandEnd == std::string::npos) commandEnd = used;
  const std::string_view all(room, used);
  return {all.substr(0, commandEnd), all.substr(commandEnd), used};
}

}  // namespace vespera::crontab
