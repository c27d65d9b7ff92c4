// The zone sweep: around every offset change of every zone in the system's
// tzdata from 1970 to 2099, for a dozen expressions, lists the schedule with
// Upcoming and with Preceding and compares both with the reference built from
// the placement rule (tests/placement_reference.hpp), and counts what a
// Timetable's Missed gives over windows whose ends fall near the change
// against the same reference. Run by hand; it takes a minute or so on a few
// cores.
//
//   build/bench/zone_sweep [zone ...]     (default: every zone of tzdata.zi)
//
// Prints the zones, changes and moments compared and every mismatch, and
// exits 1 when there is one.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <vespera/timetable.hpp>
#include <vespera/vespera.hpp>

#include "placement_reference.hpp"

namespace {

using vespera::Expression;
using vespera::Moment;
using vespera::Zone;

const char* const kExpressions[] = {
    "* * * * * * *", "*/7 * * * * * *", "*/5 * * * *",    "15,45 * * * *", "*/20 1-3 * * *",
    "10,35 2 * * *", "30 2 * * *",      "30 0 * * *",     "0 * * * *",     "0 0 * * *",
    "0 0 L * *",     "0 0 * * 5#3",     "*/10 0-4 * * *",
};

std::vector<std::string> tzdataZones() {
  std::vector<std::string> names;
  std::ifstream in("/usr/share/zoneinfo/tzdata.zi");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("Z ", 0) != 0) continue;
    std::istringstream words(line.substr(2));
    std::string name;
    words >> name;
    names.push_back(name);
  }
  return names;
}

std::string show(const Zone& zone, int64_t instant) {
  const auto tp = cctz::time_point<cctz::seconds>(cctz::seconds(instant));
  return cctz::format("%Y-%m-%dT%H:%M:%S%Ez", tp, zone.Rules());
}

struct Totals {
  std::atomic<long long> zones{0}, changes{0}, compared{0}, mismatches{0};
  std::atomic<long long> windows{0}, missedMismatches{0};
};

// The ends of the Missed windows around a change at `at` of `gap` seconds: a
// grid of a dozen steps over two hours plus the gap on either side, and each
// edge of the change a second on either side.
std::vector<int64_t> windowEnds(int64_t at, int64_t gap) {
  const int64_t reach = 2 * 3600 + gap;
  std::vector<int64_t> ends;
  for (int64_t d = -reach; d <= reach; d += reach / 6 + 7) ends.push_back(at + d);
  for (int64_t edge : {at - gap, at - gap / 2, at, at + gap / 2, at + gap}) {
    for (int64_t d : {-1, 0, 1}) ends.push_back(edge + d);
  }
  std::sort(ends.begin(), ends.end());
  return ends;
}

void sweepZone(const std::string& name, const std::vector<Expression>& exprs, Totals& totals,
               std::mutex& out) {
  const vespera::Result<Zone> zone = Zone::Named(name);
  if (!zone) {
    std::lock_guard<std::mutex> lock(out);
    std::printf("skipped %s: %s\n", name.c_str(), zone.error().c_str());
    return;
  }
  const int64_t first =
      cctz::civil_second(1970, 1, 1, 0, 0, 0) - cctz::civil_second(1970, 1, 1, 0, 0, 0);
  const int64_t last =
      cctz::civil_second(2100, 1, 1, 0, 0, 0) - cctz::civil_second(1970, 1, 1, 0, 0, 0);
  ++totals.zones;
  // Entry i of the timetable is expression i.
  vespera::Timetable table;
  for (std::size_t i = 0; i < exprs.size(); ++i) {
    if (!table.Add(static_cast<int64_t>(i), exprs[i], *zone)) return;
  }
  for (int64_t t = first;;) {
    const vespera::ZonePeriod period = vespera::zonePeriodAt(*zone, t);
    if (period.end >= last) break;
    const int64_t change = period.end;
    t = change;
    const int64_t gap = std::abs(vespera::zonePeriodAt(*zone, change).offset - period.offset);
    const int64_t from = change - 4 * 3600 - gap, until = change + 4 * 3600 + gap;
    ++totals.changes;
    std::vector<std::vector<int64_t>> refs;
    for (const Expression& e : exprs) {
      refs.push_back(vespera::test_support::reference(e, *zone, from, until));
      const std::vector<int64_t>& ref = refs.back();
      std::vector<int64_t> up, down;
      for (auto it = e.Upcoming(Moment(from - 1, 0, *zone)).begin(); !(it == std::default_sentinel);
           ++it) {
        if (it->seconds() > until) break;
        up.push_back(it->seconds());
      }
      for (auto it = e.Preceding(Moment(until + 1, 0, *zone)).begin();
           !(it == std::default_sentinel); ++it) {
        if (it->seconds() < from) break;
        down.push_back(it->seconds());
      }
      const std::vector<int64_t> reversed(down.rbegin(), down.rend());
      totals.compared += static_cast<long long>(up.size() + down.size());
      if (up == ref && reversed == ref) continue;
      ++totals.mismatches;
      std::lock_guard<std::mutex> lock(out);
      std::printf("MISMATCH %s change at %s: %zu reference, %zu upcoming, %zu preceding\n",
                  name.c_str(), show(*zone, change).c_str(), ref.size(), up.size(), down.size());
      for (std::size_t k = 0; k < std::max({ref.size(), up.size(), reversed.size()}); ++k) {
        const std::string a = k < ref.size() ? show(*zone, ref[k]) : "-";
        const std::string b = k < up.size() ? show(*zone, up[k]) : "-";
        const std::string c = k < reversed.size() ? show(*zone, reversed[k]) : "-";
        if (a != b || a != c) {
          std::printf("  first difference at %zu: %s / %s / %s\n", k, a.c_str(), b.c_str(),
                      c.c_str());
          break;
        }
      }
    }
    // Missed over (a, b]: how many reference moments lie there and the last.
    const std::vector<int64_t> ends = windowEnds(change, gap);
    for (std::size_t a = 0; a < ends.size(); ++a) {
      for (std::size_t b = a + 1; b < ends.size(); ++b) {
        ++totals.windows;
        const std::vector<vespera::MissedRuns> missed =
            table.Missed(Moment(ends[a], 0), Moment(ends[b], 0));
        std::size_t k = 0;
        for (std::size_t i = 0; i < exprs.size(); ++i) {
          const auto lo = std::upper_bound(refs[i].begin(), refs[i].end(), ends[a]);
          const auto hi = std::upper_bound(refs[i].begin(), refs[i].end(), ends[b]);
          const long long want = hi - lo;
          const bool listed = k < missed.size() && missed[k].id == static_cast<int64_t>(i);
          const long long got = listed ? missed[k].count : 0;
          const bool same = got == want && (want == 0 || missed[k].latest.seconds() == *(hi - 1));
          if (listed) ++k;
          if (same) continue;
          ++totals.missedMismatches;
          std::lock_guard<std::mutex> lock(out);
          std::printf("MISSED MISMATCH %s %s over (%s, %s]: %lld, reference %lld\n", name.c_str(),
                      kExpressions[i], show(*zone, ends[a]).c_str(), show(*zone, ends[b]).c_str(),
                      got, want);
        }
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> names(argv + 1, argv + argc);
  if (names.empty()) names = tzdataZones();
  std::vector<Expression> exprs;
  for (const char* text : kExpressions) exprs.push_back(*vespera::Parse(text));
  Totals totals;
  std::mutex out;
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> workers;
  const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  for (unsigned i = 0; i < threads; ++i) {
    workers.emplace_back([&] {
      for (std::size_t k = next++; k < names.size(); k = next++)
        sweepZone(names[k], exprs, totals, out);
    });
  }
  for (std::thread& w : workers) w.join();
  std::printf("zones %lld, changes %lld, expressions %zu, moments compared %lld, mismatches %lld\n",
              totals.zones.load(), totals.changes.load(), exprs.size(), totals.compared.load(),
              totals.mismatches.load());
  std::printf("missed: windows %lld, counts compared %lld, mismatches %lld\n",
              totals.windows.load(), totals.windows.load() * static_cast<long long>(exprs.size()),
              totals.missedMismatches.load());
  return totals.mismatches == 0 && totals.missedMismatches == 0 ? 0 : 1;
}
