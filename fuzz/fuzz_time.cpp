// Fuzzes printing and reading moments.
//   - Reading: any bytes are read with every layout the tool builds; a text
//     that is accepted, printed with the whole RFC 3339 layout plus its
//     nanoseconds and read back with the whole layout (whose second takes a
//     fraction), gives the same instant.
//   - Printing: the bytes also describe a walk through one zone (a zone, a
//     first instant, then steps of any size); each moment of the walk, and
//     each moment read above, prints every element that cctz's format also
//     prints (year, month and day, weekday and month names, day of year,
//     hour, minute, second and fraction, offset, abbreviation) as cctz::format
//     does for the same instant and zone. Walks that start at the ends of the
//     instants or in fixed zones at the ends of the offsets need only print
//     something: the sanitizers judge those.
#include <cctz/time_zone.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>
#include <string_view>

#include <vespera/moment.hpp>
#include "moment/detail.hpp"

#include "tool/time_layout.hpp"

namespace {

using vespera::Moment;
using vespera::Zone;

constexpr std::string_view kPrintLayout = "2006-01-02T15:04:05.999999999Z07:00";

constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

void check(bool ok) {
  if (!ok) std::abort();
}

// The elements both notations print, side by side.
constexpr std::string_view kOurs = "Mon Monday Jan January 01 02 _2 002 15 03 04 05 PM";
constexpr const char* kTheirs = "%a %A %b %B %m %d %e %j %H %I %M %S %p";

// The moment printed by cctz::format in the zone's own rules, element by
// element against formatMoment. Only instants cctz's civil time takes in
// stride (years 1 to 9999), and only fixed offsets cctz has (under a day).
void compareWithCctz(const Moment& m) {
  const Zone& zone = m.zone();
  const int64_t offset = vespera::zonePeriodAt(zone, m.seconds()).offset;
  cctz::time_zone rules = zone.Rules();
  if (zone.IsFixed()) {
    if (offset <= -86400 || offset >= 86400) return;
    rules = cctz::fixed_time_zone(cctz::seconds(offset));
  }
  if (m.seconds() < -62135596800 || m.seconds() > 253402300799) return;
  const cctz::time_point<cctz::seconds> tp{cctz::seconds(m.seconds())};

  check(vespera::tool::formatMoment(m, kOurs) == cctz::format(kTheirs, tp, rules));
  const int64_t year = vespera::calendarFieldsOf(m).year;
  // Four digits, which cctz does not pad to.
  if (year >= 1000)
    check(vespera::tool::formatMoment(m, "2006 06") == cctz::format("%Y %y", tp, rules));
  // Within a minute west of UTC the reference notation prints +00 minutes,
  // and with them a plus sign.
  if (offset >= 0 || offset <= -60) {
    check(vespera::tool::formatMoment(m, "-07:00:00") == cctz::format("%::z", tp, rules));
  }
  check(vespera::tool::formatMoment(m, "-0700 -07:00") == cctz::format("%z %:z", tp, rules));
  // A fixed zone has no abbreviation: it prints its offset.
  check(vespera::tool::formatMoment(m, "MST") ==
        (zone.IsFixed() ? vespera::tool::formatMoment(m, "-0700") : cctz::format("%Z", tp, rules)));
  // The fraction, where a nanosecond time point holds the instant.
  if (m.seconds() > -9000000000 && m.seconds() < 9000000000) {
    const auto ns = std::chrono::time_point_cast<std::chrono::nanoseconds>(tp) +
                    std::chrono::nanoseconds(m.nanoseconds());
    check(vespera::tool::formatMoment(m, "05.000000000 05.999999999 05.000") ==
          cctz::format("%E9S %E*S %E3S", ns, rules));
  }
}

void readBack(std::string_view text) {
  for (std::size_t length : {2, 4, 7, 10, 13, 16, 19, 20}) {
    const std::string_view layout = vespera::tool::startTimeLayout(length);
    vespera::Result<Moment> read = vespera::tool::parseMoment(text, layout);
    if (!read) continue;
    const Moment m = *read;
    check(m.nanoseconds() >= 0 && m.nanoseconds() < 1'000'000'000);
    compareWithCctz(m);

    // Printing can only be read back where the year has four digits and the
    // offset has two digits of hours and no seconds (local mean time, as
    // New York kept before 1883, is -04:56:02).
    const int64_t year = vespera::calendarFieldsOf(m).year;
    const int64_t offset = vespera::zonePeriodAt(m.zone(), m.seconds()).offset;
    if (year < 0 || year > 9999 || offset <= -360000 || offset >= 360000 || offset % 60 != 0)
      continue;

    const std::string printed = vespera::tool::formatMoment(m, kPrintLayout);
    vespera::Result<Moment> again =
        vespera::tool::parseMoment(printed, vespera::tool::kRfc3339Layout);
    check(again.has_value());
    check(again->seconds() == m.seconds() && again->nanoseconds() == m.nanoseconds());
  }
}

// Reads the input as numbers, little-endian; zero once it is used up.
class Bytes {
 public:
  explicit Bytes(std::string_view data) : data_(data) {}
  bool empty() const { return data_.empty(); }
  template <class T>
  T take() {
    T v{};
    const std::size_t n = std::min(sizeof v, data_.size());
    std::memcpy(&v, data_.data(), n);
    data_.remove_prefix(n);
    return v;
  }

 private:
  std::string_view data_;
};

// A walk through one zone: moments in turn, each printed with every element
// and compared with cctz. Zones whose abbreviation changes alone, with half
// hours, negative summer time, a skipped day and local mean time.
void walk(std::string_view data) {
  static const Zone kNamed[] = {
      *Zone::Named("America/New_York"),  *Zone::Named("America/Whitehorse"),
      *Zone::Named("Pacific/Guam"),      *Zone::Named("Asia/Amman"),
      *Zone::Named("Europe/Dublin"),     *Zone::Named("Australia/Lord_Howe"),
      *Zone::Named("Pacific/Apia"),      *Zone::Named("America/St_Johns"),
      *Zone::Named("Africa/Casablanca"), *Zone::Named("Europe/Moscow"),
  };
  static constexpr std::string_view kEveryElement =
      "January Jan 1 01 Monday Mon 2 _2 02 __2 002 15 3 03 4 04 5 05 2006 06 PM pm MST "
      "-0700 -07:00 -07 -070000 -07:00:00 Z0700 Z07:00 Z07 Z070000 Z07:00:00 .000 .999";
  Bytes in(data);
  const uint8_t kind = in.take<uint8_t>();
  Zone zone;
  switch (kind % 4) {
    case 0:
      break;  // UTC
    case 1:
      zone = *Zone::Fixed(in.take<int32_t>() % 86400);
      break;
    case 2:
      // Wider than Zone::Fixed takes: the start-time reader makes such zones.
      zone = vespera::detail::wideFixedZone(kind & 0x80 ? kMin + (kind & 1) : kMax - (kind & 1));
      break;
    case 3:
      zone = kNamed[in.take<uint8_t>() % std::size(kNamed)];
      break;
  }
  // Years 1 to 9999, or an end of the instants.
  int64_t seconds = static_cast<int64_t>(in.take<uint64_t>() % 315537897600u) - 62135596800;
  if (kind & 0x40) seconds = kind & 0x20 ? kMin + (kind & 1) : kMax - (kind & 1);
  const int64_t nanos = in.take<uint32_t>() % 1000000000u;
  for (int step = 0; step < 64; ++step) {
    const Moment m(seconds, nanos, zone);
    check(!vespera::tool::formatMoment(m, kEveryElement).empty());
    compareWithCctz(m);
    if (in.empty()) break;
    // Steps of any size, from a second to decades, either way.
    const int32_t delta = in.take<int32_t>();
    int64_t next;
    if (__builtin_add_overflow(seconds, int64_t{delta}, &next)) break;
    seconds = next;
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // A local zone with changes, so that zone-less texts meet skipped and
  // repeated wall times.
  setenv("TZ", "America/New_York", 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  readBack(text);
  walk(text);
  return 0;
}
