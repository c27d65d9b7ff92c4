#!/usr/bin/env bash
# Installs vespera from BUILD into a fresh PREFIX and checks what is there:
# the public headers and nothing else under include/vespera, each compiling
# on its own from the prefix (so none needs a header that is not installed)
# and clean under the warnings a strict consumer turns on; the library, the
# tool, its manual, the CMake package and the pkg-config file. The installed
# tool has no library search path when libvespera is static, and exactly
# $ORIGIN/../lib when it is shared. The install runs under umask 000 and
# still makes nothing group- or world-writable, and the installed binaries
# are hardened as the build promises (hardening_check.sh).
#   install_test.sh BUILD PREFIX SHARED(ON/OFF)
set -euo pipefail
build=$1 prefix=$2 shared=${3:-OFF}
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$prefix"
(umask 000 && cmake --install "$build" --prefix "$prefix" >/dev/null)
writable=$(find "$prefix" ! -type l -perm /022 -print)
if [ -n "$writable" ]; then
  echo "installed group- or world-writable:" >&2; echo "$writable" >&2; exit 1
fi

libdir=$(cd "$prefix" && ls -d lib*/cmake/vespera | head -n 1 | cut -d/ -f1)
for f in bin/vespera share/man/man1/vespera.1 "$libdir/cmake/vespera/vesperaConfig.cmake" \
         "$libdir/pkgconfig/vespera.pc"; do
  [ -e "$prefix/$f" ] || { echo "not installed: $f" >&2; exit 1; }
done
headers=$(cd "$prefix/include/vespera" && find . -type f | sed 's|^\./||' | sort | tr '\n' ' ')
if [ "$headers" != "crontab.hpp describe.hpp detail/expression_fields.hpp detail/id_table.hpp detail/walk.hpp dialects.hpp export.hpp moment.hpp parse_options.hpp result.hpp timetable.hpp version.hpp vespera.hpp " ]; then
  echo "installed headers: $headers" >&2; exit 1
fi
compiler=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$build/CMakeCache.txt")
strict=(-Wall -Wextra -Wpedantic -Wconversion -Wsign-conversion -Wshadow -Werror)
for header in $headers; do
  echo "#include <vespera/$header>" |
    "${compiler:-c++}" -std=c++20 -fsyntax-only "${strict[@]}" -I"$prefix/include" -x c++ - ||
    { echo "does not compile on its own: $header" >&2; exit 1; }
done
case "$shared" in
  ON|on|TRUE|true|1)
    "$here/dynamic_section.sh" "$prefix/bin/vespera" "\$ORIGIN/../$libdir"
    library=$prefix/$libdir/libvespera.so ;;
  *)
    "$here/dynamic_section.sh" "$prefix/bin/vespera" none
    library=$prefix/$libdir/libvespera.a ;;
esac
checks=$(tr ';' ',' <"$build/vespera-hardening.txt")
"$here/hardening_check.sh" "$prefix/bin/vespera" "$library" "$checks"
"$prefix/bin/vespera" -t 2021-06-01T10:00:00Z '*/15 * * * *' >/dev/null
