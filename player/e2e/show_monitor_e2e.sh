#!/usr/bin/env bash
# End to end on an X server of its own with two monitors: a primary one at
# 60 frames a second and a smaller one right of it at 85. The display layer
# sees both with their refresh, and paces a window on each to its own
# monitor; with the main dialog moved onto the second monitor, the show
# fills that monitor (the first stays as it was) and its go-to-page dialog
# opens there too. With "openbox" as the fourth argument all this runs
# under that window manager.
set -uo pipefail
player=$1
sample=$2
probe=$3
manager=${4:-}
work=$(mktemp -d)
pid=""
. "$(dirname "$0")/../../scripts/e2e/x11-lib.sh"
need_tools xdpyinfo xdotool xwininfo import convert
trap 'kill ${pid:-} ${wm:-} 2>/dev/null; stop_private_x; rm -rf "$work"' EXIT
start_two_monitor_x 1024x768@60 800x600@85 || exit 1
if [ "$manager" = openbox ]; then
    need_tools openbox xprop
    start_openbox || exit 1
fi
# Gives window $1 the keyboard: activated where a window manager runs,
# else focused under the pointer at $2 $3.
give_keys() {
    if [ -n "$manager" ]; then
        xdotool windowactivate --sync "$1" 2>/dev/null
        sleep 0.3
    else
        focus_at "$2" "$3"
    fi
}
export PGT_CONFIG_DIR="$work/config"
mkdir -p "$PGT_CONFIG_DIR"
. "$(dirname "$0")/e2e_lib.sh"
cp "$sample" "$work/talk.prs"

# The display layer's view: both monitors where the desktop has them, each
# with its refresh, and the frame interval of a window on it.
env -u PGT_DISPLAY -u PGT_SCREEN_SIZE "$probe" --monitors >"$work/monitors" 2>&1 ||
    { echo "the probe failed"; cat "$work/monitors"; exit 1; }
want="MONITORS 2
MONITOR 0 0 0 1024 768 60 16
MONITOR 1 1024 0 800 600 85 11"
[ "$(cat "$work/monitors")" = "$want" ] ||
    { echo "the display layer sees"; cat "$work/monitors"; echo "expected"; echo "$want"; exit 1; }

start_player
expect_window "Presentation Player" || exit 1
main=$(window_titled "Presentation Player")
expect_window "Add Presentation to the List" || exit 1
sleep 1
give_keys "$(window_titled "Add Presentation to the List")" $((win_x + win_w / 2)) $((win_y + win_h / 2))
xdotool type --delay 20 "$work/talk.prs"
xdotool key Return
sleep 1

# The main dialog goes to the second monitor; the program follows it there.
xdotool windowmove "$main" 1200 100
wait_for_geometry "$main" "1200 100" || { echo "the main dialog did not move: it is at $got"; exit 1; }
sleep 0.5
before=$(pixel 300 300)
give_keys "$main" 1300 110
xdotool key alt+f
sleep 0.5
xdotool key p

# The show is one window over the whole second monitor, page 1 in its
# middle; the first monitor shows what it showed before.
show=$(window_titled "Screen Show") || { echo "no show window"; cat "$work/err"; exit 1; }
wait_for_geometry "$show" "1024 0 800 600" ||
    { echo "the show is at $got, not over the second monitor (1024 0 800 600)"; exit 1; }
expect_near 1424 300 150 200 250 || exit 1
[ "$(pixel 300 300)" = "$before" ] || { echo "the first monitor changed under the show"; exit 1; }

# Escape: the go-to-page dialog opens on the show's monitor.
give_keys "$show" 1424 300
xdotool key Escape
goto=$(window_titled "Go to Page") || { echo "no go-to-page dialog"; exit 1; }
read -r gx gy gw gh < <(window_geometry "$goto")
if [ "$gx" -lt 1024 ] || [ $((gx + gw)) -gt 1824 ] || [ "$gy" -lt 0 ] || [ $((gy + gh)) -gt 600 ]; then
    echo "the go-to-page dialog is at $gx,$gy ${gw}x$gh, not on the show's monitor"
    exit 1
fi
sleep 0.5
give_keys "$goto" $((gx + gw / 2)) $((gy + 10))
xdotool key alt+e
expect_window "Presentation Player" || exit 1
sleep 0.5
give_keys "$main" $((win_x + win_w / 2)) $((win_y + 10))
xdotool key alt+f
sleep 0.5
xdotool key x
expect_exit_zero || exit 1
echo "the show plays on the monitor of the main dialog, at that monitor's refresh: passed"
