// vespera: the table of a Timetable's entries by their ids. Nothing here is
// API: <vespera/timetable.hpp> includes this header for the member that holds
// its entries.
// vespera needs C++20: an older language level gets one error, and the rest
// of the header is skipped.
#if __cplusplus < 202002L && (!defined(_MSVC_LANG) || _MSVC_LANG < 202002L)
#ifndef VESPERA_CXX20_REPORTED
#define VESPERA_CXX20_REPORTED
#error vespera needs C++20 (-std=c++20)
#endif
#define VESPERA_DETAIL_ID_TABLE_HPP
#endif
#ifndef VESPERA_DETAIL_ID_TABLE_HPP
#define VESPERA_DETAIL_ID_TABLE_HPP

#include <bit>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include <vespera/export.hpp>

namespace vespera::detail {

// Asks the system to back the whole large pages of [p, p + bytes), memory
// not yet written, with large pages where it offers them: at a random place
// in a table of many megabytes a look-up misses the cache of addresses as
// well as of data.
VESPERA_EXPORT void adviseLargePages(void* p, std::size_t bytes) noexcept;

// Open addressing as a Timetable's tables use it: slots in an array of a
// power of two, each key probed for from its home slot onward. isFree(slot)
// tells a free slot, home(slot) the home of the key a slot holds.
//
// The first free slot from slot i on; there is one.
template <class Slot, class IsFree>
std::size_t firstFree(const std::vector<Slot>& slots, std::size_t i, IsFree isFree) noexcept {
  const std::size_t mask = slots.size() - 1;
  while (!isFree(slots[i])) i = (i + 1) & mask;
  return i;
}
// Takes the key out of slot `hole`, moving back the keys after it that
// probed past it, so that no slot is ever marked deleted; gives the slot
// left over, for the caller to free.
template <class Slot, class IsFree, class Home>
std::size_t shiftBack(std::vector<Slot>& slots, std::size_t hole, IsFree isFree,
                      Home home) noexcept {
  const std::size_t mask = slots.size() - 1;
  for (std::size_t i = (hole + 1) & mask; !isFree(slots[i]); i = (i + 1) & mask) {
    if (((i - home(slots[i])) & mask) >= ((i - hole) & mask)) {
      slots[hole] = std::move(slots[i]);
      hole = i;
    }
  }
  return hole;
}

// The ids of a Timetable's entries and the group of each, in one array of
// slots addressed by the id's hash: a look-up reads one slot and its
// neighbours, where a map of nodes reads a bucket and two nodes, each a cache
// miss in a large timetable.
class IdTable {
 public:
  static constexpr uint32_t kEmpty = 0xffffffffu;  // the group of a free slot
  struct Slot {
    int64_t id = 0;
    uint32_t group = kEmpty;
  };

  IdTable() = default;
  IdTable(const IdTable&) = default;
  IdTable& operator=(const IdTable&) = default;
  IdTable(IdTable&& other) noexcept
      : slots_(std::move(other.slots_)),
        size_(std::exchange(other.size_, 0)),
        shift_(std::exchange(other.shift_, 64)) {
    other.slots_.clear();
  }
  IdTable& operator=(IdTable&& other) noexcept {
    slots_ = std::move(other.slots_);
    size_ = std::exchange(other.size_, 0);
    shift_ = std::exchange(other.shift_, 64);
    other.slots_.clear();
    return *this;
  }

  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  void clear() noexcept {
    slots_.clear();
    size_ = 0;
    shift_ = 64;
  }

  // The slot of `id`, or null.
  const Slot* find(int64_t id) const noexcept {
    if (slots_.empty()) return nullptr;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = home(id);; i = (i + 1) & mask) {
      const Slot& slot = slots_[i];
      if (slot.group == kEmpty) return nullptr;
      if (slot.id == id) return &slot;
    }
  }
  Slot* find(int64_t id) noexcept {
    return const_cast<Slot*>(static_cast<const IdTable&>(*this).find(id));
  }
  // Makes room for `more` ids, so that inserting them cannot fail.
  void reserve(std::size_t more) {
    const std::size_t needed = size_ + more;
    std::size_t capacity = slots_.size();
    if (needed <= capacity - capacity / 8) return;
    if (capacity == 0) capacity = 16;
    while (needed > capacity - capacity / 8) capacity *= 2;
    std::vector<Slot> old;
    old.reserve(capacity);
    adviseLargePages(old.data(), capacity * sizeof(Slot));
    old.resize(capacity);
    old.swap(slots_);
    shift_ = 64 - std::countr_zero(capacity);
    for (const Slot& slot : old) {
      if (slot.group != kEmpty) place(slot);
    }
  }
  // Adds an id it lacks, in the room reserved.
  void insert(int64_t id, uint32_t group) noexcept {
    place({id, group});
    ++size_;
  }
  // Takes the slot's id out.
  void erase(Slot* slot) noexcept {
    const std::size_t hole = shiftBack(slots_, static_cast<std::size_t>(slot - slots_.data()),
                                       isFree, [this](const Slot& s) { return home(s.id); });
    slots_[hole].group = kEmpty;
    --size_;
  }
  // Calls f(id, group) for each entry.
  template <class F>
  void forEach(F&& f) const {
    for (const Slot& slot : slots_) {
      if (slot.group != kEmpty) f(slot.id, slot.group);
    }
  }

 private:
  std::size_t home(int64_t id) const noexcept {
    return static_cast<std::size_t>((static_cast<uint64_t>(id) * 0x9e3779b97f4a7c15u) >> shift_);
  }
  static bool isFree(const Slot& slot) noexcept { return slot.group == kEmpty; }
  void place(const Slot& slot) noexcept { slots_[firstFree(slots_, home(slot.id), isFree)] = slot; }

  std::vector<Slot> slots_;  // a power of two of them, at most 7/8 full
  std::size_t size_ = 0;
  int shift_ = 64;  // 64 less the bits of a slot's place
};

}  // namespace vespera::detail

#endif  // VESPERA_DETAIL_ID_TABLE_HPP
