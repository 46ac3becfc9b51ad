#!/usr/bin/env bash
# End to end on a real X server with the SDL2 display: pgtview plays the
# sample presentation and steps to its page of pictures, which must show on
# the screen exactly as the reference tool draws it off screen. Fails
# without a display.
set -uo pipefail
player=$1
sample=$2
reference_tool=$3
. "$(dirname "$0")/e2e_lib.sh"
need_tools compare
start_player "$sample"

page=6
"$reference_tool" "${width}x${height}" $page "$sample" "$work/expected.png" || {
    echo "the reference of page $page could not be drawn"
    exit 1
}
# Page 1 shows; then Page Down to the pictures, each transition let end.
expect_near $cx $cy 150 200 250 || exit 1
focus
sleep 0.5
for _ in $(seq $((page - 1))); do
    xdotool key Next
    sleep 2
done
# The page's dark blue background around the pictures.
expect_near 4 4 51 51 102 || exit 1
expect_screen "$work/expected.png" "the page of pictures on the screen, against the page drawn off screen," || exit 1
xdotool key Escape
sleep 1
xdotool key alt+e
expect_exit_zero || exit 1
echo "pgtview shows the sample's pictures on the screen: passed"
