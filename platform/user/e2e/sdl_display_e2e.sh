#!/usr/bin/env bash
# End-to-end test of the SDL2 display on a real X server: the probe shows a
# full-screen window with a panel; the screen is read back with a
# screenshot, keys go in through xdotool. Fails without an X display.
set -uo pipefail
probe=$1
for tool in xdpyinfo xdotool import convert; do
    command -v $tool >/dev/null || { echo "$tool is missing (scripts/install-deps.sh installs it)"; exit 1; }
done
if [ -z "${DISPLAY:-}" ] || ! xdpyinfo >/dev/null 2>&1; then
    echo "no X display answers at DISPLAY='${DISPLAY:-}' (run the test through scripts/with-xvfb.sh)"
    exit 1
fi
work=$(mktemp -d)
trap 'kill $pid ${xvfb:-} 2>/dev/null; rm -rf "$work"' EXIT
env -u PGT_DISPLAY -u PGT_SCREEN_SIZE "$probe" >"$work/out" 2>"$work/err" &
pid=$!

wait_for() { # a line on the probe's output, for up to 15 s
    for _ in $(seq 150); do
        grep -q "^$1" "$work/out" && return 0
        kill -0 $pid 2>/dev/null || break
        sleep 0.1
    done
    echo "probe never said $1"; cat "$work/out" "$work/err"
    return 1
}
pixel() { # colour of the screen at x y as r,g,b
    import -window root "$work/shot.png" 2>/dev/null || return 1
    convert "$work/shot.png" -format "%[fx:int(255*p{$1,$2}.r)],%[fx:int(255*p{$1,$2}.g)],%[fx:int(255*p{$1,$2}.b)]" info: 2>/dev/null
}
expect_pixel() { # x y colour: waits until the screen shows it (the X server maps windows late)
    local got=""
    for _ in $(seq 50); do
        got=$(pixel "$1" "$2")
        [ "$got" = "$3" ] && return 0
        sleep 0.2
    done
    echo "pixel at $1,$2 is $got, expected $3"
    return 1
}

wait_for READY || exit 1
read -r _ cx cy < <(grep '^READY' "$work/out")
mx=$((cx / 2)); my=$((cy / 2))
expect_pixel $mx $my "200,30,40" || exit 1
# The panel (white client below a caption) lies over the full-screen window.
expect_pixel 140 130 "255,255,255" || exit 1

xdotool mousemove $mx $my
wid=$(xdotool search --name '^probe$' 2>/dev/null | head -1)
[ -n "$wid" ] && xdotool windowfocus "$wid" 2>/dev/null
xdotool key r
wait_for GREEN || exit 1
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
shared_display=$DISPLAY
for n in $(seq 200 239); do
    [ -e "/tmp/.X${n}-lock" ] || [ -e "/tmp/.X11-unix/X${n}" ] || break
done
for event in sigterm xgone; do
    Xvfb ":$n" -screen 0 800x600x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb=$!
    export DISPLAY=":$n"
    for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
    : >"$work/out"
    env -u PGT_DISPLAY -u PGT_SCREEN_SIZE "$probe" >"$work/out" 2>"$work/err" &
    pid=$!
    wait_for READY || { kill $xvfb; exit 1; }
    if [ $event = sigterm ]; then kill -TERM $pid; tenths=10; else kill $xvfb; tenths=50; fi
    for _ in $(seq $tenths); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
    if kill -0 $pid 2>/dev/null; then
        echo "probe still runs after $event"
        kill -9 $pid
        kill $xvfb 2>/dev/null
        exit 1
    fi
    wait $pid
    rc=$?
    kill $xvfb 2>/dev/null
    wait $xvfb 2>/dev/null
    if [ $event = sigterm ]; then
        [ $rc -eq 143 ] || { echo "probe exited with $rc after SIGTERM"; cat "$work/err"; exit 1; }
    else
        [ $rc -eq 1 ] || { echo "probe exited with $rc without its display"; cat "$work/err"; exit 1; }
        [ "$(wc -l <"$work/err")" -eq 1 ] || { echo "probe said:"; cat "$work/err"; exit 1; }
    fi
done
export DISPLAY=$shared_display
echo "SDL2 display end to end: passed"
