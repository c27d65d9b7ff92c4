#!/usr/bin/env bash
# Installs what is missing, checks the formatting (scripts/format.sh
# --check), builds vespera and runs every test:
#   1. the whole suite, in build/, a Release build with warnings as errors,
#      the strict ones (conversions, shadowing) included for the library and
#      the tool; the packaging tests (ctest label "packaging": install,
#      consumers, a shared build) among them;
#   2. the whole suite again, built with AddressSanitizer and
#      UndefinedBehaviorSanitizer (errors fatal), with g++ in build-asan/ and
#      with clang in build-asan-clang/;
#   3. the concurrency tests built with ThreadSanitizer, in build-tsan/;
#   4. a short smoke run of every fuzzer (clang), all at once, in build-fuzz/.
#   5. the Python package, installed by pip into a scratch virtual environment
#      of /usr/bin/python3 (or $VESPERA_PYTHON) in build-python/, and its
#      pytest tests.
# With --quick only the first step and the Python package run, without the
# packaging tests. The closing line counts every test of every pass:
# "tests: N passed, 0 failed, K skipped".
set -euo pipefail
cd "$(dirname "$0")/.."

quick=0
[ "${1:-}" = "--quick" ] && quick=1

if [ $quick -eq 1 ]; then scripts/deps.sh; else scripts/deps.sh fuzz; fi
jobs=$(nproc 2>/dev/null || echo 2)

step() { printf '\n== %s (at %ds)\n' "$*" "$SECONDS"; }

# Each pass adds the tests it ran to `passed`, or to `skipped` when a test
# skipped itself; a failure ends the script.
passed=0
skipped=0
run_ctest() {
  local log ran skip
  log=$(mktemp)
  ctest "$@" 2>&1 | tee "$log"
  ran=$(sed -n 's/.*tests passed, 0 tests failed out of \([0-9]*\).*/\1/p' "$log")
  # Listed under "The following tests did not run:" as "  31 - Name (Skipped)".
  skip=$(grep -cE '^[[:space:]]*[0-9]+ - .* \(Skipped\)$' "$log" || true)
  rm -f "$log"
  passed=$((passed + ${ran:-0} - skip))
  skipped=$((skipped + skip))
}
run_gtest() {
  local log ran skip
  log=$(mktemp)
  "$@" 2>&1 | tee "$log"
  ran=$(sed -n 's/^\[  PASSED  \] \([0-9]*\) tests\{0,1\}\..*/\1/p' "$log")
  skip=$(sed -n 's/^\[  SKIPPED \] \([0-9]*\) tests\{0,1\}, listed below:.*/\1/p' "$log")
  rm -f "$log"
  passed=$((passed + ${ran:-0}))
  skipped=$((skipped + ${skip:-0}))
}
# pytest's closing line: "== 57 passed, 1 skipped in 2.10s ==". Exit status 5
# (no tests collected) fails as any other does.
run_pytest() {
  local log status ran skip
  log=$(mktemp)
  set +e
  "$@" 2>&1 | tee "$log"
  status=${PIPESTATUS[0]}
  set -e
  ran=$(tail -n 1 "$log" | grep -oE '[0-9]+ passed' | grep -oE '[0-9]+' || true)
  skip=$(tail -n 1 "$log" | grep -oE '[0-9]+ skipped' | grep -oE '[0-9]+' || true)
  rm -f "$log"
  if [ "$status" -ne 0 ]; then
    echo "pytest failed with status $status" >&2
    exit 1
  fi
  passed=$((passed + ${ran:-0}))
  skipped=$((skipped + ${skip:-0}))
}
# The package as docs/python.md installs it: pip builds it (its setup.py runs
# CMake, in a build directory kept for the next run) into a fresh virtual
# environment that sees Debian's packages, with no network. The tests compare
# with the tool of build/.
python_package() {
  local python=${VESPERA_PYTHON:-/usr/bin/python3} venv=build-python/venv
  rm -rf "$venv"
  "$python" -m venv --system-site-packages "$venv"
  VESPERA_PYTHON_BUILD_DIR="$PWD/build-python/cmake" CMAKE_BUILD_PARALLEL_LEVEL="$jobs" \
    PIP_DISABLE_PIP_VERSION_CHECK=1 \
    "$venv/bin/pip" install --no-build-isolation --no-index --quiet ./python
  VESPERA_TOOL="$PWD/build/vespera" run_pytest "$venv/bin/python" -m pytest -p no:cacheprovider \
    python/tests
}
summary() { printf '\ntests: %d passed, 0 failed, %d skipped\n' "$passed" "$skipped"; }

# Every source as .clang-format has it; scripts/format.sh applies it.
step "formatting"
scripts/format.sh --check

step "build and test"
# The options stay in build/'s cache for scripts/build.sh. Release is what
# users ship; the sanitizer passes below keep their debug information.
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DVESPERA_WERROR=ON \
  -DVESPERA_STRICT_WARNINGS=ON >/dev/null
scripts/build.sh
if [ $quick -eq 1 ]; then
  run_ctest --test-dir build --output-on-failure -j "$jobs" -LE packaging
  step "python package"
  python_package
  summary
  exit 0
fi
run_ctest --test-dir build --output-on-failure -j "$jobs"

sanitized() {  # dir sanitizers [extra cmake args]
  local dir=$1 san=$2
  shift 2
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVESPERA_SANITIZE="$san" \
    -DVESPERA_BUILD_BENCHMARKS=OFF -DVESPERA_INSTALL=OFF "$@" >/dev/null
}

step "address and undefined-behaviour sanitizers, g++"
sanitized build-asan address,undefined
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_ctest --test-dir build-asan --output-on-failure -j "$jobs"

# clang's UndefinedBehaviorSanitizer checks more than g++'s.
step "address and undefined-behaviour sanitizers, clang"
clang=$(command -v clang++ || command -v clang++-14)
# This pass keeps assertions on, so that the library's debug checks run too.
sanitized build-asan-clang address,undefined -DCMAKE_CXX_COMPILER="$clang" \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g"
cmake --build build-asan-clang -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_ctest --test-dir build-asan-clang --output-on-failure -j "$jobs"

step "thread sanitizer: concurrency tests"
sanitized build-tsan thread
cmake --build build-tsan -j "$jobs" --target concurrency_test
TSAN_OPTIONS=halt_on_error=1 run_gtest build-tsan/tests/concurrency_test

step "python package"
python_package

if [ -f fuzz/fuzz_expression.cpp ]; then
  step "fuzzers: smoke run"
  scripts/fuzz.sh "${VESPERA_FUZZ_SECONDS:-30}"
fi

summary
