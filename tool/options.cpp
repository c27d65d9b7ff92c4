#include "tool/options.hpp"

#include <algorithm>
#include <limits>

namespace vespera::tool {

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

void appendHex(std::string& out, uint32_t value, int digits) {
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += kHexDigits[(value >> shift) & 0xf];
}

// Code points that print nothing visible, or look like a plain space, and so
// are escaped. Unassigned code points count as printable: no character
// tables are kept.
bool isInvisible(uint32_t cp) {
  if (cp >= 0x80 && cp <= 0x9f) return true;                 // C1 controls
  if (cp == 0xa0 || cp == 0xad) return true;                 // no-break space, soft hyphen
  if (cp == 0x061c || cp == 0x1680 || cp == 0x180e) return true;
  if (cp >= 0x2000 && cp <= 0x200f) return true;             // spaces, zero-width, marks
  if (cp >= 0x2028 && cp <= 0x202f) return true;             // separators, embeddings
  if (cp >= 0x205f && cp <= 0x206f) return true;             // joiners, isolates
  if (cp == 0x3000 || cp == 0xfeff) return true;
  if (cp >= 0xfff9 && cp <= 0xfffb) return true;             // annotation marks
  if (cp >= 0xfdd0 && cp <= 0xfdef) return true;             // noncharacters
  if ((cp & 0xfffe) == 0xfffe) return true;                  // U+xxFFFE, U+xxFFFF
  if (cp >= 0xe000 && cp <= 0xf8ff) return true;             // private use
  if (cp >= 0xe0000 && cp <= 0xe007f) return true;           // tags
  if (cp >= 0xf0000) return true;                            // private-use planes
  return false;
}

// The length of the valid UTF-8 sequence at the start of `s` (2 to 4 bytes)
// and its code point, or 0 when the first byte begins none.
int decodeMultibyte(std::string_view s, uint32_t& cp) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char b0 = byte(0);
  int len = 0;
  unsigned char lo = 0x80, hi = 0xbf;  // the range of the second byte
  if (b0 >= 0xc2 && b0 <= 0xdf) {
    len = 2;
    cp = b0 & 0x1f;
  } else if (b0 >= 0xe0 && b0 <= 0xef) {
    len = 3;
    cp = b0 & 0x0f;
    if (b0 == 0xe0) lo = 0xa0;  // overlong
    if (b0 == 0xed) hi = 0x9f;  // surrogates
  } else if (b0 >= 0xf0 && b0 <= 0xf4) {
    len = 4;
    cp = b0 & 0x07;
    if (b0 == 0xf0) lo = 0x90;  // overlong
    if (b0 == 0xf4) hi = 0x8f;  // above U+10FFFF
  } else {
    return 0;
  }
  if (s.size() < static_cast<std::size_t>(len)) return 0;
  for (int i = 1; i < len; ++i) {
    const unsigned char b = byte(static_cast<std::size_t>(i));
    if (b < (i == 1 ? lo : 0x80) || b > (i == 1 ? hi : 0xbf)) return 0;
    cp = (cp << 6) | (b & 0x3f);
  }
  return len;
}

int digitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 99;
}

}  // namespace

void appendQuoted(std::string& out, std::string_view text) {
  out += '"';
  std::size_t i = 0;
  while (i < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      uint32_t cp = 0;
      const int len = decodeMultibyte(text.substr(i), cp);
      if (len == 0) {
        out += "\\x";
        appendHex(out, c, 2);
        ++i;
      } else {
        if (!isInvisible(cp)) {
          out.append(text.substr(i, static_cast<std::size_t>(len)));
        } else if (cp <= 0xffff) {
          out += "\\u";
          appendHex(out, cp, 4);
        } else {
          out += "\\U";
          appendHex(out, cp, 8);
        }
        i += static_cast<std::size_t>(len);
      }
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\a': out += "\\a"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\v': out += "\\v"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          out += "\\x";
          appendHex(out, c, 2);
        } else {
          out += static_cast<char>(c);
        }
    }
    ++i;
  }
  out += '"';
}

std::string quotedText(std::string_view text) {
  std::string out;
  appendQuoted(out, text);
  return out;
}

Result<uint64_t> parseCount(std::string_view text) {
  const Error parseError{"parse error"};
  int base = 10;
  std::string_view digits = text;
  bool prefixed = false;  // a base prefix stands before `digits`
  if (text.size() >= 2 && text[0] == '0') {
    switch (text[1]) {
      case 'x': case 'X': base = 16; prefixed = true; break;
      case 'b': case 'B': base = 2; prefixed = true; break;
      case 'o': case 'O': base = 8; prefixed = true; break;
      default: base = 8;  // the leading 0 is an octal digit itself
    }
    if (prefixed) digits = text.substr(2);
  }
  if (digits.empty()) return parseError;
  // The whole text is checked before any value is formed, so that a
  // malformed text is a parse error even when its digits overflow.
  bool afterDigit = prefixed;  // the prefix counts as a digit for "_"
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (digits[i] == '_') {
      if (!afterDigit || i + 1 == digits.size() || digitValue(digits[i + 1]) >= base) return parseError;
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
        return fail("invalid value " + quotedText(value) + " for flag -" + std::string(name) + ": " + count.error());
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
  std::sort(sorted.begin(), sorted.end(), [](const Option* a, const Option* b) { return a->name < b->name; });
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
      appendQuoted(out, o->defaultText);
      out += ')';
    } else if (o->count != nullptr && o->defaultCount != 0) {
      out += " (default " + std::to_string(o->defaultCount) + ")";
    }
    out += '\n';
  }
  return out;
}

}  // namespace vespera::tool
