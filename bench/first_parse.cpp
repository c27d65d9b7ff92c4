// What the first Parse in a process costs, with the patterns it needs still
// to be compiled, beside a second Parse of the same text. One process gives
// one first parse, so scripts/bench.sh runs this many times and takes the
// median.
//
//   first_parse EXPRESSION...   prints "first_ns warm_ns" per expression
//
// The expressions should need different patterns: those of one that comes
// earlier are already compiled for the ones after it.
#include <chrono>
#include <cstdio>

#include <vespera/vespera.hpp>

int main(int argc, char** argv) {
  using Clock = std::chrono::steady_clock;
  for (int i = 1; i < argc; ++i) {
    const auto start = Clock::now();
    const auto first = vespera::Parse(argv[i]);
    const auto between = Clock::now();
    const auto warm = vespera::Parse(argv[i]);
    const auto end = Clock::now();
    if (!first || !warm) {
      std::fprintf(stderr, "first_parse: %s does not parse\n", argv[i]);
      return 1;
    }
    std::printf("%lld %lld\n",
                static_cast<long long>(std::chrono::nanoseconds(between - start).count()),
                static_cast<long long>(std::chrono::nanoseconds(end - between).count()));
  }
  return 0;
}
