#!/usr/bin/env bash
# Runs the benchmarks: the Google Benchmark programs in build/bench, then
# whole-process timings of the tool: its start-up beside a hello world
# (build/bench/startup), what the first Parse in a process costs, a long
# listing (hyperfine) and its peak memory. The machine is shared
# and noisy: compare figures as ratios within one run.
#
#   scripts/bench.sh            everything
#   scripts/bench.sh parse      only the programs whose name starts so
#   scripts/bench.sh tool       only the whole-process timings
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh bench
scripts/build.sh >/dev/null
filter=${1:-}

for b in build/bench/*_bench; do
  name=$(basename "$b")
  [ "$filter" = tool ] && break
  [ -n "$filter" ] && [ "${name#"$filter"}" = "$name" ] && continue
  echo "== $name"
  "$b" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true \
       --benchmark_display_aggregates_only=true 2>/dev/null | grep -E '_median|^Benchmark|^-'
done
[ -n "$filter" ] && [ "$filter" != tool ] && exit 0

tool=build/vespera
hello=build/bench/hello_world
echo "== tool, whole process"
# hyperfine's summary shows the mean; the medians are read from its export,
# one line per command in the order given.
medians() {  # json
  sed -n 's/^ *"median": \([0-9.]*\),*$/\1/p' "$1"
}
timed() {  # runs warmup command [extra hyperfine options]
  local json
  json=$(mktemp)
  hyperfine --warmup "$2" --runs "$1" --style basic --export-json "$json" "${@:4}" "$3"
  medians "$json" | sed 's/.*/  median: & s/'
  rm -f "$json"
}

# Start-up: the tool beside a hello world linked as it is, and beside the
# same hello world linked with the shared cctz as well (the floor that
# loading cctz sets), run in turns by build/bench/startup so that a change of
# the machine's load falls on all of them alike; each ratio is the median of
# the rounds' ratios to the hello world. Then the same in a named local zone,
# whose first load is most of a short run there.
echo "== start-up, in turns with a hello world (build/bench/startup)"
build/bench/startup -r 2000 "$hello" -- build/bench/hello_world_cctz -- "$tool" -h \
  -- "$tool" -n 1 '* * * * *' -- "$tool" -t 2021-06-01T10:00:00Z -n 5 '*/15 9-17 * * mon-fri'
echo "  with TZ=America/New_York:"
TZ=America/New_York build/bench/startup -r 1000 "$hello" -- "$tool" -n 1 '* * * * *'

# The first Parse in a process compiles the patterns it needs; its cost is
# measured in 101 fresh processes, each also giving a second, warm Parse.
echo "== first Parse in a process (median of 101 processes)"
runs=$(mktemp)
for e in '*/15 9-17 * * mon-fri' '0 30 4 1 1 * 2030' '@daily'; do
  for _ in $(seq 101); do build/bench/first_parse "$e"; done >"$runs"
  first=$(cut -d' ' -f1 "$runs" | sort -n | sed -n 51p)
  warm=$(cut -d' ' -f2 "$runs" | sort -n | sed -n 51p)
  awk -v e="$e" -v f="$first" -v w="$warm" \
    'BEGIN { printf "  %-24s first %7.1f us, warm %5.2f us\n", e, f / 1e3, w / 1e3 }'
done
rm -f "$runs"

timed 20 3 "$tool -t 2021-01-01T00:00:00Z -n 1000000 '* * * * * * *' >/dev/null"
for n in 1000000 10000000; do
  rss=$( { /usr/bin/time -f '%M' "$tool" -t 2021-01-01T00:00:00Z -n $n '* * * * * * *' >/dev/null; } 2>&1 )
  echo "peak resident memory, -n $n: ${rss} KiB"
done
