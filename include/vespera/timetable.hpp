// vespera: many schedules at once.
//
// A `Timetable` holds entries, each an id the caller chooses, an Expression
// and the Zone its fields are read in, and answers the questions a job runner
// asks of all of them together:
//
//   vespera::Timetable table;
//   table.Add(1, "*/15 9-17 * * mon-fri", *vespera::Zone::Named("Europe/Berlin"));
//   table.Add(2, "0 12 * * *", vespera::Zone::UTC());
//   auto at = [](int64_t hour) {  // on 2021-06-01, UTC
//     return *vespera::Moment::FromCivil({.year = 2021, .month = 6, .day = 1, .hour = hour},
//                                        vespera::Zone::UTC());
//   };
//   vespera::Moment start = at(10);  // 12:00 in Berlin
//   table.NextFire(start);           // 10:15:00Z, when to wake up next
//   for (const vespera::Firing& f : table.Upcoming(start))
//     ...                            // (1, 10:15Z), (1, 10:30Z), (1, 10:45Z), ...
//   table.Due(start, at(12));        // (1, 10:15Z) ... (1, 12:00Z), (2, 12:00Z)
//   table.Missed(at(0), start);      // since 00:00Z: {1, 13, 10:00Z}
//
// Each entry fires exactly at the moments its own Expression::Upcoming lists
// in its zone, zone changes included, and those moments carry its zone. Where
// several entries fire at one instant they come out in id order. Entries of
// one schedule share one parsed Expression, and those of one schedule in one
// zone share one walk, so a timetable of many jobs on few schedules costs
// little more than its distinct schedules.
//
// Nothing here reads a clock, sleeps or runs jobs: the caller asks with the
// moments it has, and runs what it is given (examples/scheduler.cpp is a
// whole scheduler loop).
//
// Threads: a Timetable that no thread is changing may be read from any number
// of threads at once: Upcoming, Due, NextFire, Missed, Contains, size and
// Entries.
// Due and NextFire share one remembered position, so that a caller asking
// about successive windows pays only for what fires in them; they take an
// internal lock for it and so run one at a time. Add, Remove and Replace
// change the Timetable: the caller must make sure that no other thread uses
// it meanwhile (hold its own lock around changes and reads alike).
// vespera needs C++20: an older language level gets this one error, and the
// rest of the header is skipped (its guard set) rather than failing at length.
#if __cplusplus < 202002L && (!defined(_MSVC_LANG) || _MSVC_LANG < 202002L)
#ifndef VESPERA_CXX20_REPORTED
#define VESPERA_CXX20_REPORTED
#error vespera needs C++20 (-std=c++20)
#endif
#define VESPERA_TIMETABLE_HPP
#endif
#ifndef VESPERA_TIMETABLE_HPP
#define VESPERA_TIMETABLE_HPP

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <ranges>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <vespera/detail/id_table.hpp>
#include <vespera/dialects.hpp>
#include <vespera/export.hpp>
#include <vespera/moment.hpp>
#include <vespera/result.hpp>
#include <vespera/vespera.hpp>

namespace vespera {

// One firing of one entry: the entry's id and the moment, in the entry's zone.
struct Firing {
  int64_t id = 0;
  Moment moment;
  friend bool operator==(const Firing&, const Firing&) = default;
};

// What one entry missed over a window: how many times it fired and the
// latest of those moments (in the entry's zone).
struct MissedRuns {
  int64_t id = 0;
  int64_t count = 0;
  Moment latest;
  friend bool operator==(const MissedRuns&, const MissedRuns&) = default;
};

// One entry as the Timetable holds it: its id, its schedule (as parsed, the
// one Expression all entries of that schedule share) and its zone.
struct TimetableEntry {
  int64_t id = 0;
  Expression expression;
  Zone zone;
};

class Timetable;
class TimetableRange;

namespace detail {

class FiringMerge;  // src/timetable/merge.hpp

// The iterator of TimetableRange. It owns the walks of all entries, so it is
// moved, never copied.
class VESPERA_EXPORT FiringIterator {
 public:
  using value_type = Firing;
  using difference_type = std::ptrdiff_t;
  using iterator_concept = std::input_iterator_tag;

  FiringIterator() noexcept;
  ~FiringIterator();
  FiringIterator(FiringIterator&&) noexcept;
  FiringIterator& operator=(FiringIterator&&) noexcept;
  FiringIterator(const FiringIterator&) = delete;
  FiringIterator& operator=(const FiringIterator&) = delete;

  const Firing& operator*() const noexcept { return current_; }
  const Firing* operator->() const noexcept { return &current_; }
  FiringIterator& operator++();
  void operator++(int) { ++*this; }
  friend bool operator==(const FiringIterator& it, std::default_sentinel_t) noexcept {
    return it.done();
  }

 private:
  friend class vespera::TimetableRange;
  explicit FiringIterator(std::unique_ptr<FiringMerge> merge);
  bool done() const noexcept;
  void take();

  std::unique_ptr<FiringMerge> merge_;
  std::size_t place_ = 0;  // in the batch
  bool done_ = true;
  Firing current_;
};

}  // namespace detail

// The firings of a Timetable after a moment, lazily: see Timetable::Upcoming.
class VESPERA_EXPORT TimetableRange : public std::ranges::view_base {
 public:
  TimetableRange() = default;
  // Starts the walk of every entry; its cost grows with the number of entries.
  detail::FiringIterator begin() const;
  std::default_sentinel_t end() const noexcept { return {}; }

 private:
  friend class Timetable;
  TimetableRange(const Timetable& table, Moment from) : table_(&table), from_(std::move(from)) {}
  const Timetable* table_ = nullptr;
  Moment from_;
};

class VESPERA_EXPORT Timetable {
 public:
  Timetable();
  ~Timetable();
  // A copy holds the same entries; what Due and NextFire remember is not copied.
  Timetable(const Timetable& other);
  Timetable& operator=(const Timetable& other);
  Timetable(Timetable&&) noexcept;
  Timetable& operator=(Timetable&&) noexcept;

  // Adds an entry. Fails, leaving the Timetable as it was, with
  //   "id 7 is already in the timetable"  for an id it holds,
  //   "schedule never fires"              for a schedule without any moment
  //                                       in its years ("0 0 30 2 *"),
  // and, for the text form, with the parse error ("missing field(s)"). A
  // schedule whose years have passed ("0 0 * * * 2020") is taken: it simply
  // fires no more. A text the Timetable already holds is not parsed again.
  Result<int64_t> Add(int64_t id, Expression expression, Zone zone);
  Result<int64_t> Add(int64_t id, std::string_view expression, Zone zone);
  // Adds a schedule whose text named its own zone (ParseZoned with
  // zonePrefix), in that zone, or in `otherwise` where it named none:
  //   table.Add(3, *ParseZoned("CRON_TZ=Asia/Tokyo 0 9 * * *", {.zonePrefix = true}),
  //             Zone::Local());  // 09:00 in Tokyo
  Result<int64_t> Add(int64_t id, ZonedExpression schedule, const Zone& otherwise) {
    return Add(id, std::move(schedule.expression),
               schedule.zone ? std::move(*schedule.zone) : otherwise);
  }
  // Removes an entry; fails with "no entry with id 7" for an id it lacks.
  Result<int64_t> Remove(int64_t id);
  // Gives an entry a new schedule and zone, as editing a job does; fails
  // like Add for the schedule, and with "no entry with id 7" for an unknown
  // id, leaving the entry as it was.
  Result<int64_t> Replace(int64_t id, Expression expression, Zone zone);
  Result<int64_t> Replace(int64_t id, std::string_view expression, Zone zone);

  bool Contains(int64_t id) const { return entries_.find(id) != nullptr; }
  std::size_t size() const noexcept { return entries_.size(); }
  bool empty() const noexcept { return entries_.empty(); }
  // Every entry, in id order: a Timetable given them with Add answers as
  // this one does, so that a runner can list its jobs or rebuild them.
  std::vector<TimetableEntry> Entries() const;

  // Every firing after `from`, in time order, equal instants in id order:
  // each entry's own Upcoming(from) merged, so nothing from the zero moment
  // itself and, from the zero moment plus a nanosecond, everything from the
  // first listed year. The range refers to this Timetable, which must
  // outlive it. A walk already begun belongs to the entries of the moment it
  // began: after any change, begin() again. Empty for an empty Timetable.
  // Starting costs a search for each schedule and zone in use and a copy of
  // the entries' ids; each firing after that a step of its walk, shared by
  // the entries firing with it.
  TimetableRange Upcoming(const Moment& from) const { return TimetableRange(*this, from); }

  // Every firing in (after, upTo], in the order of Upcoming: the firings
  // Upcoming(after) lists up to and including upTo's whole second, so
  // nothing after the zero moment itself. Empty when upTo is not later than
  // after. Successive windows ((a, b], then (b, c], ...) cost about what
  // fires in them: the Timetable remembers where the last one ended. A
  // change between two windows costs about one search, for the walk of a
  // schedule and zone that no other entry uses, and keeps that position. A
  // window that begins earlier, or far later, costs a search for each
  // schedule and zone again.
  std::vector<Firing> Due(const Moment& after, const Moment& upTo) const;

  // The first moment any entry fires after `after`, in the zone of the
  // lowest id firing then: the first firing of Upcoming(after). The zero
  // moment when nothing fires any more, and after the zero moment itself.
  // Remembers its position as Due does.
  Moment NextFire(const Moment& after) const;

  // For each entry that fired in (lastRun, now], in id order: how often and
  // the latest moment, exactly the moments the entry's own Upcoming(lastRun)
  // lists up to now, whatever the window's ends (a skipped wall time that
  // runs late inside the window counts). Counts whole local days and months
  // from the value lists and each month's matching days, zone changes
  // included, and bounds the window by the listed years, so a year of every
  // second costs no more than a few months of searching. Only where changes
  // lie closer together than their size, or shift the clock by other than
  // whole minutes, is the schedule walked one firing at a time there. Empty
  // when now is not later than lastRun, and when lastRun is the zero moment
  // (no moment: nothing is listed after it).
  //   "0 * * * *" in UTC over (2021-06-01T00:30:00Z, 2021-06-02T00:00:00Z]
  //   gives {id, 24, 2021-06-02T00:00:00Z}; "* * * * * * *" in UTC over the
  //   whole of 2021 gives 31536000.
  std::vector<MissedRuns> Missed(const Moment& lastRun, const Moment& now) const;

 private:
  friend class TimetableRange;
  // One Expression for all entries of the same schedule: a timetable of
  // many jobs holds few distinct schedules, each parsed and kept once. Its
  // address never changes while it has users.
  // What a change reads comes first.
  struct Schedule {
    std::size_t users = 0;
    std::size_t hash = 0;
    std::vector<const std::string*> texts;  // its keys in texts_
    Expression expression;
  };
  // The texts added, each parsed once: schedules repeat, and a parse costs
  // more than all the rest of adding. The texts' hashes and schedules sit in
  // one open-addressed array, so that a look-up reads a slot and its text.
  class Texts {
   public:
    Texts() = default;
    Texts(Texts&& other) noexcept
        : slots_(std::move(other.slots_)),
          size_(std::exchange(other.size_, 0)),
          shift_(std::exchange(other.shift_, 64)) {
      other.slots_.clear();
    }
    Texts& operator=(Texts&& other) noexcept {
      slots_ = std::move(other.slots_);
      size_ = std::exchange(other.size_, 0);
      shift_ = std::exchange(other.shift_, 64);
      other.slots_.clear();
      return *this;
    }
    // Starts fetching the slot of a text; gives the text's hash.
    std::size_t prefetch(std::string_view text) const noexcept;
    // The schedule of a text of that hash, or null.
    Schedule* find(std::string_view text, std::size_t hash) const noexcept;
    // Adds a text it lacks; the key stays where it is while the text is in.
    const std::string* insert(std::string_view text, Schedule* schedule);
    void erase(std::string_view text) noexcept;
    void clear() noexcept;

   private:
    struct Slot {
      std::size_t hash = 0;
      Schedule* schedule = nullptr;  // null in a free slot
      std::unique_ptr<std::string> text;
    };
    // The first free slot from the home of `hash`; there is one.
    Slot& freeSlot(std::size_t hash) noexcept;
    std::size_t home(std::size_t hash) const noexcept {
      return static_cast<std::size_t>((static_cast<uint64_t>(hash) * 0x9e3779b97f4a7c15u) >>
                                      shift_);
    }
    std::vector<Slot> slots_;  // a power of two of them, at most 7/8 full
    std::size_t size_ = 0;
    int shift_ = 64;
  };

  // The groups and what Due and NextFire remember.
  struct Walks;

  // The shared Schedule of `expression`, one user more; and one user less.
  Schedule* share(Expression expression);
  // The shared Schedule of an expression's text (of that hash in texts_),
  // one user more.
  Result<Schedule*> scheduleOf(std::string_view text, std::size_t hash);
  void release(Schedule* schedule) noexcept;
  void copyEntries(const Timetable& other);
  // Puts an entry into the group of its schedule and zone, making the group
  // when it is the first; the remembered position follows. Takes it out of
  // group g again, the group's Schedule keeping the entry's use.
  uint32_t join(int64_t id, Schedule* schedule, const Zone& zone);
  // The group of `schedule` in `zone`, or IdTable::kEmpty where it has none,
  // found by `hash`, the pair's groupHash.
  uint32_t groupOf(const Schedule* schedule, const Zone& zone, uint32_t hash) const noexcept;
  static uint32_t groupHash(const Schedule* schedule, const Zone& zone) noexcept;
  void prefetchGroupSlot(uint32_t hash) const noexcept;
  void leave(int64_t id, uint32_t g) noexcept;
  // Moves an entry to the group of `schedule` in `zone`, taking over one use
  // of the schedule (which is given back where the entry stays).
  void move(detail::IdTable::Slot& entry, Schedule* schedule, const Zone& zone);
  void prefetchGroup(uint32_t g) const noexcept;
  // Makes a change possible: false when there is no room for the groups.
  bool ready() noexcept;
  const Zone& zoneOf(uint32_t g) const noexcept;
  Schedule* ownerOf(uint32_t g) const noexcept;

  // The merge of Due and NextFire standing at the first firings after
  // `after` (whole seconds), under walks_'s lock.
  detail::FiringMerge& mergeAfter(int64_t after) const;
  std::unique_ptr<detail::FiringMerge> startMerge(const Moment& from) const;

  // Each entry's group: the entries of its schedule in its zone, which share
  // a walk and know their Schedule.
  detail::IdTable entries_;
  std::unordered_multimap<std::size_t, std::shared_ptr<Schedule>> schedules_;  // by hash
  Texts texts_;
  std::unique_ptr<Walks> walks_;
};

}  // namespace vespera

#endif  // VESPERA_TIMETABLE_HPP
