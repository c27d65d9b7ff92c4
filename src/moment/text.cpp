// vespera: moments as RFC 3339 text, written and read.
//
// Both directions work on plain day counts and second counts, so that every
// instant a Moment can hold prints without overflow, whatever its zone.
#include <cstdio>
#include <ostream>

#include <vespera/moment.hpp>
#include "base/civil.hpp"
#include "base/quote.hpp"
#include "moment/detail.hpp"

namespace vespera {
namespace {

using civil::kSecondsPerDay;

// Floor division by a positive divisor, its quotient and remainder apart, so
// that no product can overflow at the ends of the int64 range.
struct Split {
  int64_t quotient, remainder;
};
Split floorSplit(int64_t a, int64_t b) {
  Split s{a / b, a % b};
  if (s.remainder < 0) {
    s.remainder += b;
    --s.quotient;
  }
  return s;
}

void appendTwoDigits(std::string& out, int64_t v) {
  out += static_cast<char>('0' + v / 10);
  out += static_cast<char>('0' + v % 10);
}

// Reads exactly `n` digits at `pos`.
bool readDigits(std::string_view text, std::size_t& pos, std::size_t n, int64_t& value) {
  if (text.size() - pos < n) return false;
  value = 0;
  for (std::size_t end = pos + n; pos < end; ++pos) {
    if (text[pos] < '0' || text[pos] > '9') return false;
    value = value * 10 + (text[pos] - '0');
  }
  return true;
}

bool readLiteral(std::string_view text, std::size_t& pos, std::string_view accepted) {
  if (pos >= text.size() || accepted.find(text[pos]) == std::string_view::npos) return false;
  ++pos;
  return true;
}

// The numeric part of an offset after its sign: hh:mm or hh:mm:ss.
bool readOffset(std::string_view text, std::size_t& pos, int64_t& seconds) {
  int64_t hh = 0, mm = 0, ss = 0;
  if (!readDigits(text, pos, 2, hh) || !readLiteral(text, pos, ":") ||
      !readDigits(text, pos, 2, mm))
    return false;
  if (pos < text.size() && !(readLiteral(text, pos, ":") && readDigits(text, pos, 2, ss)))
    return false;
  seconds = hh * 3600 + mm * 60 + ss;
  // As far as Zone::Fixed reaches, so that every fixed zone reads back.
  return mm <= 59 && ss <= 59 && seconds <= 86400;
}

}  // namespace

std::string Moment::ToString() const {
  const int64_t offset = zonePeriodAt(zone_, seconds_).offset;
  // The local second count as a day and a second of the day, apart, so that
  // no sum of instant and offset can overflow.
  const Split instant = floorSplit(seconds_, kSecondsPerDay);
  // Wide fixed zones (detail::wideFixedZone) may hold any offset: the day it moves by,
  // apart from the rest, keeps the sum in range.
  const Split shift = floorSplit(offset, kSecondsPerDay);
  const Split local = floorSplit(instant.remainder + shift.remainder, kSecondsPerDay);
  const int64_t days = instant.quotient + local.quotient + shift.quotient;
  const int64_t secondOfDay = local.remainder;
  const CalendarFields date = civil::civilFromDays(days);

  std::string out;
  out.reserve(40);
  char year[24];
  std::snprintf(year, sizeof year, date.year < 0 ? "-%04lld" : "%04lld",
                static_cast<long long>(date.year < 0 ? -date.year : date.year));
  out += year;
  out += '-';
  appendTwoDigits(out, date.month);
  out += '-';
  appendTwoDigits(out, date.day);
  out += 'T';
  appendTwoDigits(out, secondOfDay / 3600);
  out += ':';
  appendTwoDigits(out, secondOfDay / 60 % 60);
  out += ':';
  appendTwoDigits(out, secondOfDay % 60);
  if (nanos_ != 0) {
    char fraction[16];
    std::snprintf(fraction, sizeof fraction, ".%09lld", static_cast<long long>(nanos_));
    std::string_view digits(fraction);
    out += digits.substr(0, digits.find_last_not_of('0') + 1);
  }
  if (offset == 0) {
    out += 'Z';
    return out;
  }
  const uint64_t magnitude =
      offset < 0 ? 0 - static_cast<uint64_t>(offset) : static_cast<uint64_t>(offset);
  out += offset < 0 ? '-' : '+';
  // Wide fixed zones of the tool may exceed 99 hours.
  out += std::to_string(magnitude / 3600 / 10);
  out += static_cast<char>('0' + magnitude / 3600 % 10);
  out += ':';
  appendTwoDigits(out, static_cast<int64_t>(magnitude / 60 % 60));
  if (magnitude % 60 != 0) {
    out += ':';
    appendTwoDigits(out, static_cast<int64_t>(magnitude % 60));
  }
  return out;
}

Result<Moment> ParseRfc3339(std::string_view text) {
  std::size_t pos = 0;
  int64_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, nanos = 0, offset = 0;
  const bool fieldsRead = readDigits(text, pos, 4, year) && readLiteral(text, pos, "-") &&
                          readDigits(text, pos, 2, month) && readLiteral(text, pos, "-") &&
                          readDigits(text, pos, 2, day) && readLiteral(text, pos, "Tt ") &&
                          readDigits(text, pos, 2, hour) && readLiteral(text, pos, ":") &&
                          readDigits(text, pos, 2, minute) && readLiteral(text, pos, ":") &&
                          readDigits(text, pos, 2, second);
  bool ok = fieldsRead && month >= 1 && month <= 12 && day >= 1 &&
            day <= civil::daysInMonth(year, month) && hour <= 23 && minute <= 59 && second <= 59;
  if (ok && pos < text.size() && text[pos] == '.') {
    ++pos;
    std::size_t digits = 0;
    for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos, ++digits) {
      if (digits < 9) nanos = nanos * 10 + (text[pos] - '0');
    }
    for (std::size_t d = digits; d < 9; ++d) nanos *= 10;
    ok = digits > 0;
  }
  if (ok && readLiteral(text, pos, "Zz")) {
    ok = pos == text.size();
  } else if (ok && pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    const bool west = text[pos++] == '-';
    ok = readOffset(text, pos, offset) && pos == text.size();
    if (west) offset = -offset;
  } else {
    ok = false;
  }
  if (!ok) return Error{"unparseable RFC 3339 time " + base::quoted(text)};

  const int64_t instant = civil::daysFromCivil(year, month, day) * kSecondsPerDay + hour * 3600 +
                          minute * 60 + second - offset;
  return Moment(instant, nanos, offset == 0 ? Zone::UTC() : *Zone::Fixed(offset));
}

std::ostream& operator<<(std::ostream& out, const Moment& m) { return out << m.ToString(); }

}  // namespace vespera
