#!/usr/bin/env bash
# Installs vespera into a temporary prefix, then builds and runs the example
# against it twice: through find_package and through pkg-config.
set -euo pipefail
build=$1 source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --install "$build" --prefix "$work/prefix" >/dev/null
for f in include/vespera/vespera.hpp include/vespera/dialects.hpp include/vespera/version.hpp bin/vespera share/man/man1/vespera.1; do
  [ -e "$work/prefix/$f" ] || { echo "not installed: $f" >&2; exit 1; }
done
if [ -e "$work/prefix/include/vespera/vespera_parse.hpp" ]; then
  echo "an internal header was installed" >&2; exit 1
fi

cmake -S "$source/examples" -B "$work/cmake-build" -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
cmake --build "$work/cmake-build" >/dev/null
"$work/cmake-build/next_five" > "$work/cmake.out"
diff -u "$source/tests/example_expected.txt" "$work/cmake.out"

pc=$(dirname "$(find "$work/prefix" -name vespera.pc | head -n 1)")
flags=$(PKG_CONFIG_PATH="$pc" pkg-config --cflags --libs vespera)
# shellcheck disable=SC2086
c++ -std=c++20 "$source/examples/next_five.cpp" -o "$work/next_five" $flags
"$work/next_five" > "$work/pkgconfig.out"
diff -u "$source/tests/example_expected.txt" "$work/pkgconfig.out"
echo "installed package works through find_package and pkg-config"
