// Fuzzes the command-line tool in process. The input, split at NUL bytes, is
// the argument vector after the invocation name (an empty input runs with no
// argument vector at all). The run must end with one of the tool's exit
// statuses; a failed run writes to standard error alone. After a listing,
// standard error is empty and standard output is exactly what the library
// gives for the same start, count and layout: the header, then Upcoming's
// moments printed with the layout, one a line. Standard output stops taking
// bytes after 256 KiB, as a closed pipe would, so that large counts end
// quickly; then the output is the start of that text.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tool/time_layout.hpp"
#include "tool/tool.hpp"

namespace {

using vespera::Moment;

void check(bool ok) {
  if (!ok) std::abort();
}

constexpr std::size_t kOutputLimit = 256 * 1024;

class LimitedOutput final : public vespera::tool::Output {
 public:
  LimitedOutput() : Output(4096) {}
  std::string text;
  bool refused = false;  // some bytes were not taken

 protected:
  // Past the limit, like a reader that stopped reading.
  int drain(std::string_view bytes) override {
    refused = text.size() + bytes.size() > kOutputLimit;
    if (!refused) text.append(bytes);
    return refused ? EPIPE : 0;
  }
};

// The start the tool used: what -t reads as, or, for the current moment,
// the instant its header shows, in the local zone.
Moment startOf(const vespera::tool::ToolOptions& options, const std::string& cronStr,
               const std::string& out) {
  if (const std::string_view layout = vespera::tool::startTimeLayout(options.inTimeStr.size());
      !layout.empty()) {
    return *vespera::tool::parseMoment(options.inTimeStr, layout);
  }
  const std::size_t begin = ("# \"" + cronStr + "\" + \"").size();
  const std::size_t end = out.find('"', begin);
  check(end != std::string::npos);
  vespera::Result<Moment> shown = vespera::tool::parseMoment(
      std::string_view(out).substr(begin, end - begin), vespera::tool::kRfc3339Layout);
  check(shown.has_value());
  return shown->In(vespera::Zone::Local());
}

// The listing after a run with exit status 0.
void compareWithLibrary(const std::vector<std::string>& args, const LimitedOutput& output) {
  const std::string& out = output.text;
  vespera::tool::ToolOptions options;
  const vespera::tool::OptionSet set = vespera::tool::toolOptionSet(options);
  const vespera::tool::OptionSet::Outcome parsed =
      set.parse(args.empty() ? std::span<const std::string>()
                             : std::span<const std::string>(args).subspan(1));
  check(parsed.status == vespera::tool::OptionSet::Status::parsed && !parsed.positional.empty());
  const std::string& cronStr = parsed.positional.front();
  const vespera::Result<vespera::Expression> expr = vespera::Parse(cronStr);
  check(expr.has_value());
  const Moment start = startOf(options, cronStr, out);

  std::string want = "# \"" + cronStr + "\" + \"" +
                     vespera::tool::formatMoment(start, vespera::tool::kRfc3339Layout) + "\" =\n";
  const uint64_t count = std::max<uint64_t>(options.outTimeCount, 1);
  uint64_t listed = 0;
  for (auto it = expr->Upcoming(start).begin(); !(it == std::default_sentinel) && listed < count;
       ++it, ++listed) {
    if (want.size() > out.size()) break;  // enough to tell
    // A fresh layout for each line: what the tool prints must not depend on
    // what its printer kept from the lines before.
    vespera::tool::TimeLayout(options.outTimeLayout).Format(*it, want);
    want += '\n';
  }
  // All of it, or, where the output stopped taking bytes, its start.
  if (output.refused) {
    check(want.size() > out.size() && want.compare(0, out.size(), out) == 0);
  } else {
    check(out == want);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("TZ", "Europe/Berlin", 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> args;
  if (!input.empty()) {
    args.emplace_back("vespera");
    for (std::size_t begin = 0;;) {
      const std::size_t end = input.find('\0', begin);
      args.emplace_back(input.substr(begin, end - begin));
      if (end == std::string_view::npos) break;
      begin = end + 1;
    }
  }

  LimitedOutput out;
  vespera::tool::StringOutput err;
  const int status = vespera::tool::runTool(args, out, err);
  check(status == 0 || status == 1 || status == 2);
  out.flush();
  // Errors and usage go to standard error; a failed run writes nothing else.
  if (status != 0) check(out.text.empty() && !err.text().empty());
  if (status == 0 && !out.text.empty()) {
    check(err.text().empty());
    compareWithLibrary(args, out);
  }
  return 0;
}
