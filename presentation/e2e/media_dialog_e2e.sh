#!/usr/bin/env bash
# The movie dialog on a real X server: it shows as a window of its own
# titled "Add Movie"; a movie typed into its name field shows its first
# picture in the preview area when Preview is clicked (a movie wider than
# the area shrunk to its width, keeping its shape), and OK hands back a
# movie item for the file, stored in the presentation (the store box is
# checked at first). Fails without a display.
set -uo pipefail
probe=$1
resources=$2
work=$(mktemp -d)
. "$(dirname "$0")/../../scripts/e2e/x11-lib.sh"
need_tools xdpyinfo xdotool xwininfo import convert gst-launch-1.0
need_display
trap 'kill ${pid:-} 2>/dev/null; rm -rf "$work"' EXIT
export PGT_CONFIG_DIR="$work/config" TMPDIR="$work/tmp" PGT_AUDIO_SINK="fakesink sync=true"
mkdir -p "$PGT_CONFIG_DIR" "$TMPDIR"
# One second of a plain red picture, three times as wide as high.
gst-launch-1.0 -q videotestsrc num-buffers=30 pattern=red ! \
    video/x-raw,width=480,height=160,framerate=30/1 ! jpegenc ! avimux ! \
    filesink location="$work/red.avi" >/dev/null 2>&1 || { echo "the clip could not be made"; exit 1; }
cd "$work"
env -u PGT_DISPLAY -u PGT_SCREEN_SIZE "$probe" "$resources" >"$work/out" 2>"$work/err" &
pid=$!

wait_for_line SHOWN || exit 1
read -r _ _ ax ay _ aw ah _ px py _ ox oy _ title < <(grep '^SHOWN' "$work/out")
[ "$title" = "Add Movie" ] || { echo "the dialog is titled '$title'"; exit 1; }
window_titled "Add Movie" >/dev/null || { echo "no window titled 'Add Movie' shows"; exit 1; }
before=$(pixel "$ax" "$ay")
[ "$before" != "255,0,0" ] || { echo "the preview area is red before anything was chosen"; exit 1; }

# The name field has the keyboard.
focus_at "$ox" "$oy"
xdotool type --delay 20 "$work/red.avi"
xdotool mousemove "$px" "$py" click 1
expect_near "$ax" "$ay" 255 0 0 || { echo "the preview area does not show the movie"; cat "$work/err"; exit 1; }
# Across the whole width, but not up to the area's top.
expect_near $((ax - aw / 2 + 3)) "$ay" 255 0 0 || { echo "the movie does not reach the area's left edge"; exit 1; }
top=$(pixel "$ax" $((ay - ah / 2 + 3)))
[ "$top" != "255,0,0" ] || { echo "the movie was stretched to the area's height"; exit 1; }
xdotool mousemove "$ox" "$oy" click 1
wait_for_exit || exit 1
grep -q "^CHOSEN type 2 embedded 1 option 1 name $work/red.avi\$" "$work/out" ||
    { echo "OK did not hand back a stored movie item for the file"; exit 1; }
[ -z "$(ls -A "$TMPDIR")" ] || { echo "the stored copy outlived its item:"; ls "$TMPDIR"; exit 1; }
echo "the movie dialog on the real display: passed"
