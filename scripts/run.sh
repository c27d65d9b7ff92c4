#!/usr/bin/env bash
# Installs what is missing, builds the tool and runs it with the arguments
# given, e.g.  scripts/run.sh -n 5 '*/15 9-17 * * mon-fri'
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh --target vespera_cli >&2
exec build/vespera "$@"
