// Internal: quoting input in messages, one way for the library and the tool
// alike, so that any bytes read back unambiguously on one line. No API: a
// shared library keeps it inside, and the tool built on one compiles its own
// copy.
#ifndef VESPERA_BASE_QUOTE_HPP
#define VESPERA_BASE_QUOTE_HPP

#include <string>
#include <string_view>

namespace vespera::base {

// Appends `text` between double quotes with backslash escapes, so that any
// byte string reads back unambiguously on one line:
//   \" and \\ for the quote and the backslash;
//   \a \b \f \n \r \t \v for those controls;
//   \xNN for the other bytes below 0x20, for 0x7f, and for every byte that is
//   not part of a valid UTF-8 sequence (overlong forms, surrogates and values
//   above U+10FFFF included), one escape per byte;
//   \uNNNN (or \UNNNNNNNN above U+FFFF) for code points that print nothing
//   visible: the C1 controls U+0080..U+009F, the spaces other than U+0020,
//   the invisible format characters (soft hyphen, zero-width characters,
//   direction marks and embeddings, U+2028, U+2029, U+FEFF and the like),
//   private-use code points and noncharacters.
// Every other UTF-8 sequence, "é" and "日" among them, is copied as it is.
// Hex digits are lower-case.
//   appendQuoted(out, "a\"b\n")    appends "\"a\\\"b\\n\""
//   appendQuoted(out, "\xff\u00a0") appends "\"\\xff\\u00a0\""
void appendQuoted(std::string& out, std::string_view text);
// The same, as a new string: quoted("a b") is "\"a b\"".
std::string quoted(std::string_view text);
// True when appendQuoted would escape no byte of `text` but double quotes and
// backslashes: text that prints as it is. Messages that show such input
// between their own quotes, as written, show any other input quoted.
//   isPlain("5-1 é") is true; isPlain("\x1b[2J") and isPlain("\xff") are false
bool isPlain(std::string_view text);

}  // namespace vespera::base

#endif  // VESPERA_BASE_QUOTE_HPP
