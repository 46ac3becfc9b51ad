#!/usr/bin/env bash
# End to end on a real X server with the SDL2 display: F1 on the main
# dialog opens the help viewer on the main dialog's panel, under the help
# title, placed and drawn exactly as the reference tool draws it off
# screen. Fails without a display or the X tools it needs.
set -uo pipefail
player=$1
reference_tool=$2
. "$(dirname "$0")/e2e_lib.sh"
need_tools compare

read -r hx hy hw hh < <("$reference_tool" "${width}x${height}" "$work/help.png") || {
    echo "the reference of the help viewer could not be drawn"
    exit 1
}
start_player

# The file dialog of a start without a file; Escape leaves the main dialog.
expect_window "Add Presentation to the List" || exit 1
sleep 1
focus
xdotool mousemove 5 5
# The viewer's panel is white. A loaded machine may lose a key while the
# file dialog closes: Escape and F1 are pressed again then.
shown=""
for _ in 1 2 3; do
    xdotool key Escape
    sleep 2
    xdotool key F1
    if expect_near $((hx + hw / 2)) $((hy + hh - 20)) 255 255 255; then
        shown=1
        break
    fi
done
[ -n "$shown" ] || { echo "F1 opened no help viewer"; exit 1; }
# Then the whole cover page must be the reference, pixel for pixel (on a
# 24-bit screen).
depth=$(xdpyinfo | awk '/depth of root window:/ { print $5; exit }')
[ "$depth" = 24 ] || { echo "screen depth $depth: the viewer cannot be compared"; exit 1; }
differing=""
for _ in $(seq 50); do
    sleep 0.2
    import -window root "$work/shot.png" 2>/dev/null || continue
    convert "$work/shot.png" -crop "${hw}x${hh}+${hx}+${hy}" +repage "$work/viewer.png"
    differing=$(compare -metric AE "$work/viewer.png" "$work/help.png" null: 2>&1)
    [ "$differing" = 0 ] && break
done
cp "$work/viewer.png" "${E2E_SHOT:-/dev/null}" 2>/dev/null
if [ "$differing" != 0 ]; then
    echo "the help viewer on the screen differs from its reference in ${differing:-unknown} pixels"
    cp "$work/help.png" "${E2E_SHOT:-/dev/null}.expected.png" 2>/dev/null
    exit 1
fi
echo "F1 on the main dialog opens its help panel: passed"
