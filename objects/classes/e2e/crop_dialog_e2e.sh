#!/usr/bin/env bash
# The crop dialog on a real X server: the picture and the crop's corner
# handle must show where the probe says; the corner dragged with xdotool
# must take its handle along and leave the picture clean behind it, and
# Return must answer the grown crop. Fails without a display.
set -uo pipefail
probe=$1
resources=$2
work=$(mktemp -d)
. "$(dirname "$0")/../../../scripts/e2e/x11-lib.sh"
need_tools xdpyinfo xdotool import convert
need_display
trap 'kill ${pid:-} 2>/dev/null; rm -rf "$work"' EXIT
env -u PGT_DISPLAY "$probe" "$resources" >"$work/out" 2>"$work/err" &
pid=$!

wait_for_line SHOWN || exit 1
read -r _ _ px py picture _ cx cy inverted <<<"$(grep '^SHOWN' "$work/out")"
expect_pixel "$px" "$py" "$picture" "the picture" || exit 1
expect_pixel "$cx" "$cy" "$inverted" "the crop's corner handle" || exit 1

# The bottom-right corner 20 to the right and 12 down.
focus_at "$px" "$py"
xdotool mousemove "$cx" "$cy"
sleep 0.2
xdotool mousedown 1
for step in 1 2 3 4; do
    xdotool mousemove $((cx + step * 5)) $((cy + step * 3))
    sleep 0.05
done
xdotool mouseup 1
expect_pixel $((cx + 20)) $((cy + 12)) "$inverted" "the moved corner handle" || exit 1
expect_pixel "$cx" "$cy" "$picture" "the picture where the handle was" || exit 1

xdotool key Return
wait_for_exit || exit 1
grep -q '^RESULT 1 20 10 100 62$' "$work/out" || { echo "the dialog did not answer the dragged crop"; exit 1; }
echo "crop dialog on the real display: passed"
