#!/usr/bin/env bash
# Formats vespera's C++ sources and headers with the committed .clang-format
# (clang-format 14), in place. With --check it changes nothing: it lists the
# files whose formatting differs and fails if there are any.
#
#   scripts/format.sh            format every file
#   scripts/format.sh --check    only check
set -euo pipefail
cd "$(dirname "$0")/.."

check=0
case "${1:-}" in
  "") ;;
  --check) check=1 ;;
  *) echo "usage: scripts/format.sh [--check]" >&2; exit 2 ;;
esac

scripts/deps.sh format
format=$(command -v clang-format-14 || command -v clang-format)
case "$("$format" --version)" in
  *"version 14."*) ;;
  *) echo "format.sh: $format is not clang-format 14: $("$format" --version)" >&2; exit 1 ;;
esac

# The project's own sources; build directories and fuzz corpora are skipped.
mapfile -t files < <(find include src tool tests bench fuzz examples python \
  -type d \( -name 'build*' -o -name 'corpus*' \) -prune -o \
  -type f \( -name '*.cpp' -o -name '*.hpp' \) -print | sort)

if [ $check -eq 0 ]; then
  "$format" -i --style=file "${files[@]}"
  exit 0
fi
differ=()
for f in "${files[@]}"; do
  "$format" --style=file "$f" | cmp -s - "$f" || differ+=("$f")
done
if [ ${#differ[@]} -gt 0 ]; then
  echo "not formatted (run scripts/format.sh):" >&2
  printf '  %s\n' "${differ[@]}" >&2
  exit 1
fi
echo "formatted: ${#files[@]} files"
