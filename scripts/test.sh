#!/usr/bin/env bash
# Installs what is missing, builds vespera and runs every test:
#   1. the whole suite, in build/;
#   2. the whole suite again, built with AddressSanitizer and
#      UndefinedBehaviorSanitizer (errors fatal), in build-asan/;
#   3. the concurrency tests built with ThreadSanitizer, in build-tsan/;
#   4. a short smoke run of every fuzzer (clang), in build-fuzz/.
# With --quick only the first step runs.
set -euo pipefail
cd "$(dirname "$0")/.."

quick=0
[ "${1:-}" = "--quick" ] && quick=1

if [ $quick -eq 1 ]; then scripts/deps.sh; else scripts/deps.sh fuzz; fi
jobs=$(nproc 2>/dev/null || echo 2)

step() { printf '\n== %s\n' "$*"; }

# Runs ctest and adds the number of tests it ran to `passed`; a failure ends
# the script.
passed=0
run_ctest() {
  local log
  log=$(mktemp)
  ctest "$@" 2>&1 | tee "$log"
  local ran
  ran=$(sed -n 's/.*tests passed, 0 tests failed out of \([0-9]*\).*/\1/p' "$log")
  rm -f "$log"
  passed=$((passed + ${ran:-0}))
}
summary() { printf '\ntests: %d passed, 0 failed\n' "$passed"; }

step "build and test"
scripts/build.sh
run_ctest --test-dir build --output-on-failure -j "$jobs"
if [ $quick -eq 1 ]; then summary; exit 0; fi

sanitized() {  # dir sanitizers [extra cmake args]
  local dir=$1 san=$2
  shift 2
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVESPERA_SANITIZE="$san" \
    -DVESPERA_BUILD_BENCHMARKS=OFF -DVESPERA_INSTALL=OFF "$@" >/dev/null
}

step "address and undefined-behaviour sanitizers"
sanitized build-asan address,undefined
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_ctest --test-dir build-asan --output-on-failure -j "$jobs"

step "thread sanitizer: concurrency tests"
sanitized build-tsan thread
cmake --build build-tsan -j "$jobs" --target concurrency_test
TSAN_OPTIONS=halt_on_error=1 build-tsan/tests/concurrency_test
passed=$((passed + $(build-tsan/tests/concurrency_test --gtest_list_tests | grep -c '^  ')))

if [ -f fuzz/fuzz_expression.cpp ]; then
  step "fuzzers: smoke run"
  scripts/fuzz.sh "${VESPERA_FUZZ_SECONDS:-30}"
fi

summary
