#!/usr/bin/env bash
# End to end under a real window manager (openbox, on an X server of its
# own): pgtview's main dialog is a desktop window of the dialog's size, its
# caption across the whole window; the file dialog it owns stays above it
# when the main dialog is activated; dragging either caption moves that
# window on the desktop and in the program, whose keys and pixels follow.
set -uo pipefail
player=$1
sample=$2
work=$(mktemp -d)
pid=""
. "$(dirname "$0")/../../scripts/e2e/x11-lib.sh"
need_tools Xvfb xdpyinfo xdotool xprop xwininfo openbox import convert
trap 'kill ${pid:-} ${wm:-} 2>/dev/null; stop_private_x; rm -rf "$work"' EXIT
start_private_x 1024x768 || exit 1
start_openbox || exit 1
export PGT_CONFIG_DIR="$work/config"
mkdir -p "$PGT_CONFIG_DIR"
. "$(dirname "$0")/e2e_lib.sh"
cp "$sample" "$work/talk.prs"
caption="0,0,128" # an active caption

# Drags window $1 by its caption $2 $3 pixels and waits until the desktop
# has it there.
drag_caption() {
    local x y w h
    read -r x y w h < <(window_geometry "$1")
    xdotool mousemove $((x + w / 3)) $((y + 9))
    sleep 0.2
    xdotool mousedown 1
    for step in $(seq 1 10); do
        xdotool mousemove $((x + w / 3 + step * $2 / 10)) $((y + 9 + step * $3 / 10))
        sleep 0.05
    done
    xdotool mouseup 1
    wait_for_geometry "$1" "$((x + $2)) $((y + $3))" && return 0
    echo "window $1 is at $got after the drag, expected $((x + $2)) $((y + $3))"
    return 1
}

start_player
expect_window "Presentation Player" || exit 1
main=$(window_titled "Presentation Player")
expect_window "Add Presentation to the List" || exit 1
dialog=$(window_titled "Add Presentation to the List")
sleep 1

# The owned file dialog stays above the main dialog when that is activated.
xdotool windowactivate --sync "$main" 2>/dev/null
sleep 0.5
stacked_above "$dialog" "$main" || { echo "the file dialog went below the main dialog"; xprop -root _NET_CLIENT_LIST_STACKING; exit 1; }

# The file dialog dragged by its caption off the main dialog: it moves,
# shows its own pixels at the new place, and still takes the keys.
read -r dx dy dw dh < <(window_geometry "$dialog")
drag_caption "$dialog" $((width - dx - dw - 10)) 40 || exit 1
read -r dx dy dw dh < <(window_geometry "$dialog")
expect_pixel $((dx + dw / 2)) $((dy + 10)) "$caption" "the moved file dialog's caption" || exit 1
xdotool windowactivate --sync "$dialog" 2>/dev/null
sleep 0.3
xdotool type --delay 20 "$work/talk.prs"
xdotool key Return
for _ in $(seq 50); do
    xdotool search --onlyvisible --name "^Add Presentation to the List\$" >/dev/null 2>&1 || break
    sleep 0.1
done
xdotool search --onlyvisible --name "^Add Presentation to the List\$" >/dev/null 2>&1 &&
    { echo "the moved file dialog did not take the typed file"; exit 1; }

# The main dialog's window is the dialog, no more: its active caption runs
# across it, and just inside its corners lie the frame's light and shadow
# edges, not what is round the dialog.
sleep 0.5
check_main() {
    read -r mx my mw mh < <(window_geometry "$main")
    for at in $((mx + mw / 2)) $((mx + mw * 3 / 4)) $((mx + mw - 60)); do
        expect_pixel $at $((my + 10)) "$caption" "the main dialog's caption" || return 1
    done
    expect_pixel $((mx + 1)) $((my + 1)) "255,255,255" "inside the main dialog's top left corner" || return 1
    expect_pixel $((mx + mw - 2)) $((my + mh - 2)) "128,128,128" "inside its bottom right corner" || return 1
}
check_main || exit 1

# The main dialog dragged by its caption moves, and all of it with it.
drag_caption "$main" -80 90 || exit 1
check_main || exit 1
# Under a window manager the keyboard goes where it activates.
xdotool windowactivate --sync "$main" 2>/dev/null
sleep 0.3
xdotool key alt+f
sleep 0.5
xdotool key x
expect_exit_zero || exit 1
echo "the main dialog and its file dialog are desktop windows the window manager moves: passed"
