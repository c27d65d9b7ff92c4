#!/usr/bin/env bash
# Checks the hardening of installed binaries, as readelf and nm see it:
#   hardening_check.sh TOOL LIBRARY CHECKS
# TOOL is the installed vespera, LIBRARY the installed libvespera.so or
# libvespera.a, CHECKS the comma-separated checks the build promises:
#   pie              the tool is a position-independent executable
#   relro, bind-now  the tool and a shared library have full RELRO: a
#                    GNU_RELRO segment, and every symbol bound at start-up
#   stack-protector  the library's code calls __stack_chk_fail
#   fortify          the library's code calls the checked __*_chk functions
# The library's own code is read for the last two, since the tool also holds
# code built elsewhere (a static RE2).
set -euo pipefail
tool=$1 library=$2 checks=$3

fail() { echo "$1: $2" >&2; exit 1; }
shared=false
[[ $library == *.so* ]] && shared=true
undefined=$(nm -u "$library" 2>/dev/null | awk '{print $NF}' | sort -u)
[ -n "$undefined" ] || undefined=$(nm -D -u "$library" | awk '{print $NF}' | sort -u)

for check in ${checks//,/ }; do
  case $check in
    pie)
      readelf -h "$tool" | grep -q 'Type:[[:space:]]*DYN' || fail "$tool" "not position-independent"
      readelf -d "$tool" | grep -q 'FLAGS_1.*PIE' || fail "$tool" "not position-independent" ;;
    relro)
      targets=("$tool"); $shared && targets+=("$library")
      for binary in "${targets[@]}"; do
        readelf -lW "$binary" | grep -q GNU_RELRO || fail "$binary" "no RELRO segment"
      done ;;
    bind-now)
      targets=("$tool"); $shared && targets+=("$library")
      for binary in "${targets[@]}"; do
        readelf -d "$binary" | grep -Eq '\(FLAGS\).*BIND_NOW|\(FLAGS_1\).*NOW' ||
          fail "$binary" "symbols bound lazily (no BIND_NOW)"
      done ;;
    stack-protector)
      grep -q '^__stack_chk_fail' <<<"$undefined" || fail "$library" "no stack protector" ;;
    fortify)
      grep -Eq '^__[a-z]+_chk' <<<"$undefined" || fail "$library" "not built with _FORTIFY_SOURCE" ;;
    *) fail "$check" "unknown check" ;;
  esac
done
