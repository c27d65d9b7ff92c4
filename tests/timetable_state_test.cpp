// A long-lived Timetable against one built afresh: what Due and NextFire
// remember between calls, and what changes keep of it, must never show in an
// answer.
#include <vespera/timetable.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include <vespera/vespera.hpp>

#include "test_firings.hpp"
#include "test_ranges.hpp"
#include "test_zones.hpp"

namespace vespera {

namespace {

using test_support::firstOf;

constexpr int64_t kEpoch = 0;
constexpr int64_t kHour = 3600;
constexpr int64_t kYear2100 = 4102444800;  // 2100-01-01T00:00:00Z

Moment utc(int64_t y, int64_t mo, int64_t d, int64_t h = 0) {
  return momentFromFields(y, mo, d, h, 0, 0, 0, Zone());
}

// The entries as the test sees them, and a timetable built from them afresh.
struct Model {
  struct Entry {
    std::string text;
    Zone zone;
  };
  std::map<int64_t, Entry> entries;

  Timetable fresh() const {
    Timetable table;
    for (const auto& [id, e] : entries) EXPECT_TRUE(table.Add(id, e.text, e.zone));
    return table;
  }
};

// Entries lists the model's entries in id order, each schedule as its text
// parses and in its zone.
void expectEntries(const Timetable& table, const Model& model) {
  const std::vector<TimetableEntry> listed = table.Entries();
  ASSERT_EQ(listed.size(), model.entries.size());
  auto it = model.entries.begin();
  for (const TimetableEntry& e : listed) {
    EXPECT_EQ(e.id, it->first);
    EXPECT_EQ(e.expression.ToString(), Parse(it->second.text)->ToString()) << e.id;
    EXPECT_TRUE(e.zone == it->second.zone) << e.id;
    ++it;
  }
}

// Due and NextFire by the rule: the firings the fresh timetable's Upcoming
// lists after `after`, up to upTo's whole second; its first firing.
std::vector<Firing> dueByUpcoming(const Timetable& table, const Moment& after, const Moment& upTo) {
  std::vector<Firing> due;
  if (upTo.seconds() <= after.seconds()) return due;
  for (auto it = table.Upcoming(after).begin(); it != std::default_sentinel; ++it) {
    if (it->moment.seconds() > upTo.seconds()) break;
    due.push_back(*it);
  }
  return due;
}
Moment nextByUpcoming(const Timetable& table, const Moment& after) {
  auto it = table.Upcoming(after).begin();
  return it == std::default_sentinel ? Moment() : it->moment;
}

// The zero moment lists nothing; the zero moment and a few nanoseconds is an
// ordinary start, before every listed year. Neither may leave Due and
// NextFire stuck for the windows that follow.
TEST(TimetableState, StartsAtTheZeroMomentLeaveLaterWindowsWhole) {
  const Moment zeroAnd5ns(kZeroMomentSeconds, 5);
  const Moment june = utc(2021, 6, 1);
  Model model;
  model.entries[2] = {"* * * * *", Zone()};
  model.entries[1] = {"*/5 * * * *", namedZone("America/New_York")};
  const Timetable fresh = model.fresh();
  ASSERT_EQ(nextByUpcoming(fresh, zeroAnd5ns), Moment(kEpoch, 0));
  ASSERT_TRUE(nextByUpcoming(fresh, Moment()).IsZero());

  enum class First { dueFromZero, nextFromZero, dueFromZeroAnd5ns, nextFromZeroAnd5ns };
  for (First first : {First::dueFromZero, First::nextFromZero, First::dueFromZeroAnd5ns,
                      First::nextFromZeroAnd5ns}) {
    SCOPED_TRACE(static_cast<int>(first));
    const Timetable table = model.fresh();
    switch (first) {
      case First::dueFromZero:
        EXPECT_EQ(table.Due(Moment(), Moment(kEpoch + kHour, 0)), std::vector<Firing>());
        break;
      case First::nextFromZero:
        EXPECT_TRUE(table.NextFire(Moment()).IsZero());
        break;
      case First::dueFromZeroAnd5ns:
        EXPECT_EQ(table.Due(zeroAnd5ns, Moment(kEpoch + kHour, 0)),
                  dueByUpcoming(fresh, zeroAnd5ns, Moment(kEpoch + kHour, 0)));
        break;
      case First::nextFromZeroAnd5ns:
        EXPECT_EQ(table.NextFire(zeroAnd5ns), Moment(kEpoch, 0));
        break;
    }
    // Then successive windows, a window from the zero moment among them.
    Moment a = june;
    for (int i = 0; i < 4; ++i) {
      const Moment b(a.seconds() + 600, 0);
      EXPECT_EQ(table.NextFire(a), nextByUpcoming(fresh, a));
      EXPECT_EQ(table.Due(a, b), dueByUpcoming(fresh, a, b));
      if (i == 1) {
        EXPECT_EQ(table.Due(Moment(), b), std::vector<Firing>());
      }
      a = b;
    }
  }
}

// A Replace that leaves an entry in its own group, by the same text, by
// another text of the same schedule or by an Expression, moves nothing; the
// entries' uses of the schedule must still add up, so that removing them one
// by one and adding again answers as a fresh timetable does.
TEST(TimetableState, ReplaceIntoItsOwnGroupAnswersAsAFreshTimetable) {
  const Zone york = namedZone("America/New_York");
  Model model;
  model.entries[1] = {"*/5 * * * *", york};
  model.entries[2] = {"*/5 * * * *", york};
  model.entries[3] = {"0 * * * *", Zone()};
  Timetable table = model.fresh();
  const Moment june = utc(2021, 6, 1);
  Moment a = june;
  const auto window = [&] {
    const Moment b(a.seconds() + kHour, 0);
    const Timetable fresh = model.fresh();
    EXPECT_EQ(table.NextFire(a), nextByUpcoming(fresh, a));
    EXPECT_EQ(table.Due(a, b), dueByUpcoming(fresh, a, b));
    EXPECT_EQ(table.Missed(june, b), fresh.Missed(june, b));
    a = b;
  };
  window();
  ASSERT_TRUE(table.Replace(1, "*/5 * * * *", york));
  window();
  ASSERT_TRUE(table.Replace(2, "0-59/5 * * * *", york));
  model.entries[2].text = "0-59/5 * * * *";
  window();
  ASSERT_TRUE(table.Replace(3, *Parse("0 * * * *"), Zone()));
  window();
  for (int64_t id : {1, 2, 3}) {
    ASSERT_TRUE(table.Remove(id));
    model.entries.erase(id);
    window();
  }
  for (const char* text : {"0-59/5 * * * *", "*/5 * * * *"}) {
    ASSERT_TRUE(table.Add(4, text, york));
    model.entries[4] = {text, york};
    window();
    ASSERT_TRUE(table.Remove(4));
    model.entries.erase(4);
  }
  EXPECT_TRUE(table.empty());
}

// Random sequences of changes and questions on one timetable, each answer
// compared with that of a timetable built afresh from the same entries.
// Several entries share each schedule and zone, and ids come from a small
// range, so that equal instants need id order and changes hit known ids.
TEST(TimetableState, EveryAnswerIsAFreshTimetables) {
  const char* const kTexts[] = {"*/5 * * * *",        "30 2 * * *", "0,30 0-3 * * *",
                                "*/10 * 1-2 * * * *", "0 0 L * *",  "15 3 * * 5#3",
                                "0 0 1 * * 2021",     "* * * * *"};
  std::vector<Zone> zones = {Zone()};
  for (const char* name : {"America/New_York", "Europe/Berlin", "Australia/Lord_Howe",
                           "Pacific/Chatham", "America/Havana"}) {
    zones.push_back(namedZone(name));
  }
  // Starts: the zero moment, and it with nanoseconds; the ends of the listed
  // years and far beyond them; an ordinary moment; the zones' changes of
  // 2021, each within two hours either way.
  const Moment kExact[] = {Moment(), Moment(kZeroMomentSeconds, 5),
                           Moment(kZeroMomentSeconds, 999999999), Moment(-(int64_t{1} << 40), 0),
                           Moment(int64_t{1} << 40, 0)};
  std::vector<int64_t> nearby = {kEpoch, kYear2100 - 3 * kHour, utc(2021, 6, 15, 7).seconds()};
  for (std::size_t z = 1; z < zones.size(); ++z) {
    for (ZonePeriod p = zonePeriodAt(zones[z], utc(2021, 1, 1).seconds());
         p.end < utc(2022, 1, 1).seconds(); p = zonePeriodAt(zones[z], p.end)) {
      nearby.push_back(p.end);
    }
  }

  for (uint64_t seed : {1, 2, 3, 4}) {
    SCOPED_TRACE(seed);
    std::mt19937_64 random(seed);
    const auto below = [&random](int64_t n) {
      return static_cast<int64_t>(random() % static_cast<uint64_t>(n));
    };
    const auto drawStart = [&]() -> Moment {
      if (below(5) == 0) return kExact[below(std::size(kExact))];
      const int64_t at =
          nearby[static_cast<std::size_t>(below(static_cast<int64_t>(nearby.size())))];
      return Moment(at + below(4 * kHour + 1) - 2 * kHour, below(3) == 0 ? below(1000000000) : 0);
    };
    // The end of a window: up to two hours on, from before 1970 into 1970.
    const auto drawEnd = [&](const Moment& a) {
      const int64_t from = a.seconds() < kEpoch && below(2) == 0 ? kEpoch : a.seconds();
      return Moment(from + below(2 * kHour), below(4) == 0 ? below(1000000000) : 0);
    };

    Model model;
    Timetable table;
    Moment a = drawStart();
    for (int step = 0; step < 600; ++step) {
      SCOPED_TRACE(step);
      const int64_t id = below(24) - 4;
      const std::string text = kTexts[below(std::size(kTexts))];
      const Zone& zone = zones[static_cast<std::size_t>(below(static_cast<int64_t>(zones.size())))];
      const bool known = model.entries.contains(id);
      switch (below(10)) {
        case 0:
        case 1:
          EXPECT_EQ(bool(table.Add(id, text, zone)), !known);
          if (!known) model.entries[id] = {text, zone};
          break;
        case 2:
          EXPECT_EQ(bool(table.Remove(id)), known);
          model.entries.erase(id);
          break;
        case 3:
          EXPECT_EQ(bool(table.Replace(id, text, zone)), known);
          if (known) model.entries[id] = {text, zone};
          break;
        case 4:
        case 5:
        case 6: {
          // Mostly the window after the last; now and then one elsewhere.
          if (below(4) == 0) a = drawStart();
          const Moment b = drawEnd(a);
          ASSERT_EQ(table.Due(a, b), dueByUpcoming(model.fresh(), a, b)) << a << " to " << b;
          a = b;
          break;
        }
        case 7: {
          const Moment after = below(2) == 0 ? a : drawStart();
          ASSERT_EQ(table.NextFire(after), nextByUpcoming(model.fresh(), after)) << after;
          break;
        }
        case 8: {
          const Moment from = drawStart();
          const Moment to = drawEnd(from);
          EXPECT_EQ(table.Missed(from, to), model.fresh().Missed(from, to)) << from << " to " << to;
          break;
        }
        default: {
          const Moment from = drawStart();
          EXPECT_EQ(firstOf(table.Upcoming(from), 40), firstOf(model.fresh().Upcoming(from), 40))
              << from;
          break;
        }
      }
      ASSERT_EQ(table.size(), model.entries.size());
      if (step % 10 == 0) expectEntries(table, model);
    }
    // What Entries lists rebuilds a timetable that answers alike.
    Timetable rebuilt;
    for (const TimetableEntry& e : table.Entries())
      ASSERT_TRUE(rebuilt.Add(e.id, e.expression, e.zone));
    for (int i = 0; i < 20; ++i) {
      const Moment from = drawStart();
      EXPECT_EQ(firstOf(rebuilt.Upcoming(from), 40), firstOf(model.fresh().Upcoming(from), 40))
          << from;
    }
  }
}

}  // namespace
}  // namespace vespera
