// The merged walk of a Timetable's entries, and the iterator over it.
#include "timetable/merge.hpp"

#include <algorithm>
#include <utility>

namespace vespera::detail {

void MergeLayout::add(int64_t id, const Expression& expr, const Zone& zone) {
  ids.push_back(id);
  const auto last = lastWalkOf_.try_emplace(&expr, kNone).first;
  uint32_t w = last->second;
  while (w != kNone && !(walks[w].zone == zone)) w = sameSchedule_[w];
  if (w == kNone) {
    w = static_cast<uint32_t>(walks.size());
    walks.push_back(Walk{&expr, zone, 0, 0});
    sameSchedule_.push_back(last->second);
    last->second = w;
  }
  ++walks[w].count;
  walkOf.push_back(w);
}

void MergeLayout::finish() {
  lastWalkOf_ = {};
  sameSchedule_ = {};
  // The members of each walk, in rank order.
  uint32_t first = 0;
  for (Walk& walk : walks) {
    walk.first = first;
    first += walk.count;
    walk.count = 0;
  }
  members.resize(ids.size());
  for (uint32_t rank = 0; rank < ids.size(); ++rank) {
    Walk& walk = walks[walkOf[rank]];
    members[walk.first + walk.count++] = rank;
  }
}

void FiringMerge::start(std::shared_ptr<const MergeLayout> layout, const Moment& from) {
  layout_ = std::move(layout);
  const std::vector<MergeLayout::Walk>& walks = layout_->walks;
  cursors_.reserve(walks.size());
  for (uint32_t w = 0; w < walks.size(); ++w) {
    cursors_.push_back(walks[w].expr->Upcoming(Moment(from.seconds(), from.nanoseconds(), walks[w].zone)).begin());
    if (cursors_.back() != std::default_sentinel) wait(w);
  }
}

void FiringMerge::wait(uint32_t walk) {
  const uint64_t key = static_cast<uint64_t>(cursors_[walk]->seconds()) ^ (uint64_t{1} << 63);
  buckets_[bucketOf(key)].push_back({key, walk});
  ++waiting_;
}

int64_t FiringMerge::nextInstant() {
  if (firing_.empty()) {
    if (buckets_[0].empty()) {
      // The lowest bucket in use holds the next instant: it becomes last_,
      // and the bucket's walks move down under it.
      std::size_t b = 1;
      while (buckets_[b].empty()) ++b;
      std::vector<Waiting>& from = buckets_[b];
      last_ = std::min_element(from.begin(), from.end(), [](const Waiting& x, const Waiting& y) {
                return x.key < y.key;
              })->key;
      for (const Waiting& w : from) buckets_[bucketOf(w.key)].push_back(w);
      from.clear();
    }
    batch_.swap(buckets_[0]);
    waiting_ -= batch_.size();
    const std::vector<uint32_t>& members = layout_->members;
    for (const Waiting& w : batch_) {
      const MergeLayout::Walk& walk = layout_->walks[w.walk];
      firing_.insert(firing_.end(), members.begin() + walk.first, members.begin() + walk.first + walk.count);
    }
    if (batch_.size() > 1) sortFiring();
  }
  return batchInstant();
}

// Batches of thousands are common (every entry of an "every five minutes"
// schedule fires at once): those are sorted by the digits of their ranks, in
// passes of 11 bits, the rest compared.
void FiringMerge::sortFiring() {
  if (firing_.size() < 512) {
    std::sort(firing_.begin(), firing_.end());
    return;
  }
  constexpr std::size_t kDigit = 11, kRadix = std::size_t{1} << kDigit;
  sorted_.resize(firing_.size());
  for (std::size_t shift = 0; (layout_->ids.size() - 1) >> shift != 0; shift += kDigit) {
    std::size_t starts[kRadix + 1] = {};
    for (uint32_t r : firing_) ++starts[((r >> shift) & (kRadix - 1)) + 1];
    for (std::size_t d = 1; d <= kRadix; ++d) starts[d] += starts[d - 1];
    for (uint32_t r : firing_) sorted_[starts[(r >> shift) & (kRadix - 1)]++] = r;
    firing_.swap(sorted_);
  }
}

void FiringMerge::advanceBatch() {
  // Each step reads its walk, scattered over memory: fetch the walks a few
  // steps ahead while this one runs.
  constexpr std::size_t kAhead = 4;
  const std::size_t n = batch_.size();
  for (std::size_t i = 0; i < n; ++i) {
    if (i + kAhead < n) {
      const char* ahead = reinterpret_cast<const char*>(&cursors_[batch_[i + kAhead].walk]);
      for (std::size_t at = 0; at < sizeof(Cursor); at += 64) __builtin_prefetch(ahead + at);
    }
    const uint32_t w = batch_[i].walk;
    ++cursors_[w];
    if (cursors_[w] != std::default_sentinel) wait(w);
  }
  batch_.clear();
  firing_.clear();
}

void FiringMerge::clear() noexcept {
  layout_.reset();
  cursors_.clear();
  for (std::vector<Waiting>& b : buckets_) b.clear();
  waiting_ = 0;
  last_ = 0;
  batch_.clear();
  firing_.clear();
}

FiringIterator::FiringIterator() noexcept = default;
FiringIterator::~FiringIterator() = default;
FiringIterator::FiringIterator(FiringIterator&&) noexcept = default;
FiringIterator& FiringIterator::operator=(FiringIterator&&) noexcept = default;
FiringIterator::FiringIterator(std::unique_ptr<FiringMerge> merge) : merge_(std::move(merge)) { take(); }

bool FiringIterator::done() const noexcept { return !merge_ || merge_->empty(); }

FiringIterator& FiringIterator::operator++() {
  if (++place_ == merge_->batchSize()) {
    merge_->advanceBatch();
    place_ = 0;
  }
  take();
  return *this;
}

void FiringIterator::take() {
  if (merge_->empty()) return;
  merge_->nextInstant();
  current_.id = merge_->batchId(place_);
  current_.moment = merge_->batchMoment(place_);
}

}  // namespace vespera::detail
