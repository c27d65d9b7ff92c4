// The reference-moment layout notation: one scanner of layout elements, the
// printer and the reader built on it.
#include "tool/time_layout.hpp"

#include <cctz/time_zone.h>

#include "base/arithmetic.hpp"
#include "base/civil.hpp"
#include "moment/detail.hpp"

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

// The fields of a local day count.
TimeLayout::Date dateOf(int64_t days) noexcept {
  TimeLayout::Date d;
  d.days = days;
  d.weekday = static_cast<uint32_t>(civil::weekdayOfDays(days));
  const CalendarFields date = civil::civilFromDays(days);
  d.year = date.year;
  d.month = static_cast<uint32_t>(date.month);
  d.day = static_cast<uint32_t>(date.day);
  static constexpr uint16_t kDaysBefore[12] = {0,   31,  59,  90,  120, 151,
                                               181, 212, 243, 273, 304, 334};
  d.yearDay = kDaysBefore[d.month - 1] + d.day + (d.month > 2 && isLeapYear(d.year) ? 1u : 0u);
  return d;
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

using base::saturatingAdd;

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
      if (shape.starts_with("07:00")) return token(iso ? E::isoZoneColon : E::numericZoneColon, 6);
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

// "00" to "99", for writing two digits with one two-byte copy.
constexpr auto kTwoDigits = [] {
  std::array<char, 200> t{};
  for (int i = 0; i < 100; ++i) {
    t[static_cast<std::size_t>(2 * i)] = static_cast<char>('0' + i / 10);
    t[static_cast<std::size_t>(2 * i + 1)] = static_cast<char>('0' + i % 10);
  }
  return t;
}();

// `v` < 100 as two digits.
char* writeTwo(char* p, uint64_t v) noexcept {
  std::memcpy(p, &kTwoDigits[2 * v], 2);
  return p + 2;
}

// `v` < 100 with no padding.
char* writeOneOrTwo(char* p, uint64_t v) noexcept {
  if (v >= 10) return writeTwo(p, v);
  *p = static_cast<char>('0' + v);
  return p + 1;
}

// The first three letters of a name.
char* writeAbbreviation(char* p, std::string_view name) noexcept {
  std::memcpy(p, name.data(), 3);
  return p + 3;
}

// The clock fields that print as two digits, by their place in
// TimeLayout::Patch::field.
constexpr int clockField(LayoutElement e) noexcept {
  switch (e) {
    case LayoutElement::hour24:
      return 0;
    case LayoutElement::zeroHour12:
      return 1;
    case LayoutElement::zeroMinute:
      return 2;
    case LayoutElement::zeroSecond:
      return 3;
    default:
      return -1;
  }
}

// The elements whose text may change within a local day and zone span.
constexpr bool isClockElement(LayoutElement e) noexcept {
  using E = LayoutElement;
  switch (e) {
    case E::hour24:
    case E::hour12:
    case E::zeroHour12:
    case E::minute:
    case E::zeroMinute:
    case E::second:
    case E::zeroSecond:
    case E::upperHalfDay:
    case E::lowerHalfDay:
    case E::fraction:
    case E::trimmedFraction:
      return true;
    default:
      return false;
  }
}

}  // namespace

TimeLayout::TimeLayout(std::string_view layout) {
  using E = LayoutElement;
  for (std::size_t pos = 0; pos < layout.size();) {
    const LayoutToken t = scanLayoutElement(layout, pos);
    if (t.element == E::literal) {
      // A literal byte joins the step before it while that step has room.
      if (steps_.empty() || steps_.back().literalLength == 16) {
        steps_.push_back({E::literal, 0, 0, pos});
      } else if (steps_.back().literalLength == 0) {
        steps_.back().literalStart = pos;
      }
      ++steps_.back().literalLength;
      ++maxWidth_;
    } else {
      steps_.push_back(
          {t.element, static_cast<unsigned char>(std::min<std::size_t>(t.digits, 9)), 0, 0});
      maxWidth_ += maxElementWidth(t.element);
      if (t.element == E::zoneAbbreviation) ++abbreviations_;
    }
    pos += t.length;
  }
  // A layout whose clock fields all print as two digits has every field at a
  // fixed place for a whole local day and zone span.
  framed_ = std::none_of(steps_.begin(), steps_.end(), [](const Step& s) {
    return isClockElement(s.element) && clockField(s.element) < 0;
  });
  text_.reserve(layout.size() + 16);
  text_.assign(layout);
  text_.append(16, '\0');
  length_ = layout.size();
}

// Two copies of a zone with the same kind, fixed offset and table of changes
// are one zone (a named zone's table is shared by every zone of its name), so
// the spans are matched by those alone.
TimeLayout::ZoneSpan& TimeLayout::spanAt(const Zone& zone, int64_t instant) {
  for (std::size_t i = 0; i < spans_.size(); ++i) {
    ZoneSpan& s = spans_[(lastSpan_ + i) % spans_.size()];
    if (s.valid && instant >= s.begin && instant < s.end &&
        detail::ZoneAccess::sameOffsets(s.zone, zone)) {
      hitSpan_ = (lastSpan_ + i) % spans_.size();
      return s;
    }
  }
  lastSpan_ = (lastSpan_ + 1) % spans_.size();
  ZoneSpan& span = spans_[lastSpan_];
  span.valid = false;  // until every part is filled: an allocation may fail
  span.zone = zone;
  const ZonePeriod period = zonePeriodAt(zone, instant);
  span.offset = period.offset;
  span.begin = period.begin;
  span.end = period.end;
  span.abbreviation = zoneAbbreviationAt(zone, instant);
  span.frameDays = std::numeric_limits<int64_t>::min();
  if (zone.IsNamed()) {
    const ChangeBounds changes = changesAround(zone.Rules(), instant);
    span.begin = std::max(span.begin, changes.begin);
    span.end = std::min(span.end, changes.end);
  }
  hitSpan_ = lastSpan_;
  span.valid = true;
  return span;
}

char* TimeLayout::writeSteps(char* p, const ZoneSpan& zone, uint64_t secOfDay, int64_t nanos,
                             std::vector<Patch>* patches) const {
  using E = LayoutElement;
  const Date& d = zone.date;
  const int64_t offset = zone.offset;
  const uint64_t hour = secOfDay / 3600, minute = secOfDay / 60 % 60, second = secOfDay % 60;
  const char* const text = text_.data();
  char* const start = p;
  for (const Step& s : steps_) {
    if (patches && clockField(s.element) >= 0) {
      patches->push_back({static_cast<std::size_t>(p - start), clockField(s.element)});
    }
    switch (s.element) {
      case E::literal:
        break;
      case E::longMonthName:
        p = writeText(p, kMonthNames[d.month - 1]);
        break;
      case E::monthAbbreviation:
        p = writeAbbreviation(p, kMonthNames[d.month - 1]);
        break;
      case E::monthNumber:
        p = writeOneOrTwo(p, d.month);
        break;
      case E::zeroMonth:
        p = writeTwo(p, d.month);
        break;
      case E::longWeekdayName:
        p = writeText(p, kWeekdayNames[d.weekday]);
        break;
      case E::weekdayAbbreviation:
        p = writeAbbreviation(p, kWeekdayNames[d.weekday]);
        break;
      case E::day:
        p = writeOneOrTwo(p, d.day);
        break;
      case E::spaceDay:
        if (d.day < 10) *p++ = ' ';
        p = writeOneOrTwo(p, d.day);
        break;
      case E::zeroDay:
        p = writeTwo(p, d.day);
        break;
      case E::spaceYearDay:
        if (d.yearDay < 10) *p++ = ' ';
        if (d.yearDay < 100) *p++ = ' ';
        p = writeNumber(p, d.yearDay, 1);
        break;
      case E::zeroYearDay:
        p = writeNumber(p, d.yearDay, 3);
        break;
      case E::hour24:
        p = writeTwo(p, hour);
        break;
      case E::hour12:
        p = writeOneOrTwo(p, hour % 12 == 0 ? 12u : hour % 12);
        break;
      case E::zeroHour12:
        p = writeTwo(p, hour % 12 == 0 ? 12u : hour % 12);
        break;
      case E::minute:
        p = writeOneOrTwo(p, minute);
        break;
      case E::zeroMinute:
        p = writeTwo(p, minute);
        break;
      case E::second:
        p = writeOneOrTwo(p, second);
        break;
      case E::zeroSecond:
        p = writeTwo(p, second);
        break;
      case E::fourDigitYear:
        if (d.year >= 0 && d.year < 10000) {
          p = writeTwo(writeTwo(p, static_cast<uint64_t>(d.year) / 100),
                       static_cast<uint64_t>(d.year) % 100);
          break;
        }
        if (d.year < 0) *p++ = '-';
        p = writeNumber(p, absolute(d.year), 4);
        break;
      case E::twoDigitYear:
        p = writeTwo(p, absolute(d.year) % 100);
        break;
      case E::upperHalfDay:
        std::memcpy(p, hour < 12 ? "AM" : "PM", 2);
        p += 2;
        break;
      case E::lowerHalfDay:
        std::memcpy(p, hour < 12 ? "am" : "pm", 2);
        p += 2;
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
        const bool seconds = s.element == E::numericZoneSeconds || s.element == E::isoZoneSeconds ||
                             s.element == E::numericZoneColonSeconds ||
                             s.element == E::isoZoneColonSeconds;
        p = writeZoneNumber(p, offset, colon, minutes, seconds);
        break;
      }
      case E::fraction:
      case E::trimmedFraction: {
        char digits[9];
        int64_t ns = nanos;
        for (int i = 8; i >= 0; --i, ns /= 10) digits[i] = static_cast<char>('0' + ns % 10);
        std::size_t n = s.digits;
        if (s.element == E::trimmedFraction) {
          while (n > 0 && digits[n - 1] == '0') --n;
          if (n == 0) break;
        }
        *p++ = '.';
        p = writeText(p, std::string_view(digits, n));
        break;
      }
    }
    // Always 16 bytes, so that the copy is a fixed store; the text after the
    // run is padding, overwritten next or cut off.
    std::memcpy(p, text + s.literalStart, 16);
    p += s.literalLength;
  }
  return p;
}

void TimeLayout::Format(const Moment& m, std::string& out) {
  if (steps_.empty()) return;
  // Most lines fall in the span of the line before.
  ZoneSpan& last = spans_[hitSpan_];
  ZoneSpan& zone = last.valid && m.seconds() >= last.begin && m.seconds() < last.end &&
                           detail::ZoneAccess::sameOffsets(last.zone, m.zone())
                       ? last
                       : spanAt(m.zone(), m.seconds());
  const int64_t local = saturatingAdd(m.seconds(), zone.offset);
  const int64_t days = floorDiv(local, 86400);
  const auto secOfDay = static_cast<uint64_t>(floorMod(local, 86400));
  if (days != zone.date.days) zone.date = dateOf(days);

  const std::size_t oldSize = out.size();
  if (framed_) {
    // The line of this day and span with the clock fields written in.
    if (zone.frameDays != days) buildFrame(zone);
    out.append(zone.frame);
    char* const line = out.data() + oldSize;
    const uint64_t hour = secOfDay / 3600;
    const uint64_t fields[4] = {hour, hour % 12 == 0 ? 12u : hour % 12, secOfDay / 60 % 60,
                                secOfDay % 60};
    for (const Patch& patch : zone.patches) writeTwo(line + patch.offset, fields[patch.field]);
    return;
  }
  // Room for the widest text and the literal copies' overrun, written in
  // place, then cut to what was used.
  out.resize(oldSize + maxWidth_ + abbreviations_ * zone.abbreviation.size() + 16);
  char* const end = writeSteps(out.data() + oldSize, zone, secOfDay, m.nanoseconds(), nullptr);
  out.resize(static_cast<std::size_t>(end - out.data()));
}

void TimeLayout::buildFrame(ZoneSpan& zone) const {
  zone.frameDays = std::numeric_limits<int64_t>::min();  // until the frame is whole
  zone.patches.clear();
  zone.frame.resize(maxWidth_ + abbreviations_ * zone.abbreviation.size() + 16);
  char* const end = writeSteps(zone.frame.data(), zone, 0, 0, &zone.patches);
  zone.frame.resize(static_cast<std::size_t>(end - zone.frame.data()));
  zone.frameDays = zone.date.days;
}

void formatMoment(const Moment& m, std::string_view layout, std::string& out) {
  // The layout of the last call on this thread, kept scanned: the tool prints
  // every line with one layout. A scan cut short by an allocation failure
  // leaves the previous one in place.
  thread_local TimeLayout cache;
  if (cache.layout() != layout) cache = TimeLayout(layout);
  cache.Format(m, out);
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

constexpr int64_t kLargestOffset = 23 * 3600 + 59 * 60;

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
        if (!readSignedPair(text, mm) || mm > 59) return unparseable();
        offset = hh * 3600 + mm * 60;
        if (negative) offset = -offset;
        // Up to 23:59 either way, as RFC 3339 writes offsets.
        if (offset < -kLargestOffset || offset > kLargestOffset) return unparseable();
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
      return Moment(instant, nanos, *Zone::Fixed(offset));
    }
  }
  return Moment(daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second, nanos,
                Zone::UTC());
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
