// The pieces of one crontab line: environment settings and commands.
#include "crontab/line.hpp"

#include <utility>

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

Command readCommand(std::string_view rest) {
  if (rest.find('%') == std::string_view::npos) return {rest, {}, nullptr};
  std::string decoded;
  decoded.reserve(rest.size());
  std::size_t commandEnd = std::string::npos;
  // Runs of plain bytes are copied whole; only '%' and "\%" change.
  for (std::size_t from = 0;;) {
    const std::size_t at = rest.find('%', from);
    if (at == std::string_view::npos) {
      decoded.append(rest.substr(from));
      break;
    }
    if (at > from && rest[at - 1] == '\\') {
      decoded.append(rest.substr(from, at - 1 - from)).push_back('%');
    } else {
      decoded.append(rest.substr(from, at - from));
      if (commandEnd == std::string::npos) {
        commandEnd = decoded.size();
      } else {
        decoded.push_back('\n');
      }
    }
    from = at + 1;
  }
  if (commandEnd == std::string::npos) commandEnd = decoded.size();
  Command out;
  out.decoded = std::make_shared<const std::string>(std::move(decoded));
  const std::string_view all = *out.decoded;
  out.command = all.substr(0, commandEnd);
  out.input = all.substr(commandEnd);
  return out;
}

}  // namespace vespera::crontab
