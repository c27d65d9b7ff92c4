// vespera: crontab files, read line by line as cron reads them.
//
// `ReadCrontab` takes the whole text of a crontab and gives every line back,
// each either an entry or an error, in the order of the text:
//
//   vespera::Crontab tab = vespera::ReadCrontab(
//       "MAILTO=ops\n"
//       "CRON_TZ=Europe/Berlin\n"
//       "0 9 * * mon-fri backup.sh --full\n"
//       "0 25 * * * late.sh\n"
//       "@reboot start.sh\n");
//   // tab.entries: line 1 MAILTO=ops, line 2 CRON_TZ=Europe/Berlin, line 3
//   //   a job at 09:00 on weekdays in Europe/Berlin running
//   //   "backup.sh --full", line 5 a job with no schedule (@reboot)
//   // tab.errors: line 4, "syntax error in hour field: '25'", bytes [2, 4)
//
// The lines, as the crontab(5) manuals of Debian's cron and of cronie give
// them (docs/crontab.md has every rule and where the two differ):
//
//   blank and comment lines   nothing but spaces and tabs; a first byte
//                             other than those that is '#'
//   environment settings      NAME=value, NAME = value, NAME="value" or
//                             NAME='value': blanks around '=' and trailing
//                             blanks dropped, matching quotes removed
//   CRON_TZ=zone              also an environment setting, which gives the
//                             jobs after it their zone (as cronie does); the
//                             zone by Zone::Named's rules, an empty value
//                             back to none
//   jobs                      five fields, or one of @reboot, @yearly,
//                             @annually, @monthly, @weekly, @daily,
//                             @midnight and @hourly; in the system format
//                             (/etc/crontab, /etc/cron.d/*) a user name;
//                             then the command, the rest of the line
//
// The fields read as cron reads them, with every entry form of Parse: 7 is
// Sunday in ranges too ("5-7" is Friday to Sunday), and a day field that
// begins with '*' restricts nothing on its own, so that "0 0 */2 * mon" runs
// only on the odd-numbered days that are Mondays. "%" in a command ends it,
// and what follows is the job's standard input, each further "%" a line
// feed; "\%" is a literal "%" in either.
//
// A line that cannot be read is an error with its line number, its text,
// the message (the expression parser's for a schedule, "missing command",
// "unknown time zone \"Mars/Base\"" ...) and the bytes of the line at fault;
// reading goes on with the next line. So a runner reports every bad line at
// once and runs the good ones. Nothing of the text is lost or changed: the
// lines are the text cut at its line feeds, each entry and each error keeps
// its line's text as written, and together they hold every line once.
//
// Reading never throws; it may run on any number of threads at once.
// vespera needs C++20: an older language level gets this one error, and the
// rest of the header is skipped (its guard set) rather than failing at length.
#if __cplusplus < 202002L && (!defined(_MSVC_LANG) || _MSVC_LANG < 202002L)
#ifndef VESPERA_CXX20_REPORTED
#define VESPERA_CXX20_REPORTED
#error vespera needs C++20 (-std=c++20)
#endif
#define VESPERA_CRONTAB_HPP
#endif
#ifndef VESPERA_CRONTAB_HPP
#define VESPERA_CRONTAB_HPP

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <vespera/dialects.hpp>
#include <vespera/export.hpp>
#include <vespera/moment.hpp>
#include <vespera/vespera.hpp>

namespace vespera {

// Which crontab a text is.
enum class CrontabFormat {
  user,    // a user's crontab: fields, then the command
  system,  // /etc/crontab and /etc/cron.d/*: fields, a user name, the command
};

struct CrontabOptions {
  CrontabFormat format = CrontabFormat::user;
  // A job line may begin with its own zone, as ParseOptions::zonePrefix
  // reads it: "CRON_TZ=Europe/Berlin 0 9 * * mon-fri backup.sh" runs at 09:00
  // in Berlin, whatever the settings before it say. Without this option
  // that line is an environment setting whose value is not a zone, as
  // crontab(5) reads it.
  bool zonePrefix = false;
};

enum class CrontabEntryKind {
  blank,        // nothing but spaces and tabs, or nothing at all
  comment,      // '#' after any spaces and tabs
  environment,  // NAME=value
  job,          // a schedule, or @reboot, and a command
};

namespace detail {
struct CrontabAccess;  // src/crontab/crontab.cpp
}  // namespace detail

// One line that reads. Its texts are views into storage that all the
// crontab's entries and their copies share: one copy of the crontab's text,
// and the commands and inputs of the jobs whose commands have a "%". They
// stay valid while the entry or any copy of it lives (take a std::string to
// keep one longer).
struct CrontabEntry {
  // Every member starts empty by its own initializer (as for Expression).
  CrontabEntry() noexcept {}

  CrontabEntryKind kind = CrontabEntryKind::blank;
  std::size_t line = 0;   // from 1
  std::string_view text;  // the line as written, without its line feed

  // An environment setting: the name, and the value without the blanks
  // around it and without its quotes ("NAME = ' a b '" gives " a b ").
  std::string_view name;
  std::string_view value;

  // A job: its schedule, none for @reboot (run once when the runner starts);
  // the zone of the CRON_TZ setting in force, none where no setting names
  // one (cron runs those in the system's local zone); in the system format
  // the user; the command, up to the first "%" that no backslash escapes;
  // and its standard input, what follows that "%" with each further one a
  // line feed ("mail joe%Hi,%%Bye%" gives "mail joe" and "Hi,\n\nBye\n").
  std::optional<Expression> schedule;
  std::optional<Zone> zone;
  std::string_view user;
  std::string_view command;
  std::string_view input;

 private:
  friend struct detail::CrontabAccess;
  std::shared_ptr<const void> storage_;  // the crontab's text and "%" commands
};

// One line that does not read.
struct CrontabError {
  std::size_t line = 0;  // from 1
  std::string text;      // the line as written, without its line feed
  std::string message;
  // The bytes of `text` at fault: the offending entry of a field, a whole
  // schedule, a zone's name.
  TextSpan span;
};

struct Crontab {
  std::vector<CrontabEntry> entries;  // in line order
  std::vector<CrontabError> errors;   // in line order
};

// Reads every line of `text`: a line ends at a line feed, and a text that
// ends with one has no empty line after it. Should memory run out, the
// result is one error alone, "out of memory" on line 0.
//   ReadCrontab("17 * * * * root cd / && run-parts /etc/cron.hourly\n",
//               {.format = CrontabFormat::system})
//   gives one job: user "root", command "cd / && run-parts /etc/cron.hourly".
VESPERA_EXPORT Crontab ReadCrontab(std::string_view text, const CrontabOptions& options = {});

}  // namespace vespera

#endif  // VESPERA_CRONTAB_HPP
