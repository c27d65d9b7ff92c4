// Parsing from several threads at once while the pattern cache fills, one
// Expression searched from several threads at once, with the results compared
// with each other and with a second-by-second walk, and diagnostics and
// schedule comparisons from several threads while their tables are first set up.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include "schedule_oracle.hpp"
#include "test_ranges.hpp"

#include <ranges>

#include <vespera/dialects.hpp>
#include <vespera/timetable.hpp>
#include <vespera/vespera.hpp>

namespace vespera {
namespace {

// Ascending values with runs of three or more written as a-b.
std::string compact(const std::vector<int64_t>& v) {
  std::string out;
  for (std::size_t i = 0; i < v.size();) {
    std::size_t j = i;
    while (j + 1 < v.size() && v[j + 1] == v[j] + 1) ++j;
    if (!out.empty()) out += ",";
    if (j - i >= 2) {
      out += std::to_string(v[i]) + "-" + std::to_string(v[j]);
      i = j + 1;
    } else {
      out += std::to_string(v[i]);
      ++i;
    }
  }
  return out;
}

// second|minute|hour|days|workdays|L LW restricted|month|weekdays|d#n|dL|
// restricted|year|L-n|L-nW, or the message.
std::string summary(const Result<Expression>& r) {
  if (!r) return "error: " + r.error();
  const Expression& e = *r;
  return compact(e.secondList.toVector()) + "|" + compact(e.minuteList.toVector()) + "|" +
         compact(e.hourList.toVector()) + "|" + compact(e.daysOfMonth.values()) + "|" +
         compact(e.workdaysOfMonth.values()) + "|" + std::to_string(e.lastDayOfMonth) +
         std::to_string(e.lastWorkdayOfMonth) + std::to_string(e.daysOfMonthRestricted) + "|" +
         compact(e.monthList.toVector()) + "|" + compact(e.daysOfWeek.values()) + "|" +
         compact(e.specificWeekDaysOfWeek.values()) + "|" + compact(e.lastWeekDaysOfWeek.values()) +
         "|" + std::to_string(e.daysOfWeekRestricted) + "|" + compact(e.yearList.toVector()) + "|" +
         compact(e.lastDayOffsets.values()) + "|" + compact(e.lastDayOffsetWorkdays.values());
}

TEST(Concurrency, ConcurrentParse) {
  const struct {
    std::string line;
    std::string expected;
  } kCases[] = {
      {"*/15 9-17 * * mon-fri", "0|0,15,30,45|9-17|1-31||000|1-12|1-5|||1|1970-2099||"},
      {"0 30 4 1 1 * 2030", "0|30|4|1||001|1|0-6|||0|2030||"},
      {"5/20 0-6/3 2 L,LW,15W 1-12/4 5L,fri#3 2020-2030/5",
       "5,25,45|0,3,6|2||15|111|1,5,9||19|5|1|2020,2025,2030||"},
      {"@daily", "0|0|0|1-31||000|1-12|0-6|||0|1970-2099||"},
      {"0 0 ? * 5#3", "0|0|0|1-31||000|1-12||19||1|1970-2099||"},
      {"1-3,*/20 0 0 1-5/2 * * 2099", "0-3,20,40|0|0|1,3,5||001|1-12|0-6|||0|2099||"},
      {"0 0 9-17/2 jan-mar,oct sun-sat", "0|0|0|9,11,13,15,17||001|1-3,10|0-6|||1|1970-2099||"},
      {"*/60 * * * *", "error: invalid interval */60"},
      {"0 0 L-2 * *", "error: syntax error in day-of-month field: 'L-2'"},
      {"0 0 * * FRI#6", "error: syntax error in day-of-week field: 'FRI#6'"},
      {"0 0 * DEC-JAN *", "error: invalid interval dec-jan (normalized to 12-1)"},
  };
  constexpr std::size_t kCount = std::size(kCases);
  constexpr int kThreads = 8;
  std::atomic<bool> go{false};
  std::vector<std::vector<std::string>> failures(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      while (!go.load()) std::this_thread::yield();
      for (int round = 0; round < 200; ++round) {
        for (std::size_t i = 0; i < kCount; ++i) {
          // Threads start at different cases, so different patterns are
          // first needed on different threads at the same time.
          const auto& c = kCases[(i + static_cast<std::size_t>(t)) % kCount];
          const std::string got = summary(Parse(c.line));
          if (got != c.expected)
            failures[static_cast<std::size_t>(t)].push_back(c.line + " gave " + got);
        }
      }
    });
  }
  go = true;
  for (auto& th : threads) th.join();
  for (const auto& f : failures) {
    EXPECT_TRUE(f.empty()) << f.size() << " wrong results, first: " << f.front();
  }
}

using vespera::test_support::firstOf;

// The instants of the first moments after each start, of the moment before
// it and of a few moments before that.
std::vector<int64_t> searches(const Expression& e, const std::vector<Moment>& starts) {
  std::vector<int64_t> out;
  for (const Moment& start : starts) {
    for (const Moment& m : firstOf(e.Upcoming(start), 20)) out.push_back(m.seconds());
    out.push_back(e.Prev(start).seconds());
    for (const Moment& m : firstOf(e.Preceding(start), 5)) out.push_back(m.seconds());
    out.push_back(e.Matches(start) ? 1 : 0);
  }
  return out;
}

// Runs `same` three times on each of eight threads started together, and
// expects it to hold every time.
void expectSameOnEveryThread(const std::function<bool()>& same) {
  constexpr int kThreads = 8;
  std::atomic<bool> go{false};
  std::vector<int> wrong(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      while (!go.load()) std::this_thread::yield();
      for (int round = 0; round < 3; ++round) {
        if (!same()) ++wrong[static_cast<std::size_t>(t)];
      }
    });
  }
  go = true;
  for (auto& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t)
    EXPECT_EQ(wrong[static_cast<std::size_t>(t)], 0) << "thread " << t;
}

TEST(Concurrency, OneExpressionSearchedFromManyThreads) {
  Result<Zone> ny = Zone::Named("America/New_York");
  ASSERT_TRUE(ny) << ny.error();
  // Starts every 19 days and 7 hours through 2021, so some lie near
  // New York's zone changes.
  std::vector<Moment> starts;
  for (int64_t t = 1609459200; t < 1640995200; t += 19 * 86400 + 7 * 3600) {
    starts.emplace_back(t, 0, *ny);
    starts.emplace_back(t, 0, Zone());
  }
  for (const char* text : {"*/15 9-17 * * mon-fri", "0 0 L * *", "30 2 * * *", "0 0 * * 5#3"}) {
    SCOPED_TRACE(text);
    Result<Expression> parsed = Parse(text);
    ASSERT_TRUE(parsed) << parsed.error();
    const Expression& e = *parsed;
    const std::vector<int64_t> expected = searches(e, starts);
    expectSameOnEveryThread([&] { return searches(e, starts) == expected; });
  }
}

TEST(Concurrency, DiagnoseAndSameScheduleFromManyThreads) {
  // Warning kinds (or the error's span) of each text, then each pair's verdict.
  const auto results = [] {
    std::string out;
    for (const char* text :
         {"0 0 30 2 *", "0 0 29 2 *", "0 0 13 * fri", "0 0 12 * * ?", "0 25 * * *"}) {
      const Diagnosis d = Diagnose(text);
      if (d.error)
        out += std::to_string(d.error->span.begin) + "-" + std::to_string(d.error->span.end);
      for (const Diagnostic& w : d.warnings) out += std::to_string(static_cast<int>(w.kind));
      out += "|";
    }
    const char* kPairs[][2] = {{"*/15 * * * *", "0,15,30,45 * * * *"},
                               {"0 0 L * *", "0 0 28-31 * *"}};
    for (const auto& p : kPairs) out += SameSchedule(*Parse(p[0]), *Parse(p[1])) ? "=" : "!";
    return out;
  };
  constexpr int kThreads = 8;
  std::atomic<bool> go{false};
  std::vector<std::string> got(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      while (!go.load()) std::this_thread::yield();
      got[static_cast<std::size_t>(t)] = results();
    });
  }
  go = true;
  for (auto& th : threads) th.join();
  for (const std::string& g : got) EXPECT_EQ(g, "1|2|3|4|2-4|=!");
}

// Everything a reader asks of a timetable, as plain numbers: Due and
// NextFire over successive and repeated windows (they share a remembered
// position), Upcoming and Missed.
std::vector<int64_t> readings(const Timetable& table, int64_t from) {
  std::vector<int64_t> out;
  for (int64_t a = from; a < from + 3 * 86400; a += 7200) {
    for (const Firing& f : table.Due(Moment(a, 0), Moment(a + 7200, 0))) {
      out.push_back(f.id);
      out.push_back(f.moment.seconds());
    }
    out.push_back(table.NextFire(Moment(a - 3600, 0)).seconds());
  }
  for (const Firing& f : firstOf(table.Upcoming(Moment(from, 0)), 200))
    out.push_back(f.moment.seconds());
  for (const MissedRuns& m : table.Missed(Moment(from, 0), Moment(from + 40 * 86400, 0))) {
    out.push_back(m.count);
    out.push_back(m.latest.seconds());
  }
  return out;
}

TEST(Concurrency, OneTimetableReadFromManyThreads) {
  Timetable table;
  int64_t id = 0;
  for (const char* name : {"UTC", "America/New_York", "Europe/Berlin", "Australia/Lord_Howe"}) {
    Result<Zone> zone = Zone::Named(name);
    ASSERT_TRUE(zone) << zone.error();
    for (const char* text :
         {"*/15 9-17 * * mon-fri", "0 0 L * *", "30 2 * * *", "*/10 * * * * * *"}) {
      ASSERT_TRUE(table.Add(++id, text, *zone));
    }
  }
  const int64_t from = 1615593600;  // 2021-03-13T00:00:00Z, before New York's change
  const std::vector<int64_t> expected = readings(table, from);
  expectSameOnEveryThread([&] { return readings(table, from) == expected; });
}

// Threads share the Expressions and each checks, from starts of its own,
// that the ranges and Prev and Matches agree with the walk in UTC and at a
// fixed offset, and that in New York Prev undoes each step of Upcoming: the
// per-thread walk that Prev keeps near zone changes gets used from every
// thread at once.
TEST(Concurrency, PropertiesFromManyThreads) {
  const Zone ny = *Zone::Named("America/New_York");
  std::vector<Expression> exprs;
  for (const char* text : {"*/15 9-17 * * mon-fri", "0 0 LW,15W * *", "30 2 * * 0#2,6L",
                           "30 1 L * *", "*/20 * 1-2 1,3,11 *"}) {
    Result<Expression> parsed = Parse(text);
    ASSERT_TRUE(parsed) << parsed.error();
    exprs.push_back(*parsed);
  }
  // L-n and L-nW, among them a day before the 1st in short months.
  for (const char* text : {"15 10 L-2,L-5W * *", "30 2 L-30W,L-29 * *"}) {
    Result<Expression> parsed = ParseWith(text, {.lastDayOffsets = true});
    ASSERT_TRUE(parsed) << parsed.error();
    exprs.push_back(*parsed);
  }
  constexpr int kThreads = 8;
  constexpr std::size_t kCount = 8;
  std::atomic<bool> go{false};
  std::vector<std::vector<std::string>> failures(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      std::vector<std::string>& failed = failures[static_cast<std::size_t>(t)];
      const auto seconds = [](const std::vector<Moment>& ms) {
        std::vector<int64_t> out;
        for (const Moment& m : ms) out.push_back(m.seconds());
        return out;
      };
      while (!go.load()) std::this_thread::yield();
      // Starts 11 days and some hours apart through 2021, a different
      // sequence on each thread, and around New York's changes.
      for (int64_t start = 1609459200 + t * 7919; start < 1640995200;
           start += 11 * 86400 + 3 * 3600) {
        for (std::size_t i = 0; i < exprs.size(); ++i) {
          const Expression& e = exprs[i];
          const std::string where = std::to_string(i) + " from " + std::to_string(start);
          for (int64_t offset : {int64_t{0}, int64_t{-9000}}) {
            const Moment m(start, 0, *Zone::Fixed(offset));
            const std::vector<int64_t> after =
                oracle::walk(e, offset, start + 1, true, kCount, 400 * 86400);
            const std::vector<int64_t> before =
                oracle::walk(e, offset, start - 1, false, kCount, 400 * 86400);
            if (seconds(firstOf(e.Upcoming(m), kCount)) != after)
              failed.push_back("Upcoming " + where);
            if (seconds(firstOf(e.Preceding(m), kCount)) != before)
              failed.push_back("Preceding " + where);
            if (before.empty() || e.Prev(m).seconds() != before.front())
              failed.push_back("Prev " + where);
            if (e.Matches(m) != oracle::matches(e, start + offset))
              failed.push_back("Matches " + where);
          }
          const std::vector<Moment> upcoming = firstOf(e.Upcoming(Moment(start, 0, ny)), kCount);
          for (std::size_t k = 1; k < upcoming.size(); ++k) {
            if (!e.Prev(upcoming[k]).IdenticalTo(upcoming[k - 1]))
              failed.push_back("Prev in New York " + where);
          }
        }
      }
    });
  }
  go = true;
  for (auto& th : threads) th.join();
  for (const auto& f : failures) {
    EXPECT_TRUE(f.empty()) << f.size() << " wrong results, first: " << f.front();
  }
}

}  // namespace
}  // namespace vespera
