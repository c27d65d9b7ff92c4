#!/usr/bin/env bash
# Installs what is missing, then configures and builds vespera in build/.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
jobs=$(nproc 2>/dev/null || echo 2)
# The build type stays what build/'s cache holds (scripts/test.sh makes it
# Release); a new build/ gets the project's default, RelWithDebInfo.
cmake -S . -B build >/dev/null
cmake --build build -j "$jobs" "$@"
