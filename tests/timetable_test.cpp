#include <vespera/timetable.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <map>
#include <ostream>
#include <random>
#include <set>
#include <span>
#include <string>
#include <vector>

#include <vespera/dialects.hpp>
#include <vespera/vespera.hpp>
#include "timetable/count.hpp"
#include "timetable/merge.hpp"

#include "test_firings.hpp"
#include "test_ranges.hpp"
#include "test_zones.hpp"

namespace vespera {

namespace {

using test_support::firstOf;

// Empty when the lists are equal, else where they first differ.
template <class T>
std::string firstDifference(const std::vector<T>& got, const std::vector<T>& want) {
  for (std::size_t i = 0; i < std::max(got.size(), want.size()); ++i) {
    if (i < got.size() && i < want.size() && got[i] == want[i]) continue;
    std::string text = "at " + std::to_string(i) + " of " + std::to_string(got.size()) + "/" +
                       std::to_string(want.size()) + ": got ";
    text += i < got.size() ? testing::PrintToString(got[i]) : "nothing";
    text += ", want ";
    text += i < want.size() ? testing::PrintToString(want[i]) : "nothing";
    return text;
  }
  return "";
}

// Zones west and east of UTC, with one-hour, half-hour and 45-minute changes,
// a skipped midnight (Havana), a skipped day (Apia, 2011) and a winter offset
// below the summer one (Dublin).
const char* const kZoneNames[] = {
    "UTC",          "America/New_York", "Europe/Berlin", "Australia/Lord_Howe", "Pacific/Chatham",
    "Pacific/Apia", "Europe/Dublin",    "America/Havana"};

std::vector<Zone> eightZones() {
  std::vector<Zone> zones;
  for (const char* name : kZoneNames) zones.push_back(namedZone(name));
  return zones;
}

const char* const kExpressions[] = {
    "*/5 * * * *", "17 * * * *",   "30 2 * * *",   "0,30 0-3 * * *",     "*/20 1-2 * * *",
    "0 0 L * *",   "15 3 * * 5#3", "0 12 * * 1-5", "*/10 * 1-2 * * * *", "45 0 * * *",
    "0 0 1W * *",  "0 * * * *",    "0 0 * * *",    "30 1 * * sun",       "0 0 1 * * 2021"};

Expression parsed(const std::string& text) {
  Result<Expression> e = Parse(text);
  EXPECT_TRUE(e) << text << ": " << e.error();
  return e ? *e : Expression();
}

Moment utc(int64_t y, int64_t mo, int64_t d, int64_t h = 0, int64_t mi = 0) {
  return momentFromFields(y, mo, d, h, mi, 0, 0, Zone());
}

// A timetable and, beside it, its entries as the tests' oracle sees them.
struct Fixture {
  struct Entry {
    Expression expr;
    Zone zone;
  };
  Timetable table;
  std::map<int64_t, Entry> entries;

  void add(int64_t id, const std::string& text, const Zone& zone) {
    ASSERT_TRUE(table.Add(id, text, zone)) << id << " " << text;
    entries[id] = {parsed(text), zone};
  }
  void remove(int64_t id) {
    ASSERT_TRUE(table.Remove(id));
    entries.erase(id);
  }

  // The firings in (after, upTo] of each entry's own Upcoming(from), sorted.
  std::vector<Firing> mergeOfOwnWalks(const Moment& from, const Moment& after,
                                      const Moment& upTo) const {
    std::vector<Firing> all;
    for (const auto& [id, e] : entries) {
      for (const Moment& m : e.expr.Upcoming(from.In(e.zone))) {
        if (m > upTo) break;
        if (m > after) all.push_back({id, m});
      }
    }
    sortFirings(all);
    return all;
  }
  static void sortFirings(std::vector<Firing>& all) {
    std::sort(all.begin(), all.end(), [](const Firing& a, const Firing& b) {
      return a.moment.seconds() != b.moment.seconds() ? a.moment.seconds() < b.moment.seconds()
                                                      : a.id < b.id;
    });
  }

  // Upcoming(start) for `hours` hours, then Due over hour-long windows from
  // start, each against the merge of the entries' own walks;
  // `between(i)` changes the entries after window i.
  template <class Between>
  void expectHourlyWindows(const Moment& start, int hours, Between&& between) {
    const Moment end(start.seconds() + hours * 3600, 0);
    const std::vector<Firing> want = mergeOfOwnWalks(start, start, end);
    EXPECT_EQ(firstDifference(firstOf(table.Upcoming(start), want.size()), want), "");
    int64_t a = start.seconds();
    for (int i = 0; i < hours; ++i) {
      const int64_t b = a + 3600;
      SCOPED_TRACE(i);
      EXPECT_EQ(firstDifference(table.Due(Moment(a, 0), Moment(b, 0)),
                                mergeOfOwnWalks(start, Moment(a, 0), Moment(b, 0))),
                "");
      between(i);
      a = b;
    }
  }

  // The first k firings after `from` of that merge.
  std::vector<Firing> firstFirings(const Moment& from, std::size_t k) const {
    std::vector<Firing> all;
    for (const auto& [id, e] : entries) {
      for (const Moment& m : firstOf(e.expr.Upcoming(from.In(e.zone)), k)) all.push_back({id, m});
    }
    sortFirings(all);
    all.resize(std::min(all.size(), k));
    return all;
  }

  // Missed by a plain walk back from `now` through each entry's Preceding.
  std::vector<MissedRuns> walkedMissed(const Moment& lastRun, const Moment& now) const {
    std::vector<MissedRuns> out;
    for (const auto& [id, e] : entries) {
      MissedRuns runs{id, 0, Moment()};
      for (const Moment& m : e.expr.Preceding(Moment(now.seconds() + 1, 0, e.zone))) {
        if (m <= lastRun) break;
        if (runs.count++ == 0) runs.latest = m;
      }
      if (runs.count > 0) out.push_back(runs);
    }
    return out;
  }

  // Random entries: expressions from the list in the eight zones.
  void addRandom(std::mt19937_64& random, int count, int64_t firstId) {
    const std::vector<Zone> zones = eightZones();
    for (int i = 0; i < count; ++i) {
      const char* text = kExpressions[random() % std::size(kExpressions)];
      add(firstId + i, text, zones[random() % zones.size()]);
    }
  }
};

// Starts a day or so before zone changes of the eight zones, and one in a
// plain stretch.
const Moment kStarts[] = {
    utc(2021, 3, 13, 12),   // New York and Havana, 14 March
    utc(2021, 3, 27, 12),   // Berlin and Dublin, 28 March
    utc(2021, 4, 3, 10),    // Lord Howe, Chatham and Apia, 4 April
    utc(2021, 9, 25, 10),   // Chatham, 26 September
    utc(2021, 10, 2, 10),   // Lord Howe, 3 October
    utc(2021, 10, 30, 12),  // Berlin and Dublin, 31 October
    utc(2021, 11, 6, 12),   // New York and Havana, 7 November
    utc(2011, 12, 29, 0),   // Apia skips 30 December 2011
    utc(2021, 6, 15, 7),
};

TEST(TimetableUpcoming, IsTheMergeOfEachEntrysOwnWalk) {
  std::mt19937_64 random(14);
  Fixture f;
  f.addRandom(random, 40, 100);
  int64_t nextId = 1000;
  for (const Moment& start : kStarts) {
    SCOPED_TRACE(start.seconds());
    const std::vector<Firing> walked = firstOf(f.table.Upcoming(start), 600);
    ASSERT_EQ(walked.size(), 600u);
    EXPECT_EQ(firstDifference(walked, f.firstFirings(start, 600)), "");

    // Entries added and removed between two walks.
    for (int i = 0; i < 5; ++i) f.remove(f.entries.begin()->first);
    f.addRandom(random, 5, nextId);
    nextId += 5;
    const std::vector<Firing> again = firstOf(f.table.Upcoming(start), 600);
    ASSERT_EQ(again.size(), 600u);
    EXPECT_EQ(firstDifference(again, f.firstFirings(start, 600)), "");
  }
}

TEST(TimetableUpcoming, EqualInstantsComeInIdOrderWithTheirOwnZones) {
  Fixture f;
  const std::vector<Zone> zones = eightZones();
  // Ids added out of order; every entry fires at each whole hour UTC.
  for (int64_t id : {7, 3, 9, 1}) f.add(id, "0 * * * *", zones[0]);
  f.add(5, "0,30 * * * *", zones[3]);  // Lord Howe, UTC+10:30: the half and whole hours UTC
  const std::vector<Firing> walked = firstOf(f.table.Upcoming(utc(2021, 6, 1)), 7);
  const int64_t hour = utc(2021, 6, 1, 1).seconds();
  const std::vector<Firing> expected = {
      {5, Moment(hour - 1800, 0, zones[3])}, {1, Moment(hour, 0, zones[0])},
      {3, Moment(hour, 0, zones[0])},        {5, Moment(hour, 0, zones[3])},
      {7, Moment(hour, 0, zones[0])},        {9, Moment(hour, 0, zones[0])},
      {5, Moment(hour + 1800, 0, zones[3])}};
  EXPECT_EQ(walked, expected);
}

// Batches of many entries, merged from groups of all sizes: groups spread
// over several blocks of ids, groups just above and below the size that is
// sorted rather than merged, and lone entries, some firing at every batch.
TEST(TimetableUpcoming, LargeBatchesComeInIdOrder) {
  std::mt19937_64 random(512);
  Fixture f;
  const std::vector<Zone> zones = eightZones();
  const struct {
    const char* text;
    int zone;
    int count;
  } groups[] = {{"0 * * * *", 0, 1300}, {"0 * * * *", 2, 600},   {"0,30 * * * *", 3, 40},
                {"0 */2 * * *", 0, 33}, {"0 * * * *", 1, 31},    {"*/30 * * * *", 4, 5},
                {"0 * * * *", 5, 1},    {"0 0-5 * * *", 6, 700}, {"*/15 * * * *", 0, 2}};
  for (const auto& g : groups) {
    for (int i = 0; i < g.count; ++i)
      f.add(static_cast<int64_t>(random() >> 1), g.text, zones[static_cast<std::size_t>(g.zone)]);
  }
  // Blocks of uneven sizes: a few hundred entries leave again.
  for (int i = 0; i < 300; ++i) {
    auto it = f.entries.lower_bound(static_cast<int64_t>(random() >> 1));
    if (it == f.entries.end()) it = f.entries.begin();
    f.remove(it->first);
  }
  // Over Berlin and Dublin's change, with entries joining and leaving
  // between the windows of Due.
  f.expectHourlyWindows(utc(2021, 3, 27, 22), 4, [&](int) {
    f.remove(f.entries.begin()->first);
    f.add(static_cast<int64_t>(random() >> 1), "0 * * * *", zones[0]);
  });
}

// Batches of several thousand entries are merged in pieces cut at the ids of
// their largest group: groups whose ids lie spread, bunched in one piece, or
// wholly beyond the largest group's, and the ends of the ids.
TEST(TimetableUpcoming, BatchesOfManyPiecesComeInIdOrder) {
  std::mt19937_64 random(4096);
  Fixture f;
  const std::vector<Zone> zones = eightZones();
  constexpr int64_t kMost = std::numeric_limits<int64_t>::max();
  constexpr int64_t kLeast = std::numeric_limits<int64_t>::min();
  const struct {
    int zone;
    int count;
    int64_t first;  // consecutive ids from here; random ones where 0
  } groups[] = {{0, 8000, 0},       {5, 2000, 0},    {1, 3000, kMost - 2999},
                {2, 3000, 1000000}, {3, 20, kLeast}, {4, 40, -20}};
  for (const auto& g : groups) {
    for (int64_t i = 0; i < g.count; ++i) {
      const int64_t id = g.first != 0 ? g.first + i : static_cast<int64_t>(random());
      if (!f.entries.contains(id)) f.add(id, "0 * * * *", zones[static_cast<std::size_t>(g.zone)]);
    }
  }
  // Over Berlin's change.
  f.expectHourlyWindows(utc(2021, 3, 27, 23), 3, [&](int i) {
    f.remove(kMost - i);
    f.add(static_cast<int64_t>(random()), "0 * * * *", zones[1]);
  });
}

// Pieces that hold one run alone: a group of consecutive ids, where the
// pieces are cut, with another group's ids all above it; and batches of
// small groups only, which are one run whole.
TEST(TimetableUpcoming, PiecesOfOneRunComeInIdOrder) {
  Fixture f;
  const std::vector<Zone> zones = eightZones();
  const struct {
    const char* text;
    int zone;
    int count;
    int64_t first;
  } groups[] = {{"0 * * * *", 0, 10000, 1},
                {"0 * * * *", 1, 50, 1000000},
                {"30 * * * *", 0, 30, 20000},
                {"30 * * * *", 1, 30, 30000},
                {"30 * * * *", 2, 30, -50}};
  for (const auto& g : groups) {
    for (int64_t i = 0; i < g.count; ++i)
      f.add(g.first + i, g.text, zones[static_cast<std::size_t>(g.zone)]);
  }
  const Moment start = utc(2021, 3, 27, 22);
  const Moment end(start.seconds() + 3 * 3600, 0);
  const std::vector<Firing> want = f.mergeOfOwnWalks(start, start, end);
  EXPECT_EQ(firstDifference(firstOf(f.table.Upcoming(start), want.size()), want), "");
  EXPECT_EQ(firstDifference(f.table.Due(start, end), want), "");
}

TEST(TimetableDue, IsTheMergeRestrictedToTheWindow) {
  std::mt19937_64 random(1414);
  Fixture f;
  f.addRandom(random, 40, 1);
  int64_t nextId = 1000;
  for (const Moment& start : kStarts) {
    SCOPED_TRACE(start.seconds());
    // Successive windows of a second to a few hours, with a gap of ten
    // minutes and one of two days between two of them, then one that begins
    // earlier, then windows after a change to the entries.
    int64_t a = start.seconds();
    for (int i = 0; i < 30; ++i) {
      if (i == 10) a += 600;
      if (i == 15) a += 2 * 86400;
      if (i == 20) a -= 3600 * 5;
      if (i == 25) {
        f.remove(f.entries.rbegin()->first);
        f.addRandom(random, 1, nextId++);
      }
      const int64_t b = a + 1 + static_cast<int64_t>(random() % (3 * 3600));
      SCOPED_TRACE(i);
      EXPECT_EQ(firstDifference(f.table.Due(Moment(a, 0), Moment(b, 0)),
                                f.mergeOfOwnWalks(start, Moment(a, 0), Moment(b, 0))),
                "");
      a = b;
    }
  }
}

TEST(TimetableDue, WindowEndsAndNanoseconds) {
  Fixture f;
  f.add(1, "* * * * * * *", Zone());
  const int64_t t = utc(2021, 6, 1).seconds();
  EXPECT_EQ(f.table.Due(Moment(t, 0), Moment(t, 0)), std::vector<Firing>());
  EXPECT_EQ(f.table.Due(Moment(t, 0), Moment(t - 5, 0)), std::vector<Firing>());
  // (t + 0.5, t + 2.5] holds t + 1 and t + 2.
  const std::vector<Firing> due = f.table.Due(Moment(t, 500000000), Moment(t + 2, 500000000));
  EXPECT_EQ(due, (std::vector<Firing>{{1, Moment(t + 1, 0)}, {1, Moment(t + 2, 0)}}));
}

TEST(TimetableNextFire, IsTheFirstFiringAfter) {
  std::mt19937_64 random(41);
  Fixture f;
  f.addRandom(random, 30, 1);
  for (const Moment& start : kStarts) {
    Moment after = start;
    for (int i = 0; i < 50; ++i) {
      const std::vector<Firing> next = firstOf(f.table.Upcoming(after), 1);
      ASSERT_EQ(next.size(), 1u);
      EXPECT_EQ(f.table.NextFire(after), next[0].moment) << after.seconds();
      after = next[0].moment;
    }
  }
  // Past the last listed year nothing fires: the zero moment.
  Fixture once;
  once.add(1, "0 0 1 1 * 2030", Zone());
  EXPECT_EQ(once.table.NextFire(utc(2029, 6, 1)), utc(2030, 1, 1));
  EXPECT_TRUE(isZeroMoment(once.table.NextFire(utc(2030, 1, 1))));
}

TEST(TimetableMissed, EqualsAPrecedingWalkOverShortWindows) {
  std::mt19937_64 random(99);
  Fixture f;
  f.addRandom(random, 40, 1);
  for (const Moment& start : kStarts) {
    for (int i = 0; i < 20; ++i) {
      const int64_t a = start.seconds() + static_cast<int64_t>(random() % (2 * 86400));
      const int64_t b = a + static_cast<int64_t>(random() % (3 * 86400));
      SCOPED_TRACE(std::to_string(a) + " to " + std::to_string(b));
      EXPECT_EQ(firstDifference(f.table.Missed(Moment(a, 0), Moment(b, 0)),
                                f.walkedMissed(Moment(a, 0), Moment(b, 0))),
                "");
    }
  }
}

TEST(TimetableMissed, EqualsAPrecedingWalkOverAYear) {
  Fixture f;
  const std::vector<Zone> zones = eightZones();
  int64_t id = 0;
  for (const Zone& zone : zones) {
    for (const char* text :
         {"0 * * * *", "*/15 * * * *", "30 2 * * *", "0,30 1 * * *", "0 0 L * *"}) {
      f.add(++id, text, zone);
    }
  }
  f.add(++id, "* * * * *", zones[1]);
  f.add(++id, "* * * * *", zones[3]);
  const Moment from = utc(2021, 1, 1), to = utc(2022, 1, 1);
  EXPECT_EQ(firstDifference(f.table.Missed(from, to), f.walkedMissed(from, to)), "");
}

// A year of every second, counted in closed form: one firing an instant,
// less the second pass of each repeated hour (half hour at Lord Howe).
TEST(TimetableMissed, AYearOfEverySecond) {
  const Moment from = utc(2021, 1, 1), to = utc(2022, 1, 1);
  constexpr int64_t kYear = 365 * 86400;
  const struct {
    const char* zone;
    int64_t count;
  } kCases[] = {
      {"UTC", kYear},
      {"America/New_York", kYear - 3600},
      {"Europe/Berlin", kYear - 3600},
      {"Australia/Lord_Howe", kYear - 1800},
      {"Pacific/Chatham", kYear - 3600},
      {"Pacific/Apia", kYear - 3600},  // its last change, in April 2021
      {"Europe/Dublin", kYear - 3600},
      {"America/Havana", kYear - 3600},
  };
  Timetable table;
  std::vector<MissedRuns> expected;
  int64_t id = 0;
  for (const auto& c : kCases) {
    const Zone zone = namedZone(c.zone);
    ASSERT_TRUE(table.Add(++id, "* * * * * * *", zone));
    expected.push_back({id, c.count, Moment(to.seconds(), 0, zone)});
  }
  EXPECT_EQ(table.Missed(from, to), expected);
}

TEST(TimetableMissed, CountsOnlyTheListedYears) {
  Timetable table;
  ASSERT_TRUE(table.Add(1, "0 0 * * * 2020", Zone()));
  ASSERT_TRUE(table.Add(2, "* * * * * * 2021-2022", Zone()));
  // From a nanosecond after the zero moment to far beyond the listed years;
  // from the zero moment itself, as from no moment, nothing.
  const std::vector<MissedRuns> missed =
      table.Missed(Moment(kZeroMomentSeconds, 1), Moment(int64_t{1} << 40, 0));
  EXPECT_EQ(table.Missed(Moment(), Moment(int64_t{1} << 40, 0)), std::vector<MissedRuns>());
  const std::vector<MissedRuns> expected = {
      {1, 366, utc(2020, 12, 31)},
      {2, 2 * 365 * 86400, Moment(utc(2023, 1, 1).seconds() - 1, 0)},
  };
  EXPECT_EQ(missed, expected);
  EXPECT_EQ(table.Missed(utc(2024, 1, 1), utc(2025, 1, 1)), std::vector<MissedRuns>());
  EXPECT_EQ(table.Missed(utc(2021, 1, 1), utc(2020, 1, 1)), std::vector<MissedRuns>());
}

// Windows that begin just before or after a forward change, where firings
// placed from skipped wall times used to be lost, and a back change whose
// repeated hour holds both ends.
TEST(TimetableMissed, WindowsBeginningNearAChange) {
  const struct {
    const char* zone;
    const char* expr;
    Moment lastRun, now;
    int64_t count;
    int64_t latest;
  } kCases[] = {
      // 02:30 is skipped and runs at 03:30 EDT.
      {"America/New_York", "30 2 * * *", utc(2021, 3, 14, 7), utc(2021, 3, 14, 9), 1,
       utc(2021, 3, 14, 7, 30).seconds()},
      {"America/New_York", "* 2 * * *", Moment(utc(2021, 3, 14, 7).seconds() - 1, 0),
       utc(2021, 3, 14, 8), 60, utc(2021, 3, 14, 7, 59).seconds()},
      {"Europe/Berlin", "* 2 * * *", utc(2021, 3, 28, 0, 59), utc(2021, 3, 28, 3), 60,
       utc(2021, 3, 28, 1, 59).seconds()},
      // Havana skips midnight: 00:xx runs at 01:xx CDT.
      {"America/Havana", "*/10 0 * * *", utc(2021, 3, 14, 4, 59), utc(2021, 3, 14, 6), 6,
       utc(2021, 3, 14, 5, 50).seconds()},
      // A two-hour skip, the window beginning four minutes before it.
      {"Antarctica/Troll", "30 2 * * *", Moment(1616896608, 0), Moment(1616917380, 0), 1,
       utc(2021, 3, 28, 2, 30).seconds()},
      {"Antarctica/Troll", "15,45 1-3 * * *", Moment(1616896608, 0), Moment(1616917380, 0), 2,
       utc(2021, 3, 28, 2, 45).seconds()},
      // Dublin's winter offset is its saving: 01:30 repeats on 31 October
      // and runs once, at its second pass, east of UTC.
      {"Europe/Dublin", "0 30 1 * * * *", utc(2021, 10, 31, 0, 15), utc(2021, 10, 31, 1, 45), 1,
       utc(2021, 10, 31, 1, 30).seconds()},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.zone) + " " + c.expr);
    const Zone zone = namedZone(c.zone);
    Timetable table;
    ASSERT_TRUE(table.Add(1, c.expr, zone));
    EXPECT_EQ(table.Missed(c.lastRun, c.now),
              (std::vector<MissedRuns>{{1, c.count, Moment(c.latest, 0, zone)}}));
  }
}

// Every zone shape the test zones have and the real zones with the awkward
// changes: around each change, windows whose ends fall at offsets from two
// hours plus the change's size before it to as much after it, on a grid and
// at the change's own edges. Missed counts what the entry's own Upcoming
// lists in the window, and Due lists as many.
TEST(TimetableMissed, EqualsCountingUpcomingAroundEachChange) {
  const char* const kSchedules[] = {
      "* * * * * * *", "* 2 * * *",      "*/7 * * * * * *",     "30 2 * * *",     "15,45 1-3 * * *",
      "0 0 * * *",     "0 30 1 * * * *", "* * */2,*/7 * * * *", "*/20 1-3 * * *", "0 0 L * *"};
  struct Changes {
    const char* zone;
    Moment from, until;  // the changes of this stretch
  };
  const Changes kZones[] = {
      {"Test/WestSkip", utc(2021, 1, 1), utc(2022, 1, 1)},
      {"Test/EastSkip", utc(2021, 1, 1), utc(2022, 1, 1)},
      {"Test/MidnightSkip", utc(2021, 1, 1), utc(2022, 1, 1)},
      {"Test/WestRepeat", utc(2021, 1, 1), utc(2022, 1, 1)},
      {"Test/EastRepeat", utc(2021, 1, 1), utc(2022, 1, 1)},
      {"Test/HalfHour", utc(2021, 1, 1), utc(2022, 1, 1)},
      {"Test/Quarter", utc(2021, 1, 1), utc(2022, 1, 1)},
      {"Test/TwoHours", utc(2021, 1, 1), utc(2022, 1, 1)},
      {"Test/SkippedDay", utc(2021, 1, 1), utc(2022, 1, 1)},
      {"Test/MidnightRepeat", utc(2021, 1, 1), utc(2022, 1, 1)},
      {"Test/NegativeSave", utc(2021, 1, 1), utc(2022, 1, 1)},
      {"America/New_York", utc(2021, 1, 1), utc(2022, 1, 1)},
      {"Europe/Berlin", utc(2021, 1, 1), utc(2022, 1, 1)},
      {"America/Havana", utc(2021, 1, 1), utc(2022, 1, 1)},
      {"Europe/Dublin", utc(2021, 1, 1), utc(2022, 1, 1)},
      {"Australia/Lord_Howe", utc(2021, 1, 1), utc(2022, 1, 1)},
      {"Pacific/Chatham", utc(2021, 1, 1), utc(2022, 1, 1)},
      {"Antarctica/Troll", utc(2021, 1, 1), utc(2022, 1, 1)},
      {"Antarctica/Casey", utc(2009, 1, 1), utc(2012, 1, 1)},
      {"Europe/Moscow", utc(1984, 6, 1), utc(1986, 6, 1)},
      {"America/St_Johns", utc(1988, 1, 1), utc(1989, 1, 1)},
      {"Pacific/Apia", utc(2011, 12, 1), utc(2012, 1, 1)},
  };
  std::vector<Expression> schedules;
  for (const char* text : kSchedules) schedules.push_back(parsed(text));
  for (const Changes& z : kZones) {
    const Zone zone = namedZone(z.zone);
    Timetable table;
    for (std::size_t i = 0; i < schedules.size(); ++i)
      ASSERT_TRUE(table.Add(static_cast<int64_t>(i), schedules[i], zone));
    for (ZonePeriod p = zonePeriodAt(zone, z.from.seconds()); p.end < z.until.seconds();
         p = zonePeriodAt(zone, p.end)) {
      const int64_t at = p.end;
      const int64_t size = std::abs(zonePeriodAt(zone, at).offset - p.offset);
      const int64_t reach = 2 * 3600 + size;
      SCOPED_TRACE(std::string(z.zone) + " change at " + std::to_string(at));
      // The ends: a grid of a dozen steps (17 minutes for a one-hour change,
      // off the whole minutes), and each edge of the change a second on
      // either side.
      std::vector<int64_t> ends;
      for (int64_t d = -reach; d <= reach; d += reach / 6 + 7) ends.push_back(at + d);
      for (int64_t edge : {at - size, at - size / 2, at, at + size / 2, at + size}) {
        for (int64_t d : {-1, 0, 1}) ends.push_back(edge + d);
      }
      std::sort(ends.begin(), ends.end());
      // Each schedule's moments over the whole stretch, by its own walk.
      std::vector<std::vector<int64_t>> listed(schedules.size());
      for (std::size_t i = 0; i < schedules.size(); ++i) {
        for (const Moment& m : schedules[i].Upcoming(Moment(ends.front(), 0, zone))) {
          if (m.seconds() > ends.back()) break;
          listed[i].push_back(m.seconds());
        }
      }
      for (std::size_t a = 0; a < ends.size(); ++a) {
        for (std::size_t b = a + 1; b < ends.size(); ++b) {
          std::vector<MissedRuns> expected;
          for (std::size_t i = 0; i < schedules.size(); ++i) {
            const auto first = std::upper_bound(listed[i].begin(), listed[i].end(), ends[a]);
            const auto last = std::upper_bound(listed[i].begin(), listed[i].end(), ends[b]);
            if (first == last) continue;
            expected.push_back(
                {static_cast<int64_t>(i), last - first, Moment(*(last - 1), 0, zone)});
          }
          const Moment lastRun(ends[a], 0), now(ends[b], 0);
          const std::vector<MissedRuns> missed = table.Missed(lastRun, now);
          ASSERT_EQ(firstDifference(missed, expected), "")
              << "over (" << ends[a] << ", " << ends[b] << "]";
          // Due lists the same firings, on a sample of the windows.
          if ((a * ends.size() + b) % 23 != 0) continue;
          std::map<int64_t, int64_t> due;
          for (const Firing& f : table.Due(lastRun, now)) ++due[f.id];
          for (const MissedRuns& r : expected) EXPECT_EQ(due[r.id], r.count) << r.id;
        }
      }
    }
  }
}

// Around every change of the eight zones in 2021 (and Apia's skipped day in
// 2011), windows that hold the whole change and windows that end inside it
// count what the schedule's own walk lists.
TEST(CountFirings, AroundEachZoneChange) {
  const char* const kSchedules[] = {"* * * * * * *",   "*/10 * * * * * *", "0,30 * * * *",
                                    "30 2 * * *",      "0 0 * * *",        "*/20 1-3 * * *",
                                    "15,45 0-3 * * *", "0 * * * *"};
  std::vector<Expression> schedules;
  for (const char* text : kSchedules) schedules.push_back(parsed(text));
  for (const Zone& zone : eightZones()) {
    std::vector<int64_t> changes;
    for (int64_t from : {utc(2021, 1, 1).seconds(), utc(2011, 12, 1).seconds()}) {
      for (ZonePeriod p = zonePeriodAt(zone, from); p.end < from + 365 * 86400;
           p = zonePeriodAt(zone, p.end)) {
        changes.push_back(p.end);
      }
    }
    for (int64_t at : changes) {
      for (const auto& [before, after] :
           {std::pair{3 * 3600, 3 * 3600}, std::pair{86400 + 7, 2 * 86400}, std::pair{1800, 5400},
            std::pair{5400, 60}, std::pair{1, 1}}) {
        const int64_t begin = at - before, end = at + after;
        for (std::size_t i = 0; i < schedules.size(); ++i) {
          int64_t walked = 0;
          for (const Moment& m : schedules[i].Upcoming(Moment(begin - 1, 0, zone))) {
            if (m.seconds() >= end) break;
            ++walked;
          }
          EXPECT_EQ(detail::countFirings(schedules[i], zone, begin, end), walked)
              << kSchedules[i] << " in " << zone.Name() << " over [" << begin << ", " << end << ")";
        }
      }
    }
  }
}

// Lord Howe skips 02:00 to 02:29 on 3 October 2021 (UTC+10:30 to +11):
// 02:00 and 02:20 run half an hour late, at 02:30 and 02:50, and 02:40 runs
// in between, though an instant before it has fired already.
TEST(CountFirings, AfterAHalfHourSkip) {
  const Zone lordHowe = namedZone("Australia/Lord_Howe");
  const Expression e = parsed("*/20 1-3 * * *");
  const int64_t one = utc(2021, 10, 2, 14, 30).seconds();  // 01:00 +10:30
  std::vector<Moment> expected;
  for (int64_t minutes : {0, 20, 40, 60, 70, 80, 90, 110, 130})
    expected.emplace_back(one + 60 * minutes, 0, lordHowe);
  EXPECT_EQ(firstOf(e.Upcoming(Moment(one - 1, 0, lordHowe)), 9), expected);
  EXPECT_EQ(detail::countFirings(e, lordHowe, one, one + 3 * 3600), 9);
}

TEST(CountWallTimes, PartialDaysAndMonths) {
  const int64_t day = 86400;
  const int64_t june1 = utc(2021, 6, 1).seconds();  // wall counts are UTC-like second counts
  const struct {
    const char* expr;
    int64_t begin, end;
    int64_t count;
  } kCases[] = {
      {"0 * * * *", june1, june1 + day + 1800, 25},
      {"0 * * * *", june1 + 1, june1 + 3600, 0},
      {"0 * * * *", june1 + 1, june1 + 3601, 1},
      {"*/10 * 1-2 * * * *", june1 + 3600 + 55, june1 + 3 * 3600, 2 * 360 - 6},
      {"0 0 L * *", june1, june1 + 365 * day, 12},   // to 2022-06-01
      {"15 3 * * 5#3", june1, june1 + 30 * day, 1},  // 18 June 2021
      {"0 0 1 1 * 2023", june1, june1 + 3 * 365 * day, 1},
      {"* * * * * * *", june1 - 7, june1 + 3, 10},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.expr);
    EXPECT_EQ(detail::countWallTimes(parsed(c.expr), c.begin, c.end), c.count);
  }
}

// A group's ids against a set, through blocks that fill, split, empty and
// come down to one again; ids drawn from a narrow range so that inserts and
// erases fall on the same blocks, including ids already there or not there.
TEST(TimetableChanges, GroupIdsStayInOrder) {
  std::mt19937_64 random(128);
  detail::SortedIds ids;
  std::set<int64_t> want;
  const auto check = [&] {
    std::vector<int64_t> got;
    for (std::span<const int64_t> block : ids.blocks()) {
      ASSERT_FALSE(block.empty());
      got.insert(got.end(), block.begin(), block.end());
    }
    ASSERT_EQ(got, std::vector<int64_t>(want.begin(), want.end()));
    ASSERT_EQ(ids.size(), want.size());
    if (!want.empty()) {
      ASSERT_EQ(ids.front(), *want.begin());
    }
  };
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 3000; ++i) {
      const auto id = static_cast<int64_t>(random() % 4000) - 2000;
      if (want.contains(id)) continue;
      ids.insert(id);
      want.insert(id);
    }
    check();
    for (int i = 0; i < 4000; ++i) {
      const auto id = static_cast<int64_t>(random() % 4000) - 2000;
      ids.erase(id);
      want.erase(id);
      if (i % 500 == 0) check();
    }
    check();
  }
  while (!want.empty()) {
    ids.erase(*want.rbegin());
    want.erase(*want.rbegin());
  }
  check();
}

TEST(TimetableChanges, BadInputGivesClearResults) {
  Timetable table;
  ASSERT_TRUE(table.Add(7, "0 12 * * *", Zone()));
  const struct {
    Result<int64_t> result;
    const char* message;
  } kCases[] = {
      {table.Add(7, "0 13 * * *", Zone()), "id 7 is already in the timetable"},
      {table.Add(8, "0 0 30 2 *", Zone()), "schedule never fires"},
      {table.Add(8, "61 * * * *", Zone()), "syntax error in minute field: '61'"},
      {table.Remove(-3), "no entry with id -3"},
      {table.Replace(9, "0 13 * * *", Zone()), "no entry with id 9"},
      {table.Replace(7, "0 0 31 4 *", Zone()), "schedule never fires"},
      {table.Replace(7, "0 0", Zone()), "missing field(s)"},
  };
  for (const auto& c : kCases) {
    ASSERT_FALSE(c.result);
    EXPECT_EQ(c.result.error(), c.message);
  }
  // Nothing failed changed the entry.
  EXPECT_EQ(table.size(), 1u);
  EXPECT_FALSE(table.Contains(8));
  EXPECT_EQ(table.NextFire(utc(2021, 6, 1)), utc(2021, 6, 1, 12));

  ASSERT_TRUE(table.Replace(7, "0 13 * * *", Zone()));
  EXPECT_EQ(table.NextFire(utc(2021, 6, 1)), utc(2021, 6, 1, 13));
  EXPECT_EQ(*table.Remove(7), 7);
  EXPECT_TRUE(table.empty());
}

// Entries share a parsed schedule only when every field agrees: "0 0 13 *
// fri" read with both day fields required is another schedule.
TEST(TimetableChanges, SchedulesShareOnlyWhenEqual) {
  Timetable table;
  Result<Expression> both = ParseWith("0 0 13 * fri", ParseOptions{.dayFields = DayFields::both});
  ASSERT_TRUE(both) << both.error();
  ASSERT_TRUE(table.Add(1, "0 0 13 * fri", Zone()));
  ASSERT_TRUE(table.Add(2, *both, Zone()));
  ASSERT_TRUE(table.Add(3, "0 0 13 * 5", Zone()));
  // From 2021-08-01: Friday 6 August for 1 and 3; Friday 13 August for all.
  const std::vector<Firing> expected = {{1, utc(2021, 8, 6)},
                                        {3, utc(2021, 8, 6)},
                                        {1, utc(2021, 8, 13)},
                                        {2, utc(2021, 8, 13)},
                                        {3, utc(2021, 8, 13)}};
  EXPECT_EQ(firstOf(table.Upcoming(utc(2021, 8, 1)), 5), expected);
  EXPECT_EQ(table.Missed(utc(2021, 8, 1), utc(2021, 9, 1)),
            (std::vector<MissedRuns>{
                {1, 4, utc(2021, 8, 27)}, {2, 1, utc(2021, 8, 13)}, {3, 4, utc(2021, 8, 27)}}));
}

TEST(TimetableChanges, EmptyTimetableGivesEmptyAnswers) {
  Timetable table;
  EXPECT_TRUE(table.Upcoming(utc(2021, 6, 1)).begin() == std::default_sentinel);
  EXPECT_TRUE(table.Due(utc(2021, 6, 1), utc(2022, 6, 1)).empty());
  EXPECT_TRUE(isZeroMoment(table.NextFire(utc(2021, 6, 1))));
  EXPECT_TRUE(table.Missed(utc(2021, 6, 1), utc(2022, 6, 1)).empty());
  EXPECT_TRUE(TimetableRange().begin() == std::default_sentinel);
}

TEST(TimetableChanges, CopiesAndMovesKeepTheEntries) {
  Timetable table;
  ASSERT_TRUE(table.Add(1, "0 12 * * *", Zone()));
  EXPECT_EQ(table.NextFire(utc(2021, 6, 1)), utc(2021, 6, 1, 12));
  Timetable copy = table;
  ASSERT_TRUE(copy.Add(2, "0 11 * * *", Zone()));
  Timetable moved = std::move(table);
  EXPECT_EQ(moved.NextFire(utc(2021, 6, 1, 1)), utc(2021, 6, 1, 12));
  EXPECT_EQ(copy.NextFire(utc(2021, 6, 1, 1)), utc(2021, 6, 1, 11));
  EXPECT_TRUE(isZeroMoment(table.NextFire(utc(2021, 6, 1))));  // NOLINT: moved from, still usable
  ASSERT_TRUE(table.Add(3, "0 10 * * *", Zone()));
  EXPECT_EQ(table.NextFire(utc(2021, 6, 1)), utc(2021, 6, 1, 10));
}

// The examples of the header, as written there.
TEST(TimetableExamples, FromTheHeader) {
  const Zone berlin = namedZone("Europe/Berlin");
  Timetable table;
  ASSERT_TRUE(table.Add(1, "*/15 9-17 * * mon-fri", berlin));
  ASSERT_TRUE(table.Add(2, "0 12 * * *", Zone::UTC()));
  const Moment start(1622541600, 0);
  EXPECT_EQ(table.NextFire(start), Moment(1622542500, 0, berlin));
  const std::vector<Firing> due = table.Due(start, Moment(1622548800, 0));
  ASSERT_EQ(due.size(), 9u);
  EXPECT_EQ(due[7], (Firing{1, Moment(1622548800, 0, berlin)}));
  EXPECT_EQ(due[8], (Firing{2, Moment(1622548800, 0)}));
  EXPECT_EQ(table.Missed(Moment(1622505600, 0), start),
            (std::vector<MissedRuns>{{1, 13, Moment(1622541600, 0, berlin)}}));

  const Zone ny = namedZone("America/New_York");
  Timetable skip;
  ASSERT_TRUE(skip.Add(1, "0 * * * *", Zone()));
  ASSERT_TRUE(skip.Add(2, "30 2 * * *", ny));
  const int64_t five = utc(2021, 3, 14, 5).seconds();
  const std::vector<Firing> expected = {{1, Moment(five + 3600, 0)},
                                        {1, Moment(five + 7200, 0)},
                                        {2, Moment(five + 9000, 0, ny)},
                                        {1, Moment(five + 10800, 0)}};
  EXPECT_EQ(firstOf(skip.Upcoming(utc(2021, 3, 14, 5)), 4), expected);

  Timetable hourly;
  ASSERT_TRUE(hourly.Add(1, "0 * * * *", Zone()));
  EXPECT_EQ(hourly.Missed(utc(2021, 6, 1, 0, 30), utc(2021, 6, 2)),
            (std::vector<MissedRuns>{{1, 24, utc(2021, 6, 2)}}));
}

}  // namespace
}  // namespace vespera
