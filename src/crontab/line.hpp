// Internal to the crontab room: the pieces of one crontab line, as offsets
// in the line. Only src/crontab/*.cpp include this.
#ifndef VESPERA_CRONTAB_LINE_HPP
#define VESPERA_CRONTAB_LINE_HPP

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <vespera/dialects.hpp>

namespace vespera::crontab {

// Fields, names and values are separated by spaces and tabs alone.
constexpr bool isBlank(char c) noexcept { return c == ' ' || c == '\t'; }

// The first byte at or after `from` that is no blank.
inline std::size_t skipBlanks(std::string_view line, std::size_t from) noexcept {
  while (from < line.size() && isBlank(line[from])) ++from;
  return from;
}

// The end of the word that begins at `from`: the first blank after it.
inline std::size_t wordEnd(std::string_view line, std::size_t from) noexcept {
  while (from < line.size() && !isBlank(line[from])) ++from;
  return from;
}

inline std::string_view slice(std::string_view line, TextSpan span) noexcept {
  return line.substr(span.begin, span.end - span.begin);
}

// An environment setting: the name, and the value as written (quotes
// included, blanks around it not); `quoted` when matching quotes enclose it.
struct Assignment {
  TextSpan name;
  TextSpan value;
  bool quoted = false;
  // The value without its quotes.
  TextSpan unquoted() const noexcept {
    return quoted ? TextSpan{value.begin + 1, value.end - 1} : value;
  }
};

// The setting a line makes, when it is one: a name of bytes other than
// blanks and '=', blanks, '=', blanks, and the value to the line's end.
std::optional<Assignment> readAssignment(std::string_view line) noexcept;

// The command and standard input of `rest`, the line after the schedule
// (and user): the command ends at the first '%' that no backslash escapes,
// each later one is a line feed of the input, and "\%" is a '%' in either.
// Both view `rest` when it has no '%'; else they view `room`, where the
// decoded bytes are written, which has rest.size() bytes: `used` says how
// many it took.
struct Command {
  std::string_view command;
  std::string_view input;
  std::size_t used = 0;
};
Command readCommand(std::string_view rest, char* room) noexcept;

}  // namespace vespera::crontab

#endif  // VESPERA_CRONTAB_LINE_HPP
