// vespera: a schedule in plain English words, for dashboards, forms and code
// review.
//
// `Describe` renders the parsed schedule (its value lists, day sets and
// flags), never the text it was read from, so one schedule written several
// ways reads the same, and every detail of the fields is in the words:
//
// clang-format off
//   Describe(*Parse("* * * * *"))                 "Every minute"
//   Describe(*Parse("*/5 * * * *"))               "Every 5 minutes"
//   Describe(*Parse("30 * * * *"))                "At 30 minutes past every hour"
//   Describe(*Parse("30 2 * * *"))                "At 02:30 every day"
//   Describe(*Parse("*/15 9-17 * * mon-fri"))     "Every 15 minutes from 09:00 through 17:45,
//                                                  Monday through Friday"
//   Describe(*Parse("10/20 * * * *"))             "At minutes 10, 30 and 50 of every hour"
//   Describe(*Parse("0 0 L * *"))                 "At 00:00 on the last day of every month"
//   Describe(*Parse("0 0 */2 * *"))               "At 00:00 on odd days of every month"
//   Describe(*Parse("0 0 * * fri#3"))             "At 00:00 on the third Friday of every month"
//   Describe(*Parse("0 0 * * sat,sun"))           "At 00:00 on Saturday and Sunday"
//   Describe(*Parse("0 9,17 1,15 * *"))           "At 09:00 and 17:00 on the 1st and 15th of
//                                                  every month"
//   Describe(*Parse("0 0 13 * fri"))              "At 00:00 on the 13th and on every Friday"
//   Describe(*Parse("0 0 30 2 *"))                "Never"
//   Describe(*Parse("30 2 * * *"), {.clock = Clock::twelveHour, .zone = *Zone::Named("Europe/Berlin")})
//                                                 "At 2:30 AM every day in Europe/Berlin"
// clang-format on
//
// The words are exact both ways. Equal parsed records give equal words:
// "*/15", "0-59/15" and "0,15,30,45" in the minute field are one set and read
// "Every 15 minutes". Different schedules give different words: when
// Describe(a) == Describe(b), SameSchedule(a, b) holds. A set that is one
// arithmetic progression reads as a step ("every 10 minutes from minute 5
// through 55"), unless it is a few values off zero, which are listed ("at
// minutes 10, 30 and 50"); three or more consecutive values read as a range
// ("January through March"), also when they run on past the field's end
// ("Friday through Monday", and on days that all match "every hour from
// 22:00 through 02:00"); any other set is listed in full, weekdays from
// Monday. Seconds are named when they are not just 0, years when they are
// not the whole range 1970 to 2099, and the day fields as the record
// combines them: either one matches ("on the 13th and on every Friday") or,
// with DayFields::both, both must ("on the 13th of every month if it is also
// Friday"). A schedule that never fires reads "Never".
//
// Describe cannot fail and may run on any number of threads at once; it
// changes nothing in the Expression.
// vespera needs C++20: an older language level gets this one error, and the
// rest of the header is skipped (its guard set) rather than failing at length.
#if __cplusplus < 202002L && (!defined(_MSVC_LANG) || _MSVC_LANG < 202002L)
#ifndef VESPERA_CXX20_REPORTED
#define VESPERA_CXX20_REPORTED
#error vespera needs C++20 (-std=c++20)
#endif
#define VESPERA_DESCRIBE_HPP
#endif
#ifndef VESPERA_DESCRIBE_HPP
#define VESPERA_DESCRIBE_HPP

#include <optional>
#include <string>

#include <vespera/export.hpp>
#include <vespera/moment.hpp>
#include <vespera/vespera.hpp>

namespace vespera {

// How times of day are written.
enum class Clock {
  twentyFourHour,  // "02:30", "17:45:30"
  twelveHour,      // "2:30 AM", "5:45:30 PM", "12:00 AM" for midnight
};

struct DescribeOptions {
  Clock clock = Clock::twentyFourHour;
  // When set, the words end in " in " and its name: the zone the schedule
  // is read in ("in Europe/Berlin", "in UTC", "in +05:30").
  std::optional<Zone> zone = std::nullopt;
};

// The schedule of `expr` in English words, as above.
// clang-format off
//   Describe(*Parse("0 12 * 1-3,7 *"))        "At 12:00 every day in January through March and July"
//   Describe(*Parse("0 0 1 1 * 2030-2035"))   "At 00:00 on the 1st of January in 2030 through 2035"
//   Describe(*Parse("5,17,43 9,17 * * *"))    "At minutes 5, 17 and 43 of the 09:00 and 17:00 hours"
//   Describe(*Parse("1,2,30 * * * * * *"))    "At seconds 1, 2 and 30, every minute"
// clang-format on
VESPERA_EXPORT std::string Describe(const Expression& expr, const DescribeOptions& options = {});

}  // namespace vespera

#endif  // VESPERA_DESCRIBE_HPP
