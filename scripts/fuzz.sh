#!/usr/bin/env bash
# Builds the fuzzers with clang (libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each for the given number of seconds
# (default 30), starting from the committed seed corpus in fuzz/corpus/NAME.
# New inputs are kept in fuzz/corpus-work/NAME (not committed); a finding
# stops the run with the fuzzer's report and the crashing input.
#
#   scripts/fuzz.sh 600              every target for ten minutes
#   scripts/fuzz.sh 60 fuzz_time     one target
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}
shift || true
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(fuzz_expression fuzz_time fuzz_tool fuzz_dialects)

scripts/deps.sh fuzz
cxx=$(command -v clang++ || command -v clang++-14)
cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER="$cxx" \
  -DVESPERA_BUILD_FUZZERS=ON -DVESPERA_SANITIZE=address,undefined \
  -DVESPERA_BUILD_TESTS=OFF -DVESPERA_BUILD_BENCHMARKS=OFF -DVESPERA_INSTALL=OFF >/dev/null
cmake --build build-fuzz -j "$(nproc 2>/dev/null || echo 2)" --target "${targets[@]}"

for t in "${targets[@]}"; do
  work=fuzz/corpus-work/$t
  mkdir -p "$work" "build-fuzz/findings/$t"
  echo "== $t: ${seconds}s"
  log=build-fuzz/findings/$t.log
  if ! build-fuzz/fuzz/$t -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="build-fuzz/findings/$t/" \
      "$work" "fuzz/corpus/$t" >"$log" 2>&1; then
    tail -n 60 "$log" >&2
    echo "$t: finding kept in build-fuzz/findings/$t/" >&2
    exit 1
  fi
  # The executions and the coverage reached.
  grep -E '^#[0-9]+[[:space:]]+DONE|stat::number_of_executed_units' "$log" || true
done
