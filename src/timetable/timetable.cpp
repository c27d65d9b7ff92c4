// Timetable: the entries and their shared schedules, Upcoming, Due and
// NextFire with the position they remember, and Missed.
#include <vespera/timetable.hpp>

#include <algorithm>
#include <limits>
#include <mutex>
#include <new>
#include <string>
#include <utility>

#include "timetable/count.hpp"
#include "timetable/merge.hpp"
#include "search/days.hpp"

namespace vespera {


// What Due and NextFire remember: the merge standing at the first firings
// after `after`, valid until the next change.
struct Timetable::Position {
  std::mutex lock;
  detail::FiringMerge merge;
  bool valid = false;
  int64_t after = 0;
  // Which entries share a walk, until the next change; under its own lock,
  // since Upcoming reads it too.
  std::mutex layoutLock;
  std::shared_ptr<const detail::MergeLayout> layout;
};

namespace {

std::string idText(int64_t id) { return std::to_string(id); }

// True when no listed month of a listed year has a matching day. Any other
// schedule lists wall times, and each wall time is placed at some instant in
// any zone.
bool neverFires(const Expression& expr) {
  for (int64_t year : expr.yearList) {
    for (int64_t month : expr.monthList) {
      if (days::matchingDayBits(expr, days::monthSpanOf(year, month)) != 0) return false;
    }
  }
  return true;
}

// The schedule's fields, all but the days the search last took up. Every
// field that decides a firing must take part, or two schedules would share.
std::size_t hashOf(const Expression& e) {
  uint64_t h = 1469598103934665603u;
  const auto mix = [&h](uint64_t v) { h = (h ^ v) * 1099511628211u; };
  for (const ValueList* list : {&e.secondList, &e.minuteList, &e.hourList, &e.monthList, &e.yearList}) {
    mix(list->size());
    for (int64_t v : *list) mix(static_cast<uint64_t>(v));
  }
  for (DaySet set : {e.daysOfMonth, e.workdaysOfMonth, e.daysOfWeek, e.specificWeekDaysOfWeek,
                     e.lastWeekDaysOfWeek}) {
    mix(set.bits());
  }
  mix((e.lastDayOfMonth ? 1u : 0u) | (e.lastWorkdayOfMonth ? 2u : 0u) |
      (e.daysOfMonthRestricted ? 4u : 0u) | (e.daysOfWeekRestricted ? 8u : 0u) | (e.bothDayFields ? 16u : 0u));
  return static_cast<std::size_t>(h);
}
bool sameSchedule(const Expression& a, const Expression& b) {
  return a.secondList == b.secondList && a.minuteList == b.minuteList && a.hourList == b.hourList &&
         a.monthList == b.monthList && a.yearList == b.yearList && a.daysOfMonth == b.daysOfMonth &&
         a.workdaysOfMonth == b.workdaysOfMonth && a.daysOfWeek == b.daysOfWeek &&
         a.specificWeekDaysOfWeek == b.specificWeekDaysOfWeek &&
         a.lastWeekDaysOfWeek == b.lastWeekDaysOfWeek && a.lastDayOfMonth == b.lastDayOfMonth &&
         a.lastWorkdayOfMonth == b.lastWorkdayOfMonth &&
         a.daysOfMonthRestricted == b.daysOfMonthRestricted &&
         a.daysOfWeekRestricted == b.daysOfWeekRestricted && a.bothDayFields == b.bothDayFields;
}

}  // namespace

Timetable::Schedule* Timetable::share(Expression expression) {
  const std::size_t hash = hashOf(expression);
  const auto [first, last] = schedules_.equal_range(hash);
  for (auto it = first; it != last; ++it) {
    if (sameSchedule(it->second->expression, expression)) {
      ++it->second->users;
      return it->second.get();
    }
  }
  auto schedule = std::make_unique<Schedule>();
  schedule->expression = std::move(expression);
  schedule->hash = hash;
  schedule->users = 1;
  return schedules_.emplace(hash, std::move(schedule))->second.get();
}

void Timetable::release(Schedule* schedule) noexcept {
  if (--schedule->users != 0) return;
  for (const std::string* text : schedule->texts) {
    const auto it = texts_.find(*text);
    if (it != texts_.end()) texts_.erase(it);
  }
  const auto [first, last] = schedules_.equal_range(schedule->hash);
  for (auto it = first; it != last; ++it) {
    if (it->second.get() == schedule) {
      schedules_.erase(it);
      return;
    }
  }
}

void Timetable::copyEntries(const Timetable& other) {
  for (const auto& [id, entry] : other.entries_) {
    entries_.emplace(id, Entry{share(entry.schedule->expression), entry.zone});
  }
}

detail::FiringIterator TimetableRange::begin() const {
  if (table_ == nullptr) return {};
  return detail::FiringIterator(table_->startMerge(from_));
}

Timetable::Timetable() : position_(std::make_unique<Position>()) {}
Timetable::~Timetable() = default;
Timetable::Timetable(const Timetable& other) : position_(std::make_unique<Position>()) {
  copyEntries(other);
}
Timetable& Timetable::operator=(const Timetable& other) {
  if (this != &other) {
    entries_.clear();
    texts_.clear();
    schedules_.clear();
    copyEntries(other);
    forgetPosition();
  }
  return *this;
}
// The moved schedules keep their addresses, so the remembered position moves
// with them; the moved-from Timetable starts afresh.
Timetable::Timetable(Timetable&& other) noexcept
    : entries_(std::move(other.entries_)),
      schedules_(std::move(other.schedules_)),
      texts_(std::move(other.texts_)),
      position_(std::move(other.position_)) {
  other.entries_.clear();
  other.texts_.clear();
  other.schedules_.clear();
  other.position_ = std::unique_ptr<Position>(new (std::nothrow) Position);
}
Timetable& Timetable::operator=(Timetable&& other) noexcept {
  if (this != &other) {
    entries_ = std::move(other.entries_);
    texts_.clear();
    schedules_ = std::move(other.schedules_);
    texts_ = std::move(other.texts_);
    std::swap(position_, other.position_);
    other.entries_.clear();
    other.texts_.clear();
    other.schedules_.clear();
    other.forgetPosition();
  }
  return *this;
}

void Timetable::forgetPosition() noexcept {
  if (!position_) position_ = std::unique_ptr<Position>(new (std::nothrow) Position);
  if (position_) {
    position_->valid = false;
    position_->layout.reset();
  }
}

Result<int64_t> Timetable::Add(int64_t id, Expression expression, Zone zone) {
  if (entries_.contains(id)) return Error{"id " + idText(id) + " is already in the timetable"};
  if (neverFires(expression)) return Error{"schedule never fires"};
  try {
    Schedule* schedule = share(std::move(expression));
    try {
      entries_.emplace(id, Entry{schedule, std::move(zone)});
    } catch (...) {
      release(schedule);
      throw;
    }
  } catch (...) {
    return Error{"out of memory"};
  }
  forgetPosition();
  return id;
}

Result<int64_t> Timetable::Add(int64_t id, std::string_view expression, Zone zone) {
  try {
    const auto [slot, added] = entries_.try_emplace(id, Entry{nullptr, Zone()});
    if (!added) return Error{"id " + idText(id) + " is already in the timetable"};
    Result<Schedule*> schedule = scheduleOf(expression);
    if (!schedule) {
      entries_.erase(slot);
      return Error{schedule.error()};
    }
    slot->second = Entry{*schedule, std::move(zone)};
  } catch (...) {
    return Error{"out of memory"};
  }
  forgetPosition();
  return id;
}

Result<Timetable::Schedule*> Timetable::scheduleOf(std::string_view text) {
  const auto known = texts_.find(text);
  if (known != texts_.end()) {
    ++known->second->users;
    return known->second;
  }
  Result<Expression> parsed = Parse(text);
  if (!parsed) return Error{parsed.error()};
  if (neverFires(*parsed)) return Error{"schedule never fires"};
  Schedule* schedule = share(std::move(*parsed));
  try {
    const auto key = texts_.emplace(std::string(text), schedule).first;
    schedule->texts.push_back(&key->first);
  } catch (...) {
    release(schedule);
    throw;
  }
  return schedule;
}

Result<int64_t> Timetable::Remove(int64_t id) {
  const auto it = entries_.find(id);
  if (it == entries_.end()) return Error{"no entry with id " + idText(id)};
  release(it->second.schedule);
  entries_.erase(it);
  forgetPosition();
  return id;
}

Result<int64_t> Timetable::Replace(int64_t id, Expression expression, Zone zone) {
  const auto it = entries_.find(id);
  if (it == entries_.end()) return Error{"no entry with id " + idText(id)};
  if (neverFires(expression)) return Error{"schedule never fires"};
  Schedule* schedule = share(std::move(expression));
  release(it->second.schedule);
  it->second = Entry{schedule, std::move(zone)};
  forgetPosition();
  return id;
}

Result<int64_t> Timetable::Replace(int64_t id, std::string_view expression, Zone zone) {
  const auto it = entries_.find(id);
  if (it == entries_.end()) return Error{"no entry with id " + idText(id)};
  try {
    Result<Schedule*> schedule = scheduleOf(expression);
    if (!schedule) return Error{schedule.error()};
    release(it->second.schedule);
    it->second = Entry{*schedule, std::move(zone)};
  } catch (...) {
    return Error{"out of memory"};
  }
  forgetPosition();
  return id;
}

std::shared_ptr<const detail::MergeLayout> Timetable::layout() const {
  if (!position_) return makeLayout();
  const std::lock_guard<std::mutex> hold(position_->layoutLock);
  if (!position_->layout) position_->layout = makeLayout();
  return position_->layout;
}

std::shared_ptr<const detail::MergeLayout> Timetable::makeLayout() const {
  std::vector<std::pair<int64_t, const Entry*>> byId;
  byId.reserve(entries_.size());
  for (const auto& [id, entry] : entries_) byId.emplace_back(id, &entry);
  std::sort(byId.begin(), byId.end());
  auto layout = std::make_shared<detail::MergeLayout>();
  layout->ids.reserve(byId.size());
  layout->walkOf.reserve(byId.size());
  for (const auto& [id, entry] : byId) layout->add(id, entry->schedule->expression, entry->zone);
  layout->finish();
  return layout;
}

std::unique_ptr<detail::FiringMerge> Timetable::startMerge(const Moment& from) const {
  auto merge = std::make_unique<detail::FiringMerge>();
  merge->start(layout(), from);
  return merge;
}

detail::FiringMerge& Timetable::mergeAfter(int64_t after) const {
  Position& p = *position_;
  if (p.valid && after >= p.after) {
    // Move on through what fired since; when that is more than one firing
    // an entry, starting afresh costs less.
    std::size_t steps = 0;
    while (!p.merge.empty() && p.merge.nextInstant() <= after) {
      steps += p.merge.batchSize();
      if (steps > entries_.size()) {
        p.valid = false;
        break;
      }
      p.merge.advanceBatch();
    }
  } else {
    p.valid = false;
  }
  if (!p.valid) {
    p.merge.clear();
    p.merge.start(layout(), Moment(after, 0));
    p.valid = true;
  }
  p.after = after;
  return p.merge;
}

std::vector<Firing> Timetable::Due(const Moment& after, const Moment& upTo) const {
  std::vector<Firing> due;
  if (upTo.seconds() <= after.seconds() || !position_) return due;
  const std::lock_guard<std::mutex> hold(position_->lock);
  detail::FiringMerge& merge = mergeAfter(after.seconds());
  while (!merge.empty() && merge.nextInstant() <= upTo.seconds()) {
    for (std::size_t i = 0; i < merge.batchSize(); ++i) due.push_back({merge.batchId(i), merge.batchMoment(i)});
    merge.advanceBatch();
  }
  position_->after = upTo.seconds();
  return due;
}

Moment Timetable::NextFire(const Moment& after) const {
  if (!position_) return Moment();
  const std::lock_guard<std::mutex> hold(position_->lock);
  detail::FiringMerge& merge = mergeAfter(after.seconds());
  if (merge.empty()) return Moment();
  merge.nextInstant();
  return merge.batchMoment(0);
}

std::vector<MissedRuns> Timetable::Missed(const Moment& lastRun, const Moment& now) const {
  std::vector<MissedRuns> missed;
  // The zero moment stands for no moment: nothing is listed after it, as
  // nothing is by an Upcoming from it.
  if (isZeroMoment(lastRun)) return missed;
  // Firings fall on whole seconds: those in (lastRun, now] are the instants
  // [lastRun + 1, now + 1) in whole seconds.
  constexpr int64_t kLast = std::numeric_limits<int64_t>::max();
  const int64_t begin = lastRun.seconds() == kLast ? kLast : lastRun.seconds() + 1;
  const int64_t end = now.seconds() == kLast ? kLast : now.seconds() + 1;
  if (end <= begin) return missed;
  // Entries of one schedule in one zone miss the same runs: each such pair
  // is counted once. The zones a schedule is used in sit together beside it.
  struct Known {
    int64_t count;
    Moment latest;
  };
  std::vector<Known> known;
  std::unordered_map<const Schedule*, std::vector<std::pair<Zone, std::size_t>>> zonesOf;
  zonesOf.reserve(schedules_.size());
  missed.reserve(entries_.size());
  for (const auto& [id, entry] : entries_) {
    const Zone& zone = entry.zone;
    std::vector<std::pair<Zone, std::size_t>>& zones = zonesOf[entry.schedule];
    auto z = std::find_if(zones.begin(), zones.end(),
                          [&zone](const std::pair<Zone, std::size_t>& p) { return p.first == zone; });
    if (z == zones.end()) {
      const Expression& expr = entry.schedule->expression;
      Moment latest = expr.Prev(Moment(end, 0, entry.zone));
      int64_t count = 0;
      if (!isZeroMoment(latest) && latest.seconds() >= begin) {
        count = detail::countFirings(expr, entry.zone, begin, end);
      }
      zones.emplace_back(entry.zone, known.size());
      known.push_back({count, std::move(latest)});
      z = zones.end() - 1;
    }
    const Known& k = known[z->second];
    if (k.count > 0) missed.push_back({id, k.count, k.latest});
  }
  std::sort(missed.begin(), missed.end(),
            [](const MissedRuns& a, const MissedRuns& b) { return a.id < b.id; });
  return missed;
}

}  // namespace vespera
