// vespera: the check of a zone file's footer, the rule that gives the zone's
// offsets after its table of changes. cctz reads the rule's syntax but not
// the ranges of its numbers, so a damaged footer such as "EST5EDT,M99.9.9,M3"
// would load and give wrong offsets from the table's end on.
#include "moment/zone_rule.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>

namespace vespera::detail {

namespace {

// A cursor over a rule's text.
struct RuleReader {
  std::string_view text;
  std::size_t pos = 0;

  bool atEnd() const { return pos == text.size(); }
  bool take(char c) {
    if (pos < text.size() && text[pos] == c) {
      ++pos;
      return true;
    }
    return false;
  }
  static bool isDigit(char c) { return c >= '0' && c <= '9'; }
  static bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

  // One to `most` digits, their value at most `high`.
  bool number(int most, int64_t high, int64_t& value) {
    value = 0;
    int digits = 0;
    while (digits < most && pos < text.size() && isDigit(text[pos])) {
      value = value * 10 + (text[pos++] - '0');
      ++digits;
    }
    return digits > 0 && value <= high;
  }
  // A zone name: letters, or any of letters, digits, '+' and '-' between
  // angle brackets.
  bool name() {
    const std::size_t begin = pos;
    if (take('<')) {
      while (pos < text.size() &&
             (isLetter(text[pos]) || isDigit(text[pos]) || text[pos] == '+' || text[pos] == '-')) {
        ++pos;
      }
      return pos > begin + 1 && take('>');
    }
    while (pos < text.size() && isLetter(text[pos])) ++pos;
    return pos > begin;
  }
  // [+-]h[:mm[:ss]] with h at most `hours` (of up to `hourDigits` digits).
  bool clock(int hourDigits, int64_t hours) {
    if (!take('+')) take('-');
    int64_t value = 0;
    if (!number(hourDigits, hours, value)) return false;
    for (int part = 0; part < 2 && take(':'); ++part) {
      const std::size_t begin = pos;
      if (!number(2, 59, value) || pos != begin + 2) return false;
    }
    return true;
  }
  bool offset() { return clock(2, 24); }
  // Jn, n or Mm.w.d, then optionally /time.
  bool date() {
    int64_t v = 0;
    if (take('J')) {
      if (!number(3, 365, v) || v < 1) return false;
    } else if (take('M')) {
      if (!number(2, 12, v) || v < 1 || !take('.') || !number(1, 5, v) || v < 1 || !take('.') ||
          !number(1, 6, v)) {
        return false;
      }
    } else if (!number(3, 365, v)) {
      return false;
    }
    return !take('/') || clock(3, 167);
  }
};

}  // namespace

bool zoneRuleIsSound(std::string_view rule) {
  if (rule.empty()) return true;
  RuleReader r{rule};
  if (!r.name() || !r.offset()) return false;
  if (r.atEnd()) return true;
  if (!r.name()) return false;
  if (!r.atEnd() && r.text[r.pos] != ',' && !r.offset()) return false;
  if (r.atEnd()) return true;
  return r.take(',') && r.date() && r.take(',') && r.date() && r.atEnd();
}

bool zoneFooterIsSound(int fd, const struct stat& status) {
  char head[5];
  if (::pread(fd, head, sizeof head, 0) != static_cast<ssize_t>(sizeof head) ||
      std::string_view(head, 4) != "TZif" || head[4] == '\0') {
    return true;
  }
  // A footer longer than this is no rule cctz reads either.
  constexpr off_t kTail = 1024;
  const off_t size = status.st_size;
  const off_t from = std::max<off_t>(0, size - kTail);
  std::string tail(static_cast<std::size_t>(size - from), '\0');
  if (::pread(fd, tail.data(), tail.size(), from) != static_cast<ssize_t>(tail.size())) {
    return true;
  }
  if (tail.size() < 2 || tail.back() != '\n') return true;
  const std::size_t begin = tail.rfind('\n', tail.size() - 2);
  if (begin == std::string::npos) return true;
  return zoneRuleIsSound(std::string_view(tail).substr(begin + 1, tail.size() - begin - 2));
}

}  // namespace vespera::detail
