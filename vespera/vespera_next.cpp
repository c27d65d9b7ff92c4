// The matching days of a month and the next-time search.
//
// The search keeps a cursor: the wall time it has reached and the instant it
// works from. Steps move the wall time through the lists; placing it in the
// zone takes, in the common case, the offset of the period the cursor's
// instant lies in, without a lookup; only a wall time near a zone change goes
// through laterMomentFromFields. In UTC and fixed zones reading and placing
// are plain arithmetic.
#include <vespera/vespera_next.hpp>

#include <algorithm>
#include <array>
#include <limits>
#include <mutex>
#include <new>
#include <unordered_map>
#include <vector>

#include <vespera/vespera_parse.hpp>

namespace vespera {

namespace {

constexpr int64_t kSecondsPerDay = 86400;

constexpr int64_t floorDiv(int64_t a, int64_t b) {
  const int64_t q = a / b;
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}
constexpr int64_t floorMod(int64_t a, int64_t b) { return a - floorDiv(a, b) * b; }

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
constexpr int64_t daysFromCivil(int64_t year, int64_t month, int64_t day) {
  year -= month <= 2 ? 1 : 0;
  const int64_t era = floorDiv(year, 400);
  const int64_t yoe = year - era * 400;
  const int64_t doy = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// The date `days` days after 1970-01-01.
constexpr CalendarFields civilFromDays(int64_t days) {
  days += 719468;
  const int64_t era = floorDiv(days, 146097);
  const int64_t doe = days - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const int64_t month = mp < 10 ? mp + 3 : mp - 9;
  return CalendarFields{era * 400 + yoe + (month <= 2 ? 1 : 0), month, day};
}

constexpr bool isLeapYear(int64_t year) {
  return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}
constexpr int64_t daysInMonth(int64_t year, int64_t month) {
  constexpr int64_t kLengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && isLeapYear(year) ? 29 : kLengths[month - 1];
}
constexpr int64_t weekdayOfDays(int64_t days) { return floorMod(days + 4, 7); }  // 1970-01-01: Thu

// The day counts of the first days of the months of the listed years, 1970
// to 2099, and of January 2100: a month's start and length are one look-up.
constexpr int64_t kFirstTabledYear = 1970;
constexpr int64_t kTabledYears = 130;
constexpr std::array<int32_t, kTabledYears * 12 + 1> kMonthStarts = [] {
  std::array<int32_t, kTabledYears * 12 + 1> starts{};
  for (int64_t i = 0; i <= kTabledYears * 12; ++i) {
    starts[static_cast<std::size_t>(i)] =
        static_cast<int32_t>(daysFromCivil(kFirstTabledYear + i / 12, i % 12 + 1, 1));
  }
  return starts;
}();

// The day count of the 1st of a month and the month's length.
struct MonthSpan {
  int64_t first;
  int64_t length;
};
constexpr MonthSpan monthSpanOf(int64_t year, int64_t month) {
  const int64_t i = (year - kFirstTabledYear) * 12 + month - 1;
  if (i >= 0 && i < kTabledYears * 12) {
    const auto at = static_cast<std::size_t>(i);
    return MonthSpan{kMonthStarts[at], kMonthStarts[at + 1] - kMonthStarts[at]};
  }
  return MonthSpan{daysFromCivil(year, month, 1), daysInMonth(year, month)};
}

// The workday nearest to day `dom` of weekday `dow` in a month whose last day
// is `lastDom`, without leaving the month.
constexpr int64_t nearestWorkday(int64_t dom, int64_t dow, int64_t lastDom) {
  if (dow == 6) return dom > 1 ? dom - 1 : dom + 2;
  if (dow == 0) return dom < lastDom ? dom + 1 : dom - 2;
  return dom;
}

int64_t saturatingAdd(int64_t a, int64_t b) {
  int64_t r;
  if (__builtin_add_overflow(a, b, &r)) return b > 0 ? std::numeric_limits<int64_t>::max()
                                                     : std::numeric_limits<int64_t>::min();
  return r;
}

// Local second counts outside these bounds read as years before 1970 or after
// 2099 in every case that matters, so the search reads them at the bound and
// its arithmetic stays small.
constexpr int64_t kEarliestLocal = daysFromCivil(1960, 1, 1) * kSecondsPerDay;
constexpr int64_t kLatestLocal = daysFromCivil(2101, 1, 1) * kSecondsPerDay;

// Offsets of real zones never differ by anything near three days, so a wall
// time this far inside the period of the cursor is neither skipped nor
// repeated and names one instant in that period's offset.
constexpr int64_t kChangeReach = 3 * kSecondsPerDay;

// One period cache per thread, so that a search resumed with nextSecond, as
// the tool does for each result, needs no fresh lookup.
ZonePeriodCache& threadPeriods(const Zone& zone) {
  thread_local ZonePeriodCache periods;
  if (!periods.serves(zone)) periods = ZonePeriodCache(zone);
  return periods;
}

ValueList matchingDays(const Expression& expr, const MonthSpan& month);

bool contains(const ValueList& list, int64_t value) {
  const std::size_t p = firstAtLeast(list, value);
  return p < list.size() && list[p] == value;
}

// The search over one Expression in one zone. Its cursor is a wall time and
// the instant the search works from (the start, then the last result). The
// steps move the wall time forward through the lists; each candidate wall
// time is then placed in the zone, later than the instant worked from, and a
// candidate whose place is not later (a wall time after a skipped interval
// whose instant an earlier, moved result already took) is passed over.
class Search {
 public:
  Search(Expression& expr, const Zone& zone)
      : expr_(expr),
        zone_(zone),
        periods_(zone.isNamed() ? &threadPeriods(zone) : nullptr),
        fixedOffset_(zone.isFixed() ? zone.fixedOffset() : 0) {}

  // Starts from `instant`, at the wall time it reads. An instant within the
  // length of a skip after the change that made it reads in the offset before
  // the change: it is where the skipped wall times were placed, so the search
  // goes on from the skipped wall time that names it.
  void startAt(int64_t instant) {
    after_ = instant;
    int64_t offset = fixedOffset_;
    if (periods_ != nullptr) {
      const ZonePeriod& period = periods_->at(instant);
      offset = period.offset;
      if (period.begin != std::numeric_limits<int64_t>::min() &&
          instant < saturatingAdd(period.begin, kChangeReach)) {
        const int64_t before = zonePeriodAt(zone_, period.begin - 1).offset;
        if (before < offset && instant - period.begin < offset - before) {
          offset = before;
          readBeforeChange_ = true;
        }
      }
    }
    int64_t local = saturatingAdd(instant, offset);
    pastLastYear_ = local > kLatestLocal;
    local = std::clamp(local, kEarliestLocal, kLatestLocal);
    dayNumber_ = floorDiv(local, kSecondsPerDay);
    const int64_t secondOfDay = local - dayNumber_ * kSecondsPerDay;
    const CalendarFields date = civilFromDays(dayNumber_);
    year_ = date.year;
    month_ = date.month;
    day_ = date.day;
    hour_ = secondOfDay / 3600;
    minute_ = secondOfDay % 3600 / 60;
    second_ = secondOfDay % 60;
  }

  // The wall time reached and the instant of the last result, kept so that
  // a search can be taken up again from that result without reading it.
  struct Cursor {
    int64_t instant = 0;
    int64_t year = 0, month = 0, day = 0, dayNumber = 0, hour = 0, minute = 0, second = 0;
  };
  Cursor cursor() const {
    return Cursor{after_, year_, month_, day_, dayNumber_, hour_, minute_, second_};
  }
  void startAt(const Cursor& c) {
    after_ = c.instant;
    year_ = c.year;
    month_ = c.month;
    day_ = c.day;
    dayNumber_ = c.dayNumber;
    hour_ = c.hour;
    minute_ = c.minute;
    second_ = c.second;
  }

  // An upper bound of the results left from the wall time reached: the
  // product of the list lengths over the years left, with at most as many
  // days in a month as the day fields can name.
  uint64_t resultsLeftBound() const {
    const ValueList& years = expr_.yearList;
    const std::size_t yearsLeft = years.size() - firstAtLeast(years, year_);
    uint64_t days = 31;
    if (expr_.daysOfMonthRestricted || expr_.daysOfWeekRestricted) {
      days = 0;
      if (expr_.daysOfMonthRestricted) {
        days += (expr_.lastDayOfMonth ? 1 : 0) + (expr_.lastWorkdayOfMonth ? 1 : 0) +
                expr_.daysOfMonth.size() + expr_.workdaysOfMonth.size();
      }
      if (expr_.daysOfWeekRestricted) {
        days += 5 * expr_.daysOfWeek.size() + expr_.specificWeekDaysOfWeek.size() +
                expr_.lastWeekDaysOfWeek.size();
      }
      days = std::min<uint64_t>(days, 31);
    }
    const double bound = static_cast<double>(yearsLeft) * static_cast<double>(expr_.monthList.size()) *
                         static_cast<double>(days) * static_cast<double>(expr_.hourList.size()) *
                         static_cast<double>(expr_.minuteList.size()) *
                         static_cast<double>(expr_.secondList.size());
    return bound >= 1e18 ? uint64_t{1} << 60 : static_cast<uint64_t>(bound);
  }

  // True when the start reads after the last year any expression lists.
  bool pastLastYear() const { return pastLastYear_; }
  // True when the start lay just after a skip and was read before it.
  bool readBeforeChange() const { return readBeforeChange_; }
  // The instant of the last result.
  int64_t instant() const { return after_; }

  // Moves the wall time with `step`, then on until a wall time places later
  // than the instant worked from, and makes that the result. False when the
  // listed years run out.
  template <bool (Search::*step)()>
  bool advance() {
    if (!(this->*step)()) return false;
    for (;;) {
      int64_t placed;
      if (!place(placed)) return false;
      if (placed > after_) {
        after_ = placed;
        return true;
      }
      if (!second()) return false;
    }
  }

  // The steps. Each moves the wall time to the next one its level allows,
  // with the smaller levels at their first listed values, or hands over to
  // the level above; false when the listed years run out.

  // From the start: walks the levels down from the year.
  bool next() {
    const ValueList& years = expr_.yearList;
    std::size_t p = firstAtLeast(years, year_);
    if (p == years.size()) return false;
    if (years[p] != year_) return year();
    const ValueList& months = expr_.monthList;
    p = firstAtLeast(months, month_);
    if (p == months.size()) return year();
    if (months[p] != month_) return month();
    expr_.actualDaysOfMonthList = matchingDays(expr_, monthSpanOf(year_, month_));
    const ValueList& days = expr_.actualDaysOfMonthList;
    if (days.empty()) return month();
    p = firstAtLeast(days, day_);
    if (p == days.size()) return month();
    if (days[p] != day_) return day();
    const ValueList& hours = expr_.hourList;
    p = firstAtLeast(hours, hour_);
    if (p == hours.size()) return day();
    if (hours[p] != hour_) return hour();
    const ValueList& minutes = expr_.minuteList;
    p = firstAtLeast(minutes, minute_);
    if (p == minutes.size()) return hour();
    if (minutes[p] != minute_) return minute();
    // The second is never compared for equality: the start is not its own
    // answer.
    return second();
  }

  // From the last result, whose month's days the list holds. A wall time on
  // a day the list does not hold did not come from this search (or not from
  // this month): it is searched from as a start.
  bool resume() {
    if (!contains(expr_.actualDaysOfMonthList, day_)) return next();
    return second();
  }

  bool second() {
    const ValueList& list = expr_.secondList;
    const std::size_t p = firstAtLeast(list, second_ + 1);
    if (p == list.size()) return minute();
    second_ = list[p];
    return true;
  }
  bool minute() {
    const ValueList& list = expr_.minuteList;
    const std::size_t p = firstAtLeast(list, minute_ + 1);
    if (p == list.size()) return hour();
    minute_ = list[p];
    second_ = expr_.secondList.front();
    return true;
  }
  bool hour() {
    const ValueList& list = expr_.hourList;
    const std::size_t p = firstAtLeast(list, hour_ + 1);
    if (p == list.size()) return day();
    hour_ = list[p];
    minute_ = expr_.minuteList.front();
    second_ = expr_.secondList.front();
    return true;
  }
  bool day() {
    const ValueList& list = expr_.actualDaysOfMonthList;
    const std::size_t p = firstAtLeast(list, day_ + 1);
    if (p == list.size()) return month();
    dayNumber_ += list[p] - day_;
    day_ = list[p];
    firstClock();
    return true;
  }
  bool month() { return takeUpMonths(year_, month_ + 1); }
  bool year() {
    const ValueList& years = expr_.yearList;
    const std::size_t p = firstAtLeast(years, year_ + 1);
    if (p == years.size()) return false;
    return takeUpMonths(years[p], expr_.monthList.front());
  }

 private:
  // Takes up the listed months from `probe` on in `year`, then those of the
  // later listed years, until one has matching days, and moves to its first
  // day. Months without matching days are only looked at, so none is taken
  // up twice whatever a zone change does to its wall times.
  bool takeUpMonths(int64_t year, int64_t probe) {
    const ValueList& months = expr_.monthList;
    const ValueList& years = expr_.yearList;
    for (;;) {
      const std::size_t p = firstAtLeast(months, probe);
      if (p == months.size()) {
        const std::size_t y = firstAtLeast(years, year + 1);
        if (y == years.size()) return false;
        year = years[y];
        probe = months.front();
        continue;
      }
      const int64_t month = months[p];
      const MonthSpan span = monthSpanOf(year, month);
      expr_.actualDaysOfMonthList = matchingDays(expr_, span);
      const ValueList& days = expr_.actualDaysOfMonthList;
      if (!days.empty()) {
        year_ = year;
        month_ = month;
        day_ = days.front();
        dayNumber_ = span.first + day_ - 1;
        firstClock();
        return true;
      }
      probe = month + 1;
    }
  }

  void firstClock() {
    hour_ = expr_.hourList.front();
    minute_ = expr_.minuteList.front();
    second_ = expr_.secondList.front();
  }

  // The instant of the cursor's wall time, placed later than the instant
  // worked from where the zone leaves a choice. False when it is beyond what
  // a moment can hold (only for absurd fixed offsets).
  bool place(int64_t& instant) {
    const int64_t wall = dayNumber_ * kSecondsPerDay + hour_ * 3600 + minute_ * 60 + second_;
    if (periods_ == nullptr) return !__builtin_sub_overflow(wall, fixedOffset_, &instant);
    // Deep inside the period of the instant worked from, a wall time names
    // one instant in that period's offset.
    const ZonePeriod& period = periods_->at(after_);
    instant = wall - period.offset;
    if (period.begin <= instant - kChangeReach && instant + kChangeReach < period.end) return true;
    instant = laterMomentFromFields(year_, month_, day_, hour_, minute_, second_, *periods_,
                                    Moment(after_, 0, zone_))
                  .seconds();
    return true;
  }

  Expression& expr_;
  const Zone& zone_;
  ZonePeriodCache* periods_;  // named zones only
  int64_t fixedOffset_;       // UTC and fixed zones
  int64_t after_ = 0;
  bool pastLastYear_ = false;
  bool readBeforeChange_ = false;
  int64_t year_ = 0, month_ = 0, day_ = 0, dayNumber_ = 0, hour_ = 0, minute_ = 0, second_ = 0;
};

// Runs one step of the search from t and hands back its result in t's zone.
template <bool (Search::*step)()>
Moment runStep(Expression& expr, const Moment& t) {
  Search search(expr, t.zone());
  search.startAt(t.seconds());
  if (search.pastLastYear() || !search.template advance<step>()) return Moment();
  return Moment(search.instant(), 0, t.zone());
}

bool sameZone(const Zone& a, const Zone& b) {
  if (a.isUTC() || b.isUTC()) return a.isUTC() && b.isUTC();
  if (a.isFixed() || b.isFixed()) return a.isFixed() && b.isFixed() && a.fixedOffset() == b.fixedOffset();
  return a.rules() == b.rules();
}

// The cursor of the last result handed out on this thread, so that the
// next nextSecond from that result, as a listing makes it, takes the search
// up where it stopped instead of reading the result again.
struct LastResult {
  const Expression* expr = nullptr;
  Zone zone;
  Search::Cursor cursor;
};
LastResult& lastResult() {
  thread_local LastResult last;
  return last;
}
void remember(const Expression& expr, const Zone& zone, const Search& search) {
  LastResult& last = lastResult();
  last.expr = &expr;
  last.zone = zone;
  last.cursor = search.cursor();
}

}  // namespace

// ---- Matching days of a month ---------------------------------------------

int64_t workdayOfMonth(const Moment& targetDom, const Moment& lastDom) {
  return nearestWorkday(calendarFieldsOf(targetDom).day, weekdayOf(targetDom),
                        calendarFieldsOf(lastDom).day);
}

namespace {

// Bit d for each day d of row k of dowNormalizedOffsets, and for each set of
// rows (bit k for row k) the union of their days.
constexpr std::array<uint64_t, 128> kDaysOfRows = [] {
  std::array<uint64_t, 128> masks{};
  for (std::size_t rows = 0; rows < 128; ++rows) {
    for (std::size_t k = 0; k < 7; ++k) {
      if ((rows >> k & 1) == 0) continue;
      const DowOffsetRow& row = dowNormalizedOffsets[k];
      for (std::size_t i = 0; i < row.size; ++i) masks[rows] |= uint64_t{1} << row.days[i];
    }
  }
  return masks;
}();

// The weekday set `weekdays` (bit d for weekday d) as distances from weekday
// w: bit k for each weekday (w + k) mod 7 of the set.
constexpr uint64_t distancesFrom(uint64_t weekdays, int64_t w) {
  weekdays &= 0x7f;
  return ((weekdays >> w) | (weekdays << (7 - w))) & 0x7f;
}

// The ascending list of the days in `days` (bit d for day d).
ValueList dayListOf(uint64_t days) {
  int64_t values[31];
  std::size_t count = 0;
  for (; days != 0; days &= days - 1) values[count++] = __builtin_ctzll(days);
  return ValueList(std::vector<int64_t>(values, values + count));
}

// Matching-day lists of restricted day fields, kept once per process and
// viewed, as the default lists are. A list depends only on which days match,
// and one expression yields at most 28 distinct sets (four month lengths by
// seven weekdays of the 1st), so a search takes up month after month without
// allocating. The store is bounded: past kMostSharedDayLists distinct sets,
// lists are built one by one. Each thread keeps a small direct-mapped index
// in front of the locked store.
constexpr std::size_t kMostSharedDayLists = 4096;

class SharedDayLists {
 public:
  // The stored list of `days`, or an empty span when the store is full.
  std::span<const int64_t> find(uint64_t days) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = lists_.find(days);
    if (it == lists_.end()) {
      if (lists_.size() >= kMostSharedDayLists) return {};
      std::vector<int64_t> values;
      for (uint64_t d = days; d != 0; d &= d - 1) values.push_back(__builtin_ctzll(d));
      it = lists_.emplace(days, std::move(values)).first;
    }
    return it->second;
  }

 private:
  std::mutex mutex_;
  // Node-based, so stored lists never move.
  std::unordered_map<uint64_t, std::vector<int64_t>> lists_;
};

ValueList sharedDayList(uint64_t days) {
  if (days == 0) return ValueList();
  static SharedDayLists* const store = new SharedDayLists();  // lives as long as the views
  struct Slot {
    uint64_t days = 0;
    std::span<const int64_t> list;
  };
  thread_local std::array<Slot, 64> index{};
  Slot& slot = index[(days * 0x9e3779b97f4a7c15ULL) >> 58];
  if (slot.days != days) {
    const std::span<const int64_t> list = store->find(days);
    if (list.empty()) return dayListOf(days);
    slot = Slot{days, list};
  }
  return ValueList::View(slot.list);
}

ValueList matchingDays(const Expression& expr, const MonthSpan& month) {
  const int64_t n = month.length;
  if (!expr.daysOfMonthRestricted && !expr.daysOfWeekRestricted) {
    return ValueList::View(std::span<const int64_t>(genericDefaultList).subspan(1, static_cast<std::size_t>(n)));
  }
  // Bit d stands for day d.
  uint64_t days = 0;
  const uint64_t inMonth = ((uint64_t{1} << (n + 1)) - 1) & ~uint64_t{1};
  const int64_t firstWeekday = weekdayOfDays(month.first);
  auto weekdayOfDay = [&](int64_t day) { return (firstWeekday + day - 1) % 7; };
  if (expr.daysOfMonthRestricted) {
    if (expr.lastDayOfMonth) days |= uint64_t{1} << n;
    if (expr.lastWorkdayOfMonth) days |= uint64_t{1} << nearestWorkday(n, weekdayOfDay(n), n);
    days |= expr.daysOfMonth.bits() & inMonth;
    for (uint64_t w = expr.workdaysOfMonth.bits() & inMonth; w != 0; w &= w - 1) {
      const int64_t v = __builtin_ctzll(w);
      days |= uint64_t{1} << nearestWorkday(v, weekdayOfDay(v), n);
    }
  }
  if (expr.daysOfWeekRestricted) {
    // Weekday d falls on the days of row (d - w + 7) mod 7, w the weekday of
    // the 1st.
    days |= kDaysOfRows[distancesFrom(expr.daysOfWeek.bits(), firstWeekday)] & inMonth;
    // The n-th weekday d, key 7 (n - 1) + d: n - 1 weeks after the first.
    for (uint64_t w = expr.specificWeekDaysOfWeek.bits(); w != 0; w &= w - 1) {
      const int64_t v = __builtin_ctzll(w);
      if (v > 34) break;
      const int64_t day = 7 * (v / 7) + (v - firstWeekday + 7) % 7 + 1;
      if (day <= n) days |= uint64_t{1} << day;
    }
    // The last weekday d lies in the month's last seven days, n - 6 to n.
    const int64_t lastWeek = n - 6;
    days |= distancesFrom(expr.lastWeekDaysOfWeek.bits(), weekdayOfDay(lastWeek)) << lastWeek;
  }
  return sharedDayList(days);
}

}  // namespace

ValueList calculateActualDaysOfMonth(const Expression& expr, int64_t year, int64_t month) {
  return matchingDays(expr, monthSpanOf(year, month));
}

// ---- Step operations -------------------------------------------------------

Moment nextYear(Expression& expr, const Moment& t) { return runStep<&Search::year>(expr, t); }
Moment nextMonth(Expression& expr, const Moment& t) { return runStep<&Search::month>(expr, t); }
Moment nextDayOfMonth(Expression& expr, const Moment& t) { return runStep<&Search::day>(expr, t); }
Moment nextHour(Expression& expr, const Moment& t) { return runStep<&Search::hour>(expr, t); }
Moment nextMinute(Expression& expr, const Moment& t) { return runStep<&Search::minute>(expr, t); }
Moment nextSecond(Expression& expr, const Moment& t) {
  Search search(expr, t.zone());
  LastResult& last = lastResult();
  bool found;
  if (last.expr == &expr && last.cursor.instant == t.seconds() && sameZone(last.zone, t.zone())) {
    search.startAt(last.cursor);
    found = search.advance<&Search::resume>();
  } else {
    search.startAt(t.seconds());
    if (search.pastLastYear()) return Moment();
    // A moment read before a change may have its wall time in the month
    // before the one whose days the list holds: searched from as a start.
    found = search.readBeforeChange() ? search.advance<&Search::next>()
                                      : search.advance<&Search::resume>();
  }
  if (!found) return Moment();
  remember(expr, t.zone(), search);
  return Moment(search.instant(), 0, t.zone());
}

// ---- Entry points ----------------------------------------------------------

Moment findNext(Expression& expr, const Moment& start) {
  if (isZeroMoment(start)) return start;
  Search search(expr, start.zone());
  search.startAt(start.seconds());
  if (search.pastLastYear() || !search.advance<&Search::next>()) return Moment();
  remember(expr, start.zone(), search);
  return Moment(search.instant(), 0, start.zone());
}

std::vector<Moment> findNextN(Expression& expr, const Moment& start, uint64_t n) {
  std::vector<Moment> found;
  if (n == 0 || isZeroMoment(start)) return found;
  Search search(expr, start.zone());
  search.startAt(start.seconds());
  if (search.pastLastYear() || !search.advance<&Search::next>()) return found;
  // Room for what can be found, never for n alone, which may be far larger
  // than memory. Should memory run out all the same, the moments found so
  // far are returned.
  constexpr uint64_t kMostReserved = uint64_t{1} << 20;
  try {
    found.reserve(static_cast<std::size_t>(std::min({n, search.resultsLeftBound(), kMostReserved})));
    for (;;) {
      found.emplace_back(search.instant(), 0, start.zone());
      if (found.size() >= n) {
        remember(expr, start.zone(), search);
        break;
      }
      // Every result's wall time is on a matching day of the list's month.
      if (!search.advance<&Search::second>()) break;
    }
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
  return found;
}

}  // namespace vespera
