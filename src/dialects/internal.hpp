// Internal to the dialects room: what its sources share. Only
// src/dialects/*.cpp include this.
#ifndef VESPERA_DIALECTS_INTERNAL_HPP
#define VESPERA_DIALECTS_INTERNAL_HPP

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include <vespera/dialects.hpp>

#include "base/civil.hpp"
#include "parse/parse.hpp"
#include "search/days.hpp"

namespace vespera {

// ---- Canonical text (canonical_text.cpp) ----------------------------------

// A field of values as ToString writes it: "*" for the whole field.
void appendField(std::string& out, const ValueList& list, const fieldDescriptor& desc);
// The restricting entries of the day-of-month field, and of the day-of-week
// field in `numbers`' numbering.
std::string dayOfMonthText(const Expression& e);
std::string dayOfWeekText(const Expression& e, WeekdayNumbers numbers);

// ---- What a schedule fires on -----------------------------------------------

inline constexpr int64_t kFirstYear = 1970;
inline constexpr int64_t kYears = 130;

// The matching days of a month depend on its length and the weekday of its
// 1st alone: a kind (length - 28) * 7 + weekday, of 28.
inline constexpr std::size_t kMonthKinds = 28;
struct MonthKinds {
  std::array<uint8_t, kYears * 12> ofMonth{};         // by (year - 1970) * 12 + month - 1
  std::array<days::MonthSpan, kMonthKinds> sample{};  // a month of each kind
};
inline const MonthKinds& kinds() {
  static const MonthKinds table = [] {
    MonthKinds k;
    for (int64_t y = kFirstYear; y < kFirstYear + kYears; ++y) {
      for (int64_t m = 1; m <= 12; ++m) {
        const days::MonthSpan span = days::monthSpanOf(y, m);
        const int64_t kind = (span.length - 28) * 7 + civil::weekdayOfDays(span.first);
        k.ofMonth[static_cast<std::size_t>((y - kFirstYear) * 12 + m - 1)] =
            static_cast<uint8_t>(kind);
        k.sample[static_cast<std::size_t>(kind)] = span;
      }
    }
    return k;
  }();
  return table;
}

// The matching days (bit d for day d) of one expression in each listed month
// of the years 1970 to 2099; 0 for months and years it does not list.
class FiringDays {
 public:
  explicit FiringDays(const Expression& e) {
    for (int64_t y : e.yearList) {
      if (y >= kFirstYear && y < kFirstYear + kYears)
        years_[static_cast<std::size_t>(y - kFirstYear)] = true;
    }
    for (int64_t m : e.monthList) {
      if (m >= 1 && m <= 12) months_ |= 1u << m;
    }
    const MonthKinds& k = kinds();
    for (std::size_t kind = 0; kind < kMonthKinds; ++kind)
      days_[kind] = days::matchingDayBits(e, k.sample[kind]);
  }
  uint64_t at(int64_t year, int64_t month) const {
    const auto y = static_cast<std::size_t>(year - kFirstYear);
    if (!years_[y] || (months_ >> month & 1) == 0) return 0;
    return days_[kinds().ofMonth[y * 12 + static_cast<std::size_t>(month - 1)]];
  }

 private:
  std::array<bool, kYears> years_{};
  uint32_t months_ = 0;
  std::array<uint64_t, kMonthKinds> days_{};
};

}  // namespace vespera

#endif  // VESPERA_DIALECTS_INTERNAL_HPP
