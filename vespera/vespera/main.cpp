// The vespera command-line tool: wires the argument vector, standard output
// and standard error to runTool.
#include <csignal>
#include <string>
#include <vector>

#include "vespera/vespera/tool.hpp"

int main(int argc, char** argv) {
  // A closed standard output (vespera ... | head -1) makes write(2) fail with
  // EPIPE, which ends the listing quietly, instead of killing the process.
  std::signal(SIGPIPE, SIG_IGN);
  // argc may be 0: then there is no invocation name at all.
  const std::vector<std::string> args(argv, argv + (argc > 0 ? argc : 0));
  vespera::tool::FdOutput out(1);
  vespera::tool::FdOutput err(2);
  return vespera::tool::runTool(args, out, err);
}
