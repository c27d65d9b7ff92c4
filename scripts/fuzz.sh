#!/usr/bin/env bash
# Builds the fuzzers with clang (libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each for the given number of seconds
# (default 30), all at once, starting from the committed seed corpus in
# fuzz/corpus/NAME. New inputs are kept in fuzz/corpus-work/NAME (not
# committed); a finding fails the run with the fuzzer's report and the
# crashing input.
#
#   scripts/fuzz.sh 600              every target for ten minutes
#   scripts/fuzz.sh 60 fuzz_time     one target
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}
shift || true
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(fuzz_expression fuzz_time fuzz_tool fuzz_dialects fuzz_crontab)

scripts/deps.sh fuzz
cxx=$(command -v clang++ || command -v clang++-14)
cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER="$cxx" \
  -DVESPERA_BUILD_FUZZERS=ON -DVESPERA_SANITIZE=address,undefined \
  -DVESPERA_BUILD_TESTS=OFF -DVESPERA_BUILD_BENCHMARKS=OFF -DVESPERA_INSTALL=OFF >/dev/null
cmake --build build-fuzz -j "$(nproc 2>/dev/null || echo 2)" --target "${targets[@]}"

# The targets run side by side, each with its own log; every one runs its
# full time, and any finding fails the run with the end of that log.
echo "== ${targets[*]}: ${seconds}s, side by side"
pids=()
trap 'kill "${pids[@]}" 2>/dev/null || true' INT TERM
for t in "${targets[@]}"; do
  work=fuzz/corpus-work/$t
  mkdir -p "$work" "build-fuzz/findings/$t"
  build-fuzz/fuzz/$t -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="build-fuzz/findings/$t/" \
    "$work" "fuzz/corpus/$t" >"build-fuzz/findings/$t.log" 2>&1 &
  pids+=($!)
done
failed=()
for i in "${!targets[@]}"; do
  t=${targets[$i]}
  log=build-fuzz/findings/$t.log
  if wait "${pids[$i]}"; then
    # The executions and the coverage reached.
    echo "== $t"
    grep -E '^#[0-9]+[[:space:]]+DONE|stat::number_of_executed_units' "$log" || true
  else
    failed+=("$t")
  fi
done
for t in "${failed[@]}"; do
  echo "== $t failed:" >&2
  tail -n 60 "build-fuzz/findings/$t.log" >&2
  echo "$t: finding kept in build-fuzz/findings/$t/" >&2
done
[ ${#failed[@]} -eq 0 ]
