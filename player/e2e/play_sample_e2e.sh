#!/usr/bin/env bash
# End to end on a real X server with the SDL2 display: pgtview plays the
# sample presentation full screen, Page Down shows the second page, which
# must be on the screen exactly as the reference tool draws it off screen,
# Escape ends the show and the program exits with 0. Fails without a
# display.
set -uo pipefail
player=$1
sample=$2
reference_tool=$3
. "$(dirname "$0")/e2e_lib.sh"
command -v compare >/dev/null || { echo "compare is missing (scripts/install-deps.sh installs it)"; exit 1; }
work=$(mktemp -d)
trap 'kill $pid 2>/dev/null; rm -rf "$work"' EXIT
export PGT_CONFIG_DIR="$work/config"
mkdir -p "$PGT_CONFIG_DIR"
env -u PGT_DISPLAY -u PGT_SCREEN_SIZE "$player" "$sample" >"$work/out" 2>"$work/err" &
pid=$!

"$reference_tool" "${width}x${height}" 2 "$sample" "$work/page2.png" || {
    echo "the reference of page 2 could not be drawn"
    exit 1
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
expect_exit_zero || exit 1
echo "pgtview plays the sample end to end: passed"
