// Whole-process start-up, timed in pairs: each round runs every command once,
// one right after the other in an order that rotates from round to round, so
// that a change of the machine's load falls on all of them alike. The figure
// of a command is the median of its wall times, and its ratio to the first
// command the median of the rounds' ratios.
//
//   startup [-r ROUNDS] [-w WARMUP] PROGRAM ARG... [-- PROGRAM ARG...]...
//
// Each command is run directly, without a shell, with standard output and
// standard error sent to /dev/null; a command that cannot be started or is
// killed by a signal stops the run (an exit status of its own does not: the
// tool's -h ends with 2).
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Runs `argv` once and returns its wall time in microseconds, from the spawn
// to the reaping, or a negative value when it could not be started or did
// not exit by itself.
double runOnce(char* const* argv, const posix_spawn_file_actions_t& actions) {
  const auto start = Clock::now();
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ) != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  const auto end = Clock::now();
  if (!WIFEXITED(status)) return -1;
  return std::chrono::duration<double, std::micro>(end - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 2000;
  int warmup = 50;
  int i = 1;
  for (; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "-r") == 0) {
      rounds = std::atoi(argv[i + 1]);
    } else if (std::strcmp(argv[i], "-w") == 0) {
      warmup = std::atoi(argv[i + 1]);
    } else {
      break;
    }
  }
  std::vector<std::vector<char*>> commands(1);
  for (; i < argc; ++i) {
    if (std::strcmp(argv[i], "--") == 0) {
      commands.emplace_back();
    } else {
      commands.back().push_back(argv[i]);
    }
  }
  std::erase_if(commands, [](const auto& c) { return c.empty(); });
  if (commands.empty() || rounds < 1) {
    std::fprintf(stderr,
                 "usage: startup [-r ROUNDS] [-w WARMUP] PROGRAM ARG... [-- PROGRAM ARG...]...\n");
    return 2;
  }
  for (auto& c : commands) c.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);

  const std::size_t n = commands.size();
  std::vector<std::vector<double>> wall(n), ratios(n);
  std::vector<double> round(n);
  for (int r = -warmup; r < rounds; ++r) {
    for (std::size_t k = 0; k < n; ++k) {
      const std::size_t c = (k + static_cast<std::size_t>(r + warmup)) % n;
      round[c] = runOnce(commands[c].data(), actions);
      if (round[c] < 0) {
        std::fprintf(stderr, "startup: %s could not be started or did not exit\n", commands[c][0]);
        return 1;
      }
    }
    if (r < 0) continue;
    for (std::size_t c = 0; c < n; ++c) {
      wall[c].push_back(round[c]);
      ratios[c].push_back(round[c] / round[0]);
    }
  }
  std::printf("  %9s %7s  command (medians of %d rounds)\n", "wall", "ratio", rounds);
  for (std::size_t c = 0; c < n; ++c) {
    std::string line;
    for (char* const* a = commands[c].data(); *a != nullptr; ++a) {
      if (!line.empty()) line += ' ';
      line += *a;
    }
    std::printf("  %6.0f us %6.3fx  %s\n", median(wall[c]), median(ratios[c]), line.c_str());
  }
  return 0;
}
