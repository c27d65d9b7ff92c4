#!/usr/bin/env bash
# Checks a shared build of vespera in BUILD: the library exports the public
# API and none of its machinery (and, once installed, nothing that the
# installed headers do not declare), no binary's search path has an empty entry,
# the tool reports memory running out as the static one does, and once
# installed, the tool and a find_package consumer run from the prefix.
#   shared_library_test.sh BUILD SOURCE CLI_TEST
set -euo pipefail
build=$1 source=$2 cli_test=$3
here=$(cd "$(dirname "$0")" && pwd)

exports=$(nm -D --defined-only -C "$build/libvespera.so" | sed 's/^[0-9a-f]* [A-Za-z] //')
for api in 'vespera::Parse(' 'vespera::Expression::Next(' 'vespera::Zone::Named(' \
           'vespera::ParseRfc3339(' 'vespera::Moment::ToString'; do
  grep -qF "$api" <<<"$exports" || { echo "not exported: $api" >&2; exit 1; }
done
# Field parsing, the matching days of a month, the step operations and the
# period cache stay inside.
for internal in genericFieldParse calculateActualDaysOfMonth nextSecond ZonePeriodCache 'vespera::tool::'; do
  if grep -qF "$internal" <<<"$exports"; then
    echo "exported: $(grep -F "$internal" <<<"$exports" | head -n 3)" >&2; exit 1
  fi
done

"$here/dynamic_section.sh" "$build/vespera"
"$build/vespera" -t 2021-06-01T10:00:00Z '*/15 * * * *' >/dev/null
# The shared tool loads more libraries before main, which leaves the runtime
# less room when memory runs out at once.
if ! report=$(VESPERA_TOOL_PATH="$build/vespera" "$cli_test" --gtest_filter='Cli.OutOfMemory*' 2>&1); then
  echo "$report" >&2; exit 1
fi

prefix=$build/prefix
"$here/install_test.sh" "$build" "$prefix" ON
libdir=$(cd "$prefix" && ls -d lib*/cmake/vespera | head -n 1 | cut -d/ -f1)
"$here/exports_test.sh" "$prefix/$libdir/libvespera.so" "$prefix/include"
cmake -S "$here/consumers/find_package" -B "$build/consumer" -DCMAKE_PREFIX_PATH="$prefix" \
  -DVESPERA_SOURCE_DIR="$source" >/dev/null
cmake --build "$build/consumer" >/dev/null
(cd "$build/consumer" && ctest --output-on-failure >/dev/null)
echo "shared libvespera: public API exported, tool and consumer run from the prefix"
