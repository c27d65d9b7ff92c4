#!/usr/bin/env bash
# Builds and runs every C++ example of the README and of docs/*.md with
# COMPILER against the built library; each must compile without warnings and
# exit with status 0.
#   doc_examples.sh COMPILER SOURCE_DIR INCLUDE_DIR LIBRARY [INCLUDE_DIR ...]
#
# An example is a fenced block opened by a line that is exactly ```cpp (other
# code blocks are not built). A block that contains `int main` is a whole
# program and is built as it stands. Any other block is statements: its
# #include lines go to the top, the rest becomes the body of main, after the
# public headers, <chrono>, <iostream>, <string> and these stand-ins for
# what such a block leaves to the reader:
#   int fail(const std::string& message)       prints the message, returns 1
#   void run_at(system_clock::time_point)      does nothing
#   const vespera::Moment deadline             an hour from now
# A statement block may leave results unused (it shows them in comments), so
# it is built without the unused-value warnings.
set -euo pipefail
compiler=$1 source=$2 include=$3 library=$4
shift 4
more=()
for dir in "$@"; do more+=(-I"$dir"); done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Each block to its own file, named after where it is: README.md_57.block.
cd "$source"
for doc in README.md docs/*.md; do
  awk -v out="$work/$(echo "$doc" | tr / _)" '
    /^```cpp$/ { inside = 1; name = out "_" NR ".block"; printf "" > name; next }
    inside && /^```$/ { inside = 0; close(name); next }
    inside { print > name }' "$doc"
done
blocks=("$work"/*.block)
[ -e "${blocks[0]}" ] || { echo "no C++ example found" >&2; exit 1; }

flags=(-std=c++20 -Wall -Wextra -Werror -I"$include" "${more[@]}")
libs=("$library" -Wl,-rpath,"$(dirname "$library")" $(pkg-config --libs re2) -lcctz -pthread)

build_and_run() {  # block
  local block=$1 program=${1%.block} where
  where=$(basename "$block" .block | sed 's/_\([0-9]*\)$/:\1/; s/^docs_/docs\//')
  local extra=()
  if grep -q 'int main' "$block"; then
    cp "$block" "$program.cpp"
  else
    extra=(-Wno-unused -Wno-unused-result)
    {
      grep '^#include' "$block" || true
      cat <<'CPP'
#include <vespera/dialects.hpp>
#include <vespera/timetable.hpp>
#include <vespera/vespera.hpp>

#include <chrono>
#include <iostream>
#include <string>
namespace {
[[maybe_unused]] int fail(const std::string& message) {
  std::cerr << message << "\n";
  return 1;
}
[[maybe_unused]] void run_at(std::chrono::system_clock::time_point) {}
[[maybe_unused]] const vespera::Moment deadline(vespera::Moment::Now().seconds() + 3600, 0);
}  // namespace
int main() {
CPP
      grep -v '^#include' "$block" || true
      echo 'return 0;'
      echo '}'
    } >"$program.cpp"
  fi
  if ! "$compiler" "${flags[@]}" "${extra[@]}" "$program.cpp" -o "$program" "${libs[@]}" \
    >"$program.log" 2>&1; then
    echo "$where: does not build" >&2
    cat "$program.log" >&2
    return 1
  fi
  if ! "$program" >"$program.log" 2>&1; then
    echo "$where: exits with status $?" >&2
    cat "$program.log" >&2
    return 1
  fi
  echo "$where: ok"
}

# The blocks build side by side; the first failure of any fails the test.
pids=()
for block in "${blocks[@]}"; do
  build_and_run "$block" &
  pids+=($!)
done
status=0
for pid in "${pids[@]}"; do wait "$pid" || status=1; done
exit $status
