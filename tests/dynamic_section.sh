#!/usr/bin/env bash
# Checks the library search path that a binary's dynamic section holds:
#   dynamic_section.sh BINARY            no RPATH or RUNPATH entry is empty
#   dynamic_section.sh BINARY none       there is no RPATH or RUNPATH at all
#   dynamic_section.sh BINARY PATH       the search path is exactly PATH
# An empty entry (a leading, trailing or doubled ':') makes the loader look in
# the current directory, where anyone may have planted a library.
set -euo pipefail
binary=$1 expected=${2:-}
paths=$(readelf -d "$binary" | sed -n 's/.*(\(RPATH\|RUNPATH\)).*\[\(.*\)\]$/\2/p')
if [ "$expected" = none ]; then
  [ -z "$paths" ] || { echo "$binary: unexpected search path [$paths]" >&2; exit 1; }
  exit 0
fi
while IFS= read -r path; do
  [ -n "$path" ] || continue
  case ":$path:" in
    *::*) echo "$binary: empty entry in search path [$path]" >&2; exit 1 ;;
  esac
done <<<"$paths"
if [ -n "$expected" ] && [ "$paths" != "$expected" ]; then
  echo "$binary: search path [$paths], expected [$expected]" >&2; exit 1
fi
