// vespera: the types of an Expression's fields.
//
// <vespera/vespera.hpp> includes this header; its Expression holds a
// ValueList for each of the second, minute, hour, month and year fields, a
// DaySet for each set of day entries, and a DayList for the matching days of
// the month a search took up last. Read them; the parser and the search make
// them.
//
//   const vespera::Expression expr = *vespera::Parse("0 9-17/4 L * 1#2");
//   expr.hourList.toVector();          // {9, 13, 17}
//   expr.lastDayOfMonth;               // true
//   expr.specificWeekDaysOfWeek.contains(7 * (2 - 1) + 1);  // true: the 2nd Monday
// vespera needs C++20: an older language level gets one error, and the rest
// of the header is skipped.
#if __cplusplus < 202002L && (!defined(_MSVC_LANG) || _MSVC_LANG < 202002L)
#ifndef VESPERA_CXX20_REPORTED
#define VESPERA_CXX20_REPORTED
#error vespera needs C++20 (-std=c++20)
#endif
#define VESPERA_DETAIL_EXPRESSION_FIELDS_HPP
#endif
#ifndef VESPERA_DETAIL_EXPRESSION_FIELDS_HPP
#define VESPERA_DETAIL_EXPRESSION_FIELDS_HPP

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <limits>
#include <new>
#include <span>
#include <stdexcept>
#include <utility>
#include <vector>

namespace vespera {

// An ascending list of distinct integers. Its values never change: it views
// either constant storage shared by the whole process (the default lists) or
// storage it shares with its copies, so copying a list (and an Expression)
// costs at most a reference count. A list is two words: where its values
// begin, their count, and whether it shares the storage that holds them
// (whose count of holders sits just before the values).
class ValueList {
 public:
  ValueList() = default;
  explicit ValueList(std::vector<int64_t> values) {
    if (values.empty()) return;
    if (values.size() > std::numeric_limits<uint32_t>::max())
      throw std::length_error("vespera::ValueList: too many values");
    void* block = ::operator new(kHeader + values.size() * sizeof(int64_t));
    ::new (block) std::atomic<std::size_t>(1);
    int64_t* copy = reinterpret_cast<int64_t*>(static_cast<char*>(block) + kHeader);
    std::copy(values.begin(), values.end(), copy);
    data_ = copy;
    size_ = static_cast<uint32_t>(values.size());
    owned_ = true;
  }
  // A list over storage that outlives every holder.
  static ValueList View(std::span<const int64_t> shared) noexcept {
    ValueList list;
    list.data_ = shared.data();
    list.size_ = static_cast<uint32_t>(shared.size());
    return list;
  }
  ValueList(const ValueList& other) noexcept
      : data_(other.data_), size_(other.size_), owned_(other.owned_) {
    if (owned_) holders().fetch_add(1, std::memory_order_relaxed);
  }
  ValueList& operator=(const ValueList& other) noexcept {
    ValueList copy(other);
    swap(copy);
    return *this;
  }
  ValueList(ValueList&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)),
        size_(std::exchange(other.size_, 0)),
        owned_(std::exchange(other.owned_, false)) {}
  ValueList& operator=(ValueList&& other) noexcept {
    ValueList taken(std::move(other));
    swap(taken);
    return *this;
  }
  ~ValueList() {
    if (owned_ && holders().fetch_sub(1, std::memory_order_acq_rel) == 1) {
      holders().~atomic();
      ::operator delete(const_cast<char*>(reinterpret_cast<const char*>(data_) - kHeader));
    }
  }

  const int64_t* begin() const noexcept { return data_; }
  const int64_t* end() const noexcept { return data_ + size_; }
  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  int64_t operator[](std::size_t i) const noexcept { return data_[i]; }
  int64_t front() const noexcept { return data_[0]; }
  int64_t back() const noexcept { return data_[size_ - 1]; }
  std::span<const int64_t> span() const noexcept { return {data_, size_}; }
  std::vector<int64_t> toVector() const { return {begin(), end()}; }
  // Makes the list the members of `bits` (bit v for value v, 0 to 63), in
  // ascending order, in new storage of its own.
  void assignBits(uint64_t bits) {
    std::vector<int64_t> values;
    for (; bits != 0; bits &= bits - 1) values.push_back(std::countr_zero(bits));
    *this = ValueList(std::move(values));
  }
  // True when the list views the process's constant storage.
  bool isView() const noexcept { return !owned_ && size_ != 0; }

  friend bool operator==(const ValueList& a, const ValueList& b) noexcept {
    return a.size_ == b.size_ && std::equal(a.begin(), a.end(), b.begin());
  }

 private:
  // The count of holders, before the values of shared storage.
  static constexpr std::size_t kHeader = sizeof(int64_t);
  static_assert(sizeof(std::atomic<std::size_t>) <= kHeader);
  std::atomic<std::size_t>& holders() const noexcept {
    return *std::launder(reinterpret_cast<std::atomic<std::size_t>*>(
        const_cast<char*>(reinterpret_cast<const char*>(data_) - kHeader)));
  }
  void swap(ValueList& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(owned_, other.owned_);
  }

  const int64_t* data_ = nullptr;
  uint32_t size_ = 0;
  bool owned_ = false;
};

// A set of small integers (0 to 63), as the day fields record them.
class DaySet {
 public:
  constexpr DaySet() = default;
  constexpr void insert(int64_t v) noexcept {
    if (v >= 0 && v < 64) bits_ |= uint64_t{1} << v;
  }
  constexpr bool contains(int64_t v) const noexcept {
    return v >= 0 && v < 64 && ((bits_ >> v) & 1) != 0;
  }
  constexpr bool empty() const noexcept { return bits_ == 0; }
  constexpr std::size_t size() const noexcept {
    return static_cast<std::size_t>(std::popcount(bits_));
  }
  constexpr uint64_t bits() const noexcept { return bits_; }
  // The members in ascending order.
  std::vector<int64_t> values() const {
    std::vector<int64_t> out;
    for (uint64_t b = bits_; b != 0; b &= b - 1) out.push_back(std::countr_zero(b));
    return out;
  }
  friend constexpr bool operator==(DaySet, DaySet) = default;

 private:
  uint64_t bits_ = 0;
};

namespace detail {
struct ExclusiveSearch;
}  // namespace detail

// The matching days of one month, as the search leaves them in an
// Expression: a set of days 1 to 31, read in ascending order. It is one word
// that a search overwrites, so the storage never moves under a reader.
class DayList {
 public:
  class Iterator {
   public:
    using value_type = int64_t;
    using difference_type = std::ptrdiff_t;
    using iterator_concept = std::forward_iterator_tag;
    Iterator() = default;
    int64_t operator*() const noexcept { return std::countr_zero(rest_); }
    Iterator& operator++() noexcept {
      rest_ &= rest_ - 1;
      return *this;
    }
    Iterator operator++(int) noexcept {
      Iterator before = *this;
      ++*this;
      return before;
    }
    friend bool operator==(Iterator a, Iterator b) noexcept { return a.rest_ == b.rest_; }

   private:
    friend class DayList;
    explicit Iterator(uint64_t rest) noexcept : rest_(rest) {}
    uint64_t rest_ = 0;
  };

  DayList() = default;
  DayList(const DayList& other) noexcept : bits_(other.bits_) {}
  DayList& operator=(const DayList& other) noexcept {
    bits_ = other.bits_;
    return *this;
  }
  // The days of `list` that a month can have.
  DayList& operator=(const ValueList& list) noexcept {
    bits_ = 0;
    for (int64_t d : list) {
      if (d >= 1 && d <= 31) bits_ |= uint32_t{1} << d;
    }
    return *this;
  }
  // Makes the list the members of `bits` (bit d for day d, 1 to 31).
  void assignBits(uint64_t bits) noexcept { bits_ = static_cast<uint32_t>(bits & 0xfffffffe); }

  Iterator begin() const noexcept { return Iterator(bits_); }
  Iterator end() const noexcept { return Iterator(0); }
  std::size_t size() const noexcept { return static_cast<std::size_t>(std::popcount(bits_)); }
  bool empty() const noexcept { return bits_ == 0; }
  bool contains(int64_t day) const noexcept {
    return day >= 1 && day <= 31 && ((bits_ >> day) & 1) != 0;
  }
  uint64_t bits() const noexcept { return bits_; }
  std::vector<int64_t> toVector() const { return {begin(), end()}; }

 private:
  friend struct detail::ExclusiveSearch;
  uint32_t bits_ = 0;  // days 1 to 31
  // The searches writing the list; debug builds of the library check that
  // there is never more than one.
  std::atomic<unsigned> writers_{0};
};

}  // namespace vespera

#endif  // VESPERA_DETAIL_EXPRESSION_FIELDS_HPP
