#!/usr/bin/env bash
# End to end on a real X server with the SDL2 display: on the sample's
# builds page the shapes and the text are not there at first; each click
# brings the next one in (a wipe, a fly-in from the right, the text point
# by point with the point before dimmed), ending exactly as the reference
# tool builds the page off screen; the push button then goes back to the
# first page. Fails without a display.
set -uo pipefail
player=$1
sample=$2
reference_tool=$3
. "$(dirname "$0")/e2e_lib.sh"
need_tools compare
start_player "$sample"

builds_page=8
"$reference_tool" "${width}x${height}" $builds_page "$sample" "$work/built.png" built || {
    echo "the reference of the built page could not be drawn"
    exit 1
}
# The page (4:3) fitted into the screen, centred.
if [ $((width * 3)) -le $((height * 4)) ]; then fw=$width; else fw=$((height * 4 / 3)); fi
at() { echo $((cx + ($1 - 50) * fw / 100)); } # x of a percentage of the page's width
rect_x=$(at 20); ellipse_x=$(at 80)
corner_y=$((cy - fw * 3 / 8 + 4))

expect_near $cx $cy 150 200 250 || exit 1
focus
# Page Down to the builds page, each transition let end.
for _ in $(seq $((builds_page - 1))); do
    xdotool key Next
    sleep 2
done
# Nothing built yet: the background where the shapes will be.
expect_near $rect_x $cy 230 240 215 || { echo "the rectangle shows before its build"; exit 1; }
expect_near $ellipse_x $cy 200 220 245 || { echo "the ellipse shows before its build"; exit 1; }
click() { xdotool mousemove 3 $corner_y click 1; sleep 0.5; }
click
expect_near $rect_x $cy 255 51 0 || { echo "the first click did not wipe the rectangle in"; exit 1; }
expect_near $ellipse_x $cy 200 220 245 || { echo "the ellipse came in with the rectangle"; exit 1; }
click
expect_near $ellipse_x $cy 0 102 255 || { echo "the second click did not fly the ellipse in"; exit 1; }
for _ in 1 2 3; do click; done
expect_screen "$work/built.png" "the built page on the screen, against the page built off screen," || exit 1
# The push button at the bottom centre goes back to the first page.
xdotool mousemove $cx $((cy + fw * 27 / 100)) click 1 # 36 % of the height below the middle
sleep 0.3
expect_near $cx $cy 150 200 250 || { echo "the push button did not go back to the first page"; exit 1; }
xdotool key Escape
sleep 1
xdotool key alt+e
expect_exit_zero || exit 1
echo "pgtview plays the builds and the push button end to end: passed"
