#include <vespera/crontab.hpp>

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <vespera/dialects.hpp>
#include <vespera/vespera.hpp>

#include "test_moments.hpp"
#include "test_zones.hpp"

namespace vespera {

namespace {

constexpr auto kJob = CrontabEntryKind::job;
constexpr auto kEnvironment = CrontabEntryKind::environment;

// The one entry of a one-line crontab that must read.
CrontabEntry onlyEntry(std::string_view line, CrontabOptions options = {}) {
  Crontab tab = ReadCrontab(line, options);
  EXPECT_TRUE(tab.errors.empty()) << line << ": " << tab.errors.front().message;
  EXPECT_EQ(tab.entries.size(), 1u) << line;
  return tab.entries.empty() ? CrontabEntry{} : tab.entries.front();
}

Moment utc(int64_t year, int64_t month, int64_t day, int64_t hour = 0, int64_t minute = 0) {
  return *Moment::FromCivil(
      {.year = year, .month = month, .day = day, .hour = hour, .minute = minute}, Zone::UTC());
}

// The first firings of a schedule from the end of 2020, in UTC.
std::vector<Moment> firstFirings(const Expression& e, uint64_t n = 8) {
  return Expression(e).NextN(utc(2020, 12, 31, 12), n);
}

TEST(ReadCrontab, LineForms) {
  const struct {
    std::string line;
    CrontabEntryKind kind;
    std::string name, value;  // environment
    std::string schedule;     // a job's, as Parse reads it; "" for none
    std::string command, input;
  } kCases[] = {
      {" \t ", CrontabEntryKind::blank, "", "", "", "", ""},
      {"# 0 9 * * * not a job", CrontabEntryKind::comment, "", "", "", "", ""},
      {"\t  #indented", CrontabEntryKind::comment, "", "", "", "", ""},
      {"SHELL=/bin/sh", kEnvironment, "SHELL", "/bin/sh", "", "", ""},
      {"  PATH = /usr/bin:/bin  ", kEnvironment, "PATH", "/usr/bin:/bin", "", "", ""},
      {"MAILTO=\"\"", kEnvironment, "MAILTO", "", "", "", ""},
      {"MAILTO=", kEnvironment, "MAILTO", "", "", "", ""},
      {"GREETING = ' hello world ' ", kEnvironment, "GREETING", " hello world ", "", "", ""},
      {"Q=\"a'", kEnvironment, "Q", "\"a'", "", "", ""},  // quotes that do not match stay
      {"HOME=/root # not a comment", kEnvironment, "HOME", "/root # not a comment", "", "", ""},
      {"X=a=b", kEnvironment, "X", "a=b", "", "", ""},
      {"*/15 9-17 * * mon-fri /usr/bin/job --flag", kJob, "", "", "*/15 9-17 * * mon-fri",
       "/usr/bin/job --flag", ""},
      {"  5\t4 * * sun\techo \"run at 5 after 4\"", kJob, "", "", "5 4 * * sun",
       "echo \"run at 5 after 4\"", ""},
      {"09,39 * * * * date", kJob, "", "", "9,39 * * * *", "date", ""},
      {"0 0 * * 5-7 weekend", kJob, "", "", "0 0 * * 0,5,6", "weekend", ""},
      {"0 0 * * 0-7 daily", kJob, "", "", "0 0 * * *", "daily", ""},
      {"0 0 * * 7 sunday", kJob, "", "", "0 0 * * 0", "sunday", ""},
      {"30 4 1,15 * 5 either", kJob, "", "", "30 4 1,15 * 5", "either", ""},
      {"0 9 * * * A=1 env-in-command", kJob, "", "", "0 9 * * *", "A=1 env-in-command", ""},
      {"0 9 * * * cmd   # trailing", kJob, "", "", "0 9 * * *", "cmd   # trailing", ""},
      {"0 22 * * 1-5 mail -s \"It's 10pm\" joe%Joe,%%Where are your kids?%", kJob, "", "",
       "0 22 * * 1-5", "mail -s \"It's 10pm\" joe", "Joe,\n\nWhere are your kids?\n"},
      {"0 0 * * * date +\\%Y-\\%m%at \\% and %", kJob, "", "", "0 0 * * *", "date +%Y-%m",
       "at % and \n"},
      {"0 0 * * * a \\\\% b", kJob, "", "", "0 0 * * *", "a \\% b", ""},  // "\", then "\%"
      {"0 0 * * * test \\! -d /run", kJob, "", "", "0 0 * * *", "test \\! -d /run", ""},
      {"0 0 * * * %only input", kJob, "", "", "0 0 * * *", "", "only input"},
      {"@hourly h", kJob, "", "", "@hourly", "h", ""},
      {"@daily  d", kJob, "", "", "@daily", "d", ""},
      {"@midnight m", kJob, "", "", "@daily", "m", ""},
      {"@weekly w", kJob, "", "", "@weekly", "w", ""},
      {"@monthly m", kJob, "", "", "@monthly", "m", ""},
      {"@yearly y", kJob, "", "", "@yearly", "y", ""},
      {"@annually a", kJob, "", "", "@yearly", "a", ""},
      {"5 4 * * * 2021 a sixth field is the command", kJob, "", "", "5 4 * * *",
       "2021 a sixth field is the command", ""},
      {"@reboot /usr/bin/start --now", kJob, "", "", "", "/usr/bin/start --now", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.line);
    const CrontabEntry e = onlyEntry(c.line);
    EXPECT_EQ(e.kind, c.kind);
    EXPECT_EQ(e.line, 1u);
    EXPECT_EQ(e.text, c.line);
    EXPECT_EQ(e.name, c.name);
    EXPECT_EQ(e.value, c.value);
    EXPECT_EQ(e.command, c.command);
    EXPECT_EQ(e.input, c.input);
    EXPECT_EQ(e.user, "");
    EXPECT_FALSE(e.zone);
    if (c.schedule.empty()) {
      EXPECT_FALSE(e.schedule);
      continue;
    }
    ASSERT_TRUE(e.schedule);
    EXPECT_EQ(firstFirings(*e.schedule), firstFirings(*Parse(c.schedule)));
  }
}

// A day field that begins with '*' restricts nothing on its own: the days
// are those both fields name. Otherwise either field's days match.
TEST(ReadCrontab, StarredDayFieldsNarrowTheOther) {
  const struct {
    std::string line;
    std::vector<int64_t> days;  // of 2021 as month * 100 + day; it began on a Friday
  } kCases[] = {
      {"0 0 */2 * mon x", {111, 125, 201, 215}},               // odd days that are Mondays
      {"0 0 1-31/2 * mon x", {101, 103, 104, 105, 107, 109}},  // odd days, and Mondays
      {"0 0 13 * */2 x", {213, 313, 413, 513, 613, 713}},      // a 13th on Sun, Tue, Thu, Sat
      {"0 0 13 * fri x", {101, 108, 113, 115, 122, 129}},
      {"0 0 * * fri x", {101, 108, 115, 122, 129}},
      {"0 0 */10 * * x", {101, 111, 121, 131}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.line);
    const CrontabEntry e = onlyEntry(c.line);
    ASSERT_TRUE(e.schedule);
    std::vector<int64_t> days;
    for (const Moment& m : firstFirings(*e.schedule, c.days.size())) {
      days.push_back(m.Civil().month * 100 + m.Civil().day);
    }
    EXPECT_EQ(days, c.days);
  }
}

TEST(ReadCrontab, Errors) {
  const struct {
    std::string line;
    std::string message;
    std::string at;  // the bytes of the line the span covers
  } kCases[] = {
      {"0 25 * * * late.sh", "syntax error in hour field: '25'", "25"},
      {"*/5 * 1,2,x * * cmd", "syntax error in day-of-month field: 'x'", "x"},
      {"0 0 * * 8 cmd", "syntax error in day-of-week field: '8'", "8"},
      {"0 0 * * mon-", "syntax error in day-of-week field: 'mon-'", "mon-"},
      {"  0 9 * *", "missing field(s)", "0 9 * *"},
      {"0 9 * * *", "missing command", "0 9 * * *"},
      {"0 9 * * *  \t", "missing command", "0 9 * * *"},
      {"@reboot", "missing command", "@reboot"},
      {"@daily", "missing command", "@daily"},
      {"@dialy backup", "missing field(s)", "@dialy"},
      {"@DAILY backup", "missing field(s)", "@DAILY"},
      {"CRON_TZ=Mars/Base", "unknown time zone \"Mars/Base\"", "Mars/Base"},
      {"CRON_TZ = \"Mars/Base\"", "unknown time zone \"Mars/Base\"", "\"Mars/Base\""},
      {"CRON_TZ=Europe/Berlin 0 9 * * * job", "unknown time zone \"Europe/Berlin 0 9 * * * job\"",
       "Europe/Berlin 0 9 * * * job"},
      {"=value", "missing field(s)", "=value"},
      // The parse cuts fields at a form feed too, and reads a keyword
      // wherever it stands: the reader's five fields are six, or more.
      {"0 9 * *\f* ff", "too many fields", "0 9 * *\f* ff"},
      {"0 9 * * 1@hourly at", "too many fields", "0 9 * * 1@hourly"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.line);
    const Crontab tab = ReadCrontab(c.line);
    EXPECT_TRUE(tab.entries.empty());
    ASSERT_EQ(tab.errors.size(), 1u);
    const CrontabError& e = tab.errors.front();
    EXPECT_EQ(e.line, 1u);
    EXPECT_EQ(e.text, c.line);
    EXPECT_EQ(e.message, c.message);
    ASSERT_LE(e.span.end, e.text.size());
    EXPECT_EQ(e.text.substr(e.span.begin, e.span.end - e.span.begin), c.at);
  }
}

TEST(ReadCrontab, SystemFormatHasAUser) {
  const CrontabOptions system{.format = CrontabFormat::system};
  const CrontabEntry e =
      onlyEntry("17 *\t* * *\troot\tcd / && run-parts --report /etc/cron.hourly", system);
  EXPECT_EQ(e.kind, kJob);
  EXPECT_EQ(e.user, "root");
  EXPECT_EQ(e.command, "cd / && run-parts --report /etc/cron.hourly");
  EXPECT_EQ(onlyEntry("@reboot www-data /srv/start", system).user, "www-data");

  const struct {
    std::string line, message, at;
  } kErrors[] = {
      {"0 9 * * *", "missing user name", "0 9 * * *"},
      {"0 9 * * * root", "missing command", "0 9 * * * root"},
      {"@reboot root  ", "missing command", "@reboot root"},
  };
  for (const auto& c : kErrors) {
    SCOPED_TRACE(c.line);
    const Crontab tab = ReadCrontab(c.line, system);
    ASSERT_EQ(tab.errors.size(), 1u);
    EXPECT_EQ(tab.errors[0].message, c.message);
    const TextSpan s = tab.errors[0].span;
    EXPECT_EQ(c.line.substr(s.begin, s.end - s.begin), c.at);
  }
  // In a user's crontab the user name is the command's first word.
  EXPECT_EQ(onlyEntry("0 9 * * * root cmd").command, "root cmd");
}

TEST(ReadCrontab, CronTzGivesTheJobsAfterItTheirZone) {
  const Crontab tab = ReadCrontab(
      "0 1 * * * before\n"
      "CRON_TZ=Asia/Kolkata\n"
      "0 2 * * * kolkata\n"
      "CRON_TZ=Mars/Base\n"
      "0 3 * * * still-kolkata\n"
      "TZ=America/New_York\n"
      "0 4 * * * tz-is-only-environment\n"
      "CRON_TZ=\"America/New_York\"\n"
      "@reboot new-york\n"
      "CRON_TZ=\n"
      "0 5 * * * none-again\n");
  ASSERT_EQ(tab.errors.size(), 1u);
  EXPECT_EQ(tab.errors[0].line, 4u);
  std::map<std::string, std::string> zones;
  for (const CrontabEntry& e : tab.entries) {
    if (e.kind == kJob) zones[std::string(e.command)] = e.zone ? e.zone->Name() : "none";
  }
  EXPECT_EQ(zones, (std::map<std::string, std::string>{{"before", "none"},
                                                       {"kolkata", "Asia/Kolkata"},
                                                       {"still-kolkata", "Asia/Kolkata"},
                                                       {"tz-is-only-environment", "Asia/Kolkata"},
                                                       {"new-york", "America/New_York"},
                                                       {"none-again", "none"}}));
  // The setting is environment too, kept in its place.
  EXPECT_EQ(tab.entries[1].kind, kEnvironment);
  EXPECT_EQ(tab.entries[1].name, "CRON_TZ");
  EXPECT_EQ(tab.entries[1].value, "Asia/Kolkata");
}

TEST(ReadCrontab, ZonePrefixGivesAJobItsOwnZone) {
  const std::string text =
      "CRON_TZ=Europe/Berlin 0 9 * * mon-fri backup.sh --full\n"
      "0 10 * * * setting-zone\n"
      "CRON_TZ=Asia/Kolkata\n"
      "TZ=America/New_York\t@reboot start\n"
      "0 11 * * * kolkata\n"
      "CRON_TZ=Mars/Base 0 9 * * * bad\n";
  const Crontab tab = ReadCrontab(text, {.zonePrefix = true});
  ASSERT_EQ(tab.errors.size(), 1u);
  EXPECT_EQ(tab.errors[0].line, 6u);
  EXPECT_EQ(tab.errors[0].message, "unknown time zone \"Mars/Base\"");
  EXPECT_EQ(tab.errors[0].span, (TextSpan{8, 17}));
  std::vector<std::string> got;
  for (const CrontabEntry& e : tab.entries) {
    got.push_back(e.kind == kJob
                      ? std::string(e.command) + " in " + (e.zone ? e.zone->Name() : "none")
                      : std::string(e.name) + "=" + std::string(e.value));
  }
  EXPECT_EQ(got,
            (std::vector<std::string>{"backup.sh --full in Europe/Berlin", "setting-zone in none",
                                      "CRON_TZ=Asia/Kolkata", "start in America/New_York",
                                      "kolkata in Asia/Kolkata"}));
  ASSERT_TRUE(tab.entries[0].schedule);
  EXPECT_EQ(firstFirings(*tab.entries[0].schedule), firstFirings(*Parse("0 9 * * mon-fri")));
  // Without the option the first line is a setting, whose value is no zone.
  EXPECT_EQ(ReadCrontab(text).errors.size(), 2u);
}

// The lines of a text cut at its line feeds, as a plain split gives them.
std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Every line once, in order, as written: entries and errors together.
void expectEveryLine(const Crontab& tab, const std::string& text) {
  std::map<std::size_t, std::string> lines;
  for (const CrontabEntry& e : tab.entries) {
    EXPECT_TRUE(lines.emplace(e.line, std::string(e.text)).second);
  }
  for (const CrontabError& e : tab.errors) EXPECT_TRUE(lines.emplace(e.line, e.text).second);
  const std::vector<std::string> want = splitLines(text);
  ASSERT_EQ(lines.size(), want.size());
  std::size_t n = 0;
  for (const auto& [number, line] : lines) {
    EXPECT_EQ(number, ++n);
    EXPECT_EQ(line, want[n - 1]) << "line " << n;
  }
}

TEST(ReadCrontab, EveryLineComesBackAsWritten) {
  const std::string text =
      "# comment\n\nSHELL=/bin/sh\n  \t\n0 25 * * * bad\n*/5 * * * * ok %in%put\n"
      "\r\n0 9 * * * crlf\r\nCRON_TZ=Mars\n@reboot r\nlast line without a line feed";
  const Crontab tab = ReadCrontab(text);
  expectEveryLine(tab, text);
  EXPECT_EQ(tab.errors.size(), 4u);  // 25, "\r", CRON_TZ=Mars, the last line
  // A carriage return is an ordinary byte, as cron reads it.
  EXPECT_EQ(tab.entries[5].command, "crlf\r");

  EXPECT_TRUE(ReadCrontab("").entries.empty());
  EXPECT_EQ(ReadCrontab("\n").entries.size(), 1u);
  EXPECT_EQ(ReadCrontab("\n\n").entries.size(), 2u);
}

// The views of an entry live as long as the entry, or a copy of it.
TEST(ReadCrontab, EntriesOutliveTheirCrontab) {
  std::vector<CrontabEntry> kept;
  {
    const Crontab tab = ReadCrontab("A = 'b c'\n0 9 * * * mail joe%Hi%\n5 4 * * * plain\n");
    kept = tab.entries;
  }
  const std::vector<CrontabEntry> copies = kept;
  kept.clear();
  ASSERT_EQ(copies.size(), 3u);
  EXPECT_EQ(copies[0].value, "b c");
  EXPECT_EQ(copies[1].text, "0 9 * * * mail joe%Hi%");
  EXPECT_EQ(copies[1].command, "mail joe");
  EXPECT_EQ(copies[1].input, "Hi\n");
  EXPECT_EQ(copies[2].command, "plain");
}

// Crontab files that Debian packages ship (tests/crontabs/README.md says
// where each comes from).
TEST(ReadCrontab, DebianPackagesFiles) {
  const struct {
    std::string file;
    CrontabFormat format;
    std::size_t jobs;
  } kFiles[] = {
      {"crontab", CrontabFormat::system, 4},
      {"cron.d_anacron", CrontabFormat::system, 1},
      {"cron.d_certbot", CrontabFormat::system, 1},
      {"cron.d_e2scrub_all", CrontabFormat::system, 2},
      {"cron.d_php", CrontabFormat::system, 1},
      {"cron.d_sysstat", CrontabFormat::system, 2},
      {"sysstat_example", CrontabFormat::user, 2},
  };
  for (const auto& f : kFiles) {
    SCOPED_TRACE(f.file);
    std::ifstream in(std::string(VESPERA_SOURCE_DIR) + "/tests/crontabs/" + f.file,
                     std::ios::binary);
    ASSERT_TRUE(in) << f.file;
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const Crontab tab = ReadCrontab(text, {.format = f.format});
    for (const CrontabError& e : tab.errors) ADD_FAILURE() << e.line << ": " << e.message;
    expectEveryLine(tab, text);
    std::size_t jobs = 0;
    for (const CrontabEntry& e : tab.entries) {
      if (e.kind != kJob) continue;
      SCOPED_TRACE(e.text);
      ++jobs;
      // The words of the line, split plainly: five fields, the user, then
      // the command from the next word to the line's end.
      std::istringstream words{std::string(e.text)};
      std::vector<std::string> w(5);
      for (std::string& word : w) words >> word;
      std::string user;
      if (f.format == CrontabFormat::system) words >> user;
      const std::string fields = w[0] + " " + w[1] + " " + w[2] + " " + w[3] + " " + w[4];
      ASSERT_TRUE(e.schedule);
      EXPECT_EQ(firstFirings(*e.schedule, 20), firstFirings(*Parse(fields), 20));
      EXPECT_EQ(e.user, user);
      words >> std::ws;
      std::string rest;
      std::getline(words, rest);
      EXPECT_EQ(e.command, rest);
      EXPECT_EQ(e.input, "");
    }
    EXPECT_EQ(jobs, f.jobs);
  }
}

}  // namespace

}  // namespace vespera
