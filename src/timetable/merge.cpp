// The groups' member lists, their merged walk, and the iterator over it.
#include "timetable/merge.hpp"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <utility>

namespace vespera::detail {

namespace {

// Fetches the cache lines of [p, p + bytes), at most 32 of them.
void prefetchBytes(const void* p, std::size_t bytes) noexcept {
  const char* at = static_cast<const char*>(p);
  const std::size_t lines = std::min<std::size_t>((bytes + 63) / 64, 32);
  for (std::size_t i = 0; i < lines; ++i) __builtin_prefetch(at + 64 * i);
}

void prefetchSpan(std::span<const int64_t> ids) noexcept {
  prefetchBytes(ids.data(), ids.size_bytes());
}

}  // namespace

void SortedIds::take(SortedIds& other) noexcept {
  if (other.many_) {
    index_ = std::exchange(other.index_, nullptr);
  } else {
    ids_ = std::exchange(other.ids_, nullptr);
  }
  size_ = std::exchange(other.size_, 0);
  count_ = std::exchange(other.count_, 0);
  capacity_ = std::exchange(other.capacity_, 0);
  many_ = std::exchange(other.many_, false);
  other.ids_ = nullptr;
}

void SortedIds::reset() noexcept {
  if (many_) {
    for (uint32_t b = 0; b < count_; ++b) delete index_[capacity_ + b].block;
    delete[] index_;
  } else {
    delete[] ids_;
  }
  ids_ = nullptr;
  size_ = 0;
  count_ = 0;
  capacity_ = 0;
  many_ = false;
}

std::size_t SortedIds::blockOf(int64_t id) const noexcept {
  const auto last = [](const Word& w) { return w.last; };
  const Word* at = std::ranges::lower_bound(index_, index_ + count_, id, {}, last);
  return at == index_ + count_ ? count_ - 1u : static_cast<std::size_t>(at - index_);
}

void SortedIds::prefetch() const noexcept {
  if (many_) {
    prefetchBytes(index_, count_ * sizeof(Word));
    prefetchBytes(index_ + capacity_, count_ * sizeof(Word));
  } else if (ids_ != nullptr) {
    prefetchBytes(ids_, size_ * sizeof(int64_t));
  }
}

void SortedIds::prefetchBlockOf(int64_t id) const noexcept {
  if (many_) prefetchBytes(index_[capacity_ + blockOf(id)].block, sizeof(Block));
}

// Splits block b in two (the one block, when there is no index), making all
// the room first, so that a failure leaves the ids as they were.
void SortedIds::split(std::size_t b) {
  constexpr std::size_t kHalf = kBlock / 2;
  if (!many_) {
    auto lower = std::make_unique_for_overwrite<Block>();
    auto upper = std::make_unique_for_overwrite<Block>();
    constexpr uint32_t kFirst = 4;
    auto index = std::make_unique_for_overwrite<Word[]>(2 * kFirst);
    std::copy(ids_, ids_ + kHalf, lower->ids);
    std::copy(ids_ + kHalf, ids_ + kBlock, upper->ids);
    lower->size = upper->size = kHalf;
    index[0].last = lower->ids[kHalf - 1];
    index[1].last = upper->ids[kHalf - 1];
    index[kFirst].block = lower.release();
    index[kFirst + 1].block = upper.release();
    delete[] ids_;
    index_ = index.release();
    count_ = 2;
    capacity_ = kFirst;
    many_ = true;
    return;
  }
  auto upper = std::make_unique_for_overwrite<Block>();
  if (count_ == capacity_) {
    const uint32_t capacity = 2 * capacity_;
    auto index = std::make_unique_for_overwrite<Word[]>(2 * std::size_t{capacity});
    std::copy(index_, index_ + count_, index.get());
    std::copy(index_ + capacity_, index_ + capacity_ + count_, index.get() + capacity);
    delete[] index_;
    index_ = index.release();
    capacity_ = capacity;
  }
  Word* lasts = index_;
  Word* blocks = index_ + capacity_;
  Block& lower = *blocks[b].block;
  std::copy(lower.ids + kHalf, lower.ids + kBlock, upper->ids);
  lower.size = upper->size = kHalf;
  std::copy_backward(lasts + b + 1, lasts + count_, lasts + count_ + 1);
  std::copy_backward(blocks + b + 1, blocks + count_, blocks + count_ + 1);
  lasts[b].last = lower.ids[kHalf - 1];
  lasts[b + 1].last = upper->ids[kHalf - 1];
  blocks[b + 1].block = upper.release();
  ++count_;
}

void SortedIds::insert(int64_t id) {
  if (!many_) {
    if (size_ == kBlock) {
      split(0);
      insert(id);  // into one of the halves, which have room
      return;
    }
    if (size_ == capacity_) {
      const uint32_t capacity = capacity_ == 0 ? 1 : 2 * capacity_;
      auto ids = std::make_unique_for_overwrite<int64_t[]>(capacity);
      std::copy(ids_, ids_ + size_, ids.get());
      delete[] ids_;
      ids_ = ids.release();
      capacity_ = capacity;
    }
    int64_t* at = std::lower_bound(ids_, ids_ + size_, id);
    std::copy_backward(at, ids_ + size_, ids_ + size_ + 1);
    *at = id;
    ++size_;
    return;
  }
  const std::size_t b = blockOf(id);
  Block& block = *index_[capacity_ + b].block;
  if (block.size == kBlock) {
    split(b);
    insert(id);
    return;
  }
  prefetchBytes(&block, sizeof(Block));
  int64_t* end = block.ids + block.size;
  int64_t* at = std::lower_bound(block.ids, end, id);
  std::copy_backward(at, end, end + 1);
  *at = id;
  ++block.size;
  index_[b].last = block.ids[block.size - 1];
  ++size_;
}

void SortedIds::erase(int64_t id) noexcept {
  if (!many_) {
    int64_t* end = ids_ + size_;
    int64_t* at = std::lower_bound(ids_, end, id);
    if (at == end || *at != id) return;
    std::copy(at + 1, end, at);
    --size_;
    return;
  }
  const std::size_t b = blockOf(id);
  Block& block = *index_[capacity_ + b].block;
  prefetchBytes(&block, sizeof(Block));
  int64_t* end = block.ids + block.size;
  int64_t* at = std::lower_bound(block.ids, end, id);
  if (at == end || *at != id) return;
  std::copy(at + 1, end, at);
  --block.size;
  --size_;
  if (block.size != 0) {
    index_[b].last = block.ids[block.size - 1];
    return;
  }
  if (count_ == 1) {  // the last id: nothing is left to keep
    reset();
    return;
  }
  delete &block;
  Word* lasts = index_;
  Word* blocks = index_ + capacity_;
  std::copy(lasts + b + 1, lasts + count_, lasts + b);
  std::copy(blocks + b + 1, blocks + count_, blocks + b);
  --count_;
}

bool FiringMerge::Walk::step() {
  return stepWithinDay<Direction::forward>(state) || walkOn(state, Direction::forward);
}

void FiringMerge::start(const std::vector<Group>* groups, const Moment& from) {
  clear();
  groups_ = groups;
  owned_ = false;
  startWalks(groups->size(), from);
}

void FiringMerge::startOwn(const std::vector<Group>& groups, const Moment& from) {
  clear();
  groups_ = nullptr;
  owned_ = true;
  std::size_t total = 0;
  for (const Group& group : groups) total += group.members.size();
  ownIds_.clear();
  ownIds_.reserve(total);
  ownGroups_.clear();
  ownGroups_.reserve(groups.size());
  for (const Group& group : groups) {
    OwnGroup& own = ownGroups_.emplace_back();
    own.begin = ownIds_.size();
    own.size = group.members.size();
    if (own.size == 0) continue;
    own.expr = group.expr;
    own.zone = group.zone;
    for (std::span<const int64_t> block : group.members.blocks())
      ownIds_.insert(ownIds_.end(), block.begin(), block.end());
  }
  startWalks(groups.size(), from);
}

void FiringMerge::startWalks(std::size_t groups, const Moment& from) {
  walks_.resize(groups);
  generation_.assign(groups, 0);
  for (uint32_t g = 0; g < groups; ++g) {
    const Expression* expr = owned_ ? ownGroups_[g].expr.get() : (*groups_)[g].expr.get();
    if (expr != nullptr && sizeOf(g) != 0) startWalk(g, from);
  }
}

void FiringMerge::startWalk(uint32_t g, const Moment& from) {
  Walk& walk = walks_[g];
  // The slot may have held a dropped group's walk, so the search state starts from scratch.
  walk.state = SearchState{};
  walk.state.expr = owned_ ? ownGroups_[g].expr.get() : (*groups_)[g].expr.get();
  // The same instant is restated in the group's own zone, nanoseconds included: startAfter()
  // relies on them to keep its start distinct from the zero moment. A schedule with no firing
  // after it never joins the waiting walks.
  if (walkFirst(walk.state, Moment(from.seconds(), from.nanoseconds(), zoneOf(g)),
                Direction::forward))
    wait(g);
}

void FiringMerge::groupAdded(uint32_t g, const Moment& from) {
  // The batch taken up was the earliest among the old walks only. The new walk may fire sooner or
  // at the same instant, so the choice has to be made again.
  unsettle();
  if (g >= walks_.size()) {
    walks_.resize(g + 1);
    generation_.resize(g + 1, 0);
  }
  ++generation_[g];
  startWalk(g, from);
}

void FiringMerge::groupDropped(uint32_t g) noexcept {
  // A merge that has not been started since its last clear() has no slots, and so nothing to drop.
  if (g >= generation_.size()) return;
  // Records of this walk in the buckets and in early_ stay behind with the older generation, and
  // settle() discards them when it meets them. The batch already taken up is not filtered again
  // there, so it is pruned here; it may end up empty while still settled.
  ++generation_[g];
  if (settled_) {
    batch_.erase(
        std::remove_if(batch_.begin(), batch_.end(), [g](const Waiting& w) { return w.walk == g; }),
        batch_.end());
  }
  orderedValid_ = false;
}

void FiringMerge::wait(uint32_t walk) {
  const Waiting w{keyOf(walks_[walk].state.cursor.instant), walk, generation_[walk]};
  // Buckets order keys correctly only from last_ upwards, so a lower key has to wait apart.
  if (w.key < last_) {
    early_.push_back(w);
  } else {
    buckets_[bucketOf(w.key)].push_back(w);
  }
}

void FiringMerge::unsettle() {
  if (!settled_) return;
  // The records go back as they are, with their key and generation; the walks themselves have not
  // moved.
  for (const Waiting& w : batch_) {
    if (w.key < last_) {
      early_.push_back(w);
    } else {
      buckets_[bucketOf(w.key)].push_back(w);
    }
  }
  batch_.clear();
  settled_ = false;
  orderedValid_ = false;
}

// Repeated calls keep the same batch until advanceBatch() or a change to the groups. Every key in
// early_ is below last_ and every bucketed key is at or above it, so early_ is emptied first, and
// last_ moves only once it is empty.
bool FiringMerge::settle() {
  if (settled_) {
    if (!batch_.empty()) return true;
    settled_ = false;
  }
  const auto dead = [this](const Waiting& w) { return !alive(w); };
  for (;;) {
    if (!early_.empty()) {
      // Walks started below last_ come first; they are few, and soon pass it.
      early_.erase(std::remove_if(early_.begin(), early_.end(), dead), early_.end());
      if (early_.empty()) continue;
      uint64_t least = early_.front().key;
      for (const Waiting& w : early_) least = std::min(least, w.key);
      // Only the walks at the least key leave; the others are packed to the front in place. Keys
      // 5, 7, 5 put both 5s in the batch and keep 7.
      std::size_t kept = 0;
      for (const Waiting& w : early_) {
        if (w.key == least) {
          batch_.push_back(w);
        } else {
          early_[kept++] = w;
        }
      }
      early_.resize(kept);
    } else {
      if (buckets_[0].empty()) {
        // The lowest bucket in use holds the next instant: it becomes last_,
        // and the bucket's walks move down under it.
        std::size_t b = 1;
        while (b < kBuckets && buckets_[b].empty()) ++b;
        if (b == kBuckets) return false;
        std::vector<Waiting>& from = buckets_[b];
        from.erase(std::remove_if(from.begin(), from.end(), dead), from.end());
        // Without a live walk there is no least element to read, so the search for a bucket starts
        // again.
        if (from.empty()) continue;
        last_ = std::min_element(from.begin(), from.end(), [](const Waiting& x, const Waiting& y) {
                  return x.key < y.key;
                })->key;
        // Keys of one bucket agree from bit b - 1 upwards, so each now lands in a lower bucket and
        // `from` is not appended to while it is read. With last_ at 0, keys 9 and 12 share bucket
        // 4; once last_ is 9, they go to buckets 0 and 3. Higher buckets stay right, as last_
        // changed only in bits below theirs.
        for (const Waiting& w : from) buckets_[bucketOf(w.key)].push_back(w);
        from.clear();
      }
      // batch_ is empty here, so the swap also empties bucket 0 and hands it storage to reuse.
      batch_.swap(buckets_[0]);
      batch_.erase(std::remove_if(batch_.begin(), batch_.end(), dead), batch_.end());
      if (batch_.empty()) continue;
    }
    batchKey_ = batch_.front().key;
    settled_ = true;
    orderedValid_ = false;
    return true;
  }
}

std::size_t FiringMerge::batchSize() const noexcept {
  std::size_t n = 0;
  for (const Waiting& w : batch_) n += sizeOf(w.walk);
  return n;
}

// Needs a batch taken up by settle(). A group's front is its lowest id, so comparing fronts is
// enough: with {4, 9} in one zone and {2} in another, the second zone is used.
Moment FiringMerge::firstMoment() const {
  uint32_t first = batch_.front().walk;
  for (const Waiting& w : batch_) {
    if (frontOf(w.walk) < frontOf(first)) first = w.walk;
  }
  return Moment(instant(), 0, zoneOf(first));
}

void FiringMerge::placeMoments() {
  moments_.clear();
  for (const Waiting& w : batch_) moments_.emplace_back(instant(), 0, zoneOf(w.walk));
}

namespace {

using Member = FiringMerge::Member;

// x when t is false, y when true, by arithmetic: the ids follow no pattern
// the processor could learn, and compilers turn a plain choice into a branch.
const Member* choose(bool t, const Member* x, const Member* y) noexcept {
  const auto px = reinterpret_cast<std::uintptr_t>(x), py = reinterpret_cast<std::uintptr_t>(y);
  return reinterpret_cast<const Member*>(px ^ ((px ^ py) & (std::uintptr_t{0} - t)));
}

// Merges two runs in id order (no id is in both) without a branch on the
// ids. The least remaining and the greatest remaining are taken in the same
// step, from both ends, so that two chains of loads run at once; each round
// of steps stops short of exhausting a run from either end.
void mergeTwo(const std::vector<Member>& a, const std::vector<Member>& b,
              std::vector<Member>& out) {
  out.resize(a.size() + b.size());
  Member* lo = out.data();
  if (a.empty() || b.empty()) {
    std::copy(b.begin(), b.end(), std::copy(a.begin(), a.end(), lo));
    return;
  }
  const Member *x = a.data(), *xEnd = x + a.size(), *y = b.data(), *yEnd = y + b.size();
  Member* hi = lo + out.size();
  for (;;) {
    // Each run has at least 2k members left, so k steps from each end stay within it.
    std::ptrdiff_t k = std::min(xEnd - x, yEnd - y) / 2;
    if (k == 0) break;
    for (; k != 0; --k) {
      const bool fromY = y->id < x->id;
      *lo++ = *choose(fromY, x, y);
      y += fromY;
      x += !fromY;
      const bool lastFromY = xEnd[-1].id < yEnd[-1].id;
      *--hi = *choose(lastFromY, xEnd - 1, yEnd - 1);
      yEnd -= lastFromY;
      xEnd -= !lastFromY;
    }
  }
  // One run has at most one member left.
  while (x != xEnd && y != yEnd) *lo++ = y->id < x->id ? *y++ : *x++;
  std::copy(y, yEnd, std::copy(x, xEnd, lo));
}

// How many runs the last merge of a piece takes at once: it writes out the
// firings, waiting on memory, and so has time for more than two.
constexpr std::size_t kLastWays = 4;

// Takes the least member of N runs k times, without a branch on the ids;
// no run may run out within the k.
template <std::size_t N, class Put>
void takeLeast(const Member** at, std::ptrdiff_t k, Put& put) {
  const Member* p[N];
  std::copy(at, at + N, p);
  for (; k != 0; --k) {
    const Member* least = p[0];
    int64_t id = p[0]->id;
    for (std::size_t i = 1; i < N; ++i) {
      const bool less = p[i]->id < id;
      least = choose(less, least, p[i]);
      id = less ? p[i]->id : id;
    }
    put(*least);
    for (std::size_t i = 0; i < N; ++i) p[i] += p[i] == least;
  }
  std::copy(p, p + N, at);
}

// takeLeast for n runs, 2 <= n <= N.
template <std::size_t N, class Put>
void takeLeastOf(std::size_t n, const Member** at, std::ptrdiff_t k, Put& put) {
  if constexpr (N > 2) {
    if (n < N) return takeLeastOf<N - 1>(n, at, k, put);
  }
  takeLeast<N>(at, k, put);
}

// Calls put(m) for the members of up to kLastWays runs in id order (no id is
// in two), front to back: each round takes as many members as the shortest
// run has left, which none can run out in, and drops the runs that did.
template <class Put>
void mergeForward(std::span<std::vector<Member>* const> runs, Put&& put) {
  const Member* at[kLastWays];
  const Member* end[kLastWays];
  std::size_t n = 0;
  for (const std::vector<Member>* run : runs) {
    if (run->empty()) continue;
    at[n] = run->data();
    end[n++] = run->data() + run->size();
  }
  while (n > 1) {
    std::ptrdiff_t k = end[0] - at[0];
    for (std::size_t i = 1; i < n; ++i) k = std::min(k, end[i] - at[i]);
    takeLeastOf<kLastWays>(n, at, k, put);
    std::size_t kept = 0;
    for (std::size_t i = 0; i < n; ++i) {
      if (at[i] == end[i]) continue;
      at[kept] = at[i];
      end[kept++] = end[i];
    }
    n = kept;
  }
  if (n == 1) std::for_each(at[0], end[0], put);
}

}  // namespace

void FiringMerge::orderBatch() {
  ordered_.clear();
  placeMoments();
  const std::size_t total = batchSize();
  if (batch_.size() == 1 || total <= 64) {
    ordered_.reserve(total);
    for (uint32_t slot = 0; slot < batch_.size(); ++slot) {
      forEachRun(batch_[slot].walk, [&](const int64_t* ids, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) ordered_.push_back({ids[i], slot});
      });
    }
    if (batch_.size() > 1) {
      std::sort(ordered_.begin(), ordered_.end(),
                [](const Member& a, const Member& b) { return a.id < b.id; });
    }
  } else {
    // The merge of a batch in one piece becomes the order as it is. The
    // pieces merge down to one run each: with nothing written out to wait
    // on, the pairwise merges are the quicker.
    mergeRuns<1>([&](std::span<std::vector<Member>* const> last, bool whole) {
      std::vector<Member>& run = *last.front();
      if (whole) {
        ordered_.swap(run);
        return;
      }
      if (ordered_.empty()) ordered_.reserve(total);
      ordered_.insert(ordered_.end(), run.begin(), run.end());
    });
  }
  orderedValid_ = true;
}

void FiringMerge::appendBatch(std::vector<Firing>& out) {
  const std::size_t total = batchSize();
  // Room for a large batch at once, growing by at least half, so that many
  // small batches still cost amortised constant time each.
  if (out.capacity() - out.size() < total)
    out.reserve(std::max(out.size() + total, out.capacity() + out.capacity() / 2));
  if (!orderedValid_ && batch_.size() == 1) {
    const Moment at(instant(), 0, zoneOf(batch_.front().walk));
    forEachRun(batch_.front().walk, [&](const int64_t* ids, std::size_t n) {
      for (std::size_t i = 0; i < n; ++i) out.push_back(Firing{ids[i], at});
    });
    return;
  }
  if (orderedValid_ || total <= 64) {
    if (!orderedValid_) orderBatch();
    for (const Member& m : ordered_) out.push_back(Firing{m.id, moments_[m.slot]});
    return;
  }
  placeMoments();
  // The last merge of each piece writes the firings, so that copying them
  // out is no pass of its own.
  mergeRuns<kLastWays>([&](std::span<std::vector<Member>* const> last, bool) {
    const Moment* moments = moments_.data();
    mergeForward(last, [&](const Member& m) { out.push_back(Firing{m.id, moments[m.slot]}); });
  });
}

// A batch of many walks: each walk's members are a run in id order already,
// except that walks of few members are gathered and sorted as one run. The
// batch is merged in pieces of about kPiece entries, split at every so many
// ids of its largest walk, so that a piece's runs and their merges stay in
// the cache, where merging the whole runs would pass over memory at each
// level. Within a piece, runs merge two at a time, the shortest first, down to
// the last few, which the sink merges as it takes the piece.
template <std::size_t Ways, class Sink>
void FiringMerge::mergeRuns(Sink&& sink) {
  constexpr std::size_t kFew = 32;
  constexpr std::size_t kPiece = 4096;
  constexpr std::size_t kAhead = 4;
  std::vector<uint32_t> spare;
  for (uint32_t r = 0; r < runs_.size(); ++r) spare.push_back(r);
  const auto takeRun = [&]() -> uint32_t {
    if (spare.empty()) {
      runs_.emplace_back();
      return static_cast<uint32_t>(runs_.size() - 1);
    }
    const uint32_t r = spare.back();
    spare.pop_back();
    runs_[r].clear();
    return r;
  };
  std::vector<Cursor> cursors;  // freed after: what the merge keeps is the runs alone
  // The walks of few entries, in one run kept for all the pieces.
  const uint32_t few = takeRun();
  std::size_t fewTotal = 0, large = 0;
  for (const Waiting& w : batch_) {
    const std::size_t size = sizeOf(w.walk);
    fewTotal += size < kFew ? size : 0;
    large += size < kFew ? 0 : 1;
  }
  runs_[few].reserve(fewTotal);
  cursors.reserve(large);
  std::size_t total = 0, largest = 0, largestSize = 0;
  for (uint32_t slot = 0; slot < batch_.size(); ++slot) {
    const uint32_t walk = batch_[slot].walk;
    const std::size_t size = sizeOf(walk);
    total += size;
    if (size < kFew) {
      forEachRun(walk, [&](const int64_t* ids, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) runs_[few].push_back({ids[i], slot});
      });
      continue;
    }
    const Cursor cursor{walk, slot, 0, static_cast<uint32_t>(blockCountOf(walk)), 0, size};
    for (std::size_t b = 0; b < std::min<std::size_t>(cursor.blocks, kAhead); ++b)
      prefetchSpan(blockOf(walk, b));
    if (size > largestSize) {
      largestSize = size;
      largest = cursors.size();
    }
    cursors.push_back(cursor);
  }
  std::sort(runs_[few].begin(), runs_[few].end(),
            [](const Member& a, const Member& b) { return a.id < b.id; });
  // The pieces end at every step-th id of the largest walk, and the last
  // one at the end.
  const std::size_t step =
      cursors.empty() ? 0 : std::max<std::size_t>(1, largestSize * kPiece / total);
  Cursor ends = cursors.empty() ? Cursor{} : cursors[largest];
  const auto nextBound = [&]() -> int64_t {
    for (std::size_t left = step; ends.block < ends.blocks; ++ends.block, ends.at = 0) {
      const std::span<const int64_t> ids = blockOf(ends.walk, ends.block);
      if (ends.at + left <= ids.size()) {
        ends.at += left;
        return ids[ends.at - 1];
      }
      left -= ids.size() - ends.at;
    }
    return std::numeric_limits<int64_t>::max();
  };

  using Sized = std::pair<std::size_t, uint32_t>;  // a run's length and place
  std::vector<Sized> heap;
  std::size_t fewAt = 0;
  bool first = true;
  for (int64_t bound = 0; bound != std::numeric_limits<int64_t>::max();) {
    bound = nextBound();
    // The piece: each run's ids up to the bound.
    heap.clear();
    for (Cursor& cursor : cursors) {
      const uint32_t r = takeRun();
      std::vector<Member>& run = runs_[r];
      if (bound == std::numeric_limits<int64_t>::max()) run.reserve(cursor.left);
      while (cursor.block < cursor.blocks) {
        // The blocks lie scattered over memory: each is fetched a few
        // blocks ahead of its turn.
        if (cursor.at == 0 && cursor.block + kAhead < cursor.blocks)
          prefetchSpan(blockOf(cursor.walk, cursor.block + kAhead));
        const std::span<const int64_t> ids = blockOf(cursor.walk, cursor.block);
        const int64_t* from = ids.data() + cursor.at;
        const int64_t* to = ids.data() + ids.size();
        const bool whole = ids.back() <= bound;
        if (!whole) to = std::upper_bound(from, to, bound);
        const std::size_t at = run.size();
        run.resize(at + static_cast<std::size_t>(to - from));
        cursor.left -= static_cast<std::size_t>(to - from);
        for (Member* m = run.data() + at; from != to; ++from, ++m) *m = Member(*from, cursor.slot);
        if (!whole) {
          cursor.at = static_cast<std::size_t>(to - ids.data());
          break;
        }
        ++cursor.block;
        cursor.at = 0;
      }
      if (run.empty()) {
        spare.push_back(r);
      } else {
        heap.emplace_back(run.size(), r);
      }
    }
    if (fewAt == 0 && bound == std::numeric_limits<int64_t>::max() && !runs_[few].empty()) {
      // All of them in the last piece: the run itself takes part.
      heap.emplace_back(runs_[few].size(), few);
      fewAt = runs_[few].size();
    } else if (fewAt < runs_[few].size()) {
      const uint32_t r = takeRun();
      const std::vector<Member>& all = runs_[few];
      const auto from = all.begin() + static_cast<std::ptrdiff_t>(fewAt);
      const auto end = std::upper_bound(from, all.end(), bound,
                                        [](int64_t id, const Member& m) { return id < m.id; });
      if (end != from) {
        runs_[r].assign(from, end);
        heap.emplace_back(runs_[r].size(), r);
        fewAt += runs_[r].size();
      } else {
        spare.push_back(r);
      }
    }
    if (heap.empty()) continue;
    std::make_heap(heap.begin(), heap.end(), std::greater<>());
    while (heap.size() > Ways) {
      std::pop_heap(heap.begin(), heap.end(), std::greater<>());
      const uint32_t a = heap.back().second;
      heap.pop_back();
      std::pop_heap(heap.begin(), heap.end(), std::greater<>());
      const uint32_t b = heap.back().second;
      heap.pop_back();
      const uint32_t out = takeRun();
      mergeTwo(runs_[a], runs_[b], runs_[out]);
      spare.push_back(a);
      spare.push_back(b);
      heap.emplace_back(runs_[out].size(), out);
      std::push_heap(heap.begin(), heap.end(), std::greater<>());
    }
    // The last runs are the sink's to merge.
    std::vector<Member>* last[Ways] = {};
    for (std::size_t i = 0; i < heap.size(); ++i) {
      last[i] = &runs_[heap[i].second];
      spare.push_back(heap[i].second);
    }
    sink(std::span<std::vector<Member>* const>(last, heap.size()),
         first && bound == std::numeric_limits<int64_t>::max());
    first = false;
  }
}

void FiringMerge::advanceBatch() {
  // Each step reads its walk, scattered over memory: fetch the walks a few
  // steps ahead while this one runs.
  constexpr std::size_t kAhead = 4;
  const std::size_t n = batch_.size();
  for (std::size_t i = 0; i < n; ++i) {
    if (i + kAhead < n) {
      const char* ahead = reinterpret_cast<const char*>(&walks_[batch_[i + kAhead].walk]);
      for (std::size_t at = 0; at < sizeof(Walk); at += 64) __builtin_prefetch(ahead + at);
    }
    const uint32_t w = batch_[i].walk;
    // The step comes first because wait() reads the key from the walk's new position. A walk from
    // early_ that is still below last_ returns there.
    if (walks_[w].step()) wait(w);
  }
  batch_.clear();
  settled_ = false;
  orderedValid_ = false;
}

void FiringMerge::clear() noexcept {
  walks_.clear();
  generation_.clear();
  for (std::vector<Waiting>& b : buckets_) b.clear();
  early_.clear();
  // Zero is the lowest key, so the next start can place walks at any instant in the buckets.
  last_ = 0;
  batch_.clear();
  settled_ = false;
  orderedValid_ = false;
}

// These are defined here, where FiringMerge is a complete type, as deleting it through the
// unique_ptr requires.
FiringIterator::FiringIterator() noexcept = default;
FiringIterator::~FiringIterator() = default;
FiringIterator::FiringIterator(FiringIterator&&) noexcept = default;
FiringIterator& FiringIterator::operator=(FiringIterator&&) noexcept = default;
FiringIterator::FiringIterator(std::unique_ptr<FiringMerge> merge) : merge_(std::move(merge)) {
  take();
}

bool FiringIterator::done() const noexcept { return done_; }

// Must not be called once done() is true. The walks move on only after the batch's last entry has
// been passed, so entries firing together come out one by one in id order.
FiringIterator& FiringIterator::operator++() {
  if (++place_ == merge_->batch().size()) {
    merge_->advanceBatch();
    place_ = 0;
  }
  take();
  return *this;
}

// Within a batch settle() returns at once and only place_ differs; after advanceBatch() it takes
// up the next one. At the end, current_ keeps the last firing.
void FiringIterator::take() {
  done_ = !merge_->settle();
  if (done_) return;
  const FiringMerge::Member& m = merge_->batch()[place_];
  current_.id = m.id;
  current_.moment = merge_->batchMoment(m.slot);
}

}  // namespace vespera::detail
