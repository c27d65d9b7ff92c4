#!/usr/bin/env bash
# Builds and runs the README's first C++ example with COMPILER against the
# built library: its statements become the body of main, beside small
# stand-ins for the names it leaves to the reader (fail, run_at, deadline).
#   readme_example.sh COMPILER README INCLUDE_DIR LIBRARY [INCLUDE_DIR ...]
set -euo pipefail
compiler=$1 readme=$2 include=$3 library=$4
shift 4
more=()
for dir in "$@"; do more+=(-I"$dir"); done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

block=$(awk '/^```cpp$/ { inside = 1; next } inside && /^```$/ { exit } inside' "$readme")
[ -n "$block" ] || { echo "no C++ example in $readme" >&2; exit 1; }
{
  grep '^#include' <<<"$block"
  cat <<'CPP'
#include <chrono>
#include <iostream>
#include <string>
namespace {
int fail(const std::string& message) { std::cerr << message << "\n"; return 1; }
void run_at(std::chrono::system_clock::time_point) {}
const vespera::Moment deadline(vespera::Moment::Now().seconds() + 3600, 0);
}  // namespace
int main() {
CPP
  grep -v '^#include' <<<"$block"
  echo '  (void)last; (void)due;'
  echo '  return 0;'
  echo '}'
} >"$work/example.cpp"
"$compiler" -std=c++20 -Wall -Wextra -Werror -I"$include" "${more[@]}" "$work/example.cpp" -o "$work/example" \
  "$library" -Wl,-rpath,"$(dirname "$library")" $(pkg-config --libs re2) -lcctz -pthread
"$work/example" >/dev/null
