#!/usr/bin/env bash
# Checks what the tool loads at start-up:
#   tool_linkage.sh TOOL STATIC_RE2
# With STATIC_RE2 on, the tool carries RE2 itself and loads no libre2. Always,
# the process has one C++ runtime: a tool that carries the runtime statically
# while a shared library still loads libstdc++.so.6 would export its copy to
# that library, and the two would interpose on each other.
set -euo pipefail
tool=$1 static_re2=$2
needed=$(readelf -d "$tool" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p')
case "$static_re2" in
  ON|on|TRUE|true|1)
    if grep -q '^libre2\.' <<<"$needed"; then
      echo "$tool: loads RE2 as a shared library: $(tr '\n' ' ' <<<"$needed")" >&2; exit 1
    fi ;;
esac
if ldd "$tool" | grep -q 'libstdc++\.so'; then
  # Only the runtime itself has strong definitions in namespace std; a
  # program's own are weak template instantiations. (Not operator new: a
  # sanitizer's runtime in the program defines that.)
  own=$(nm -D --defined-only "$tool" | awk '$2 == "T" && $3 ~ /^_Z(N|NK)?St/ && n++ < 3 { print $3 }')
  if [ -n "$own" ]; then
    echo "$tool: loads libstdc++.so.6 and also defines the C++ runtime:" $own >&2; exit 1
  fi
fi
