// The vespera binary end to end: argument vectors in, standard output,
// standard error and exit status out, compared whole. Each run gets an
// explicit TZ so that the local zone is known.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

struct ToolRun {
  std::string out;
  std::string err;
  int status = -1;  // exit status, or -1 when ended by a signal
  int signal = 0;
};

// The tool under test: $VESPERA_TOOL_PATH when set, so that these tests also
// run against another build's tool (a shared build's, say:
//   VESPERA_TOOL_PATH=build-shared/vespera build/tests/cli_test
// ), else the tool of this build.
const char* toolPath() {
  const char* path = std::getenv("VESPERA_TOOL_PATH");
  return path != nullptr && *path != '\0' ? path : VESPERA_TOOL_PATH;
}

// Where the tool's standard output goes: a pipe read to the end, a pipe
// closed after the first line, a full device, or nowhere (closed before the
// tool starts).
enum class Stdout { pipe, firstLineOnly, devFull, closed };

// Runs the tool with the argument vector `argv` (invocation name first; an
// empty vector execs with no arguments at all), TZ set to `tz` (unset for
// null) and its standard output as `stdoutTo` says. A
// non-zero `addressSpace` limits the tool's address space to that many
// bytes. Standard error goes to a pipe read to the end, or as `stderrTo`
// says to a full device or nowhere. A run that has not ended after 60
// seconds is killed and fails the test.
ToolRun runTool(const std::vector<std::string>& argv, const char* tz,
                Stdout stdoutTo = Stdout::pipe, rlim_t addressSpace = 0,
                Stdout stderrTo = Stdout::pipe) {
  const bool firstLineOnly = stdoutTo == Stdout::firstLineOnly;
  int outPipe[2], errPipe[2];
  if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe failed";
    return {};
  }
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::string tzVar = tz == nullptr ? "" : std::string("TZ=") + tz;
  char* env[] = {tz == nullptr ? nullptr : tzVar.data(), nullptr};

  const char* const tool = toolPath();
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(outPipe[1], 1);
    if (stdoutTo == Stdout::devFull) {
      const int full = open("/dev/full", O_WRONLY);
      dup2(full, 1);
    } else if (stdoutTo == Stdout::closed) {
      close(1);
    }
    dup2(errPipe[1], 2);
    if (stderrTo == Stdout::devFull) {
      const int full = open("/dev/full", O_WRONLY);
      dup2(full, 2);
    } else if (stderrTo == Stdout::closed) {
      close(2);
    }
    if (addressSpace != 0) {
      const rlimit limit{addressSpace, addressSpace};
      setrlimit(RLIMIT_AS, &limit);
    }
    execve(tool, args.data(), env);
    _exit(127);
  }
  close(outPipe[1]);
  close(errPipe[1]);

  // Guards against a tool that hangs, or goes on after its output is gone.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  bool killed = false;
  const auto timedOut = [&] {
    if (!killed && std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "the tool did not end";
      kill(pid, SIGKILL);
      killed = true;
    }
    return killed;
  };

  ToolRun run;
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&run.out, &run.err};
  int open = 2;
  char buf[65536];
  while (open > 0 && !timedOut()) {
    if (poll(fds, 2, 100) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n > 0) sinks[i]->append(buf, static_cast<std::size_t>(n));
      const bool stop =
          n <= 0 || (i == 0 && firstLineOnly && run.out.find('\n') != std::string::npos);
      if (stop) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  for (pollfd& fd : fds) {
    if (fd.fd >= 0) close(fd.fd);
  }
  if (firstLineOnly) run.out.erase(run.out.find('\n') + 1);

  int wstatus = 0;
  while (waitpid(pid, &wstatus, WNOHANG) == 0) {
    if (timedOut()) {
      waitpid(pid, &wstatus, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (WIFEXITED(wstatus)) run.status = WEXITSTATUS(wstatus);
  if (WIFSIGNALED(wstatus)) run.signal = WTERMSIG(wstatus);
  return run;
}

std::string usage(const std::string& name) {
  return "usage:\n"
         "  " +
         name +
         " [options] \"{cron expression}\"\n"
         "options:\n"
         "  -l string\n"
         "    \treference-moment-layout-compliant time layout to use for outputting time value(s), "
         "see vespera(1) (default \"Mon, 02 Jan 2006 15:04:05 MST\")\n"
         "  -n uint\n"
         "    \tnumber of resulting time values to output (default 1)\n"
         "  -t string\n"
         "    \twhole or partial RFC3339 time value (i.e. \"2006-01-02T15:04:05Z07:00\") against "
         "which "
         "the cron expression is evaluated, now if not present\n";
}

struct Case {
  const char* tz;
  std::vector<std::string> args;  // after the invocation name "vespera"
  std::string out;
  std::string err;
  int status;
};

void check(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("TZ=") + c.tz + " " + ::testing::PrintToString(c.args));
    std::vector<std::string> argv = {"vespera"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const ToolRun run = runTool(argv, c.tz);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.status, c.status);
  }
}

std::string timeError(const std::string& text) {
  return "# error: unparseable time value: \"" + text + "\"\n";
}

const std::string kUsage = usage("vespera");

TEST(Cli, OptionErrorsAndHelp) {
  const std::string any = "* * * * *";
  check({
      {"UTC", {"-x"}, "", "flag provided but not defined: -x\n" + kUsage, 2},
      {"UTC", {"--x=1", any}, "", "flag provided but not defined: -x\n" + kUsage, 2},
      {"UTC", {"-t"}, "", "flag needs an argument: -t\n" + kUsage, 2},
      {"UTC", {"---t=1", any}, "", "bad flag syntax: ---t=1\n" + kUsage, 2},
      {"UTC", {"-n", "+5", any}, "", "invalid value \"+5\" for flag -n: parse error\n" + kUsage, 2},
      {"UTC", {"-n", "-1", any}, "", "invalid value \"-1\" for flag -n: parse error\n" + kUsage, 2},
      {"UTC", {"-n=", any}, "", "invalid value \"\" for flag -n: parse error\n" + kUsage, 2},
      {"UTC",
       {"-n", "\xff", any},
       "",
       "invalid value \"\\xff\" for flag -n: parse error\n" + kUsage,
       2},
      {"UTC",
       {"-n", "18446744073709551616", any},
       "",
       "invalid value \"18446744073709551616\" for flag -n: value out of range\n" + kUsage,
       2},
      {"UTC", {"-h", any}, "", kUsage, 2},
      {"UTC", {"-help"}, "", kUsage, 2},
      {"UTC", {"--h=0"}, "", kUsage, 2},
      {"UTC", {"-n", "2", "--help", "-x"}, "", kUsage, 2},
  });
}

TEST(Cli, MissingExpression) {
  check({
      {"UTC", {}, "", kUsage, 0},
      {"UTC", {""}, "", kUsage, 0},
      {"UTC", {"-n", "2", "-t", "2021"}, "", kUsage, 0},
  });
  // The invocation name is shown as the process received it.
  const ToolRun run = runTool({"/opt/bin/vespera"}, "UTC");
  EXPECT_EQ(run.err, usage("/opt/bin/vespera"));
  EXPECT_EQ(run.status, 0);
}

TEST(Cli, EmptyArgumentVector) {
  // No invocation name at all: the tool calls itself "vespera".
  const ToolRun run = runTool({}, "UTC");
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, kUsage);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.signal, 0);
}

TEST(Cli, Listing) {
  const std::string t = "2021-06-01T10:00:00Z";
  const std::string header = "# \"*/15 9-17 * * mon-fri\" + \"2021-06-01T10:00:00Z\" =\n";
  const std::string every = "# \"* * * * *\" + \"2021-06-01T10:00:00Z\" =\n";
  check({
      {"UTC",
       {"-t", t, "-n", "2", "*/15 9-17 * * mon-fri"},
       header + "Tue, 01 Jun 2021 10:15:00 UTC\nTue, 01 Jun 2021 10:30:00 UTC\n",
       "",
       0},
      // Options after the expression are positional and ignored.
      {"UTC",
       {"-t", t, "*/15 9-17 * * mon-fri", "-n", "3"},
       header + "Tue, 01 Jun 2021 10:15:00 UTC\n",
       "",
       0},
      {"UTC",
       {"-n", "0", "-t", t, "*/15 9-17 * * mon-fri"},
       header + "Tue, 01 Jun 2021 10:15:00 UTC\n",
       "",
       0},
      {"UTC", {"--t=" + t, "--n=3", "--l=", "* * * * *"}, every + "\n\n\n", "", 0},
      {"UTC", {"-t", t, "-n", "2", "-l", "x", "* * * * *"}, every + "x\nx\n", "", 0},
      {"UTC",
       {"-t", t, "-n", "2", "-l", "Monday 2 January 2006 3:04:05 pm Z07:00", "* * * * *"},
       every + "Tuesday 1 June 2021 10:01:00 am Z\nTuesday 1 June 2021 10:02:00 am Z\n",
       "",
       0},
      // More than seven fields: the first seven are used.
      {"UTC",
       {"-t", t, "0 0 0 1 1 * 2022 extra"},
       "# \"0 0 0 1 1 * 2022 extra\" + \"2021-06-01T10:00:00Z\" =\nSat, 01 Jan 2022 00:00:00 UTC\n",
       "",
       0},
      // The listed years end with 2099.
      {"UTC",
       {"-t", "2099-12-31T23:58:00Z", "-n", "5", "* * * * *"},
       "# \"* * * * *\" + \"2099-12-31T23:58:00Z\" =\nThu, 31 Dec 2099 23:59:00 UTC\n",
       "",
       0},
      // No day ever matches: the header alone.
      {"UTC",
       {"-t", t, "-n", "3", "0 0 30 2 *"},
       "# \"0 0 30 2 *\" + \"2021-06-01T10:00:00Z\" =\n",
       "",
       0},
      // The zero instant is a start like the seconds either side of it.
      {"UTC",
       {"-n", "2", "-t", "0001-01-01T00:00:00Z", "0 0 1 1 *"},
       "# \"0 0 1 1 *\" + \"0001-01-01T00:00:00Z\" =\n"
       "Thu, 01 Jan 1970 00:00:00 UTC\nFri, 01 Jan 1971 00:00:00 UTC\n",
       "",
       0},
      {"UTC",
       {"-n", "2", "-t", "0001-01-01T00:00:01Z", "0 0 1 1 *"},
       "# \"0 0 1 1 *\" + \"0001-01-01T00:00:01Z\" =\n"
       "Thu, 01 Jan 1970 00:00:00 UTC\nFri, 01 Jan 1971 00:00:00 UTC\n",
       "",
       0},
  });
}

// The first `count` minutes after 2021-01-01T00:00:00Z as 15:04.
std::string minutes(int count) {
  std::string out = "# \"* * * * *\" + \"2021-01-01T00:00:00Z\" =\n";
  for (int i = 1; i <= count; ++i) {
    char line[16];
    std::snprintf(line, sizeof line, "%02d:%02d\n", i / 60 % 24, i % 60);
    out += line;
  }
  return out;
}

TEST(Cli, CountForms) {
  std::vector<Case> cases;
  const struct {
    const char* text;
    int count;
  } kForms[] = {{"0", 1},    {"3", 3},     {"010", 8},     {"0x10", 16},
                {"0B11", 3}, {"0o17", 15}, {"1_000", 1000}};
  for (const auto& f : kForms) {
    cases.push_back({"UTC",
                     {"-t", "2021-01-01T00:00:00Z", "-l", "15:04", "-n", f.text, "* * * * *"},
                     minutes(f.count),
                     "",
                     0});
  }
  check(cases);
}

TEST(Cli, StartTimeForms) {
  const auto daily = [](const std::string& start, const std::string& line) {
    return "# \"0 0 * * *\" + \"" + start + "\" =\n" + line + "\n";
  };
  check({
      {"UTC",
       {"-t", "21", "0 0 * * *"},
       daily("2021-01-01T00:00:00Z", "Sat, 02 Jan 2021 00:00:00 UTC"),
       "",
       0},
      {"UTC",
       {"-t", "70", "0 0 * * *"},
       daily("1970-01-01T00:00:00Z", "Fri, 02 Jan 1970 00:00:00 UTC"),
       "",
       0},
      {"UTC",
       {"-t", "68", "0 0 * * *"},
       daily("2068-01-01T00:00:00Z", "Mon, 02 Jan 2068 00:00:00 UTC"),
       "",
       0},
      {"UTC",
       {"-t", "-5", "0 0 * * *"},
       daily("1995-01-01T00:00:00Z", "Mon, 02 Jan 1995 00:00:00 UTC"),
       "",
       0},
      {"UTC",
       {"-t", "2021", "0 0 * * *"},
       daily("2021-01-01T00:00:00Z", "Sat, 02 Jan 2021 00:00:00 UTC"),
       "",
       0},
      {"UTC",
       {"-t", "2021-06", "0 0 * * *"},
       daily("2021-06-01T00:00:00Z", "Wed, 02 Jun 2021 00:00:00 UTC"),
       "",
       0},
      {"UTC",
       {"-t", "2021-06-15", "0 0 * * *"},
       daily("2021-06-15T00:00:00Z", "Wed, 16 Jun 2021 00:00:00 UTC"),
       "",
       0},
      {"UTC",
       {"-t", "2021-06-15T10", "0 0 * * *"},
       daily("2021-06-15T10:00:00Z", "Wed, 16 Jun 2021 00:00:00 UTC"),
       "",
       0},
      {"UTC",
       {"-t", "2021-06-15T10:30", "0 0 * * *"},
       daily("2021-06-15T10:30:00Z", "Wed, 16 Jun 2021 00:00:00 UTC"),
       "",
       0},
      {"UTC",
       {"-t", "2021-06-15T10:30:45", "0 0 * * *"},
       daily("2021-06-15T10:30:45Z", "Wed, 16 Jun 2021 00:00:00 UTC"),
       "",
       0},
      {"UTC",
       {"-t", "2024-02-29", "0 0 * * *"},
       daily("2024-02-29T00:00:00Z", "Fri, 01 Mar 2024 00:00:00 UTC"),
       "",
       0},
      // The fraction is read but the header shows whole seconds.
      {"UTC",
       {"-t", "2021-06-01T10:00:00.5Z", "* * * * * * *"},
       "# \"* * * * * * *\" + \"2021-06-01T10:00:00Z\" =\nTue, 01 Jun 2021 10:00:01 UTC\n",
       "",
       0},
      // Only the whole layout reads a one-digit hour.
      {"UTC",
       {"-t", "2021-06-01T9:00:00+00:00", "0 10 * * *"},
       "# \"0 10 * * *\" + \"2021-06-01T09:00:00Z\" =\nTue, 01 Jun 2021 10:00:00 UTC\n",
       "",
       0},
      {"UTC", {"-t", "20211", "0 0 * * *"}, "", timeError("20211"), 1},
      {"UTC", {"-t", "2021-1", "0 0 * * *"}, "", timeError("2021-1"), 1},
      {"UTC", {"-t", "2021-02-29", "0 0 * * *"}, "", timeError("2021-02-29"), 1},
      // Offsets as RFC 3339 writes them: minutes below 60, at most 23:59.
      {"UTC",
       {"-t", "2021-06-01T10:00:00+99:99", "0 0 * * *"},
       "",
       timeError("2021-06-01T10:00:00+99:99"),
       1},
      {"UTC",
       {"-t", "2021-06-01T10:00:00+24:00", "0 0 * * *"},
       "",
       timeError("2021-06-01T10:00:00+24:00"),
       1},
      {"UTC",
       {"-t", "2021-06-01T10:00:00-23:59", "0 0 * * *"},
       "# \"0 0 * * *\" + \"2021-06-01T10:00:00-23:59\" =\nWed, 02 Jun 2021 00:00:00 -2359\n",
       "",
       0},
      {"UTC",
       {"-t", "2021-06-01T10:00:00.5", "0 0 * * *"},
       "",
       timeError("2021-06-01T10:00:00.5"),
       1},
      {"UTC", {"-t", "2021-06-01T9:00:00Z", "0 0 * * *"}, "", timeError("2021-06-01T9:00:00Z"), 1},
      {"UTC",
       {"-t", "2021-06-01t10:00:00Z", "0 0 * * *"},
       "",
       timeError("2021-06-01t10:00:00Z"),
       1},
      // Invalid UTF-8 is shown escaped.
      {"UTC",
       {"-t", "\xff\xfe", "0 0 * * *"},
       "",
       "# error: unparseable time value: \"\\xff\\xfe\"\n",
       1},
      // The start time is examined first: only its error is shown.
      {"UTC", {"-t", "20211", "bad"}, "", timeError("20211"), 1},
  });
}

TEST(Cli, StartTimeNow) {
  // No -t, or a text of one or three bytes: the current moment, local zone.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"0 0 1 1 * 2099"}, {"-t", "5", "0 0 1 1 * 2099"}, {"-t", "123", "0 0 1 1 * 2099"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    std::vector<std::string> argv = {"vespera"};
    argv.insert(argv.end(), args.begin(), args.end());
    // The precise clock, as the tool reads it: time() is coarse and may lag.
    const auto now = [] {
      return std::chrono::system_clock::to_time_t(
          std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()));
    };
    const std::time_t before = now();
    const ToolRun run = runTool(argv, "UTC");
    const std::time_t after = now();
    // The header names the start the tool read from the clock.
    const std::string head = "# \"0 0 1 1 * 2099\" + \"";
    const std::string tail = "Z\" =\nThu, 01 Jan 2099 00:00:00 UTC\n";
    ASSERT_EQ(run.out.size(), head.size() + 19 + tail.size()) << run.out;
    ASSERT_EQ(run.out.substr(0, head.size()), head) << run.out;
    ASSERT_EQ(run.out.substr(head.size() + 19), tail) << run.out;
    std::tm tm{};
    char sep[5] = {};
    ASSERT_EQ(std::sscanf(run.out.c_str() + head.size(), "%4d%c%2d%c%2d%c%2d%c%2d%c%2d",
                          &tm.tm_year, &sep[0], &tm.tm_mon, &sep[1], &tm.tm_mday, &sep[2],
                          &tm.tm_hour, &sep[3], &tm.tm_min, &sep[4], &tm.tm_sec),
              11)
        << run.out;
    EXPECT_EQ(std::string(sep, 5), "--T::") << run.out;
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    const std::time_t shown = timegm(&tm);
    EXPECT_GE(shown, before);
    EXPECT_LE(shown, after);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
  }
}

TEST(Cli, Zones) {
  check({
      // An offset that is not the local zone's gives a fixed zone, printed
      // by its offset.
      {"UTC",
       {"-t", "2021-06-01T10:00:00+05:30", "*/15 * * * *"},
       "# \"*/15 * * * *\" + \"2021-06-01T10:00:00+05:30\" =\nTue, 01 Jun 2021 10:15:00 +0530\n",
       "",
       0},
      {"America/New_York",
       {"-t", "2021-06-01T09:00:00+00:00", "0 10 * * *"},
       "# \"0 10 * * *\" + \"2021-06-01T09:00:00Z\" =\nTue, 01 Jun 2021 10:00:00 +0000\n",
       "",
       0},
      // The local zone's own offset gives the local zone.
      {"Asia/Kolkata",
       {"-t", "2021-06-01T10:00:00+05:30", "*/15 * * * *"},
       "# \"*/15 * * * *\" + \"2021-06-01T10:00:00+05:30\" =\nTue, 01 Jun 2021 10:15:00 IST\n",
       "",
       0},
      {"America/New_York",
       {"-t", "2021-06-01T10:00:00", "*/15 * * * *"},
       "# \"*/15 * * * *\" + \"2021-06-01T10:00:00-04:00\" =\nTue, 01 Jun 2021 10:15:00 EDT\n",
       "",
       0},
      // An hourly listing across a repeated hour: each wall time once.
      {"America/New_York",
       {"-t", "2021-11-07T00:00:00", "-n", "3", "0 * * * *"},
       "# \"0 * * * *\" + \"2021-11-07T00:00:00-04:00\" =\n"
       "Sun, 07 Nov 2021 01:00:00 EDT\nSun, 07 Nov 2021 02:00:00 EST\nSun, 07 Nov 2021 03:00:00 "
       "EST\n",
       "",
       0},
      // A skipped 02:30 east of UTC comes out at 03:30 summer time.
      {"Europe/Berlin",
       {"-t", "2021-03-28T00:00:00", "-n", "2", "30 2 * * *"},
       "# \"30 2 * * *\" + \"2021-03-28T00:00:00+01:00\" =\n"
       "Sun, 28 Mar 2021 03:30:00 CEST\nMon, 29 Mar 2021 02:30:00 CEST\n",
       "",
       0},
  });
}

// A TZ that cannot be used: the listing is in UTC, with one line saying so.
// Unset or empty, TZ changes nothing.
TEST(Cli, UnusableTZ) {
  const std::string dir = ::testing::TempDir() + "vespera_cli_tz";
  mkdir(dir.c_str(), 0700);
  std::ifstream in(std::string(VESPERA_TEST_ZONEINFO) + "/Test/EastSkip", std::ios::binary);
  const std::string zoneFile((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
  ASSERT_GT(zoneFile.size(), 100u);
  const auto write = [&](const std::string& name, const std::string& bytes) {
    std::ofstream(dir + "/" + name, std::ios::binary) << bytes;
    return dir + "/" + name;
  };
  const std::string truncated = write("truncated", zoneFile.substr(0, zoneFile.size() / 2));
  const std::string corrupt = write("corrupt", "TZif2" + std::string(200, '\xff'));
  // The footer is the text between the last two newlines.
  const std::size_t footer = zoneFile.rfind('\n', zoneFile.size() - 2);
  ASSERT_NE(footer, std::string::npos);
  const std::string badFooter = write("bad-footer", zoneFile.substr(0, footer + 1) + "junk,,\n");
  const std::string good = write("good", zoneFile);
  // Only regular files are read: a FIFO with no writer would block the tool.
  const std::string fifo = dir + "/fifo";
  unlink(fifo.c_str());
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string colonFifo = ":" + fifo;

  const std::vector<std::string> args = {"-t", "2021-06-01T10:00:00", "0 12 * * *"};
  const std::string inUtc =
      "# \"0 12 * * *\" + \"2021-06-01T10:00:00Z\" =\nTue, 01 Jun 2021 12:00:00 UTC\n";
  const auto unusable = [](const std::string& tz) {
    return "# vespera: cannot use time zone \"" + tz + "\" from TZ, using UTC\n";
  };
  check({
      {"europe/berlin", args, inUtc, unusable("europe/berlin"), 0},
      {"EST5EDT,M3.2.0,M11.1.0", args, inUtc, unusable("EST5EDT,M3.2.0,M11.1.0"), 0},
      {":No/Such\tZone", args, inUtc,
       "# vespera: cannot use time zone \":No/Such\\tZone\" from TZ, using UTC\n", 0},
      {truncated.c_str(), args, inUtc, unusable(truncated), 0},
      {corrupt.c_str(), args, inUtc, unusable(corrupt), 0},
      // A footer, the rule for the years after the table, that cannot be read.
      {badFooter.c_str(), args, inUtc, unusable(badFooter), 0},
      {fifo.c_str(), args, inUtc, unusable(fifo), 0},
      {colonFifo.c_str(), args, inUtc, unusable(colonFifo), 0},
      {dir.c_str(), args, inUtc, unusable(dir), 0},
      {"/dev/null", args, inUtc, unusable("/dev/null"), 0},
      {"/dev/zero", args, inUtc, unusable("/dev/zero"), 0},
      {"../../../../../../dev/zero", args, inUtc, unusable("../../../../../../dev/zero"), 0},
      {"", args, inUtc, "", 0},
      // The usage text alone when there is no expression.
      {"europe/berlin", {}, "", kUsage, 0},
  });
  // Test/EastSkip is at +02:00 in June 2021.
  std::vector<std::string> argv = {"vespera"};
  argv.insert(argv.end(), args.begin(), args.end());
  const ToolRun run = runTool(argv, good.c_str());
  EXPECT_EQ(run.out,
            "# \"0 12 * * *\" + \"2021-06-01T10:00:00+02:00\" =\nTue, 01 Jun 2021 12:00:00 EDT2\n");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 0);
  // Unset: the system's local zone, without a word.
  const ToolRun unset = runTool({"vespera", "-t", "2021-06-01T10:00:00Z", "0 12 * * *"}, nullptr);
  EXPECT_EQ(unset.err, "");
  EXPECT_EQ(unset.status, 0);
}

TEST(Cli, ExpressionErrors) {
  const std::string t = "2021-06-01T10:00:00Z";
  check({
      {"UTC", {"-t", t, "61 * * * *"}, "", "# vespera: syntax error in minute field: '61'\n", 1},
      {"UTC", {"* * *"}, "", "# vespera: missing field(s)\n", 1},
      // After --, an expression that begins with "-" reaches the parser.
      {"UTC", {"--", "-5 * * * *"}, "", "# vespera: syntax error in minute field: '-5'\n", 1},
      // What does not print as it is reaches the terminal escaped, the start
      // time's text as the expression's.
      {"UTC", {"\xff * * * *"}, "", "# vespera: syntax error in minute field: \"\\xff\"\n", 1},
      {"UTC",
       {"\x1b[2J* * * * *"},
       "",
       "# vespera: syntax error in minute field: \"\\x1b[2J*\"\n",
       1},
      {"UTC",
       {"-t", "2021\x1b[2J", "* * * * *"},
       "",
       R"(# error: unparseable time value: "2021\x1b[2J")"
       "\n",
       1},
      {"UTC",
       {"-t", "2021\"\\x", "* * * * *"},
       "",
       "# error: unparseable time value: \"2021\"\\x\"\n",
       1},
  });
  const ToolRun run = runTool({"./bin/vespera", "* * *"}, "UTC");
  EXPECT_EQ(run.err, "# ./bin/vespera: missing field(s)\n");
  EXPECT_EQ(run.status, 1);
}

TEST(Cli, LongArguments) {
  const std::string longTime(100000, '7');
  std::string longExpression = "0 0 0 1 1 * 2022";
  for (int i = 0; i < 50000; ++i) longExpression += " x";
  check({
      {"UTC", {"-t", longTime, "* * * * *"}, "", timeError(longTime), 1},
      {"UTC",
       {"-t", "2021-06-01T10:00:00Z", longExpression},
       "# \"" + longExpression + "\" + \"2021-06-01T10:00:00Z\" =\nSat, 01 Jan 2022 00:00:00 UTC\n",
       "",
       0},
  });
}

TEST(Cli, ClosedStandardOutput) {
  // A listing of 2^64 - 1 moments whose reader goes away after the header:
  // the tool stops quietly, without a signal, with the status of a listing.
  const ToolRun run = runTool(
      {"vespera", "-t", "2021-01-01T00:00:00Z", "-n", "18446744073709551615", "* * * * * * *"},
      "UTC", Stdout::firstLineOnly);
  EXPECT_EQ(run.out, "# \"* * * * * * *\" + \"2021-01-01T00:00:00Z\" =\n");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.signal, 0);
  EXPECT_EQ(run.status, 0);
}

// A write that fails other than at the end of a pipe is said, with its
// cause, and ends the run with status 1: a full disk, and a standard output
// that is not open at all; a listing long enough to be written in blocks, and
// one that goes out only when the tool ends.
TEST(Cli, FailedWrites) {
  const struct {
    Stdout stdoutTo;
    const char* count;
    const char* err;
  } cases[] = {
      {Stdout::devFull, "3", "# vespera: cannot write standard output: No space left on device\n"},
      {Stdout::devFull, "100000",
       "# vespera: cannot write standard output: No space left on device\n"},
      {Stdout::closed, "3", "# vespera: cannot write standard output: Bad file descriptor\n"},
      {Stdout::closed, "100000", "# vespera: cannot write standard output: Bad file descriptor\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.count) + " " + c.err);
    const ToolRun run = runTool(
        {"vespera", "-t", "2021-01-01T00:00:00Z", "-n", c.count, "* * * * *"}, "UTC", c.stdoutTo);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.status, 1);
  }
}

// A standard error that cannot be written gives status 1 and no word, since
// there is nowhere to say it; standard output is written as ever. The usage
// text, the warning of a TZ that cannot be used, and a rejected expression.
TEST(Cli, FailedStandardError) {
  const struct {
    std::vector<std::string> argv;
    const char* tz;
    const char* out;
  } cases[] = {
      {{"vespera"}, "UTC", ""},
      {{"vespera", "-t", "2021-01-01T00:00:00Z", "0 0 * * *"},
       "Mars/Base",
       "# \"0 0 * * *\" + \"2021-01-01T00:00:00Z\" =\nSat, 02 Jan 2021 00:00:00 UTC\n"},
      {{"vespera", "-t", "2021-01-01T00:00:00Z", "0 25 * * *"}, "UTC", ""},
  };
  for (const Stdout stderrTo : {Stdout::devFull, Stdout::closed}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.argv.back() + (stderrTo == Stdout::closed ? ", closed" : ", full"));
      const ToolRun run = runTool(c.argv, c.tz, Stdout::pipe, 0, stderrTo);
      EXPECT_EQ(run.out, c.out);
      EXPECT_EQ(run.err, "");
      EXPECT_EQ(run.signal, 0);
      EXPECT_EQ(run.status, 1);
    }
  }
}

// Sanitizers reserve far more address space than any limit tried below.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// Memory running out anywhere ends the run with the tool's own message and
// status 1, the lines listed before it whole. Each listed line here prints
// 43666 abbreviations, which takes a few megabytes; the runs go from the
// least address space in which the tool starts at all (found with the same
// arguments, the long one ignored after the expression) up to where the long
// lines fit.
TEST(Cli, OutOfMemory) {
  if (kSanitized) GTEST_SKIP() << "address space limits do not apply under sanitizers";
  std::string layout;
  for (int i = 0; i < 43666; ++i) layout += "MST";
  const std::string t = "2021-01-01T00:00:00Z";
  const std::vector<std::string> starts = {"vespera", "-t", t, "-n", "2", "@daily", layout};
  const std::vector<std::string> longLines = {"vespera", "-t", t,      "-n",
                                              "2",       "-l", layout, "@daily"};
  std::string line;
  for (int i = 0; i < 43666; ++i) line += "UTC";
  const std::string listing = "# \"@daily\" + \"" + t + "\" =\n" + line + "\n" + line + "\n";

  rlim_t low = rlim_t{1} << 20, high = rlim_t{1} << 30;
  ASSERT_EQ(runTool(starts, "UTC", Stdout::pipe, high).status, 0);
  while (high - low > (rlim_t{64} << 10)) {
    const rlim_t middle = low + (high - low) / 2;
    (runTool(starts, "UTC", Stdout::pipe, middle).status == 0 ? high : low) = middle;
  }
  int outOfMemory = 0;
  for (rlim_t limit = high;; limit += rlim_t{64} << 10) {
    SCOPED_TRACE(limit);
    const ToolRun run = runTool(longLines, "UTC", Stdout::pipe, limit);
    EXPECT_EQ(run.signal, 0);
    if (run.status == 0) {
      EXPECT_EQ(run.out, listing);
      break;
    }
    ++outOfMemory;
    EXPECT_EQ(run.err, "# vespera: out of memory\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(listing.compare(0, run.out.size(), run.out), 0) << "not a prefix of the listing";
    EXPECT_TRUE(run.out.empty() || run.out.back() == '\n') << "a line cut short";
    if (run.status != 1 || limit > high + (rlim_t{64} << 20)) break;
  }
  // The limits tried must have met the failure.
  EXPECT_GT(outOfMemory, 0);
}

// Memory running out at the very start, in the first allocations of the
// process, ends the same way: the runtime must find room to throw. The runs
// step through the limits just below the least one in which the tool lists;
// in the lowest of them the loader cannot map the libraries and fails with
// its own message and status 127, before any of the tool's code runs.
TEST(Cli, OutOfMemoryAtStart) {
  if (kSanitized) GTEST_SKIP() << "address space limits do not apply under sanitizers";
  const std::string t = "2021-01-01T00:00:00Z";
  const std::vector<std::string> argv = {"vespera", "-t", t, "-n", "3", "* * * * *"};
  const std::string listing = "# \"* * * * *\" + \"" + t +
                              "\" =\n"
                              "Fri, 01 Jan 2021 00:01:00 UTC\n"
                              "Fri, 01 Jan 2021 00:02:00 UTC\n"
                              "Fri, 01 Jan 2021 00:03:00 UTC\n";
  constexpr rlim_t kStep = rlim_t{4} << 10;
  rlim_t low = rlim_t{1} << 20, high = rlim_t{1} << 30;
  ASSERT_EQ(runTool(argv, "UTC", Stdout::pipe, high).out, listing);
  while (high - low > kStep) {
    const rlim_t middle = low + (high - low) / 2;
    (runTool(argv, "UTC", Stdout::pipe, middle).status == 0 ? high : low) = middle;
  }
  int outOfMemory = 0;
  for (rlim_t limit = high - 128 * kStep; limit <= high + 16 * kStep; limit += kStep) {
    SCOPED_TRACE(limit);
    const ToolRun run = runTool(argv, "UTC", Stdout::pipe, limit);
    EXPECT_EQ(run.signal, 0);
    if (run.status == 127) {
      EXPECT_EQ(run.out, "");
      EXPECT_NE(run.err.rfind("# ", 0), 0u) << "the tool's own line: " << run.err;
    } else if (run.status == 1) {
      ++outOfMemory;
      EXPECT_EQ(run.err, "# vespera: out of memory\n");
      EXPECT_EQ(listing.compare(0, run.out.size(), run.out), 0) << "not a prefix of the listing";
    } else {
      EXPECT_EQ(run.status, 0) << run.err;
      EXPECT_EQ(run.out, listing);
      EXPECT_EQ(run.err, "");
    }
  }
  EXPECT_GT(outOfMemory, 0);
}

}  // namespace
