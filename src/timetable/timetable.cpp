// Timetable: the entries and their shared schedules, Upcoming, Due and
// NextFire with the position they remember, and Missed.
#include <vespera/timetable.hpp>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <iterator>
#include <limits>
#include <mutex>
#include <new>
#include <string>
#include <type_traits>
#include <utility>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "search/days.hpp"
#include "timetable/count.hpp"
#include "timetable/merge.hpp"

namespace vespera {

void detail::adviseLargePages(void* p, std::size_t bytes) noexcept {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr std::uintptr_t kPage = std::uintptr_t{1} << 21;
  const auto begin = (reinterpret_cast<std::uintptr_t>(p) + kPage - 1) & ~(kPage - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(p) + bytes) & ~(kPage - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)p;
  (void)bytes;
#endif
}

// The groups of entries that share a walk, and what Due and NextFire
// remember: the merge of the groups' walks standing at the first firings
// after `after`. Every change keeps the merge where it stands: a new group's
// walk starts there, and a group whose last entry leaves is dropped from it.
namespace {

// The groups by schedule and zone, open-addressed. A slot holds a group and
// the pair's hash; the group itself tells its schedule and zone, so that a
// look-up reads one slot and then the group, which a change reads anyway.
class GroupTable {
 public:
  static constexpr uint32_t kEmpty = detail::IdTable::kEmpty;

  void prefetch(uint32_t hash) const noexcept {
    if (!slots_.empty()) __builtin_prefetch(&slots_[home(hash)]);
  }
  // The group of that hash for which match(group) holds, or kEmpty.
  template <class Match>
  uint32_t find(uint32_t hash, Match&& match) const noexcept {
    if (slots_.empty()) return kEmpty;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = home(hash);; i = (i + 1) & mask) {
      const Slot& slot = slots_[i];
      if (slot.group == kEmpty) return kEmpty;
      if (slot.hash == hash && match(slot.group)) return slot.group;
    }
  }
  // Makes room for one group more, so that inserting it cannot fail.
  void reserve() {
    std::size_t capacity = slots_.size();
    if (size_ + 1 <= capacity - capacity / 8) return;
    capacity = capacity == 0 ? 16 : 2 * capacity;
    std::vector<Slot> old(capacity);
    old.swap(slots_);
    shift_ = 64 - std::countr_zero(capacity);
    for (const Slot& slot : old) {
      if (slot.group != kEmpty) place(slot);
    }
  }
  void insert(uint32_t hash, uint32_t group) noexcept {
    place({group, hash});
    ++size_;
  }
  void erase(uint32_t hash, uint32_t group) noexcept {
    const std::size_t mask = slots_.size() - 1;
    std::size_t at = home(hash);
    while (slots_[at].group != group) at = (at + 1) & mask;
    at = detail::shiftBack(slots_, at, isFree, [this](const Slot& s) { return home(s.hash); });
    slots_[at].group = kEmpty;
    --size_;
  }

 private:
  struct Slot {
    uint32_t group = kEmpty;
    uint32_t hash = 0;
  };
  std::size_t home(uint32_t hash) const noexcept {
    return static_cast<std::size_t>((uint64_t{hash} * 0x9e3779b97f4a7c15u) >> shift_);
  }
  static bool isFree(const Slot& slot) noexcept { return slot.group == kEmpty; }
  void place(const Slot& slot) noexcept {
    slots_[detail::firstFree(slots_, home(slot.hash), isFree)] = slot;
  }

  std::vector<Slot> slots_;  // a power of two of them, at most 7/8 full
  std::size_t size_ = 0;
  int shift_ = 64;
};

}  // namespace

struct Timetable::Walks {
  std::vector<detail::Group> groups;
  GroupTable byPair;                 // the groups by schedule and zone
  std::vector<uint32_t> freeGroups;  // slots of groups dropped
  std::mutex lock;                   // Due and NextFire run one at a time
  detail::FiringMerge merge;
  bool valid = false;
  int64_t after = 0;
};

namespace {

std::string idText(int64_t id) { return std::to_string(id); }

// The start of the walks that list the firings after the whole second
// `after`: a Moment at that second, but never the zero moment, which lists
// nothing.
Moment startAfter(int64_t after) { return Moment(after, after == kZeroMomentSeconds ? 1 : 0); }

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
  for (const ValueList* list :
       {&e.secondList, &e.minuteList, &e.hourList, &e.monthList, &e.yearList}) {
    mix(list->size());
    for (int64_t v : *list) mix(static_cast<uint64_t>(v));
  }
  for (DaySet set : {e.daysOfMonth, e.workdaysOfMonth, e.lastDayOffsets, e.lastDayOffsetWorkdays,
                     e.daysOfWeek, e.specificWeekDaysOfWeek, e.lastWeekDaysOfWeek}) {
    mix(set.bits());
  }
  mix((e.lastDayOfMonth ? 1u : 0u) | (e.lastWorkdayOfMonth ? 2u : 0u) |
      (e.daysOfMonthRestricted ? 4u : 0u) | (e.daysOfWeekRestricted ? 8u : 0u) |
      (e.bothDayFields ? 16u : 0u));
  return static_cast<std::size_t>(h);
}
bool sameSchedule(const Expression& a, const Expression& b) {
  return a.secondList == b.secondList && a.minuteList == b.minuteList && a.hourList == b.hourList &&
         a.monthList == b.monthList && a.yearList == b.yearList && a.daysOfMonth == b.daysOfMonth &&
         a.workdaysOfMonth == b.workdaysOfMonth && a.lastDayOffsets == b.lastDayOffsets &&
         a.lastDayOffsetWorkdays == b.lastDayOffsetWorkdays && a.daysOfWeek == b.daysOfWeek &&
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
  auto schedule = std::make_shared<Schedule>();
  schedule->expression = std::move(expression);
  schedule->hash = hash;
  schedule->users = 1;
  return schedules_.emplace(hash, std::move(schedule))->second.get();
}

void Timetable::release(Schedule* schedule) noexcept {
  if (--schedule->users != 0) return;
  for (const std::string* text : schedule->texts) texts_.erase(*text);
  const auto [first, last] = schedules_.equal_range(schedule->hash);
  for (auto it = first; it != last; ++it) {
    if (it->second.get() == schedule) {
      schedules_.erase(it);
      return;
    }
  }
}

namespace {
std::size_t hashOf(std::string_view text) noexcept { return std::hash<std::string_view>()(text); }
}  // namespace

std::size_t Timetable::Texts::prefetch(std::string_view text) const noexcept {
  const std::size_t hash = hashOf(text);
  if (!slots_.empty()) __builtin_prefetch(&slots_[home(hash)]);
  return hash;
}

Timetable::Schedule* Timetable::Texts::find(std::string_view text,
                                            std::size_t hash) const noexcept {
  if (slots_.empty()) return nullptr;
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = home(hash);; i = (i + 1) & mask) {
    const Slot& slot = slots_[i];
    if (slot.schedule == nullptr) return nullptr;
    if (slot.hash == hash) {
      __builtin_prefetch(slot.schedule);
      if (*slot.text == text) return slot.schedule;
    }
  }
}

const std::string* Timetable::Texts::insert(std::string_view text, Schedule* schedule) {
  auto key = std::make_unique<std::string>(text);
  std::size_t capacity = slots_.size();
  if (size_ + 1 > capacity - capacity / 8) {
    capacity = capacity == 0 ? 16 : 2 * capacity;
    std::vector<Slot> old(capacity);
    old.swap(slots_);
    shift_ = 64 - std::countr_zero(capacity);
    for (Slot& slot : old) {
      if (slot.schedule != nullptr) freeSlot(slot.hash) = std::move(slot);
    }
  }
  const std::size_t hash = hashOf(text);
  Slot& slot = freeSlot(hash);
  slot = Slot{hash, schedule, std::move(key)};
  ++size_;
  return slot.text.get();
}

Timetable::Texts::Slot& Timetable::Texts::freeSlot(std::size_t hash) noexcept {
  return slots_[detail::firstFree(slots_, home(hash),
                                  [](const Slot& slot) { return slot.schedule == nullptr; })];
}

void Timetable::Texts::erase(std::string_view text) noexcept {
  if (slots_.empty()) return;
  const std::size_t hash = hashOf(text);
  const std::size_t mask = slots_.size() - 1;
  std::size_t hole = home(hash);
  for (;; hole = (hole + 1) & mask) {
    const Slot& slot = slots_[hole];
    if (slot.schedule == nullptr) return;
    if (slot.hash == hash && *slot.text == text) break;
  }
  hole = detail::shiftBack(
      slots_, hole, [](const Slot& slot) { return slot.schedule == nullptr; },
      [this](const Slot& slot) { return home(slot.hash); });
  slots_[hole] = Slot();
  --size_;
}

void Timetable::Texts::clear() noexcept {
  slots_.clear();
  size_ = 0;
  shift_ = 64;
}

void Timetable::copyEntries(const Timetable& other) {
  entries_.reserve(other.entries_.size());
  other.entries_.forEach([&](int64_t id, uint32_t g) {
    Schedule* schedule = share(other.ownerOf(g)->expression);
    entries_.insert(id, join(id, schedule, other.zoneOf(g)));
  });
}

std::vector<TimetableEntry> Timetable::Entries() const {
  std::vector<std::pair<int64_t, uint32_t>> ids;
  ids.reserve(entries_.size());
  entries_.forEach([&](int64_t id, uint32_t g) { ids.emplace_back(id, g); });
  std::sort(ids.begin(), ids.end());
  std::vector<TimetableEntry> out;
  out.reserve(ids.size());
  for (const auto& [id, g] : ids) out.push_back({id, ownerOf(g)->expression, zoneOf(g)});
  return out;
}

const Zone& Timetable::zoneOf(uint32_t g) const noexcept { return walks_->groups[g].zone; }
Timetable::Schedule* Timetable::ownerOf(uint32_t g) const noexcept {
  return static_cast<Schedule*>(walks_->groups[g].owner);
}

bool Timetable::ready() noexcept {
  if (!walks_) walks_ = std::unique_ptr<Walks>(new (std::nothrow) Walks);
  return walks_ != nullptr;
}

uint32_t Timetable::groupHash(const Schedule* schedule, const Zone& zone) noexcept {
  uint64_t h = static_cast<uint64_t>(reinterpret_cast<std::uintptr_t>(schedule));
  // A zone's rules are one pointer, equal for equal rules.
  if constexpr (sizeof(cctz::time_zone) == sizeof(std::uintptr_t) &&
                std::is_trivially_copyable_v<cctz::time_zone>) {
    h ^= static_cast<uint64_t>(std::bit_cast<std::uintptr_t>(zone.Rules())) * 0x9e3779b97f4a7c15u;
  }
  h ^= static_cast<uint64_t>(zone.FixedOffset()) * 0xc2b2ae3d27d4eb4fu;
  h = (h ^ (h >> 31)) * 0xbf58476d1ce4e5b9u;
  return static_cast<uint32_t>(h >> 32);
}

void Timetable::prefetchGroupSlot(uint32_t hash) const noexcept { walks_->byPair.prefetch(hash); }

uint32_t Timetable::groupOf(const Schedule* schedule, const Zone& zone,
                            uint32_t hash) const noexcept {
  const std::vector<detail::Group>& groups = walks_->groups;
  return walks_->byPair.find(
      hash, [&](uint32_t g) { return groups[g].owner == schedule && groups[g].zone == zone; });
}

uint32_t Timetable::join(int64_t id, Schedule* schedule, const Zone& zone) {
  Walks& w = *walks_;
  const uint32_t hash = groupHash(schedule, zone);
  if (const uint32_t known = groupOf(schedule, zone, hash); known != detail::IdTable::kEmpty) {
    w.groups[known].members.insert(id);
    w.merge.membersChanged();
    return known;
  }
  w.byPair.reserve();
  uint32_t g = 0;
  if (w.freeGroups.empty()) {
    g = static_cast<uint32_t>(w.groups.size());
    if (w.groups.size() == w.groups.capacity()) {
      std::vector<detail::Group> more;
      more.reserve(std::max<std::size_t>(16, 2 * w.groups.size()));
      detail::adviseLargePages(more.data(), more.capacity() * sizeof(detail::Group));
      std::move(w.groups.begin(), w.groups.end(), std::back_inserter(more));
      w.groups.swap(more);
    }
    w.groups.emplace_back();
    // Room for every slot to be free, so that leaving never allocates.
    if (w.freeGroups.capacity() < w.groups.size()) w.freeGroups.reserve(2 * w.groups.size());
  } else {
    g = w.freeGroups.back();
    w.freeGroups.pop_back();
  }
  detail::Group& group = w.groups[g];
  try {
    group.members.insert(id);
  } catch (...) {
    w.freeGroups.push_back(g);
    throw;
  }
  // The group shares its schedule's lifetime, so that a walk begun with
  // Upcoming keeps what it walks after the entries leave.
  const auto [first, last] = schedules_.equal_range(schedule->hash);
  for (auto it = first; it != last; ++it) {
    if (it->second.get() == schedule)
      group.expr = std::shared_ptr<const Expression>(it->second, &schedule->expression);
  }
  group.zone = zone;
  group.owner = schedule;
  w.byPair.insert(hash, g);
  if (w.valid) w.merge.groupAdded(g, startAfter(w.after));
  return g;
}

// In a large timetable each step of a change is a cache miss: the entry's
// old group is fetched while the new one is looked up.
void Timetable::prefetchGroup(uint32_t g) const noexcept {
  const detail::Group& group = walks_->groups[g];
  __builtin_prefetch(&group);
  __builtin_prefetch(&group.owner);
}

void Timetable::leave(int64_t id, uint32_t g) noexcept {
  Walks& w = *walks_;
  detail::Group& group = w.groups[g];
  group.members.erase(id);
  w.merge.membersChanged();
  if (!group.members.empty()) return;
  w.byPair.erase(groupHash(ownerOf(g), group.zone), g);
  w.merge.groupDropped(g);
  group = detail::Group();
  w.freeGroups.push_back(g);
}

detail::FiringIterator TimetableRange::begin() const {
  if (table_ == nullptr) return {};
  return detail::FiringIterator(table_->startMerge(from_));
}

Timetable::Timetable() : walks_(std::make_unique<Walks>()) {}
Timetable::~Timetable() = default;
Timetable::Timetable(const Timetable& other) : walks_(std::make_unique<Walks>()) {
  copyEntries(other);
}
Timetable& Timetable::operator=(const Timetable& other) {
  if (this != &other) {
    entries_.clear();
    texts_.clear();
    walks_ = std::make_unique<Walks>();
    schedules_.clear();
    copyEntries(other);
  }
  return *this;
}
// The moved schedules and groups keep their addresses, so the remembered
// position moves with them; the moved-from Timetable starts afresh.
Timetable::Timetable(Timetable&& other) noexcept
    : entries_(std::move(other.entries_)),
      schedules_(std::move(other.schedules_)),
      texts_(std::move(other.texts_)),
      walks_(std::move(other.walks_)) {
  other.entries_.clear();
  other.texts_.clear();
  other.schedules_.clear();
  other.ready();
}
Timetable& Timetable::operator=(Timetable&& other) noexcept {
  if (this != &other) {
    entries_ = std::move(other.entries_);
    texts_.clear();
    schedules_ = std::move(other.schedules_);
    texts_ = std::move(other.texts_);
    walks_ = std::move(other.walks_);
    other.entries_.clear();
    other.texts_.clear();
    other.schedules_.clear();
    other.ready();
  }
  return *this;
}

Result<int64_t> Timetable::Add(int64_t id, Expression expression, Zone zone) {
  if (Contains(id)) return Error{"id " + idText(id) + " is already in the timetable"};
  if (neverFires(expression)) return Error{"schedule never fires"};
  if (!ready()) return Error{"out of memory"};
  try {
    entries_.reserve(1);
    Schedule* schedule = share(std::move(expression));
    try {
      entries_.insert(id, join(id, schedule, zone));
    } catch (...) {
      release(schedule);
      throw;
    }
  } catch (...) {
    return Error{"out of memory"};
  }
  return id;
}

Result<int64_t> Timetable::Add(int64_t id, std::string_view expression, Zone zone) {
  if (!ready()) return Error{"out of memory"};
  const std::size_t hash = texts_.prefetch(expression);  // while the id is looked up
  try {
    if (Contains(id)) return Error{"id " + idText(id) + " is already in the timetable"};
    entries_.reserve(1);
    Result<Schedule*> schedule = scheduleOf(expression, hash);
    if (!schedule) return Error{schedule.error()};
    try {
      entries_.insert(id, join(id, *schedule, zone));
    } catch (...) {
      release(*schedule);
      throw;
    }
  } catch (...) {
    return Error{"out of memory"};
  }
  return id;
}

Result<Timetable::Schedule*> Timetable::scheduleOf(std::string_view text, std::size_t hash) {
  if (Schedule* known = texts_.find(text, hash)) {
    ++known->users;
    return known;
  }
  Result<Expression> parsed = Parse(text);
  if (!parsed) return Error{parsed.error()};
  if (neverFires(*parsed)) return Error{"schedule never fires"};
  Schedule* schedule = share(std::move(*parsed));
  try {
    schedule->texts.reserve(schedule->texts.size() + 1);
    schedule->texts.push_back(texts_.insert(text, schedule));
  } catch (...) {
    release(schedule);
    throw;
  }
  return schedule;
}

Result<int64_t> Timetable::Remove(int64_t id) {
  detail::IdTable::Slot* slot = entries_.find(id);
  if (slot == nullptr) return Error{"no entry with id " + idText(id)};
  const uint32_t g = slot->group;
  Schedule* schedule = ownerOf(g);
  leave(id, g);
  release(schedule);
  entries_.erase(slot);
  return id;
}

void Timetable::move(detail::IdTable::Slot& entry, Schedule* schedule, const Zone& zone) {
  const uint32_t from = entry.group;
  const uint32_t hash = groupHash(schedule, zone);
  prefetchGroupSlot(hash);
  // The old group has come in meanwhile: what leaving it reads next is
  // fetched while the new group is found.
  const detail::Group& old = walks_->groups[from];
  old.members.prefetch();
  Schedule* was = static_cast<Schedule*>(old.owner);
  __builtin_prefetch(was);
  // Into its own group: nothing moves, and the entry keeps its one use.
  if (schedule == was && old.zone == zone) {
    release(schedule);
    return;
  }
  // Both member lists are fetched at once: the new group's index, and the
  // block the entry leaves, whose index came in meanwhile.
  const uint32_t to = groupOf(schedule, zone, hash);
  if (to != detail::IdTable::kEmpty) walks_->groups[to].members.prefetch();
  old.members.prefetchBlockOf(entry.id);
  try {
    if (to != detail::IdTable::kEmpty) {
      walks_->groups[to].members.insert(entry.id);
      walks_->merge.membersChanged();
      entry.group = to;
    } else {
      entry.group = join(entry.id, schedule, zone);
    }
  } catch (...) {
    release(schedule);
    throw;
  }
  leave(entry.id, from);
  release(was);
}

Result<int64_t> Timetable::Replace(int64_t id, Expression expression, Zone zone) {
  detail::IdTable::Slot* slot = entries_.find(id);
  if (slot == nullptr) return Error{"no entry with id " + idText(id)};
  prefetchGroup(slot->group);
  if (neverFires(expression)) return Error{"schedule never fires"};
  try {
    move(*slot, share(std::move(expression)), zone);
  } catch (...) {
    return Error{"out of memory"};
  }
  return id;
}

Result<int64_t> Timetable::Replace(int64_t id, std::string_view expression, Zone zone) {
  // The text's slot and the groups come in while the id is looked up.
  const std::size_t hash = texts_.prefetch(expression);
  __builtin_prefetch(walks_.get());
  detail::IdTable::Slot* slot = entries_.find(id);
  if (slot == nullptr) return Error{"no entry with id " + idText(id)};
  prefetchGroup(slot->group);
  try {
    Result<Schedule*> schedule = scheduleOf(expression, hash);
    if (!schedule) return Error{schedule.error()};
    move(*slot, *schedule, zone);
  } catch (...) {
    return Error{"out of memory"};
  }
  return id;
}

// A walk begun with Upcoming keeps a copy of the groups, so that it belongs
// to the entries of the moment it began.
std::unique_ptr<detail::FiringMerge> Timetable::startMerge(const Moment& from) const {
  auto merge = std::make_unique<detail::FiringMerge>();
  static const std::vector<detail::Group> none;
  merge->startOwn(walks_ ? walks_->groups : none, from);
  return merge;
}

detail::FiringMerge& Timetable::mergeAfter(int64_t after) const {
  Walks& w = *walks_;
  if (w.valid && after >= w.after) {
    // Move on through what fired since; when that is more than one firing
    // an entry, starting afresh costs less.
    std::size_t steps = 0;
    while (w.merge.settle() && w.merge.instant() <= after) {
      steps += w.merge.batchSize();
      if (steps > entries_.size()) {
        w.valid = false;
        break;
      }
      w.merge.advanceBatch();
    }
  } else {
    w.valid = false;
  }
  if (!w.valid) {
    w.merge.start(&w.groups, startAfter(after));
    w.valid = true;
  }
  w.after = after;
  return w.merge;
}

// The zero moment lists nothing, so a window after it is empty; the
// remembered position stays where it was.
std::vector<Firing> Timetable::Due(const Moment& after, const Moment& upTo) const {
  std::vector<Firing> due;
  if (upTo.seconds() <= after.seconds() || after.IsZero() || !walks_) return due;
  const std::lock_guard<std::mutex> hold(walks_->lock);
  detail::FiringMerge& merge = mergeAfter(after.seconds());
  while (merge.settle() && merge.instant() <= upTo.seconds()) {
    merge.appendBatch(due);
    merge.advanceBatch();
  }
  walks_->after = upTo.seconds();
  return due;
}

Moment Timetable::NextFire(const Moment& after) const {
  if (after.IsZero() || !walks_) return Moment();
  const std::lock_guard<std::mutex> hold(walks_->lock);
  detail::FiringMerge& merge = mergeAfter(after.seconds());
  if (!merge.settle()) return Moment();
  return merge.firstMoment();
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
  // The entries of one group, one schedule in one zone, miss the same runs:
  // each group is counted once.
  if (entries_.empty()) return missed;
  struct Known {
    int64_t count;
    Moment latest;
  };
  constexpr std::size_t kUncounted = std::numeric_limits<std::size_t>::max();
  std::vector<Known> known;
  std::vector<std::size_t> knownOf(walks_->groups.size(), kUncounted);
  missed.reserve(entries_.size());
  entries_.forEach([&](int64_t id, uint32_t g) {
    if (knownOf[g] == kUncounted) {
      const Zone& zone = zoneOf(g);
      const Expression& expr = ownerOf(g)->expression;
      Moment latest = expr.Prev(Moment(end, 0, zone));
      int64_t count = 0;
      if (!isZeroMoment(latest) && latest.seconds() >= begin) {
        count = detail::countFirings(expr, zone, begin, end);
      }
      knownOf[g] = known.size();
      known.push_back({count, std::move(latest)});
    }
    const Known& k = known[knownOf[g]];
    if (k.count > 0) missed.push_back({id, k.count, k.latest});
  });
  std::sort(missed.begin(), missed.end(),
            [](const MissedRuns& a, const MissedRuns& b) { return a.id < b.id; });
  return missed;
}

}  // namespace vespera
