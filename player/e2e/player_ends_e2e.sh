#!/usr/bin/env bash
# End to end on X servers of its own: pgtview ends at once from whatever
# loop it is in. In the show, in the go-to-page dialog over the show, in the
# main dialog and in the file dialog over it, SIGTERM and SIGINT end it
# within a second (two allowed for a loaded machine) with 128 + the signal
# and nothing on standard error; when
# its X server goes away under the show, the go-to-page dialog or the main
# dialog it ends with 1 and one line on standard error.
set -uo pipefail
player=$1
sample=$2
work=$(mktemp -d)
. "$(dirname "$0")/../../scripts/e2e/x11-lib.sh"
need_tools Xvfb xdpyinfo xdotool import convert
xvfb=""
pid=""
trap 'kill $pid $xvfb 2>/dev/null; rm -rf "$work"' EXIT
export PGT_CONFIG_DIR="$work/config"
mkdir -p "$PGT_CONFIG_DIR"

# A private X server per case, so one can be killed under the player.
start_x() {
    start_private_x 1024x768
}
stop_x() {
    stop_private_x
}
# A player a failed case left running goes before the next case.
reap() {
    if [ -n "$pid" ] && kill -0 $pid 2>/dev/null; then
        kill -9 $pid
        wait $pid 2>/dev/null
    fi
    pid=""
}

# Brings the player into a state: show, goto (the go-to-page dialog over
# the show), main (the main dialog) or file (the file dialog over it).
enter() {
    if [ "$1" = show ] || [ "$1" = goto ]; then
        env -u PGT_DISPLAY -u PGT_SCREEN_SIZE "$player" "$sample" >"$work/out" 2>"$work/err" &
    else
        env -u PGT_DISPLAY -u PGT_SCREEN_SIZE "$player" >"$work/out" 2>"$work/err" &
    fi
    pid=$!
    . "$(dirname "$0")/e2e_lib.sh"
    case $1 in
    show) expect_near $cx $cy 150 200 250 || return 1 ;;
    goto)
        expect_near $cx $cy 150 200 250 || return 1
        focus
        xdotool key Escape
        sleep 1
        ;;
    file) expect_window "Add Presentation to the List" || return 1; sleep 1 ;;
    main)
        expect_window "Add Presentation to the List" || return 1
        sleep 1
        focus
        xdotool key Escape # the file dialog closes, the main dialog stays
        sleep 1
        ;;
    esac
    kill -0 $pid 2>/dev/null || { echo "pgtview ended before the test acted"; cat "$work/err"; return 1; }
}
# A loaded machine may not draw the first page in time: the state is tried
# once more on a fresh server before the case counts as failed.
enter_case() {
    enter "$1" && return 0
    reap
    stop_x
    start_x && enter "$1"
}

# Waits up to $1 milliseconds for the player to end; its exit value goes
# to $rc, the time it took to $took (ms).
ended_within() {
    local start now
    start=$(date +%s%N)
    while kill -0 $pid 2>/dev/null; do
        now=$(date +%s%N)
        if [ $(((now - start) / 1000000)) -gt "$1" ]; then
            echo "pgtview is still running after $1 ms"
            kill -9 $pid
            wait $pid 2>/dev/null
            return 1
        fi
        sleep 0.05
    done
    took=$((($(date +%s%N) - start) / 1000000))
    wait $pid
    rc=$?
    [ $took -le "${slowest:-0}" ] || slowest=$took
}

failures=0
fail() {
    echo "FAILED: $*"
    failures=$((failures + 1))
}

for state in show goto main file; do
    for sig in TERM INT; do
        case_name="SIG$sig in $state"
        start_x || { fail "$case_name: no X server"; continue; }
        if enter_case $state; then
            kill -$sig $pid
            # A second, and as much again for a machine under load.
            if ended_within 2000; then
                want=$((128 + $(kill -l $sig)))
                [ $rc -eq $want ] || fail "$case_name: exit value $rc, expected $want"
                [ ! -s "$work/err" ] || fail "$case_name: said on standard error: $(cat "$work/err")"
            else
                fail "$case_name: did not end in time"
            fi
        else
            fail "$case_name: the state was not reached"
        fi
        reap
        stop_x
    done
done

for state in show goto main; do
    case_name="X server gone in $state"
    start_x || { fail "$case_name: no X server"; continue; }
    if enter_case $state; then
        stop_x
        if ended_within 5000; then
            [ $rc -eq 1 ] || fail "$case_name: exit value $rc, expected 1"
            lines=$(wc -l <"$work/err")
            [ "$lines" -eq 1 ] || fail "$case_name: $lines lines on standard error: $(cat "$work/err")"
            grep -q "^pgtview: .*display" "$work/err" || fail "$case_name: said $(cat "$work/err")"
        else
            fail "$case_name: did not end once its display was gone"
        fi
    else
        fail "$case_name: the state was not reached"
    fi
    reap
    stop_x
done

[ $failures -eq 0 ] || exit 1
echo "pgtview ends on SIGTERM, SIGINT and a lost display from every loop (slowest: $slowest ms): passed"
