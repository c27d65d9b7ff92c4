#!/usr/bin/env bash
# Runs the benchmarks: the Google Benchmark programs in build/bench, then
# whole-process timings of the tool with hyperfine (installed here when
# missing) and its peak memory. The machine is shared and noisy: compare
# figures as ratios within one run.
#
#   scripts/bench.sh            everything
#   scripts/bench.sh parse      only the programs whose name starts so
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh bench
scripts/build.sh >/dev/null
filter=${1:-}

for b in build/bench/*_bench; do
  name=$(basename "$b")
  [ -n "$filter" ] && [ "${name#"$filter"}" = "$name" ] && continue
  echo "== $name"
  "$b" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true \
       --benchmark_display_aggregates_only=true 2>/dev/null | grep -E '_median|^Benchmark|^-'
done
[ -n "$filter" ] && exit 0

tool=build/vespera
echo "== tool, whole process"
# hyperfine's summary shows the mean; the median is read from its export.
timed() {  # runs warmup command [extra hyperfine options]
  local json
  json=$(mktemp)
  hyperfine --warmup "$2" --runs "$1" --style basic --export-json "$json" "${@:4}" "$3"
  sed -n 's/^ *"median": \([0-9.]*\),*$/  median: \1 s/p' "$json" | head -n 1
  rm -f "$json"
}
timed 200 20 "$tool -t 2021-06-01T10:00:00Z -n 5 '*/15 9-17 * * mon-fri'" -N
timed 20 3 "$tool -t 2021-01-01T00:00:00Z -n 1000000 '* * * * * * *' >/dev/null"
for n in 1000000 10000000; do
  rss=$( { /usr/bin/time -f '%M' "$tool" -t 2021-01-01T00:00:00Z -n $n '* * * * * * *' >/dev/null; } 2>&1 )
  echo "peak resident memory, -n $n: ${rss} KiB"
done
