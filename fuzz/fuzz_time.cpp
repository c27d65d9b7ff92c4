// Fuzzes the start-time reader: any bytes are read with every layout the tool
// builds; a text that is accepted, printed with the whole RFC 3339 layout plus
// its nanoseconds and read back with the whole layout (whose second takes a
// fraction), gives the same instant.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <vespera/moment.hpp>

#include "vespera/vespera/time_layout.hpp"

namespace {

constexpr std::string_view kPrintLayout = "2006-01-02T15:04:05.999999999Z07:00";

void check(bool ok) {
  if (!ok) std::abort();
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
  for (std::size_t length : {2, 4, 7, 10, 13, 16, 19, 20}) {
    const std::string_view layout = vespera::tool::startTimeLayout(length);
    vespera::Result<vespera::Moment> read = vespera::tool::parseMoment(text, layout);
    if (!read) continue;
    const vespera::Moment m = *read;
    check(m.nanoseconds() >= 0 && m.nanoseconds() < 1'000'000'000);

    // Printing can only be read back where the year has four digits and the
    // offset has two digits of hours and no seconds (local mean time, as
    // New York kept before 1883, is -04:56:02).
    const int64_t year = vespera::calendarFieldsOf(m).year;
    const int64_t offset = vespera::zonePeriodAt(m.zone(), m.seconds()).offset;
    if (year < 0 || year > 9999 || offset <= -360000 || offset >= 360000 ||
        offset % 60 != 0)
      continue;

    const std::string printed = vespera::tool::formatMoment(m, kPrintLayout);
    vespera::Result<vespera::Moment> again = vespera::tool::parseMoment(printed, vespera::tool::kRfc3339Layout);
    check(again.has_value());
    check(again->seconds() == m.seconds() && again->nanoseconds() == m.nanoseconds());
  }
  return 0;
}
