#!/usr/bin/env bash
# End-to-end test of the SDL2 display on a real X server: the probe shows a
# full-screen window with a panel; the screen is read back with a
# screenshot, keys go in through xdotool. Skips (77) without an X display.
set -uo pipefail
probe=$1
if [ -z "${DISPLAY:-}" ] || ! xdpyinfo >/dev/null 2>&1; then
    echo "no X display: skipped"
    exit 77
fi
for tool in xdotool import convert; do
    command -v $tool >/dev/null || { echo "$tool missing: skipped"; exit 77; }
done
work=$(mktemp -d)
trap 'kill $pid 2>/dev/null; rm -rf "$work"' EXIT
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
wid=$(xdotool search --name '^sdl probe$' 2>/dev/null | head -1)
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
echo "SDL2 display end to end: passed"
