#include "tool/options.hpp"

#include "base/quote.hpp"

#include <algorithm>
#include <limits>

namespace vespera::tool {

namespace {

int digitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 99;
}

}  // namespace

Result<uint64_t> parseCount(std::string_view text) {
  const Error parseError{"parse error"};
  int base = 10;
  std::string_view digits = text;
  bool prefixed = false;  // a base prefix stands before `digits`
  if (text.size() >= 2 && text[0] == '0') {
    switch (text[1]) {
      case 'x':
      case 'X':
        base = 16;
        prefixed = true;
        break;
      case 'b':
      case 'B':
        base = 2;
        prefixed = true;
        break;
      case 'o':
      case 'O':
        base = 8;
        prefixed = true;
        break;
      default:
        base = 8;  // the leading 0 is an octal digit itself
    }
    if (prefixed) digits = text.substr(2);
  }
  if (digits.empty()) return parseError;
  // The whole text is checked before any value is formed, so that a
  // malformed text is a parse error even when its digits overflow.
  bool afterDigit = prefixed;  // the prefix counts as a digit for "_"
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (digits[i] == '_') {
      if (!afterDigit || i + 1 == digits.size() || digitValue(digits[i + 1]) >= base)
        return parseError;
      afterDigit = false;
    } else if (digitValue(digits[i]) >= base) {
      return parseError;
    } else {
      afterDigit = true;
    }
  }
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  uint64_t value = 0;
  const auto ubase = static_cast<uint64_t>(base);
  for (char c : digits) {
    if (c == '_') continue;
    const auto d = static_cast<uint64_t>(digitValue(c));
    if (value > (kMax - d) / ubase) return Error{"value out of range"};
    value = value * ubase + d;
  }
  return value;
}

void OptionSet::addText(std::string name, std::string* target, std::string help) {
  Option o;
  o.name = std::move(name);
  o.help = std::move(help);
  o.text = target;
  o.defaultText = *target;
  options_.push_back(std::move(o));
}

void OptionSet::addCount(std::string name, uint64_t* target, std::string help) {
  Option o;
  o.name = std::move(name);
  o.help = std::move(help);
  o.count = target;
  o.defaultCount = *target;
  options_.push_back(std::move(o));
}

const OptionSet::Option* OptionSet::find(std::string_view name) const {
  for (const Option& o : options_) {
    if (o.name == name) return &o;
  }
  return nullptr;
}

OptionSet::Outcome OptionSet::parse(std::span<const std::string> args) const {
  Outcome outcome;
  const auto fail = [&](std::string message) {
    outcome.status = Status::error;
    outcome.error = std::move(message);
    return outcome;
  };
  std::size_t i = 0;
  for (; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg.size() < 2 || arg[0] != '-') break;
    std::size_t dashes = 1;
    if (arg[1] == '-') {
      if (arg.size() == 2) {  // "--" ends the options and is dropped
        ++i;
        break;
      }
      dashes = 2;
    }
    std::string_view name = std::string_view(arg).substr(dashes);
    if (name.empty() || name[0] == '-' || name[0] == '=') return fail("bad flag syntax: " + arg);
    std::string_view value;
    bool hasValue = false;
    if (const std::size_t eq = name.find('=', 1); eq != std::string_view::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
      hasValue = true;
    }
    const Option* option = find(name);
    if (option == nullptr) {
      if (name == "h" || name == "help") {
        outcome.status = Status::help;
        return outcome;
      }
      return fail("flag provided but not defined: -" + std::string(name));
    }
    if (!hasValue) {
      if (i + 1 == args.size()) return fail("flag needs an argument: -" + std::string(name));
      value = args[++i];
    }
    if (option->text != nullptr) {
      option->text->assign(value);
    } else {
      Result<uint64_t> count = parseCount(value);
      if (!count) {
        return fail("invalid value " + base::quoted(value) + " for flag -" + std::string(name) +
                    ": " + count.error());
      }
      *option->count = *count;
    }
  }
  outcome.positional.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
  return outcome;
}

std::string OptionSet::listing() const {
  std::vector<const Option*> sorted;
  for (const Option& o : options_) sorted.push_back(&o);
  std::sort(sorted.begin(), sorted.end(),
            [](const Option* a, const Option* b) { return a->name < b->name; });
  std::string out;
  for (const Option* o : sorted) {
    out += "  -";
    out += o->name;
    out += o->text != nullptr ? " string" : " uint";
    out += "\n    \t";
    for (char c : o->help) {
      out += c;
      if (c == '\n') out += "    \t";
    }
    if (o->text != nullptr && !o->defaultText.empty()) {
      out += " (default ";
      base::appendQuoted(out, o->defaultText);
      out += ')';
    } else if (o->count != nullptr && o->defaultCount != 0) {
      out += " (default " + std::to_string(o->defaultCount) + ")";
    }
    out += '\n';
  }
  return out;
}

}  // namespace vespera::tool
