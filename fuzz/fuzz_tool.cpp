// Fuzzes the command-line tool in process. The input, split at NUL bytes, is
// the argument vector after the invocation name (an empty input runs with no
// argument vector at all). The run must end with one of the tool's exit
// statuses, and its standard output must begin with a header line or be
// empty. Standard output stops taking bytes after 256 KiB, as a closed pipe
// would, so that large counts end quickly.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "vespera/vespera/tool.hpp"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

class LimitedOutput final : public vespera::tool::Output {
 public:
  LimitedOutput() : Output(4096) {}
  std::string text;

 protected:
  bool drain(std::string_view bytes) override {
    if (text.size() + bytes.size() > 256 * 1024) return false;
    text.append(bytes);
    return true;
  }
};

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
  check(out.text.empty() || out.text.rfind("# \"", 0) == 0);
  // Errors and usage go to standard error; a failed run writes nothing else.
  if (status != 0) check(out.text.empty() && !err.text().empty());
  return 0;
}
