// The option parser of the vespera tool, and the text helpers its messages
// use. Not installed.
//
// Syntax, as users see it:
//   - Arguments are read left to right. An argument of two or more bytes that
//     begins with "-" is an option; the first argument that is not one ends
//     the options and is the first positional argument ("-" and "" are
//     positional). "--" ends the options and is dropped.
//   - -name and --name are the same option. The name must not be empty and
//     must not begin with "-" or "=" ("---t" and "-=x" are bad syntax).
//   - The value follows after the first "=" of the name (-t= is an empty
//     value, -t==5 the value "=5") or is the next argument, whatever it
//     looks like (-t -5).
//   - h and help ask for help, with one or two dashes, with or without a
//     value.
//   - Everything after the first positional argument is positional.
#ifndef VESPERA_TOOL_OPTIONS_HPP
#define VESPERA_TOOL_OPTIONS_HPP

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <vespera/result.hpp>

namespace vespera::tool {

// Reads an option count: decimal digits; 0x/0X and hex digits of either
// case; 0b/0B and binary digits; 0o/0O and octal digits; or a leading 0 and
// octal digits (010 is 8). "_" may stand only between two digits or between
// a base prefix and a digit (1_000, 0x_1f). No sign, no spaces. Fails with
// "parse error" for any other text (the empty text included) and with
// "value out of range" for a well-formed number above 2^64 - 1. A malformed
// text is a parse error however many digits it has.
Result<uint64_t> parseCount(std::string_view text);

// A set of named options and the parse of an argument vector against it.
class OptionSet {
 public:
  // Registers a text option; its default is the current value of *target.
  void addText(std::string name, std::string* target, std::string help);
  // Registers a count option; its default is the current value of *target.
  void addCount(std::string name, uint64_t* target, std::string help);

  enum class Status { parsed, help, error };
  struct Outcome {
    Status status = Status::parsed;
    // For Status::error, the message line without its newline, such as
    // "flag provided but not defined: -x".
    std::string error;
    // The positional arguments, in order.
    std::vector<std::string> positional;
  };
  // Parses `args`, the arguments after the invocation name, storing the
  // values into the registered targets. The first error ends the parse.
  [[nodiscard]] Outcome parse(std::span<const std::string> args) const;

  // The listing of the options in the order of their names:
  //   "  -n uint\n    \tnumber of ... (default 1)\n"
  // Each newline of a help text is followed by four spaces and a tab; the
  // default is shown only when it is not the empty text or 0.
  std::string listing() const;

 private:
  struct Option {
    std::string name;
    std::string help;
    std::string* text = nullptr;
    uint64_t* count = nullptr;
    std::string defaultText;
    uint64_t defaultCount = 0;
  };
  const Option* find(std::string_view name) const;

  std::vector<Option> options_;
};

}  // namespace vespera::tool

#endif  // VESPERA_TOOL_OPTIONS_HPP
