// A small job runner: on start-up it reports what it missed since the time
// kept in its state file, then sleeps until the next firing, runs what is
// due, and records the time again.
//
//   scheduler STATE_FILE [--rounds N]     stop after N rounds (default: never)
#include <vespera/timetable.hpp>

#include <cctz/time_zone.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

int main(int argc, char** argv) {
  if (argc != 2 && !(argc == 4 && std::string(argv[2]) == "--rounds")) {
    std::cerr << "usage: scheduler STATE_FILE [--rounds N]\n";
    return 2;
  }
  long rounds = argc == 4 ? std::atol(argv[3]) : -1;
  const vespera::Zone zone = vespera::Zone::Local();
  const auto show = [&](const vespera::Moment& m) {
    return cctz::format("%Y-%m-%dT%H:%M:%S%Ez", m.ToSysSeconds(), zone.Rules());
  };

  vespera::Timetable jobs;
  (void)jobs.Add(1, "* * * * * * *", zone);  // heartbeat, every second
  (void)jobs.Add(2, "*/5 * * * *", zone);    // sync, every five minutes
  (void)jobs.Add(3, "0 3 * * *", zone);      // backup, at three in the morning

  vespera::Moment last = vespera::Moment::Now(zone);
  if (std::ifstream in(argv[1]); in) {
    long long seconds = 0;
    if (in >> seconds) {
      for (const vespera::MissedRuns& m : jobs.Missed(vespera::Moment(seconds, 0, zone), last)) {
        std::cout << "missed job " << m.id << ": " << m.count << " runs, the last at "
                  << show(m.latest) << "\n";
      }
    }
  }
  for (; rounds != 0; --rounds) {
    const vespera::Moment next = jobs.NextFire(last);
    if (vespera::isZeroMoment(next)) break;
    std::this_thread::sleep_until(next.ToTimePoint());
    const vespera::Moment now = vespera::Moment::Now(zone);
    for (const vespera::Firing& f : jobs.Due(last, now)) {
      std::cout << "run job " << f.id << " at " << show(f.moment)
                << "\n";  // the job itself would start here
    }
    last = now;
    std::ofstream(argv[1]) << last.seconds() << "\n";
  }
  return 0;
}
