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
  # operator new and the stream set-up are defined only by the runtime itself.
  own=$(nm -D --defined-only "$tool" | awk '$3 == "_Znwm" || $3 == "_ZNSt8ios_base4InitC1Ev" { print $3 }')
  if [ -n "$own" ]; then
    echo "$tool: loads libstdc++.so.6 and also defines the C++ runtime: $own" >&2; exit 1
  fi
fi
