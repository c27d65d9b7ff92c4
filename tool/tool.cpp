#include "tool/tool.hpp"

#include <unistd.h>
#include <cerrno>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <new>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "base/quote.hpp"
#include "tool/time_layout.hpp"

namespace vespera::tool {

int FdOutput::drain(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

namespace {

// Calls `emit` with each of the first `count` moments after `start`, in the
// order NextN finds them, and stops early when `emit` returns false. Each
// moment is handed out as soon as it is found, so memory does not grow with
// the count.
template <class Emit>
void forEachUpcoming(const Expression& expr, const Moment& start, uint64_t count, Emit&& emit) {
  if (count == 0) return;
  uint64_t found = 0;
  for (const Moment& m : expr.Upcoming(start)) {
    if (!emit(m) || ++found == count) return;
  }
}

}  // namespace

OptionSet toolOptionSet(ToolOptions& options) {
  options = ToolOptions{};
  options.outTimeLayout = kDefaultOutputLayout;
  OptionSet set;
  set.addText("t", &options.inTimeStr,
              "whole or partial RFC3339 time value (i.e. \"" + std::string(kRfc3339Layout) +
                  "\") against which the cron expression is evaluated, now if not present");
  set.addCount("n", &options.outTimeCount, "number of resulting time values to output");
  set.addText("l", &options.outTimeLayout,
              "reference-moment-layout-compliant time layout to use for outputting time value(s), "
              "see vespera(1)");
  return set;
}

std::string usageText(std::string_view invocationName) {
  ToolOptions unused;
  std::string text = "usage:\n  ";
  text += invocationName;
  text += " [options] \"{cron expression}\"\noptions:\n";
  text += toolOptionSet(unused).listing();
  return text;
}

namespace {

// Enough for the exception object and whatever unwinding to the report needs.
constexpr std::size_t kOutOfMemoryReserve = 64 * 1024;
void* outOfMemoryReserve = nullptr;

// The new-handler: gives the reserve back and fails the allocation. Once,
// since the reserve is gone then; later failures throw as usual.
void releaseReserveAndFail() {
  std::free(outOfMemoryReserve);
  outOfMemoryReserve = nullptr;
  std::set_new_handler(nullptr);
  throw std::bad_alloc();
}

}  // namespace

bool setAsideForOutOfMemory() noexcept {
  // Left untouched: the reserve counts against an address-space limit, and
  // under strict overcommit against the commit limit, from the allocation
  // on, which is what makes later allocations fail; writing it would only
  // cost sixteen page faults at every start.
  outOfMemoryReserve = std::malloc(kOutOfMemoryReserve);
  if (outOfMemoryReserve == nullptr) return false;
  std::set_new_handler(releaseReserveAndFail);
  return true;
}

std::string_view invocationName(const char* first) noexcept {
  // Without an invocation name (an empty argument vector, or one whose first
  // word is empty, which is what Linux hands a program exec'd with no
  // arguments at all) the tool calls itself "vespera".
  return first == nullptr || *first == '\0' ? kDefaultInvocationName : std::string_view(first);
}

namespace {

// Keeps cctz's own report of a zone file it reads only in part (which it
// writes to std::clog) off standard error while the tool runs, wherever the
// local zone is first loaded: the tool's standard error carries its own
// lines alone. The tool runs on one thread, so std::clog is nobody else's
// meanwhile.
struct SilencedClog {
  std::streambuf* saved = std::clog.rdbuf(nullptr);
  ~SilencedClog() { std::clog.rdbuf(saved); }
  SilencedClog() = default;
  SilencedClog(const SilencedClog&) = delete;
  SilencedClog& operator=(const SilencedClog&) = delete;
};

// After both outputs are flushed: when one failed other than at the end of a
// pipe, status 1, and for standard output a line on `err` naming the cause.
// A standard error that failed cannot say so itself.
std::optional<int> writeFailure(std::string_view name, const Output& out, Output& err) {
  if (out.failed() && out.error() != EPIPE) {
    err.writeUnbuffered("# " + std::string(name) +
                        ": cannot write standard output: " + std::strerror(out.error()) + "\n");
    return 1;
  }
  if (err.failed() && err.error() != EPIPE) return 1;
  return std::nullopt;
}

int runUnguarded(std::span<const std::string> args, std::string_view name, Output& out,
                 Output& err) {
  const auto finish = [&](int status) {
    out.flush();
    err.flush();
    return writeFailure(name, out, err).value_or(status);
  };

  ToolOptions options;
  const OptionSet optionSet = toolOptionSet(options);
  const OptionSet::Outcome parsed = optionSet.parse(args.empty() ? args : args.subspan(1));
  if (parsed.status == OptionSet::Status::error) {
    err.write(parsed.error);
    err.write("\n");
    err.write(usageText(name));
    return finish(2);
  }
  if (parsed.status == OptionSet::Status::help) {
    err.write(usageText(name));
    return finish(2);
  }
  const std::string cronStr = parsed.positional.empty() ? std::string() : parsed.positional.front();
  if (cronStr.empty()) {
    err.write(usageText(name));
    return finish(0);
  }

  // With TZ set, the local zone is fixed before the start time is read, and
  // a TZ it could not use is said, once. Without TZ there is nothing to
  // say: the local zone is loaded where it is first needed, and a start
  // written with Z, listed in UTC, needs none.
  const SilencedClog silenced;
  if (std::getenv("TZ") != nullptr) {
    if (const std::string& unusable = Zone::LocalUnusableTZ(); !unusable.empty()) {
      err.write("# " + std::string(name) + ": cannot use time zone " + base::quoted(unusable) +
                " from TZ, using UTC\n");
      err.flush();  // before the listing, which may run long
    }
  }

  // The start time is examined before the expression.
  Moment start;
  if (const std::string_view layout = startTimeLayout(options.inTimeStr.size()); layout.empty()) {
    start = Moment::Now(Zone::Local());
  } else {
    Result<Moment> read = parseMoment(options.inTimeStr, layout);
    if (!read) {
      // As written when it prints as it is, else with escapes.
      err.write("# error: unparseable time value: " +
                (base::isPlain(options.inTimeStr) ? "\"" + options.inTimeStr + "\""
                                                  : base::quoted(options.inTimeStr)) +
                "\n");
      return finish(1);
    }
    start = *read;
  }
  Result<Expression> expr = Parse(cronStr);
  if (!expr) {
    err.write("# " + std::string(name) + ": " + expr.error() + "\n");
    return finish(1);
  }

  std::string& line = out.buffer();
  line += "# \"";
  line += cronStr;
  line += "\" + \"";
  formatMoment(start, kRfc3339Layout, line);
  line += "\" =\n";
  out.commit();

  // The zero instant is a start like any other, though the library reads it
  // as "no moment" and finds nothing after it. A nanosecond later finds the
  // same moments, since every moment found is a whole second.
  const Moment from = isZeroMoment(start) ? Moment(start.seconds(), 1, start.zone()) : start;
  TimeLayout layout(options.outTimeLayout);
  forEachUpcoming(*expr, from, std::max<uint64_t>(options.outTimeCount, 1), [&](const Moment& m) {
    layout.Format(m, out.buffer());
    out.buffer() += '\n';
    out.commit();
    return !out.failed();
  });
  return finish(0);
}

}  // namespace

int runTool(std::span<const std::string> args, Output& out, Output& err) {
  const std::string_view name = invocationName(args.empty() ? nullptr : args[0].c_str());
  try {
    return runUnguarded(args, name, out, err);
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {  // a size beyond what a string can hold
  }
  // Nothing below allocates: the lines already listed are kept, without any
  // line cut short, and the message is handed over in pieces.
  try {
    std::string& pending = out.buffer();
    pending.resize(pending.rfind('\n') + 1);  // npos + 1 is 0
    out.flush();
    err.writeUnbuffered("# ");
    err.writeUnbuffered(name);
    err.writeUnbuffered(": out of memory\n");
  } catch (...) {
  }
  return 1;
}

}  // namespace vespera::tool
