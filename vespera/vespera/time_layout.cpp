// The reference-moment layout notation: one scanner of layout elements, the
// printer and the reader built on it.
#include "vespera/vespera/time_layout.hpp"

#include <cctz/time_zone.h>

#include <vespera/civil.hpp>
#include <vespera/moment_detail.hpp>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <vector>

namespace vespera::tool {
namespace {

constexpr std::array<std::string_view, 12> kMonthNames = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December"};
constexpr std::array<std::string_view, 7> kWeekdayNames = {
    "Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

bool isDigit(char c) noexcept { return c >= '0' && c <= '9'; }
bool isLower(char c) noexcept { return c >= 'a' && c <= 'z'; }

using civil::daysFromCivil;
using civil::daysInMonth;
using civil::floorDiv;
using civil::floorMod;
using civil::isLeapYear;

// The fields of a local second count; all but the year are small and never
// negative.
struct WallFields {
  int64_t year;
  uint64_t month, day, yearDay, weekday, hour, minute, second;
};

WallFields wallFieldsOf(int64_t localSeconds) noexcept {
  WallFields f;
  const int64_t days = floorDiv(localSeconds, 86400);
  const auto secOfDay = static_cast<uint64_t>(floorMod(localSeconds, 86400));
  f.hour = secOfDay / 3600;
  f.minute = secOfDay / 60 % 60;
  f.second = secOfDay % 60;
  f.weekday = static_cast<uint64_t>(civil::weekdayOfDays(days));
  const CalendarFields date = civil::civilFromDays(days);
  f.year = date.year;
  f.month = static_cast<uint64_t>(date.month);
  f.day = static_cast<uint64_t>(date.day);
  static constexpr uint16_t kDaysBefore[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  f.yearDay = kDaysBefore[f.month - 1] + f.day + (f.month > 2 && isLeapYear(f.year) ? 1 : 0);
  return f;
}

// Writes `v` with at least `width` digits, zero-padded, and returns the end.
char* writeNumber(char* p, uint64_t v, int width) noexcept {
  if (v < 100 && width <= 2) {
    if (v >= 10 || width == 2) {
      p[0] = static_cast<char>('0' + v / 10);
      p[1] = static_cast<char>('0' + v % 10);
      return p + 2;
    }
    *p = static_cast<char>('0' + v);
    return p + 1;
  }
  char buf[24];
  char* end = buf + sizeof buf;
  char* q = end;
  do {
    *--q = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  while (end - q < width) *--q = '0';
  const std::size_t n = static_cast<std::size_t>(end - q);
  std::memcpy(p, q, n);
  return p + n;
}

char* writeText(char* p, std::string_view s) noexcept {
  std::memcpy(p, s.data(), s.size());
  return p + s.size();
}

uint64_t absolute(int64_t v) noexcept {
  return v < 0 ? uint64_t{0} - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
}

// Sign, hours and minutes of the offset in whole minutes (truncated toward
// zero), then optionally the seconds of the offset.
char* writeZoneNumber(char* p, int64_t offset, bool colon, bool withMinutes,
                      bool withSeconds) noexcept {
  const int64_t minutes = offset / 60;
  *p++ = minutes < 0 ? '-' : '+';
  const uint64_t absMinutes = absolute(minutes);
  p = writeNumber(p, absMinutes / 60, 2);
  if (withMinutes) {
    if (colon) *p++ = ':';
    p = writeNumber(p, absMinutes % 60, 2);
  }
  if (withSeconds) {
    if (colon) *p++ = ':';
    p = writeNumber(p, absolute(offset) % 60, 2);
  }
  return p;
}

// The most characters an element prints, the zone abbreviation aside: a year
// or a zone number may carry every digit of a 64-bit number.
constexpr std::size_t maxElementWidth(LayoutElement e) noexcept {
  using E = LayoutElement;
  switch (e) {
    case E::longMonthName:
    case E::longWeekdayName:
      return 9;
    case E::fourDigitYear:
      return 21;
    case E::fraction:
    case E::trimmedFraction:
      return 10;
    case E::zoneAbbreviation:
    case E::numericZone:
    case E::numericZoneColon:
    case E::shortNumericZone:
    case E::numericZoneSeconds:
    case E::numericZoneColonSeconds:
    case E::isoZone:
    case E::isoZoneColon:
    case E::isoShortZone:
    case E::isoZoneSeconds:
    case E::isoZoneColonSeconds:
      return 28;
    default:
      return 3;
  }
}

// The instants of a named zone's changes (of offset, abbreviation or
// daylight flag alone) nearest to `instant`: the latest at or before it and
// the first after it, INT64_MIN and INT64_MAX where the zone's data lists
// none.
struct ChangeBounds {
  int64_t begin = std::numeric_limits<int64_t>::min();
  int64_t end = std::numeric_limits<int64_t>::max();
};

ChangeBounds changesAround(const cctz::time_zone& rules, int64_t instant) {
  using Seconds = cctz::time_point<cctz::seconds>;
  // A change is reported by the wall times around it; the wall time after
  // it names its instant.
  const auto instantOf = [&](const cctz::time_zone::civil_transition& tr) {
    return rules.lookup(tr.to).trans.time_since_epoch().count();
  };
  ChangeBounds bounds;
  cctz::time_zone::civil_transition tr;
  const Seconds at{cctz::seconds(instant)};
  if (rules.next_transition(at, &tr)) {
    const int64_t next = instantOf(tr);
    if (next > instant) bounds.end = next;
  }
  // prev_transition looks strictly before its argument.
  const Seconds after = instant == std::numeric_limits<int64_t>::max() ? at : at + cctz::seconds(1);
  if (rules.prev_transition(after, &tr)) {
    const int64_t previous = instantOf(tr);
    if (previous <= instant) bounds.begin = previous;
  }
  return bounds;
}

// What the printer looked up on this thread: an offset and an abbreviation
// and the instants [begin, end) over which both hold, so that a run of
// moments between two changes costs one zone lookup. Offset periods alone
// are too long for this: they run on across changes of the abbreviation
// alone (America/Whitehorse from PDT to MST in 2020).
struct ZoneCache {
  bool valid = false;
  Zone zone;
  int64_t offset = 0;
  int64_t begin = 0, end = 0;
  std::string abbreviation;
};

// A few zones are kept, so that moments alternating between zones do not
// look up each one afresh.
const ZoneCache& zoneAt(const Zone& zone, int64_t instant) {
  constexpr std::size_t kKept = 4;
  thread_local std::array<ZoneCache, kKept> caches;
  thread_local std::size_t lastFilled = 0;
  for (std::size_t i = 0; i < kKept; ++i) {
    const ZoneCache& c = caches[(lastFilled + i) % kKept];
    if (c.valid && instant >= c.begin && instant < c.end && c.zone == zone) return c;
  }
  lastFilled = (lastFilled + 1) % kKept;
  ZoneCache& cache = caches[lastFilled];
  cache.valid = false;  // until every part is filled: an allocation may fail
  cache.zone = zone;
  const ZonePeriod period = zonePeriodAt(zone, instant);
  cache.offset = period.offset;
  cache.begin = period.begin;
  cache.end = period.end;
  cache.abbreviation = zoneAbbreviationAt(zone, instant);
  if (zone.isNamed()) {
    const ChangeBounds changes = changesAround(zone.rules(), instant);
    cache.begin = std::max(cache.begin, changes.begin);
    cache.end = std::min(cache.end, changes.end);
  }
  cache.valid = true;
  return cache;
}

int64_t saturatingAdd(int64_t a, int64_t b) noexcept {
  int64_t r;
  if (__builtin_add_overflow(a, b, &r)) {
    return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
  }
  return r;
}

}  // namespace

LayoutToken scanLayoutElement(std::string_view layout, std::size_t pos) noexcept {
  using E = LayoutElement;
  const std::string_view rest = layout.substr(pos);
  auto starts = [&](std::string_view s) { return rest.starts_with(s); };
  auto token = [](E e, std::size_t length, std::size_t digits = 0) {
    return LayoutToken{e, length, digits};
  };
  // An abbreviation stands alone unless a lower-case letter continues it.
  auto abbreviationEnds = [&](std::size_t n) { return rest.size() == n || !isLower(rest[n]); };
  switch (rest.empty() ? '\0' : rest[0]) {
    case 'J':
      if (starts("January")) return token(E::longMonthName, 7);
      if (starts("Jan") && abbreviationEnds(3)) return token(E::monthAbbreviation, 3);
      break;
    case 'M':
      if (starts("Monday")) return token(E::longWeekdayName, 6);
      if (starts("Mon") && abbreviationEnds(3)) return token(E::weekdayAbbreviation, 3);
      if (starts("MST")) return token(E::zoneAbbreviation, 3);
      break;
    case '0':
      if (rest.size() >= 2 && rest[1] >= '1' && rest[1] <= '6') {
        static constexpr E kTwoDigit[6] = {E::zeroMonth,  E::zeroDay,    E::zeroHour12,
                                           E::zeroMinute, E::zeroSecond, E::twoDigitYear};
        return token(kTwoDigit[rest[1] - '1'], 2);
      }
      if (starts("002")) return token(E::zeroYearDay, 3);
      break;
    case '1':
      if (starts("15")) return token(E::hour24, 2);
      return token(E::monthNumber, 1);
    case '2':
      if (starts("2006")) return token(E::fourDigitYear, 4);
      return token(E::day, 1);
    case '3':
      return token(E::hour12, 1);
    case '4':
      return token(E::minute, 1);
    case '5':
      return token(E::second, 1);
    case '_':
      // "_2006" is an underscore before the year, not a padded day.
      if (starts("_2006")) break;
      if (starts("_2")) return token(E::spaceDay, 2);
      if (starts("__2")) return token(E::spaceYearDay, 3);
      break;
    case 'P':
      if (starts("PM")) return token(E::upperHalfDay, 2);
      break;
    case 'p':
      if (starts("pm")) return token(E::lowerHalfDay, 2);
      break;
    case '-':
    case 'Z': {
      const bool iso = rest[0] == 'Z';
      const std::string_view shape = rest.substr(1);
      if (shape.starts_with("070000"))
        return token(iso ? E::isoZoneSeconds : E::numericZoneSeconds, 7);
      if (shape.starts_with("07:00:00"))
        return token(iso ? E::isoZoneColonSeconds : E::numericZoneColonSeconds, 9);
      if (shape.starts_with("0700")) return token(iso ? E::isoZone : E::numericZone, 5);
      if (shape.starts_with("07:00"))
        return token(iso ? E::isoZoneColon : E::numericZoneColon, 6);
      if (shape.starts_with("07")) return token(iso ? E::isoShortZone : E::shortNumericZone, 3);
      break;
    }
    case '.':
      if (rest.size() >= 2 && (rest[1] == '0' || rest[1] == '9')) {
        std::size_t end = 2;
        while (end < rest.size() && rest[end] == rest[1]) ++end;
        if (end == rest.size() || !isDigit(rest[end])) {
          return token(rest[1] == '0' ? E::fraction : E::trimmedFraction, end, end - 1);
        }
      }
      break;
    default:
      break;
  }
  return token(E::literal, 1);
}

namespace {

// A layout split once into elements and runs of literal text.
struct Segment {
  LayoutElement element;
  std::size_t start, length, digits;
};
struct ScannedLayout {
  std::string layout;
  std::vector<Segment> segments;
  std::size_t maxWidth = 0;  // the longest text it prints, abbreviations aside
  std::size_t abbreviations = 0;
};

// The layout of the last call on this thread, kept scanned: the tool prints
// every line with one layout.
const ScannedLayout& scannedLayout(std::string_view layout) {
  thread_local ScannedLayout cache;
  if (std::string_view(cache.layout) == layout && !cache.segments.empty()) return cache;
  // The layout is recorded last, so that a scan cut short by an allocation
  // failure is never taken for a whole one.
  cache.layout.clear();
  cache.segments.clear();
  cache.maxWidth = cache.abbreviations = 0;
  for (std::size_t pos = 0; pos < layout.size();) {
    const LayoutToken t = scanLayoutElement(layout, pos);
    if (t.element == LayoutElement::literal) {
      if (!cache.segments.empty() && cache.segments.back().element == LayoutElement::literal) {
        ++cache.segments.back().length;
      } else {
        cache.segments.push_back({LayoutElement::literal, pos, 1, 0});
      }
      ++cache.maxWidth;
    } else {
      cache.segments.push_back({t.element, pos, t.length, t.digits});
      cache.maxWidth += maxElementWidth(t.element);
      if (t.element == LayoutElement::zoneAbbreviation) ++cache.abbreviations;
    }
    pos += t.length;
  }
  cache.layout.assign(layout);
  return cache;
}

}  // namespace

void formatMoment(const Moment& m, std::string_view layout, std::string& out) {
  using E = LayoutElement;
  if (layout.empty()) return;
  const ScannedLayout& scanned = scannedLayout(layout);
  const ZoneCache& zone = zoneAt(m.zone(), m.seconds());
  const int64_t offset = zone.offset;
  const WallFields f = wallFieldsOf(saturatingAdd(m.seconds(), offset));

  // Room for the widest text, written in place, then cut to what was used.
  const std::size_t oldSize = out.size();
  out.resize(oldSize + scanned.maxWidth + scanned.abbreviations * zone.abbreviation.size());
  char* const begin = out.data();
  char* p = begin + oldSize;

  for (const Segment& s : scanned.segments) {
    switch (s.element) {
      case E::literal:
        p = writeText(p, layout.substr(s.start, s.length));
        break;
      case E::longMonthName:
        p = writeText(p, kMonthNames[f.month - 1]);
        break;
      case E::monthAbbreviation:
        p = writeText(p, kMonthNames[f.month - 1].substr(0, 3));
        break;
      case E::monthNumber:
        p = writeNumber(p, f.month, 1);
        break;
      case E::zeroMonth:
        p = writeNumber(p, f.month, 2);
        break;
      case E::longWeekdayName:
        p = writeText(p, kWeekdayNames[f.weekday]);
        break;
      case E::weekdayAbbreviation:
        p = writeText(p, kWeekdayNames[f.weekday].substr(0, 3));
        break;
      case E::day:
        p = writeNumber(p, f.day, 1);
        break;
      case E::spaceDay:
        if (f.day < 10) *p++ = ' ';
        p = writeNumber(p, f.day, 1);
        break;
      case E::zeroDay:
        p = writeNumber(p, f.day, 2);
        break;
      case E::spaceYearDay:
        if (f.yearDay < 10) *p++ = ' ';
        if (f.yearDay < 100) *p++ = ' ';
        p = writeNumber(p, f.yearDay, 1);
        break;
      case E::zeroYearDay:
        p = writeNumber(p, f.yearDay, 3);
        break;
      case E::hour24:
        p = writeNumber(p, f.hour, 2);
        break;
      case E::hour12:
      case E::zeroHour12:
        p = writeNumber(p, f.hour % 12 == 0 ? 12u : f.hour % 12, s.element == E::hour12 ? 1 : 2);
        break;
      case E::minute:
        p = writeNumber(p, f.minute, 1);
        break;
      case E::zeroMinute:
        p = writeNumber(p, f.minute, 2);
        break;
      case E::second:
        p = writeNumber(p, f.second, 1);
        break;
      case E::zeroSecond:
        p = writeNumber(p, f.second, 2);
        break;
      case E::fourDigitYear:
        if (f.year < 0) *p++ = '-';
        p = writeNumber(p, absolute(f.year), 4);
        break;
      case E::twoDigitYear:
        p = writeNumber(p, absolute(f.year) % 100, 2);
        break;
      case E::upperHalfDay:
        p = writeText(p, f.hour < 12 ? "AM" : "PM");
        break;
      case E::lowerHalfDay:
        p = writeText(p, f.hour < 12 ? "am" : "pm");
        break;
      case E::zoneAbbreviation:
        p = zone.abbreviation.empty() ? writeZoneNumber(p, offset, false, true, false)
                                      : writeText(p, zone.abbreviation);
        break;
      case E::isoZone:
      case E::isoZoneColon:
      case E::isoShortZone:
      case E::isoZoneSeconds:
      case E::isoZoneColonSeconds:
        if (offset == 0) {
          *p++ = 'Z';
          break;
        }
        [[fallthrough]];
      case E::numericZone:
      case E::numericZoneColon:
      case E::shortNumericZone:
      case E::numericZoneSeconds:
      case E::numericZoneColonSeconds: {
        const bool colon = s.element == E::numericZoneColon || s.element == E::isoZoneColon ||
                           s.element == E::numericZoneColonSeconds ||
                           s.element == E::isoZoneColonSeconds;
        const bool minutes = s.element != E::shortNumericZone && s.element != E::isoShortZone;
        const bool seconds = s.element == E::numericZoneSeconds ||
                             s.element == E::isoZoneSeconds ||
                             s.element == E::numericZoneColonSeconds ||
                             s.element == E::isoZoneColonSeconds;
        p = writeZoneNumber(p, offset, colon, minutes, seconds);
        break;
      }
      case E::fraction:
      case E::trimmedFraction: {
        char digits[9];
        int64_t ns = m.nanoseconds();
        for (int i = 8; i >= 0; --i, ns /= 10) digits[i] = static_cast<char>('0' + ns % 10);
        std::size_t n = s.digits < 9 ? s.digits : 9;
        if (s.element == E::trimmedFraction) {
          while (n > 0 && digits[n - 1] == '0') --n;
          if (n == 0) break;
        }
        *p++ = '.';
        p = writeText(p, std::string_view(digits, n));
        break;
      }
    }
  }
  out.resize(static_cast<std::size_t>(p - begin));
}

std::string formatMoment(const Moment& m, std::string_view layout) {
  std::string out;
  out.reserve(layout.size() + 16);
  formatMoment(m, layout, out);
  return out;
}

namespace {

// Reads exactly `n` digits at the front of `text`, consuming them.
bool readDigits(std::string_view& text, std::size_t n, int64_t& value) {
  if (text.size() < n) return false;
  value = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (!isDigit(text[i])) return false;
    value = value * 10 + (text[i] - '0');
  }
  text.remove_prefix(n);
  return true;
}

// Two characters read as a whole number: two digits, or a sign and a digit.
bool readSignedPair(std::string_view& text, int64_t& value) {
  if (text.size() < 2 || !isDigit(text[1])) return false;
  if (text[0] == '+' || text[0] == '-') {
    value = text[0] == '-' ? -(text[1] - '0') : text[1] - '0';
    text.remove_prefix(2);
    return true;
  }
  return readDigits(text, 2, value);
}

// A dot and the digits after it, as nanoseconds: digits beyond the ninth are
// dropped. `exactly` fixes the number of digits; 0 takes every digit there.
bool readFraction(std::string_view& text, std::size_t exactly, int64_t& nanos) {
  if (text.size() < 2 || text[0] != '.' || !isDigit(text[1])) return false;
  std::size_t end = 1;
  while (end < text.size() && isDigit(text[end]) && (exactly == 0 || end <= exactly)) ++end;
  if (exactly != 0 && end != exactly + 1) return false;
  nanos = 0;
  for (std::size_t i = 1; i < 10; ++i) nanos = nanos * 10 + (i < end ? text[i] - '0' : 0);
  text.remove_prefix(end);
  return true;
}

bool isFractionAt(std::string_view layout, std::size_t pos) noexcept {
  if (pos >= layout.size()) return false;
  const LayoutElement e = scanLayoutElement(layout, pos).element;
  return e == LayoutElement::fraction || e == LayoutElement::trimmedFraction;
}

Error unparseable() { return Error{"unparseable time value"}; }

}  // namespace

Result<Moment> parseMoment(std::string_view text, std::string_view layout) {
  using E = LayoutElement;
  int64_t year = 0, month = 1, day = 1, hour = 0, minute = 0, second = 0, nanos = 0;
  enum class ZoneRead { none, utc, offset } zoneRead = ZoneRead::none;
  int64_t offset = 0;

  std::size_t pos = 0;
  while (pos < layout.size()) {
    const LayoutToken t = scanLayoutElement(layout, pos);
    pos += t.length;
    switch (t.element) {
      case E::literal:
        if (text.empty() || text[0] != layout[pos - 1]) return unparseable();
        text.remove_prefix(1);
        break;
      case E::fourDigitYear:
        if (!readDigits(text, 4, year)) return unparseable();
        break;
      case E::twoDigitYear: {
        int64_t yy;
        if (!readSignedPair(text, yy)) return unparseable();
        year = yy >= 69 ? 1900 + yy : 2000 + yy;
        break;
      }
      case E::zeroMonth:
        if (!readDigits(text, 2, month) || month < 1 || month > 12) return unparseable();
        break;
      case E::zeroDay:
        if (!readDigits(text, 2, day)) return unparseable();
        break;
      case E::hour24:
        if (!readDigits(text, text.size() >= 2 && isDigit(text[1]) ? 2 : 1, hour) || hour > 23)
          return unparseable();
        break;
      case E::zeroMinute:
        if (!readDigits(text, 2, minute) || minute > 59) return unparseable();
        break;
      case E::zeroSecond:
        if (!readDigits(text, 2, second) || second > 59) return unparseable();
        // A fraction written after the second belongs to it, unless the
        // layout reads the fraction itself.
        if (!isFractionAt(layout, pos) && text.size() >= 2 && text[0] == '.' && isDigit(text[1]))
          readFraction(text, 0, nanos);
        break;
      case E::fraction:
        if (!readFraction(text, t.digits, nanos)) return unparseable();
        break;
      case E::trimmedFraction:
        if (!text.empty() && text[0] == '.') {
          if (!readFraction(text, 0, nanos)) return unparseable();
        }
        break;
      case E::isoZoneColon: {
        if (!text.empty() && text[0] == 'Z') {
          text.remove_prefix(1);
          zoneRead = ZoneRead::utc;
          break;
        }
        int64_t hh, mm;
        if (text.size() < 6 || (text[0] != '+' && text[0] != '-')) return unparseable();
        const bool negative = text[0] == '-';
        text.remove_prefix(1);
        if (!readSignedPair(text, hh) || text.empty() || text[0] != ':') return unparseable();
        text.remove_prefix(1);
        if (!readSignedPair(text, mm)) return unparseable();
        offset = hh * 3600 + mm * 60;
        if (negative) offset = -offset;
        zoneRead = ZoneRead::offset;
        break;
      }
      default:
        return unparseable();
    }
  }
  if (!text.empty()) return unparseable();
  if (day < 1 || day > daysInMonth(year, month)) return unparseable();

  switch (zoneRead) {
    case ZoneRead::none:
      return momentFromFields(year, month, day, hour, minute, second, nanos, Zone::Local());
    case ZoneRead::utc:
      break;
    case ZoneRead::offset: {
      const int64_t instant =
          daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second - offset;
      const Zone local = Zone::Local();
      if (zonePeriodAt(local, instant).offset == offset) return Moment(instant, nanos, local);
      return Moment(instant, nanos, detail::wideFixedZone(offset));
    }
  }
  return Moment(daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second,
                nanos, Zone::UTC());
}

namespace {

// The start-time forms, chosen by the length of the text: the first row whose
// minimum the length reaches. An empty layout means "no text: use now".
struct StartTimeForm {
  std::size_t minLength;
  std::string_view layout;
};
constexpr StartTimeForm kStartTimeForms[] = {
    {20, kRfc3339Layout},                // 2021-06-01T10:00:00Z, +05:30, .5Z
    {19, kRfc3339Layout.substr(0, 19)},  // 2021-06-01T10:00:00
    {16, kRfc3339Layout.substr(0, 16)},  // 2021-06-01T10:00
    {13, kRfc3339Layout.substr(0, 13)},  // 2021-06-01T10
    {10, kRfc3339Layout.substr(0, 10)},  // 2021-06-01
    {7, kRfc3339Layout.substr(0, 7)},    // 2021-06
    {4, kRfc3339Layout.substr(0, 4)},    // 2021
    {3, {}},                             // ignored
    {2, "06"},                           // 21, -5
    {0, {}},                             // empty or one character: ignored
};

}  // namespace

std::string_view startTimeLayout(std::size_t length) noexcept {
  for (const StartTimeForm& form : kStartTimeForms) {
    if (length >= form.minLength) return form.layout;
  }
  return {};
}

}  // namespace vespera::tool
