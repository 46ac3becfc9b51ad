#!/usr/bin/env bash
# End to end on a real X server with the SDL2 display: pgtview plays the
# sample presentation full screen, Page Down shows the second page, Escape
# ends the show and the program exits with 0. Skips (77) without a display.
set -uo pipefail
player=$1
sample=$2
. "$(dirname "$0")/e2e_lib.sh"
work=$(mktemp -d)
trap 'kill $pid 2>/dev/null; rm -rf "$work"' EXIT
export PGT_CONFIG_DIR="$work/config"
mkdir -p "$PGT_CONFIG_DIR"
env -u PGT_DISPLAY -u PGT_SCREEN_SIZE "$player" "$sample" >"$work/out" 2>"$work/err" &
pid=$!

# Page 1: a graduated background, lightest in the middle.
expect_near $cx $cy 150 200 250 || exit 1
focus
xdotool key Next
# Page 2: the title page, pale blue above its title.
expect_near $cx $((height / 12)) 200 200 255 || exit 1
cp "$work/shot.png" "${E2E_SHOT:-/dev/null}" 2>/dev/null
# Escape opens the go-to-page dialog; its End Show button ends the show.
xdotool key Escape
sleep 1
xdotool key alt+e
expect_exit_zero || exit 1
echo "pgtview plays the sample end to end: passed"
