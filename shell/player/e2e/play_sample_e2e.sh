#!/usr/bin/env bash
# End to end on a real X server with the SDL2 display: pgtview plays the
# sample presentation full screen, Page Down shows the second page, which
# must be on the screen exactly as the reference tool draws it off screen,
# Escape ends the show and the program exits with 0. Skips (77) without a
# display.
set -uo pipefail
player=$1
sample=$2
reference_tool=$3
if [ -z "${DISPLAY:-}" ] || ! xdpyinfo >/dev/null 2>&1; then
    echo "no X display: skipped"
    exit 77
fi
for tool in xdotool import convert compare; do
    command -v $tool >/dev/null || { echo "$tool missing: skipped"; exit 77; }
done
work=$(mktemp -d)
trap 'kill $pid 2>/dev/null; rm -rf "$work"' EXIT
export PGT_CONFIG_DIR="$work/config"
mkdir -p "$PGT_CONFIG_DIR"
env -u PGT_DISPLAY -u PGT_SCREEN_SIZE "$player" "$sample" >"$work/out" 2>"$work/err" &
pid=$!

read -r width height < <(xdpyinfo | awk '/dimensions:/ { split($2, d, "x"); print d[1], d[2] }')
cx=$((width / 2)); cy=$((height / 2))
"$reference_tool" "${width}x${height}" 2 "$sample" "$work/page2.png" || {
    echo "the reference of page 2 could not be drawn"
    exit 1
}
pixel() { # colour of the screen at x y as r,g,b
    import -window root "$work/shot.png" 2>/dev/null || return 1
    convert "$work/shot.png" -format "%[fx:int(255*p{$1,$2}.r)],%[fx:int(255*p{$1,$2}.g)],%[fx:int(255*p{$1,$2}.b)]" info: 2>/dev/null
}
# Waits until the screen at x y shows a colour close to r,g,b.
expect_near() {
    local x=$1 y=$2 got=""
    shift 2
    for _ in $(seq 75); do
        got=$(pixel $x $y)
        if [ -n "$got" ]; then
            IFS=, read -r r g b <<<"$got"
            if [ $(( (r - $1) * (r - $1) + (g - $2) * (g - $2) + (b - $3) * (b - $3) )) -lt 1200 ]; then
                return 0
            fi
        fi
        kill -0 $pid 2>/dev/null || { echo "pgtview ended early"; cat "$work/err"; return 1; }
        sleep 0.2
    done
    echo "pixel at $x,$y is $got, expected about $1,$2,$3"
    return 1
}
focus() {
    local wid
    wid=$(xdotool search --name '^pgtview$' 2>/dev/null | head -1)
    [ -n "$wid" ] && xdotool windowfocus "$wid" 2>/dev/null
    xdotool mousemove $cx $cy
}

# Page 1: a graduated background, lightest in the middle.
expect_near $cx $cy 150 200 250 || exit 1
focus
xdotool key Next
# Page 2: the title page, pale blue above its title.
expect_near $cx $((height / 12)) 200 200 255 || exit 1
# Once the transition is over (two screenshots alike), the screen is the
# page as drawn off screen, pixel for pixel: on a 24-bit screen, where
# nothing rounds the colours.
depth=$(xdpyinfo | awk '/depth of root window:/ { print $5; exit }')
differing=""
[ "$depth" = 24 ] || { echo "screen depth $depth: page 2 not compared"; differing=0; }
for _ in $(seq 25); do
    [ "$depth" = 24 ] || break
    cp "$work/shot.png" "$work/before.png"
    sleep 0.2
    import -window root "$work/shot.png" 2>/dev/null || continue
    [ "$(compare -metric AE "$work/before.png" "$work/shot.png" null: 2>&1)" = 0 ] || continue
    differing=$(compare -metric AE "$work/shot.png" "$work/page2.png" null: 2>&1)
    break
done
cp "$work/shot.png" "${E2E_SHOT:-/dev/null}" 2>/dev/null
if [ "$differing" != 0 ]; then
    echo "page 2 on the screen differs from the page drawn off screen in ${differing:-unknown} pixels"
    cp "$work/page2.png" "${E2E_SHOT:-/dev/null}.expected.png" 2>/dev/null
    exit 1
fi
# Escape opens the go-to-page dialog; its End Show button ends the show.
xdotool key Escape
sleep 1
xdotool key alt+e
for _ in $(seq 100); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
if kill -0 $pid 2>/dev/null; then
    echo "pgtview is still running after Escape"
    exit 1
fi
wait $pid
rc=$?
[ $rc -eq 0 ] || { echo "pgtview exited with $rc"; cat "$work/err"; exit 1; }
echo "pgtview plays the sample end to end: passed"
