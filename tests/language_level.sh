#!/usr/bin/env bash
# A translation unit below C++20 that includes vespera's headers fails with
# one error, the one that names the language level vespera needs, and not
# with the many that its C++20 code would give.
#   language_level.sh COMPILER INCLUDE_DIR [INCLUDE_DIR ...]
set -euo pipefail
compiler=$1
shift
includes=()
for dir in "$@"; do includes+=(-I"$dir"); done
want='vespera needs C++20 (-std=c++20)'

# Each public header alone, and several at once, which still report it once.
cases=(vespera dialects parse_options moment result timetable export detail/walk detail/expression_fields detail/id_table
       "timetable dialects vespera")
for headers in "${cases[@]}"; do
  source=""
  for h in $headers; do source+="#include <vespera/$h.hpp>"$'\n'; done
  for std in c++17 c++14; do
    if out=$("$compiler" -std=$std -fsyntax-only "${includes[@]}" -x c++ - <<<"$source" 2>&1); then
      echo "$headers with -std=$std: compiled" >&2; exit 1
    fi
    # Diagnostics, fatal ones included; not the quoted source lines under them.
    errors=$(grep -E 'error:' <<<"$out" || true)
    if [ "$(grep -c . <<<"$errors")" -ne 1 ] || ! grep -qF "$want" <<<"$errors"; then
      printf '%s with -std=%s: wanted the one error "%s", got:\n%s\n' "$headers" "$std" "$want" "$out" >&2
      exit 1
    fi
  done
done

# At C++20 the same headers compile.
printf '#include <vespera/%s.hpp>\n' vespera dialects parse_options moment result timetable export |
  "$compiler" -std=c++20 -fsyntax-only "${includes[@]}" -x c++ -
