#!/usr/bin/env bash
# End to end under a real window manager (openbox, on an X server of its
# own): each top-level window is a desktop window of its own size, an owned
# dialog stays above its owner when the owner is activated, and dragging a
# dialog by our caption moves it, on the desktop and in the program.
set -uo pipefail
probe=$1
work=$(mktemp -d)
. "$(dirname "$0")/../../../scripts/e2e/x11-lib.sh"
need_tools Xvfb xdpyinfo xdotool xprop xwininfo openbox import convert
trap 'kill ${pid:-} ${wm:-} 2>/dev/null; stop_private_x; rm -rf "$work"' EXIT
start_private_x 1024x768 || exit 1

start_openbox || exit 1

env -u PGT_DISPLAY -u PGT_SCREEN_SIZE "$probe" --windows >"$work/out" 2>"$work/err" &
pid=$!
wait_for_line READY || exit 1

main=$(window_titled "probe main") || { echo "no desktop window for the main window"; exit 1; }
dialog=$(window_titled "probe dialog") || { echo "no desktop window for the dialog"; exit 1; }

# Each window is its own size, not the screen's.
read -r mx my mw mh < <(window_geometry "$main")
read -r dx dy dw dh < <(window_geometry "$dialog")
[ "$mw $mh" = "320 200" ] || { echo "main window is ${mw}x$mh, expected 320x200"; exit 1; }
[ "$dw $dh" = "240 150" ] || { echo "dialog is ${dw}x$dh, expected 240x150"; exit 1; }
[ "$mx $my" = "100 100" ] || { echo "main window is at $mx,$my, expected 100,100"; exit 1; }
# Our own pixels are in the windows: the main window's client and the dialog's.
[ "$(pixel $((mx + 40)) $((my + 100)))" = "40,90,200" ] || { echo "main window shows $(pixel $((mx + 40)) $((my + 100)))"; exit 1; }
[ "$(pixel $((dx + 120)) $((dy + 100)))" = "230,200,20" ] || { echo "dialog shows $(pixel $((dx + 120)) $((dy + 100)))"; exit 1; }

# The owned dialog stays above its owner when the owner is activated.
xdotool windowactivate --sync "$main" 2>/dev/null
sleep 0.5
stacked_above "$dialog" "$main" || { echo "the dialog went below its owner"; xprop -root _NET_CLIENT_LIST_STACKING; exit 1; }

# Dragging the dialog by our caption moves it, and the program follows.
xdotool mousemove $((dx + 60)) $((dy + 8))
sleep 0.2
xdotool mousedown 1
for step in $(seq 1 10); do
    xdotool mousemove $((dx + 60 + step * 15)) $((dy + 8 + step * 8))
    sleep 0.05
done
xdotool mouseup 1
want="$((dx + 150)) $((dy + 80))"
wait_for_geometry "$dialog" "$want" || { echo "the dialog is at $got after the drag, expected $want"; exit 1; }
read -r nx ny <<<"$got"
for _ in $(seq 50); do
    last=$(grep '^POS probe dialog' "$work/out" | tail -1 | awk '{print $4, $5}')
    [ "$last" = "$want" ] && break
    sleep 0.1
done
[ "$last" = "$want" ] || { echo "the program has the dialog at $last, the desktop at $want"; exit 1; }
[ "$(pixel $((nx + 120)) $((ny + 100)))" = "230,200,20" ] || { echo "the moved dialog shows $(pixel $((nx + 120)) $((ny + 100)))"; exit 1; }

xdotool key Escape
for _ in $(seq 50); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
wait $pid
rc=$?
[ $rc -eq 0 ] || { echo "probe exited with $rc"; cat "$work/err"; exit 1; }
echo "desktop windows are sized, stacked and moved by the window manager: passed"
