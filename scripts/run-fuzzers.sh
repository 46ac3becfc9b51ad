#!/usr/bin/env bash
# Builds every fuzz target with clang's libFuzzer under ASan and UBSan and
# runs each for a bounded time on its seed corpus, a few side by side
# (FUZZ_JOBS, default half the cores, at most 4). Any crash fails the run.
# Usage: run-fuzzers.sh [seconds per target, default 20]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-20}
build=build-fuzz

CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DPGT_FUZZ=ON -DPGT_SANITIZE=ON \
    -DPGT_BENCHMARKS=OFF >/dev/null
targets=()
for f in "$build"/fuzz/*.corpus; do
    targets+=("$(basename "$f" .corpus)")
done
cmake --build "$build" -j"$(nproc)" --target "${targets[@]}"

export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export PGT_DISPLAY=headless PGT_ROOT="$PWD/$build/root"
# Targets run side by side, a few at a time, each for its full time.
jobs=${FUZZ_JOBS:-$(( $(nproc) / 2 ))}
[ "$jobs" -lt 1 ] && jobs=1
[ "$jobs" -gt 4 ] && jobs=4
results=$(mktemp -d)
trap 'rm -rf "$results"' EXIT
run_one() { # target: writes its verdict and, on a failure, the log's tail
    local t=$1 seeds work args
    seeds=$(cat "$build/fuzz/$t.corpus")
    work=$(mktemp -d)
    args=("$work")
    [ -n "$seeds" ] && [ -d "$seeds" ] && args+=("$seeds")
    if "$build/fuzz/$t" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 -artifact_prefix="$work/" \
        -print_final_stats=1 "${args[@]}" >"$work.log" 2>&1; then
        echo "fuzz $t: clean ($(grep -o 'stat::number_of_executed_units: *[0-9]*' "$work.log" | grep -o '[0-9]*$') inputs)" >"$results/$t"
    else
        { echo "fuzz $t: FAILED"; tail -40 "$work.log"; } >"$results/$t"
        touch "$results/$t.failed"
    fi
    rm -rf "$work" "$work.log"
}
running=0
for t in "${targets[@]}"; do
    run_one "$t" &
    running=$((running + 1))
    if [ "$running" -ge "$jobs" ]; then
        wait -n
        running=$((running - 1))
    fi
done
wait
failed=0
for t in "${targets[@]}"; do
    cat "$results/$t"
    [ -e "$results/$t.failed" ] && failed=$((failed + 1))
done
echo "fuzz: $(( ${#targets[@]} - failed )) passed, $failed failed"
[ "$failed" -eq 0 ]
