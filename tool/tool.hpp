// The vespera command-line tool as a function that runs in process, so that
// tests and fuzzers drive it without starting a process. Not installed.
//
//   vespera [options] "{cron expression}"
//     -l string  time layout of each listed line
//                (default "Mon, 02 Jan 2006 15:04:05 MST")
//     -n uint    number of moments to list (default 1; 0 lists one)
//     -t string  whole or partial RFC 3339 start time; now if absent
//
// It writes a header and one line per moment to `out`, the usage text and
// the error lines to `err`, and returns the exit status: 0 after a listing,
// also an empty one, and when the expression is missing; 1 when the start
// time or the expression is rejected, memory runs out or a write fails (but
// at the end of a pipe); 2 after an option error or a help request.
#ifndef VESPERA_TOOL_TOOL_HPP
#define VESPERA_TOOL_TOOL_HPP

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include <vespera/vespera.hpp>

#include "tool/options.hpp"

namespace vespera::tool {

// A byte sink with a buffer in front of it. Writers append to `buffer()` and
// call `commit()`, which hands the buffer to the sink once it holds at least
// the threshold. Once the sink fails (a closed pipe, a full disk), `failed()`
// turns true, `error()` gives the cause, and everything written later is
// dropped.
class Output {
 public:
  explicit Output(std::size_t threshold) : threshold_(threshold) {
    buffer_.reserve(threshold + 256);
  }
  virtual ~Output() = default;
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  std::string& buffer() noexcept { return buffer_; }
  void write(std::string_view bytes) {
    buffer_.append(bytes);
    commit();
  }
  void commit() {
    if (buffer_.size() >= threshold_) flush();
  }
  // Hands whatever is buffered to the sink.
  void flush() {
    if (!buffer_.empty() && error_ == 0) error_ = drain(buffer_);
    buffer_.clear();
  }
  // Hands what is buffered and then `bytes` to the sink, without copying
  // `bytes` into the buffer: for a message that must get out when memory has
  // run out.
  void writeUnbuffered(std::string_view bytes) {
    flush();
    if (error_ == 0) error_ = drain(bytes);
  }
  bool failed() const noexcept { return error_ != 0; }
  // The errno value with which the sink failed: EPIPE when its reader went
  // away; 0 while it has not failed.
  int error() const noexcept { return error_; }

 protected:
  // Writes all of `bytes`: 0 when done, else the errno value of the failure.
  virtual int drain(std::string_view bytes) = 0;

 private:
  std::string buffer_;
  std::size_t threshold_;
  int error_ = 0;
};

// Collects everything in a string; for tests.
class StringOutput final : public Output {
 public:
  StringOutput() : Output(0) {}
  // Everything written so far.
  const std::string& text() {
    flush();
    return text_;
  }

 protected:
  int drain(std::string_view bytes) override {
    text_.append(bytes);
    return 0;
  }

 private:
  std::string text_;
};

// Writes to a file descriptor with write(2), in blocks of 64 KiB.
class FdOutput final : public Output {
 public:
  explicit FdOutput(int fd) : Output(kBlock), fd_(fd) {}
  ~FdOutput() override { flush(); }

 protected:
  int drain(std::string_view bytes) override;

 private:
  static constexpr std::size_t kBlock = 64 * 1024;
  int fd_;
};

// The values the options set.
struct ToolOptions {
  std::string inTimeStr;      // -t; empty: now
  uint64_t outTimeCount = 1;  // -n
  std::string outTimeLayout;  // -l; the default output layout
};

// The name shown in the usage text and in the expression error when the
// argument vector is empty, without even an invocation name.
inline constexpr std::string_view kDefaultInvocationName = "vespera";

// Registers -l, -n and -t on a fresh option set bound to `options`, which
// must outlive it; fills `options` with the defaults first.
OptionSet toolOptionSet(ToolOptions& options);

// "usage:\n  NAME [options] \"{cron expression}\"\noptions:\n" and the
// listing of the tool's options.
std::string usageText(std::string_view invocationName);

// Runs the tool on `args`, the whole argument vector, invocation name first
// (an empty vector runs as kDefaultInvocationName). Stops listing as soon as
// `out` fails. Flushes both outputs before it returns the exit status. An
// output that fails with EPIPE (its reader stopped, as with `| head -1`)
// changes nothing else; one that fails otherwise (ENOSPC, EBADF) gives
// status 1, and for `out` the line "# NAME: cannot write standard output:
// CAUSE" on `err`. When
// memory runs out, the lines listed so far stay, "# NAME: out of memory"
// goes to `err` and the status is 1.
int runTool(std::span<const std::string> args, Output& out, Output& err);

// Sets memory aside for the report of memory running out, and makes the
// first allocation that fails hand it back before std::bad_alloc is thrown,
// so that the exception itself, the unwinding and the message always find
// room. Without it, an allocation that fails when the heap can give nothing
// at all (a tight address-space limit, reached at the first allocation of
// the process) leaves the runtime no room to throw, and it aborts. False
// when even that memory is not there: memory has run out already. Call once,
// first thing in main.
bool setAsideForOutOfMemory() noexcept;

// The name runTool shows for an argument vector whose first word is `first`
// (null or empty when there is none).
std::string_view invocationName(const char* first) noexcept;

}  // namespace vespera::tool

#endif  // VESPERA_TOOL_TOOL_HPP
