#!/usr/bin/env bash
# Runs every benchmark of a build with the environment it needs (the
# installation root, a headless display for drawing into memory), then the
# start-up benchmark under Xvfb, and prints each figure beside its peer or
# limit. CPU time is compared: on a busy machine it varies far less than
# wall-clock time.
#
#   scripts/run-benchmarks.sh [build dir]     BENCH_REPS=3 for medians of 3
set -uo pipefail

build=${1:-build}
here=$(cd "$(dirname "$0")" && pwd)
out="$build/bench/results"
mkdir -p "$out"
rm -f "$out"/*.json
export PGT_ROOT
PGT_ROOT=$(cd "$build/root" && pwd)
export PGT_DISPLAY=headless
reps=${BENCH_REPS:-1}
status=0
for bench in "$build"/bench/*; do
    [ -x "$bench" ] && [ -f "$bench" ] || continue
    name=$(basename "$bench")
    echo "running $name" >&2
    args=(--benchmark_out="$out/$name.json" --benchmark_out_format=json)
    [ "$reps" -gt 1 ] && args+=(--benchmark_repetitions="$reps" --benchmark_report_aggregates_only=true)
    if ! "$bench" "${args[@]}" >"$out/$name.log" 2>&1; then
        echo "$name failed; see $out/$name.log" >&2
        status=1
    fi
done
echo
python3 "$here/bench-report.py" "$out"/*.json || status=1
echo
"$here/bench-startup.sh" "$build" || status=1
exit $status
