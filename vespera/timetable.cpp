// Timetable: the entries, the merged walk over them, Due and NextFire with
// the position they remember, and Missed.
#include <vespera/timetable.hpp>

#include <algorithm>
#include <limits>
#include <mutex>
#include <new>
#include <string>

#include <vespera/civil.hpp>
#include <vespera/timetable_count.hpp>

namespace vespera {

namespace detail {

// The instant of `from` is kept but re-expressed in the entry's own zone, so the fields are
// matched against that zone's wall time. Keys are only appended here, so arrange() must run after
// the last add and before the top is read.
void FiringMerge::add(int64_t id, const Expression& expr, const Zone& zone, const Moment& from) {
  Cursor walk = expr.Upcoming(Moment(from.seconds(), from.nanoseconds(), zone)).begin();
  // An entry with nothing left gets neither key nor cursor, so each key in the heap points at a
  // walk that has a firing.
  if (walk == std::default_sentinel) return;
  // The slot is the index the cursor is about to get, so the key has to go in before the cursor,
  // and before `walk` is moved from.
  heap_.push_back({walk->seconds(), id, cursors_.size()});
  cursors_.push_back(std::move(walk));
}

void FiringMerge::arrange() {
  // Going from the last parent back to the root means each node sifts into subtrees already in
  // order. With 10 keys it starts at index 2, whose first child is 9; the later indexes are
  // leaves.
  for (std::size_t i = heap_.size() / 4 + 1; i-- > 0;) siftDown(i);
}

// The heap must not be empty.
void FiringMerge::advance() {
  Key& top = heap_.front();
  Cursor& walk = cursors_[top.slot];
  ++walk;
  // A finished walk loses its key but keeps its place in cursors_, since erasing it would shift
  // the slots other keys hold.
  if (walk == std::default_sentinel) {
    top = heap_.back();
    heap_.pop_back();
  } else {
    top.instant = walk->seconds();
  }
  if (!heap_.empty()) siftDown(0);
}

// A heap of four children a node: half as deep as a binary one, and the four
// keys of a node share a cache line or two.
void FiringMerge::siftDown(std::size_t i) noexcept {
  const std::size_t n = heap_.size();
  if (i >= n) return;
  // The key is held aside while smaller children move up into the hole, and is written once where
  // the hole ends up.
  const Key key = heap_[i];
  for (;;) {
    // Node i has children 4i + 1 to 4i + 4, so node 2 has 9 to 12; the last parent may have fewer,
    // hence the min below.
    const std::size_t first = 4 * i + 1;
    if (first >= n) break;
    std::size_t best = first;
    const std::size_t last = std::min(first + 4, n);
    for (std::size_t c = first + 1; c < last; ++c) {
      if (heap_[c] < heap_[best]) best = c;
    }
    if (!(heap_[best] < key)) break;
    heap_[i] = heap_[best];
    i = best;
  }
  heap_[i] = key;
}

}  // namespace detail

// What Due and NextFire remember: the merge standing at the first firings
// after `after`, valid until the next change.
struct Timetable::Position {
  // Held by Due and NextFire, which are const yet move the merge. Changes to the table clear
  // `valid` without taking it, so they must not overlap with those calls.
  std::mutex lock;
  detail::FiringMerge merge;
  bool valid = false;
  int64_t after = 0;
};

namespace {

std::string idText(int64_t id) { return std::to_string(id); }

// True when the schedule has no moment at all in its listed years.
bool neverFires(const Expression& expr, const Zone& zone) {
  // Upcoming lists only what comes after its start, and east of UTC the year begins earlier: at
  // +14:00, local midnight on January 1 is 10:00 UTC the day before. Two days of margin cover
  // that.
  const int64_t beforeFirstYear = (civil::daysFromCivil(expr.yearList.front(), 1, 1) - 2) * civil::kSecondsPerDay;
  return expr.Upcoming(Moment(beforeFirstYear, 0, zone)).begin() == std::default_sentinel;
}

}  // namespace

// Each call builds a merge of its own, so iterating neither locks nor disturbs the remembered
// position.
detail::FiringIterator TimetableRange::begin() const {
  if (table_ == nullptr) return {};
  return detail::FiringIterator(table_->startMerge(from_));
}

Timetable::Timetable() : position_(std::make_unique<Position>()) {}
Timetable::~Timetable() = default;
// A copy gets its own lock and an invalid position, so its first query builds a merge.
Timetable::Timetable(const Timetable& other) : entries_(other.entries_), position_(std::make_unique<Position>()) {}
Timetable& Timetable::operator=(const Timetable& other) {
  if (this != &other) {
    entries_ = other.entries_;
    forgetPosition();
  }
  return *this;
}
// The moved entries keep their addresses, so the remembered position moves
// with them; the moved-from Timetable starts afresh.
Timetable::Timetable(Timetable&& other) noexcept
    : entries_(std::move(other.entries_)), position_(std::move(other.position_)) {
  other.entries_.clear();
  // A throwing allocation would end the program in a noexcept function. A null position is allowed
  // instead: Due and NextFire test for it, and forgetPosition tries again.
  other.position_ = std::unique_ptr<Position>(new (std::nothrow) Position);
}
Timetable& Timetable::operator=(Timetable&& other) noexcept {
  if (this != &other) {
    entries_ = std::move(other.entries_);
    // The other table receives this one's old Position without allocating; it describes entries
    // that are gone, so it is invalidated below.
    std::swap(position_, other.position_);
    other.entries_.clear();
    other.forgetPosition();
  }
  return *this;
}

void Timetable::forgetPosition() noexcept {
  if (!position_) position_ = std::unique_ptr<Position>(new (std::nothrow) Position);
  if (position_) position_->valid = false;
}

Result<int64_t> Timetable::Add(int64_t id, Expression expression, Zone zone) {
  if (entries_.contains(id)) return Error{"id " + idText(id) + " is already in the timetable"};
  // All checks come before the insertion, so a refused entry leaves the table and its position as
  // they were.
  if (neverFires(expression, zone)) return Error{"schedule never fires"};
  try {
    entries_.emplace(id, Entry{std::move(expression), std::move(zone)});
  } catch (...) {
    return Error{"out of memory"};
  }
  forgetPosition();
  return id;
}

Result<int64_t> Timetable::Add(int64_t id, std::string_view expression, Zone zone) {
  Result<Expression> parsed = Parse(expression);
  if (!parsed) return Error{parsed.error()};
  return Add(id, std::move(*parsed), std::move(zone));
}

Result<int64_t> Timetable::Remove(int64_t id) {
  if (entries_.erase(id) == 0) return Error{"no entry with id " + idText(id)};
  forgetPosition();
  return id;
}

Result<int64_t> Timetable::Replace(int64_t id, Expression expression, Zone zone) {
  const auto it = entries_.find(id);
  if (it == entries_.end()) return Error{"no entry with id " + idText(id)};
  if (neverFires(expression, zone)) return Error{"schedule never fires"};
  it->second = Entry{std::move(expression), std::move(zone)};
  forgetPosition();
  return id;
}

Result<int64_t> Timetable::Replace(int64_t id, std::string_view expression, Zone zone) {
  // The id is checked before parsing, so an unknown id is reported even when the text is bad too.
  if (!entries_.contains(id)) return Error{"no entry with id " + idText(id)};
  Result<Expression> parsed = Parse(expression);
  if (!parsed) return Error{parsed.error()};
  return Replace(id, std::move(*parsed), std::move(zone));
}

std::unique_ptr<detail::FiringMerge> Timetable::startMerge(const Moment& from) const {
  auto merge = std::make_unique<detail::FiringMerge>();
  for (const auto& [id, entry] : entries_) merge->add(id, entry.expression, entry.zone, from);
  merge->arrange();
  return merge;
}

// The caller holds the lock and has checked that position_ is not null.
detail::FiringMerge& Timetable::mergeAfter(int64_t after) const {
  Position& p = *position_;
  // The walks only go forward, so an earlier `after` needs a fresh merge.
  if (p.valid && after >= p.after) {
    // Move on through what fired since; when that is more than one firing
    // an entry, starting afresh costs less.
    std::size_t steps = 0;
    while (!p.merge.empty() && p.merge.topInstant() <= after) {
      // With 3 entries, a fourth firing to skip abandons the catch-up.
      if (++steps > entries_.size()) {
        p.valid = false;
        break;
      }
      p.merge.advance();
    }
  } else {
    p.valid = false;
  }
  if (!p.valid) {
    // `valid` stays false until the merge is complete, so an exception while building makes the
    // next call start over.
    p.merge.clear();
    const Moment from(after, 0);
    for (const auto& [id, entry] : entries_) p.merge.add(id, entry.expression, entry.zone, from);
    p.merge.arrange();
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
  while (!merge.empty() && merge.topInstant() <= upTo.seconds()) {
    due.push_back({merge.topId(), merge.topMoment()});
    merge.advance();
  }
  // The merge now stands past upTo, and `after` must say so: a repeat of this call then rebuilds
  // instead of losing firings, while Due(160, 220) following Due(100, 160) simply carries on.
  position_->after = upTo.seconds();
  return due;
}

Moment Timetable::NextFire(const Moment& after) const {
  if (!position_) return Moment();
  const std::lock_guard<std::mutex> hold(position_->lock);
  // The top firing is read but not consumed, so asking again gives the same answer.
  const detail::FiringMerge& merge = mergeAfter(after.seconds());
  return merge.empty() ? Moment() : merge.topMoment();
}

std::vector<MissedRuns> Timetable::Missed(const Moment& lastRun, const Moment& now) const {
  std::vector<MissedRuns> missed;
  // Firings fall on whole seconds: those in (lastRun, now] are the instants
  // [lastRun + 1, now + 1) in whole seconds.
  constexpr int64_t kLast = std::numeric_limits<int64_t>::max();
  // The increment stops at the maximum to avoid signed overflow. A last run at 100 and now at 160
  // give [101, 161): a firing at 160 counts, one at 100 does not.
  const int64_t begin = lastRun.seconds() == kLast ? kLast : lastRun.seconds() + 1;
  const int64_t end = now.seconds() == kLast ? kLast : now.seconds() + 1;
  if (end <= begin) return missed;
  for (const auto& [id, entry] : entries_) {
    // Prev is strict, so starting from `end` can still find a firing at `now` itself. If even the
    // latest firing lies before `begin`, the count is skipped.
    const Moment latest = entry.expression.Prev(Moment(end, 0, entry.zone));
    if (isZeroMoment(latest) || latest.seconds() < begin) continue;
    const int64_t count = detail::countFirings(entry.expression, entry.zone, begin, end);
    if (count > 0) missed.push_back({id, count, latest});
  }
  std::sort(missed.begin(), missed.end(),
            [](const MissedRuns& a, const MissedRuns& b) { return a.id < b.id; });
  return missed;
}

}  // namespace vespera
