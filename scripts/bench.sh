#!/usr/bin/env bash
# Runs the benchmarks: the Google Benchmark programs in build/bench, then
# whole-process timings of the tool with hyperfine (installed here when
# missing): its start-up beside a hello world, what the first Parse in a
# process costs, a long listing and its peak memory. The machine is shared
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

# Start-up: the tool beside a hello world linked as it is, both in each
# hyperfine run, so that the ratio of the medians compares like with like on
# a noisy machine. hyperfine times one command after the other and the load
# may change in between, so there are many short runs and the ratio reported
# is the median of theirs.
json=$(mktemp) log=$(mktemp)
rounds=15 hellos=() tools=() ratios=()
for _ in $(seq $rounds); do
  # Its warnings about outliers would repeat every run; its errors are shown.
  hyperfine -N --warmup 5 --runs 60 --style none --export-json "$json" \
    "$hello" "$tool -t 2021-06-01T10:00:00Z -n 5 '*/15 9-17 * * mon-fri'" 2>"$log" \
    || { cat "$log" >&2; exit 1; }
  read -r h t <<<"$(medians "$json" | tr '\n' ' ')"
  hellos+=("$h") tools+=("$t")
  ratios+=("$(awk -v h="$h" -v t="$t" 'BEGIN { printf "%.2f", t / h }')")
done
rm -f "$json" "$log"
median() { printf '%s\n' "$@" | sort -g | sed -n "$((($# + 1) / 2))p"; }
awk -v h="$(median "${hellos[@]}")" -v t="$(median "${tools[@]}")" -v r="$(median "${ratios[@]}")" \
  -v n=$rounds 'BEGIN { printf "  hello world %.3f ms, tool %.3f ms: the tool takes %.2fx the hello world (medians of %d runs)\n", h * 1e3, t * 1e3, r, n }'
echo "  the ratio in each run: ${ratios[*]}"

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
