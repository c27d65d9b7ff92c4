// Text between double quotes with backslash escapes, for every message that
// quotes input, the library's and the tool's.
#include "base/quote.hpp"

#include <cstdint>

namespace vespera::base {

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

void appendHex(std::string& out, uint32_t value, int digits) {
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
    out += kHexDigits[(value >> shift) & 0xf];
}

// Code points that print nothing visible, or look like a plain space, and so
// are escaped. Unassigned code points count as printable: no character
// tables are kept.
bool isInvisible(uint32_t cp) {
  if (cp >= 0x80 && cp <= 0x9f) return true;  // C1 controls
  if (cp == 0xa0 || cp == 0xad) return true;  // no-break space, soft hyphen
  if (cp == 0x061c || cp == 0x1680 || cp == 0x180e) return true;
  if (cp >= 0x2000 && cp <= 0x200f) return true;  // spaces, zero-width, marks
  if (cp >= 0x2028 && cp <= 0x202f) return true;  // separators, embeddings
  if (cp >= 0x205f && cp <= 0x206f) return true;  // joiners, isolates
  if (cp == 0x3000 || cp == 0xfeff) return true;
  if (cp >= 0xfff9 && cp <= 0xfffb) return true;    // annotation marks
  if (cp >= 0xfdd0 && cp <= 0xfdef) return true;    // noncharacters
  if ((cp & 0xfffe) == 0xfffe) return true;         // U+xxFFFE, U+xxFFFF
  if (cp >= 0xe000 && cp <= 0xf8ff) return true;    // private use
  if (cp >= 0xe0000 && cp <= 0xe007f) return true;  // tags
  if (cp >= 0xf0000) return true;                   // private-use planes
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

// True for an ASCII byte that appendQuoted writes as an escape.
bool isControl(unsigned char c) { return c < 0x20 || c == 0x7f; }

}  // namespace

bool isPlain(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      if (isControl(c)) return false;
      ++i;
      continue;
    }
    uint32_t cp = 0;
    const int len = decodeMultibyte(text.substr(i), cp);
    if (len == 0 || isInvisible(cp)) return false;
    i += static_cast<std::size_t>(len);
  }
  return true;
}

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
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\a':
        out += "\\a";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\v':
        out += "\\v";
        break;
      default:
        if (isControl(c)) {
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

std::string quoted(std::string_view text) {
  std::string out;
  appendQuoted(out, text);
  return out;
}

}  // namespace vespera::base
