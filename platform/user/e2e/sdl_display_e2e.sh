#!/usr/bin/env bash
# End-to-end test of the SDL2 display on a real X server: the probe shows a
# full-screen window with a panel; the screen is read back with a
# screenshot, keys go in through xdotool. Fails without an X display.
set -uo pipefail
probe=$1
work=$(mktemp -d)
. "$(dirname "$0")/../../../scripts/e2e/x11-lib.sh"
need_tools xdpyinfo xdotool import convert
need_display
trap 'kill ${pid:-} 2>/dev/null; stop_private_x; rm -rf "$work"' EXIT
env -u PGT_DISPLAY -u PGT_SCREEN_SIZE "$probe" >"$work/out" 2>"$work/err" &
pid=$!

wait_for_line READY || exit 1
read -r _ cx cy < <(grep '^READY' "$work/out")
mx=$((cx / 2)); my=$((cy / 2))
expect_pixel $mx $my "200,30,40" || exit 1
# The panel (white client below a caption) lies over the full-screen window.
expect_pixel 140 130 "255,255,255" || exit 1

focus_at $mx $my
xdotool key r
wait_for_line GREEN || exit 1
expect_pixel $mx $my "30,180,60" || exit 1
xdotool key Escape
for _ in $(seq 100); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
wait $pid
rc=$?
cat "$work/out"
[ $rc -eq 0 ] || { echo "probe exited with $rc"; cat "$work/err"; exit 1; }

# On an X server of its own: SIGTERM ends the probe's loop within a second
# with 128 + 15; a server that goes away ends it with 1 and one line on
# standard error.
for event in sigterm xgone; do
    start_private_x 800x600 || exit 1
    : >"$work/out"
    env -u PGT_DISPLAY -u PGT_SCREEN_SIZE "$probe" >"$work/out" 2>"$work/err" &
    pid=$!
    wait_for_line READY || exit 1
    if [ $event = sigterm ]; then kill -TERM $pid; tenths=10; else kill $xvfb; tenths=50; fi
    for _ in $(seq $tenths); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
    if kill -0 $pid 2>/dev/null; then
        echo "probe still runs after $event"
        kill -9 $pid
        exit 1
    fi
    wait $pid
    rc=$?
    stop_private_x
    if [ $event = sigterm ]; then
        [ $rc -eq 143 ] || { echo "probe exited with $rc after SIGTERM"; cat "$work/err"; exit 1; }
    else
        [ $rc -eq 1 ] || { echo "probe exited with $rc without its display"; cat "$work/err"; exit 1; }
        [ "$(wc -l <"$work/err")" -eq 1 ] || { echo "probe said:"; cat "$work/err"; exit 1; }
    fi
done
echo "SDL2 display end to end: passed"
