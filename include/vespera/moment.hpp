// vespera: moments and zones.
//
// A `Moment` is an instant (whole seconds since 1970-01-01T00:00:00Z, negative
// before it, plus a nanosecond part 0..999999999) together with the `Zone` in
// which its calendar and clock fields are read. A zone is one of:
//   - UTC, the "absent" zone: what a default-constructed Zone is;
//   - a fixed offset east of UTC, up to 24 hours either way, without an
//     abbreviation;
//   - a named zone from the system's zoneinfo ("Europe/Berlin"), or the local
//     zone, which is determined once, on first use: the TZ variable when it
//     is set (a zone name as Zone::Named takes it or an absolute path, either
//     after an optional ':', an empty value meaning UTC), otherwise
//     /etc/localtime. Whatever the name or path, only a regular file is read.
//
// The zero moment, 0001-01-01T00:00:00Z, stands for "no moment": it is what a
// default-constructed Moment is, and what the search returns when nothing is
// left. A moment converts to false exactly when it is the zero moment:
//
//   if (vespera::Moment next = expr->Next(start)) run_at(next.ToTimePoint());
//   else { /* nothing left */ }
//
// So a search from the zero moment finds nothing. To search from that instant
// all the same, start a nanosecond after it, Moment(Moment().seconds(), 1):
// every moment found is a whole second, so the results are the same.
//
// Moments compare by instant alone: == and <=> ignore the zone, so one
// instant read in two zones gives two moments that are equal, and the
// ordering is a std::weak_ordering. IdenticalTo also compares the zones.
//
//   vespera::Moment utc(1622541600, 0);                       // 2021-06-01T10:00:00Z
//   vespera::Moment kolkata = utc.In(*vespera::Zone::Fixed(19800));
//   utc == kolkata;                // true: the same instant
//   utc.IdenticalTo(kolkata);      // false: read in different zones
//   kolkata.ToString();            // "2021-06-01T15:30:00+05:30"
//   vespera::ParseRfc3339("2021-06-01T15:30:00+05:30")->IdenticalTo(kolkata);  // true
//
// The calendar operations below are the ones the whole engine relies on; their
// behaviour at zone changes is spelled out with `momentFromFields`.
// vespera needs C++20: an older language level gets this one error, and the
// rest of the header is skipped (its guard set) rather than failing at length.
#if __cplusplus < 202002L && (!defined(_MSVC_LANG) || _MSVC_LANG < 202002L)
#ifndef VESPERA_CXX20_REPORTED
#define VESPERA_CXX20_REPORTED
#error vespera needs C++20 (-std=c++20)
#endif
#define VESPERA_MOMENT_HPP
#endif
#ifndef VESPERA_MOMENT_HPP
#define VESPERA_MOMENT_HPP

#include <cctz/time_zone.h>

#include <chrono>
#include <compare>
#include <cstdint>
#include <iosfwd>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>

#include <vespera/export.hpp>
#include <vespera/result.hpp>

namespace vespera {

namespace detail {
struct ZoneTable;
struct ZoneAccess;
struct MomentAccess;
}  // namespace detail

class VESPERA_EXPORT Zone {
 public:
  // UTC, the absent zone.
  Zone() = default;
  static Zone UTC() { return Zone(); }
  // A zone of one fixed offset, in seconds east of UTC, with no abbreviation;
  // at most 24 hours either way. Zone::Fixed(19800) is +05:30;
  // Zone::Fixed(100000) fails with
  // "zone offset out of range: 100000 seconds (at most 86400 east or west)".
  static Result<Zone> Fixed(int64_t offsetSeconds);
  // The local zone (see above). Loaded once per process; thread-safe.
  static Zone Local();
  // The value of TZ when it names a zone that cannot be loaded, so that
  // Local() is UTC in its place: "europe/berlin", "EST5EDT,M3.2.0,M11.1.0",
  // the path of a truncated zone file, of a FIFO or of a device. Empty when
  // TZ is unset, empty or usable. Fixed with Local(), on first use of either.
  static const std::string& LocalUnusableTZ();
  // A zone from the system's zoneinfo, such as "America/New_York": the file
  // of that name under $TZDIR when it is set and not empty, else under
  // /usr/share/zoneinfo ("UTC" needs no file). Only names under that
  // directory are accepted, and only regular files read: fails with
  // "unknown time zone \"NAME\"" for a name that is empty, holds a NUL byte
  // or a ".." component, is an absolute path or begins with "file:", names a
  // FIFO, a directory or a device, or names no zone that can be loaded (a
  // damaged file, or one whose closing rule for later years has a number out
  // of range). The file read is the file checked: the load reads the file it
  // opened, through cctz's zone_info_source_factory, which it puts in front
  // of any factory already there, once, on its first load.
  //   Zone::Named("Europe/Berlin")      the zone
  //   Zone::Named("../../../dev/zero")  fails: "unknown time zone \"../../../dev/zero\""
  static Result<Zone> Named(const std::string& name);

  bool IsUTC() const noexcept { return kind_ == Kind::utc; }
  bool IsFixed() const noexcept { return kind_ == Kind::fixed; }
  bool IsNamed() const noexcept { return kind_ == Kind::named; }
  // The offset of a fixed zone; 0 for the others.
  int64_t FixedOffset() const noexcept { return fixedOffset_; }
  // "UTC", "+05:30" style text for fixed zones, or the zone's name.
  std::string Name() const;

  // The underlying zone rules of a named zone.
  const cctz::time_zone& Rules() const noexcept { return rules_; }

  friend bool operator==(const Zone& a, const Zone& b) noexcept {
    return a.kind_ == b.kind_ && a.fixedOffset_ == b.fixedOffset_ && a.rules_ == b.rules_;
  }

 private:
  friend struct detail::ZoneAccess;

  enum class Kind : unsigned char { utc, fixed, named };
  Kind kind_ = Kind::utc;
  int64_t fixedOffset_ = 0;
  cctz::time_zone rules_;  // UTC unless kind_ is named
  // The offset changes of a named zone, shared by every copy and kept for the
  // life of the process; null for UTC and fixed zones.
  const detail::ZoneTable* table_ = nullptr;
};

// One period of a zone: the offset in force and its bounds. `begin` is the
// first instant of the period, `end` the first instant after it; an unbounded
// side is INT64_MIN or INT64_MAX.
struct ZonePeriod {
  int64_t offset = 0;
  int64_t begin = std::numeric_limits<int64_t>::min();
  int64_t end = std::numeric_limits<int64_t>::max();
};

// The period of `zone` that holds `instant` (whole seconds since 1970).
// Periods are the longest runs of one offset: a change of abbreviation alone
// does not end a period. Example, America/New_York at 2021-06-01T12:00:00Z:
// offset -14400, begin 2021-03-14T07:00:00Z, end 2021-11-07T06:00:00Z. Beyond
// the last change the zone's data lists, a zone with yearly rules goes on
// with them (its periods repeat every 400 years), as its offsets do.
VESPERA_EXPORT ZonePeriod zonePeriodAt(const Zone& zone, int64_t instant);
// The zone's abbreviation in effect at `instant`: "UTC" for UTC, empty for a
// fixed zone, "EST", "CEST", "+03" and the like for a named zone.
VESPERA_EXPORT std::string zoneAbbreviationAt(const Zone& zone, int64_t instant);

// A civil time: a date and a time of day as a wall clock shows them, in no
// zone. Designated initializers read well; unnamed fields keep their
// defaults: {.year = 2021, .month = 6, .day = 1, .hour = 10} is 10:00:00 on
// 1 June 2021.
struct CivilTime {
  int64_t year = 1970;
  int64_t month = 1;   // 1..12
  int64_t day = 1;     // 1..31, as the month has
  int64_t hour = 0;    // 0..23
  int64_t minute = 0;  // 0..59
  int64_t second = 0;  // 0..59
  friend bool operator==(const CivilTime&, const CivilTime&) = default;
};

// Which instant a civil time names where a zone change skips or repeats it.
enum class CivilChoice {
  // As a schedule places its wall times: a skipped time at the instant it
  // names in the offset before the change (later by the skip); a repeated
  // one at its first occurrence west of UTC and its second east of UTC.
  schedule,
  earlier,  // the earlier of the two instants the offsets around the change give
  later,    // the later of them
};

// Whole seconds of the zero moment, 0001-01-01T00:00:00Z.
inline constexpr int64_t kZeroMomentSeconds = -62135596800;

class VESPERA_EXPORT Moment {
 public:
  // The zero moment.
  Moment() = default;
  // `seconds` since 1970 and `nanoseconds` (0..999999999; other values carry
  // into the seconds), read in `zone`.
  Moment(int64_t seconds, int64_t nanoseconds, Zone zone = Zone());

  // The moment of a civil time in `zone`, or an error naming the field out
  // of range ("month 13 out of range (1 to 12)", "day 30 out of range (1 to
  // 28 in 2021-02)", "hour 24 out of range (0 to 23)"); years run from 1 to
  // 9999. Fields never carry (momentFromFields does, for arithmetic).
  //   FromCivil({.year = 2021, .month = 6, .day = 1, .hour = 10}, berlin)
  //     is 2021-06-01T10:00:00+02:00;
  //   FromCivil({.year = 2021, .month = 3, .day = 14, .hour = 2, .minute = 30}, newYork)
  //     is 03:30 EDT, where "30 2 * * *" fires that day (02:30 was skipped);
  //     with CivilChoice::earlier it is 01:30 EST;
  //   FromCivil({.year = 2021, .month = 11, .day = 7, .hour = 1, .minute = 30}, newYork)
  //     is 01:30 EDT, the first pass; with CivilChoice::later 01:30 EST.
  static Result<Moment> FromCivil(const CivilTime& civil, const Zone& zone,
                                  CivilChoice choice = CivilChoice::schedule);
  // The current moment, to the nanosecond, in `zone`.
  static Moment Now(Zone zone = Zone::Local());

  // A time point of the system clock, with ticks of any signed integer type
  // up to 64 bits, in `zone`. Sub-nanosecond ticks are floored; instants
  // beyond the int64 seconds (from very coarse ticks) saturate. Every time
  // point has a moment, time_point::min() and max() included.
  template <class Duration>
  static Moment FromTimePoint(std::chrono::time_point<std::chrono::system_clock, Duration> tp,
                              Zone zone = Zone()) {
    using Rep = typename Duration::rep;
    static_assert(
        std::is_integral_v<Rep> && std::is_signed_v<Rep> && sizeof(Rep) <= sizeof(int64_t),
        "time points with signed integer ticks of at most 64 bits");
    return FromTicks(static_cast<int64_t>(tp.time_since_epoch().count()), Duration::period::num,
                     Duration::period::den, std::move(zone));
  }
  // The instant as whole seconds of the system clock (exact for every moment).
  std::chrono::sys_seconds ToSysSeconds() const {
    return std::chrono::sys_seconds(std::chrono::seconds(seconds_));
  }
  // The instant as a system_clock::time_point. Instants outside the clock's
  // range (roughly 1678 to 2262 with nanosecond ticks) saturate to its
  // minimum or maximum.
  std::chrono::system_clock::time_point ToTimePoint() const;

  int64_t seconds() const noexcept { return seconds_; }
  int64_t nanoseconds() const noexcept { return nanos_; }
  const Zone& zone() const noexcept { return zone_; }
  // The moment's date and time of day in its zone (the nanoseconds left out).
  //   FromCivil(c, zone)->Civil() == c for every civil time c that is not
  //   skipped in `zone`.
  CivilTime Civil() const;
  // The same instant read in another zone.
  Moment In(Zone zone) const { return Moment(seconds_, nanos_, std::move(zone)); }

  // True for the zero moment, whatever its zone; a moment is true when it is
  // not the zero moment.
  bool IsZero() const noexcept { return seconds_ == kZeroMomentSeconds && nanos_ == 0; }
  explicit operator bool() const noexcept { return !IsZero(); }

  // The moment as RFC 3339 text, its fields and offset read in its zone: "Z"
  // at offset 0, the fraction of the second only when there is one, without
  // trailing zeros. "2021-06-01T10:15:00Z", "2021-03-14T03:30:00-04:00",
  // "2021-06-01T10:15:00.25+05:30". Beyond the notation's reach, a year
  // outside 0000..9999 prints with as many digits as it needs and a sign
  // when negative ("-0044-03-15T12:00:00Z"), and an offset with seconds
  // prints them ("-00:25:21"), so that no instant is misread.
  std::string ToString() const;

  // Moments compare by instant alone, whatever their zones (a weak ordering:
  // equal moments may differ in zone).
  friend bool operator==(const Moment& a, const Moment& b) noexcept {
    return a.seconds_ == b.seconds_ && a.nanos_ == b.nanos_;
  }
  friend std::weak_ordering operator<=>(const Moment& a, const Moment& b) noexcept {
    if (a.seconds_ != b.seconds_) return a.seconds_ <=> b.seconds_;
    return a.nanos_ <=> b.nanos_;
  }
  // The same instant read in the same zone.
  bool IdenticalTo(const Moment& other) const noexcept {
    return seconds_ == other.seconds_ && nanos_ == other.nanos_ && zone_ == other.zone_;
  }

 private:
  friend struct detail::MomentAccess;
  // The moment `ticks` ticks of num/den seconds after 1970.
  static Moment FromTicks(int64_t ticks, int64_t num, int64_t den, Zone zone);

  int64_t seconds_ = kZeroMomentSeconds;
  int64_t nanos_ = 0;
  Zone zone_;
};

// True for every moment whose instant is the zero moment's, whatever its zone:
// m.IsZero().
inline bool isZeroMoment(const Moment& m) noexcept { return m.IsZero(); }

// Reads an RFC 3339 time: "2021-06-01T10:15:00Z", "2021-06-01T10:15:00.25+05:30",
// with 't' or a space for the 'T' and 'z' for the 'Z'; the fraction may have
// any number of digits, kept to the nanosecond. Every field must be in range
// (no leap second 60, no 2021-02-29, offsets up to 24:00). The moment is in
// UTC for "Z" and for an offset of 0 ("+00:00", "-00:00"), otherwise in
// Zone::Fixed of the offset; an offset with seconds (+hh:mm:ss), as
// Moment::ToString prints it, is read too. Fails with
// "unparseable RFC 3339 time \"TEXT\"".
//   ParseRfc3339("2021-03-14T03:30:00-04:00") is 07:30:00Z in Zone::Fixed(-14400)
VESPERA_EXPORT Result<Moment> ParseRfc3339(std::string_view text);

// Writes m.ToString(), for logs and test frameworks.
VESPERA_EXPORT std::ostream& operator<<(std::ostream& out, const Moment& m);

struct CalendarFields {
  int64_t year = 0;
  int64_t month = 0;  // 1..12
  int64_t day = 0;    // 1..31
  friend bool operator==(const CalendarFields&, const CalendarFields&) = default;
};
struct ClockFields {
  int64_t hour = 0;    // 0..23
  int64_t minute = 0;  // 0..59
  int64_t second = 0;  // 0..59
  friend bool operator==(const ClockFields&, const ClockFields&) = default;
};

// Builds a moment from calendar and clock fields read in `zone`. Fields out
// of range carry into the next larger unit with floor division (month 13 is
// January of the next year, day 0 the last day of the month before, second
// -1 second 59 of the minute before). Then the fields, taken as a UTC wall
// count W, are placed in the zone: with (o, s, e) the period holding the
// instant W, u = W - o; when u < s the offset of the period before is used,
// when u >= e that of the period after. So west of UTC a skipped wall time
// moves back by the skip and a repeated one takes its first occurrence; east
// of UTC a skipped wall time moves forward and a repeated one takes its
// second occurrence. Example, America/New_York:
//   momentFromFields(2021, 3, 14, 2, 30, 0, 0, ny) is 01:30 EST (skipped hour)
//   momentFromFields(2021, 11, 7, 1, 30, 0, 0, ny) is 01:30 EDT (first pass)
VESPERA_EXPORT Moment momentFromFields(int64_t year, int64_t month, int64_t day, int64_t hour,
                                       int64_t minute, int64_t second, int64_t nanosecond,
                                       const Zone& zone);
// momentFromFields on the moment's own fields plus the given amounts.
VESPERA_EXPORT Moment addYearsMonthsDays(const Moment& m, int64_t years, int64_t months,
                                         int64_t days);
VESPERA_EXPORT CalendarFields calendarFieldsOf(const Moment& m);
VESPERA_EXPORT ClockFields clockFieldsOf(const Moment& m);
// 0 = Sunday .. 6 = Saturday.
VESPERA_EXPORT int64_t weekdayOf(const Moment& m);

}  // namespace vespera

#endif  // VESPERA_MOMENT_HPP
