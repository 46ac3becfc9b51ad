#!/usr/bin/env bash
# End to end on a real X server with the SDL2 display: pgtview started
# without a file opens its file dialog; the presentation typed there joins
# the play list, the File menu plays it full screen, Escape and End Show
# come back to the main dialog, and File Exit ends the program with 0.
# Fails without a display.
set -uo pipefail
player=$1
sample=$2
. "$(dirname "$0")/e2e_lib.sh"
cp "$sample" "$work/talk.prs"
start_player

# The main dialog and the file dialog over it are desktop windows of their
# own size; the file dialog's name field is selected and takes the path.
expect_window "Presentation Player" || exit 1
expect_window "Add Presentation to the List" || exit 1
sleep 1
focus
xdotool type --delay 20 "$work/talk.prs"
xdotool key Return
sleep 1
# The main dialog filters no keys, but its menu plays the list.
xdotool key alt+f
sleep 0.5
xdotool key p
# Page 1 fills the screen: a graduated background, lightest in the middle
# and deep blue towards the corners.
expect_near $cx $cy 150 200 250 || exit 1
expect_near 100 100 35 86 176 || exit 1
xdotool key Escape
# The go-to-page dialog over the show takes the keys once it is up.
expect_window "Go to Page" || exit 1
sleep 0.5
xdotool key alt+e
# Back at the main dialog; the show's window is gone.
expect_window "Presentation Player" || exit 1
expect_near $((win_x + win_w / 2)) $((win_y + win_h - 4)) 192 192 192 || exit 1
sleep 0.5
xdotool key alt+f
sleep 0.5
xdotool key x
expect_exit_zero || exit 1
echo "pgtview adds, plays and closes from its main dialog: passed"
