// Internal: the groups of a Timetable's entries that share a walk, and the
// merge of their walks, which Upcoming's iterator and the position of Due and
// NextFire hold. Not installed.
#ifndef VESPERA_TIMETABLE_MERGE_HPP
#define VESPERA_TIMETABLE_MERGE_HPP

#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include <vespera/moment.hpp>
#include <vespera/timetable.hpp>
#include <vespera/vespera.hpp>

namespace vespera::detail {

// Ids in ascending order, in blocks of at most kBlock, so that an insert or
// an erase moves at most one block however many ids there are. While the ids
// fit in one block they are one array; with more, an index holds the last id
// of each block and, after those, the blocks' addresses, so that finding the
// block reads the index and the block. At a million entries each step of a
// change is a cache miss: prefetch() fetches all of the index at once, where
// a binary search would wait for one line after another, and a block is
// fetched whole before it is searched.
class SortedIds {
 public:
  SortedIds() = default;
  SortedIds(SortedIds&& other) noexcept { take(other); }
  SortedIds& operator=(SortedIds&& other) noexcept {
    if (this != &other) {
      reset();
      take(other);
    }
    return *this;
  }
  SortedIds(const SortedIds&) = delete;
  SortedIds& operator=(const SortedIds&) = delete;
  ~SortedIds() { reset(); }

  void insert(int64_t id);
  void erase(int64_t id) noexcept;
  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  int64_t front() const noexcept { return many_ ? index_[capacity_].block->ids[0] : ids_[0]; }
  std::size_t blockCount() const noexcept { return many_ ? count_ : (size_ == 0 ? 0 : 1); }
  // Block b, in order: each is in order and ends below the next one's start.
  std::span<const int64_t> block(std::size_t b) const noexcept {
    if (!many_) return {ids_, size_};
    const Block* at = index_[capacity_ + b].block;
    return {at->ids, at->size};
  }
  // The blocks in order, for a range-for.
  class Blocks {
   public:
    struct iterator {
      const SortedIds* ids;
      std::size_t b;
      std::span<const int64_t> operator*() const noexcept { return ids->block(b); }
      iterator& operator++() noexcept {
        ++b;
        return *this;
      }
      bool operator==(const iterator& other) const noexcept { return b == other.b; }
    };
    iterator begin() const noexcept { return {ids_, 0}; }
    iterator end() const noexcept { return {ids_, ids_->blockCount()}; }

   private:
    friend class SortedIds;
    explicit Blocks(const SortedIds* ids) : ids_(ids) {}
    const SortedIds* ids_;
  };
  Blocks blocks() const noexcept { return Blocks(this); }

  // Starts fetching what a change reads first: the index, or the one block.
  void prefetch() const noexcept;
  // Once the index has come in: starts fetching the block that holds or
  // would take `id`.
  void prefetchBlockOf(int64_t id) const noexcept;

 private:
  static constexpr std::size_t kBlock = 128;
  struct Block {
    std::size_t size = 0;
    int64_t ids[kBlock];
  };
  // The index: capacity_ last ids, then capacity_ block addresses.
  union Word {
    int64_t last;
    Block* block;
  };
  // The first of the blocks whose last id is at least `id`, else the last.
  std::size_t blockOf(int64_t id) const noexcept;
  void take(SortedIds& other) noexcept;
  void reset() noexcept;
  void split(std::size_t b);

  union {
    int64_t* ids_ = nullptr;  // the one block, while there is one
    Word* index_;             // else the index
  };
  std::size_t size_ = 0;
  uint32_t count_ = 0;     // blocks in the index
  uint32_t capacity_ = 0;  // of the one block's ids, or of the index
  bool many_ = false;
};

// The entries of one schedule in one zone: they fire together, so they share
// one walk. A free slot has no schedule. The schedule is shared with the
// Timetable, so that a copy of the groups keeps what it walks alive.
struct Group {
  std::shared_ptr<const Expression> expr;
  Zone zone;
  SortedIds members;
  void* owner = nullptr;  // the Timetable's record of the schedule
};

// The groups' walks merged into one. Each walk waits under the instant of its
// next firing in a radix heap: instants only grow, so putting a walk back is
// one append, and every walk due at one instant comes out at once, as a batch
// whose entries are then put in id order. The merge follows changes to the
// groups it walks: a group added starts its walk where the merge stands, a
// group dropped is skipped when its walk comes up.
class FiringMerge {
 public:
  // One entry of the batch in id order: its id and the walk it fires with,
  // as a place in the batch's walks.
  struct Member {
    // Left unset, so that making room for a merge writes nothing.
    Member() noexcept {}
    Member(int64_t i, uint32_t s) noexcept : id(i), slot(s) {}
    int64_t id;
    uint32_t slot;
  };

  // Starts the walk of each group after `from`. The groups stay the caller's,
  // which tells the merge of every change to them.
  void start(const std::vector<Group>* groups, const Moment& from);
  // The same over a copy of the groups that the merge keeps.
  void startOwn(const std::vector<Group>& groups, const Moment& from);

  // Changes to the groups, with the merge standing at the first firings
  // after `from`: a group in slot g that had none, a group dropped, and
  // entries joining or leaving a group.
  void groupAdded(uint32_t g, const Moment& from);
  void groupDropped(uint32_t g) noexcept;
  void membersChanged() noexcept { orderedValid_ = false; }

  // False when no walk has a firing left; else takes up the next batch, if
  // none is taken up, and true.
  bool settle();
  // The instant of the batch taken up.
  int64_t instant() const noexcept { return static_cast<int64_t>(batchKey_ ^ (uint64_t{1} << 63)); }
  // How many entries fire in the batch taken up.
  std::size_t batchSize() const noexcept;
  // The batch's entries in id order, and the moment of each place.
  const std::vector<Member>& batch() {
    if (!orderedValid_) orderBatch();
    return ordered_;
  }
  const Moment& batchMoment(uint32_t slot) const noexcept { return moments_[slot]; }
  // Appends the batch's firings to `out` in id order, without ordering the
  // batch for batch(): the firings are written as the merge yields them.
  void appendBatch(std::vector<Firing>& out);
  // The moment of the batch in the zone of its lowest id, without ordering it.
  Moment firstMoment() const;
  // Moves each walk of the batch on to its next firing, and drops those with
  // none left.
  void advanceBatch();
  // Drops the walks; the storage is kept for the next start.
  void clear() noexcept;

 private:
  struct Waiting {
    uint64_t key;  // the instant, offset so that unsigned order is time order
    uint32_t walk;
    uint32_t generation;  // of the walk's slot: an older one was dropped
  };
  struct Walk {
    SearchState state;
    bool step();
  };
  // A group of the copy that startOwn keeps: its ids are a span of ownIds_,
  // so that the copy is two arrays and not a block list for each group.
  struct OwnGroup {
    std::shared_ptr<const Expression> expr;
    Zone zone;
    std::size_t begin = 0;
    std::size_t size = 0;
  };
  static constexpr std::size_t kBuckets = 65;
  static uint64_t keyOf(int64_t instant) noexcept {
    return static_cast<uint64_t>(instant) ^ (uint64_t{1} << 63);
  }
  // Bucket 0 holds the walks at last_; bucket b those whose key first
  // differs from last_ in bit b - 1, so each bucket's keys exceed the lower
  // buckets' ones.
  std::size_t bucketOf(uint64_t key) const noexcept {
    return key == last_ ? 0 : static_cast<std::size_t>(64 - std::countl_zero(key ^ last_));
  }
  bool alive(const Waiting& w) const noexcept { return generation_[w.walk] == w.generation; }
  void startWalks(std::size_t groups, const Moment& from);
  void startWalk(uint32_t g, const Moment& from);
  // What the merge reads of group g, from the caller's groups or the copy.
  std::size_t sizeOf(uint32_t g) const noexcept {
    return owned_ ? ownGroups_[g].size : (*groups_)[g].members.size();
  }
  int64_t frontOf(uint32_t g) const noexcept {
    return owned_ ? ownIds_[ownGroups_[g].begin] : (*groups_)[g].members.front();
  }
  const Zone& zoneOf(uint32_t g) const noexcept {
    return owned_ ? ownGroups_[g].zone : (*groups_)[g].zone;
  }
  // Calls f(ids, count) for each run of the group's ids, in order.
  template <class F>
  void forEachRun(uint32_t g, F&& f) const {
    if (owned_) {
      const OwnGroup& own = ownGroups_[g];
      if (own.size != 0) f(ownIds_.data() + own.begin, own.size);
      return;
    }
    for (std::span<const int64_t> block : (*groups_)[g].members.blocks())
      f(block.data(), block.size());
  }
  // The group's ids as blocks in order: how many, and block b.
  std::size_t blockCountOf(uint32_t g) const noexcept {
    if (owned_) return ownGroups_[g].size != 0 ? 1 : 0;
    return (*groups_)[g].members.blockCount();
  }
  std::span<const int64_t> blockOf(uint32_t g, std::size_t b) const noexcept {
    if (owned_) return {ownIds_.data() + ownGroups_[g].begin, ownGroups_[g].size};
    return (*groups_)[g].members.block(b);
  }
  void wait(uint32_t walk);
  // Puts the batch taken up back among the waiting walks.
  void unsettle();
  // The moment of each place in the batch, into moments_.
  void placeMoments();
  void orderBatch();
  // Calls sink(last, whole) for each piece of the batch in id order, piece
  // after piece: the piece is the merge of the runs `last` (one to Ways, in
  // id order each); whole when the piece is all of the batch.
  template <std::size_t Ways, class Sink>
  void mergeRuns(Sink&& sink);

  const std::vector<Group>* groups_ = nullptr;
  bool owned_ = false;  // the merge walks its copy, not groups_
  std::vector<OwnGroup> ownGroups_;
  std::vector<int64_t> ownIds_;
  std::vector<Walk> walks_;           // by group
  std::vector<uint32_t> generation_;  // by group
  std::vector<Waiting> buckets_[kBuckets];
  // Walks that a change started below last_: they come before every bucket.
  std::vector<Waiting> early_;
  uint64_t last_ = 0;
  std::vector<Waiting> batch_;  // the walks of the batch taken up
  bool settled_ = false;
  uint64_t batchKey_ = 0;
  std::vector<Member> ordered_;  // the batch in id order, when orderedValid_
  bool orderedValid_ = false;
  std::vector<Moment> moments_;  // by place in batch_
  // Where a merge stands in the blocks of a large walk of the batch.
  struct Cursor {
    uint32_t walk, slot, block, blocks;
    std::size_t at;
    std::size_t left;  // ids not yet taken
  };
  std::vector<std::vector<Member>> runs_;  // room for merging
};

}  // namespace vespera::detail

#endif  // VESPERA_TIMETABLE_MERGE_HPP
