// Internal: the merged walk of a Timetable's entries, which Upcoming's
// iterator and the position of Due and NextFire hold. Not installed.
#ifndef VESPERA_TIMETABLE_MERGE_HPP
#define VESPERA_TIMETABLE_MERGE_HPP

#include <cstddef>
#include <cstdint>
#include <memory>
#include <ranges>
#include <unordered_map>
#include <vector>

#include <vespera/moment.hpp>
#include <vespera/timetable.hpp>
#include <vespera/vespera.hpp>

namespace vespera::detail {

// Which entries share a walk: those of one schedule in one zone fire
// together. It depends only on the entries, so a Timetable keeps one until
// its next change and every merge started meanwhile shares it.
struct MergeLayout {
  // One walk and the entries that share it, as ranks by id:
  // members[first, first + count).
  struct Walk {
    const Expression* expr;
    Zone zone;
    uint32_t first = 0, count = 0;
  };
  std::vector<int64_t> ids;      // by rank
  std::vector<uint32_t> walkOf;  // by rank
  std::vector<Walk> walks;
  std::vector<uint32_t> members;

  // Takes an entry; entries come in ascending id order, and then finish().
  void add(int64_t id, const Expression& expr, const Zone& zone);
  void finish();

 private:
  static constexpr uint32_t kNone = ~uint32_t{0};
  // While adding: the last walk of each Expression, and for each walk the
  // one made before it of the same Expression.
  std::unordered_map<const Expression*, uint32_t> lastWalkOf_;
  std::vector<uint32_t> sameSchedule_;
};

// The entries' own walks merged into one. Each walk waits under the instant
// of its next firing in a radix heap: instants only grow, so putting a walk
// back is one append, and every walk due at one instant comes out at once,
// as a batch whose entries are then put in id order.
class FiringMerge {
 public:
  using Cursor = std::ranges::iterator_t<const UpcomingRange>;

  // Starts every walk of the layout after `from`; the merge must be empty.
  void start(std::shared_ptr<const MergeLayout> layout, const Moment& from);
  bool empty() const noexcept { return waiting_ == 0 && firing_.empty(); }
  // The instant of the next batch, taking it up when none is taken; the
  // merge must not be empty.
  int64_t nextInstant();
  // The entries of the batch taken up, in id order: their ids and moments.
  std::size_t batchSize() const noexcept { return firing_.size(); }
  int64_t batchId(std::size_t i) const noexcept { return layout_->ids[firing_[i]]; }
  Moment batchMoment(std::size_t i) const {
    return Moment(batchInstant(), 0, layout_->walks[layout_->walkOf[firing_[i]]].zone);
  }
  // Moves each walk of the batch on to its next firing, and drops those with
  // none left.
  void advanceBatch();
  // Drops the walks; the storage is kept for the next start.
  void clear() noexcept;

 private:
  struct Waiting {
    uint64_t key;  // the instant, offset so that unsigned order is time order
    uint32_t walk;
  };
  static constexpr std::size_t kBuckets = 65;
  // Bucket 0 holds the walks at last_; bucket b those whose key first
  // differs from last_ in bit b - 1, so each bucket's keys exceed the lower
  // buckets' ones.
  std::size_t bucketOf(uint64_t key) const noexcept {
    return key == last_ ? 0 : static_cast<std::size_t>(64 - __builtin_clzll(key ^ last_));
  }
  void wait(uint32_t walk);
  void sortFiring();
  int64_t batchInstant() const noexcept { return static_cast<int64_t>(last_ ^ (uint64_t{1} << 63)); }

  std::shared_ptr<const MergeLayout> layout_;
  std::vector<Cursor> cursors_;  // by walk
  std::vector<Waiting> buckets_[kBuckets];
  std::size_t waiting_ = 0;
  uint64_t last_ = 0;
  std::vector<Waiting> batch_;    // the walks due at last_
  std::vector<uint32_t> firing_;  // their entries, ascending
  std::vector<uint32_t> sorted_;  // room for sorting firing_
};

}  // namespace vespera::detail

#endif  // VESPERA_TIMETABLE_MERGE_HPP
