#!/usr/bin/env bash
# Runs the example scheduler for one round, as a user would, with its state
# file in a temporary directory.
set -euo pipefail
scheduler=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "$*" >&2; exit 1; }
export TZ=UTC

# Without a state file nothing was missed; the heartbeat runs within a second.
"$scheduler" "$work/state" --rounds 1 > "$work/out"
grep -q '^missed' "$work/out" && fail "missed runs without a state file: $(cat "$work/out")"
grep -Eq '^run job 1 at [0-9-]{10}T[0-9:]{8}\+00:00$' "$work/out" || fail "no heartbeat: $(cat "$work/out")"
[ "$(cat "$work/state")" -ge "$(($(date +%s) - 5))" ] || fail "state not written: $(cat "$work/state")"

# Down for 90 seconds: the heartbeat missed 90 runs (91 when the clock turns
# a second between the two reads), the last of them a second ago at most.
echo $(($(date +%s) - 90)) > "$work/state"
"$scheduler" "$work/state" --rounds 1 > "$work/out"
grep -Eq '^missed job 1: 9[01] runs, the last at ' "$work/out" || fail "missed: $(cat "$work/out")"
grep -q '^run job 1 at ' "$work/out" || fail "no heartbeat after the report: $(cat "$work/out")"

# A state file in the future: nothing was missed.
echo $(($(date +%s) + 3600)) > "$work/state"
"$scheduler" "$work/state" --rounds 1 > "$work/out"
grep -q '^missed' "$work/out" && fail "missed runs from a later time: $(cat "$work/out")"

# A wrong command line gets the usage and status 2.
status=0
"$scheduler" > /dev/null 2> "$work/err" || status=$?
[ $status -eq 2 ] && grep -q '^usage: scheduler STATE_FILE' "$work/err" || fail "usage: status $status"
echo "scheduler example works"
