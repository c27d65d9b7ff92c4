// vespera tool: the reference-moment layout notation, for printing moments and
// reading start-time texts.
//
// A time layout is ordinary text in which some character sequences, the
// layout elements, stand for fields of a moment. Each element is spelled as
// the value it prints for one reference moment, Monday 2 January 2006 at
// 15:04:05 in a zone abbreviated MST at UTC-7. So "2006-01-02" prints a date
// as year, month and day, and "3:04 PM" a 12-hour clock time. Everything that
// is not an element is copied as it stands. Example, for 1 June 2021 at noon
// UTC:
//   formatMoment(m, "Mon, 02 Jan 2006 15:04:05 MST")  "Tue, 01 Jun 2021 12:00:00 UTC"
//   formatMoment(m, "2006-01-02T15:04:05Z07:00")      "2021-06-01T12:00:00Z"
//   formatMoment(m, "Jan _2, 3pm")                    "Jun  1, 12pm"
//
// One scanner, `scanLayoutElement`, finds the elements for both printing and
// reading. The manual, vespera(1), lists every element.
#ifndef VESPERA_TOOL_TIME_LAYOUT_HPP
#define VESPERA_TOOL_TIME_LAYOUT_HPP

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include <vespera/moment.hpp>
#include <vespera/result.hpp>

namespace vespera::tool {

// The tool's default output layout, 29 characters:
// "Tue, 01 Jun 2021 12:00:00 CEST"; a zone without an abbreviation prints its
// offset, "Tue, 01 Jun 2021 12:00:00 +0530".
inline constexpr std::string_view kDefaultOutputLayout = "Mon, 02 Jan 2006 15:04:05 MST";
// RFC 3339 with whole seconds, 25 characters: "2021-06-01T12:00:00+02:00",
// or "2021-06-01T10:00:00Z" at offset 0.
inline constexpr std::string_view kRfc3339Layout = "2006-01-02T15:04:05Z07:00";

enum class LayoutElement : unsigned char {
  literal,                  // one character copied as it stands
  longMonthName,            // January
  monthAbbreviation,        // Jan
  monthNumber,              // 1
  zeroMonth,                // 01
  longWeekdayName,          // Monday
  weekdayAbbreviation,      // Mon
  day,                      // 2
  spaceDay,                 // _2
  zeroDay,                  // 02
  spaceYearDay,             // __2
  zeroYearDay,              // 002
  hour24,                   // 15
  hour12,                   // 3
  zeroHour12,               // 03
  minute,                   // 4
  zeroMinute,               // 04
  second,                   // 5
  zeroSecond,               // 05
  fourDigitYear,            // 2006
  twoDigitYear,             // 06
  upperHalfDay,             // PM
  lowerHalfDay,             // pm
  zoneAbbreviation,         // MST
  numericZone,              // -0700
  numericZoneColon,         // -07:00
  shortNumericZone,         // -07
  numericZoneSeconds,       // -070000
  numericZoneColonSeconds,  // -07:00:00
  isoZone,                  // Z0700
  isoZoneColon,             // Z07:00
  isoShortZone,             // Z07
  isoZoneSeconds,           // Z070000
  isoZoneColonSeconds,      // Z07:00:00
  fraction,                 // .000 (digits: the number of zeros)
  trimmedFraction,          // .999 (digits: the number of nines)
};

// What begins at one position of a layout.
struct LayoutToken {
  LayoutElement element = LayoutElement::literal;
  std::size_t length = 1;  // characters of the layout it spans
  std::size_t digits = 0;  // for the fractions: the run of 0s or 9s
  friend bool operator==(const LayoutToken&, const LayoutToken&) = default;
};

// The element that begins at `pos` of `layout` (pos < layout.size()), or a
// literal of length 1. Examples: at 0 of "Jan2" the month abbreviation
// (length 3); at 0 of "Janet" a literal; at 0 of "2007" the day (length 1);
// at 0 of ".0001" a literal dot; at 0 of ".999" the trimmed fraction with 3
// digits.
LayoutToken scanLayoutElement(std::string_view layout, std::size_t pos) noexcept;

// A layout scanned once for printing many moments, as the tool's listing
// does: literal runs and elements in order, with the zone's offset and
// abbreviation and the local date of the last moments kept. Formats exactly
// as formatMoment does. Not to be shared between threads while it prints.
class TimeLayout {
 public:
  explicit TimeLayout(std::string_view layout = {});
  std::string_view layout() const noexcept { return std::string_view(text_).substr(0, length_); }
  // Appends `m` as the layout prints it to `out`.
  void Format(const Moment& m, std::string& out);

  // The fields of one local day.
  struct Date {
    int64_t days = std::numeric_limits<int64_t>::min();
    int64_t year = 0;
    uint32_t month = 1, day = 1, yearDay = 1, weekday = 0;
  };
  // A two-digit clock field at a place in a line: 0 the 24-hour hour, 1 the
  // 12-hour hour, 2 the minute, 3 the second.
  struct Patch {
    std::size_t offset;
    int field;
  };
  // The offset and abbreviation of one zone over the instants [begin, end)
  // between two of its changes. A change of the abbreviation alone ends a
  // span too (America/Whitehorse from PDT to MST in 2020), so the zone's
  // offset periods are too long for it. With it, the local date last printed
  // in it and, for layouts whose clock fields are all two-digit, the line of
  // that date with the places of its clock fields.
  struct ZoneSpan {
    bool valid = false;
    Zone zone;
    int64_t offset = 0;
    int64_t begin = 0, end = 0;
    std::string abbreviation;
    Date date;
    int64_t frameDays = std::numeric_limits<int64_t>::min();  // the date of `frame`
    std::string frame;
    std::vector<Patch> patches;
  };
  // One step of printing: an element (or none), then up to 16 literal bytes.
  struct Step {
    LayoutElement element = LayoutElement::literal;  // literal: none
    unsigned char digits = 0;                        // of a fraction, at most 9 printed
    unsigned char literalLength = 0;
    std::size_t literalStart = 0;
  };

 private:
  ZoneSpan& spanAt(const Zone& zone, int64_t instant);
  // Writes the steps for `zone`, its date and the clock at `p`; with
  // `patches`, records where the two-digit clock fields went.
  char* writeSteps(char* p, const ZoneSpan& zone, uint64_t secOfDay, int64_t nanos,
                   std::vector<Patch>* patches) const;
  void buildFrame(ZoneSpan& zone) const;

  std::string text_;  // the layout and 16 bytes of padding, read by the literal copies
  std::size_t length_ = 0;
  std::vector<Step> steps_;
  std::size_t maxWidth_ = 0;  // the longest text it prints, abbreviations aside
  std::size_t abbreviations_ = 0;
  bool framed_ = false;            // every clock field two-digit
  std::array<ZoneSpan, 4> spans_;  // a few zones, for moments alternating between them
  std::size_t lastSpan_ = 0;       // the one filled last
  std::size_t hitSpan_ = 0;        // the one used last
};

// Prints `m` with `layout`, all fields read in the moment's own zone. Never
// fails; an empty layout gives an empty text.
std::string formatMoment(const Moment& m, std::string_view layout);
// The same, appended to `out`: no allocation once `out` has room, and one
// zone lookup per moment, reused while consecutive moments share a zone
// period (per thread).
void formatMoment(const Moment& m, std::string_view layout, std::string& out);

// Reads `text` with `layout`. Reads the four-digit and two-digit year, the
// zero-padded month, day, minute and second (the second with an optional
// fraction, ".5" or up to nine digits and more, kept to the nanosecond), the
// 24-hour hour (two digits, or one not followed by a digit), the ISO zone
// with colon (Z or +hh:mm / -hh:mm) and the fractions; other elements are
// rejected. Literal characters must match exactly, the whole text must be
// consumed and every field must be in range (2021-02-29 is rejected).
// Fields the layout lacks are January, day 1, 00:00:00. The moment is in:
//   - the local zone when the layout has no zone element;
//   - UTC for Z;
//   - the local zone for an offset that equals the local offset at that
//     instant, otherwise a fixed zone of that offset. Minutes go to 59 and
//     offsets to 23:59 either way, as RFC 3339 writes them: +23:60 and
//     +24:00 are rejected.
// Example: parseMoment("2021-06-01T10:00:00+05:30", kRfc3339Layout) is
// 04:30:00 UTC, in a fixed zone at +05:30 (where the local zone is not then
// at +05:30). Fails with "unparseable time value".
Result<Moment> parseMoment(std::string_view text, std::string_view layout);

// The layout with which the tool reads a start-time text of `length` bytes:
// empty for 0, 1 and 3 (use the current moment), "06" for 2, then the
// RFC 3339 layout cut after its year (4 to 6), month (7 to 9), day (10 to
// 12), hour (13 to 15), minute (16 to 18) or second (19), and the whole of it
// from 20 on.
std::string_view startTimeLayout(std::size_t length) noexcept;

}  // namespace vespera::tool

#endif  // VESPERA_TOOL_TIME_LAYOUT_HPP
