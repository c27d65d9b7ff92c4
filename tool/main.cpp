// The vespera command-line tool: wires the argument vector, standard output
// and standard error to runTool.
#include <unistd.h>

#include <csignal>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "tool/tool.hpp"

int main(int argc, char** argv) {
  // A closed standard output (vespera ... | head -1) makes write(2) fail with
  // EPIPE, which ends the listing quietly, instead of killing the process.
  std::signal(SIGPIPE, SIG_IGN);
  const auto reportOutOfMemory = [&] {
    const std::string_view name = vespera::tool::invocationName(argc > 0 ? argv[0] : nullptr);
    for (const std::string_view piece :
         {std::string_view("# "), name, std::string_view(": out of memory\n")}) {
      if (::write(2, piece.data(), piece.size()) < 0) break;
    }
    return 1;
  };
  if (!vespera::tool::setAsideForOutOfMemory()) return reportOutOfMemory();
  try {
    // argc may be 0: then there is no invocation name at all.
    const std::vector<std::string> args(argv, argv + (argc > 0 ? argc : 0));
    vespera::tool::FdOutput out(1);
    vespera::tool::FdOutput err(2);
    return vespera::tool::runTool(args, out, err);
  } catch (const std::bad_alloc&) {
    // Memory ran out before the tool ran: copying the arguments, or making
    // room for the output.
    return reportOutOfMemory();
  }
}
