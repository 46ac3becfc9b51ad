#!/usr/bin/env bash
# End to end on a real X server: pgtview shows a page with a movie object
# (its file stored in the presentation) and the object's label, the film
# strip picture, stands on the screen at its own pixel size; the next page,
# without media, shows none of it. Fails without a display.
set -uo pipefail
player=$1
deck_tool=$2
. "$(dirname "$0")/../../player/e2e/e2e_lib.sh"
need_tools gst-launch-1.0
export TMPDIR="$work/tmp" PGT_AUDIO_SINK="fakesink sync=true"
mkdir -p "$TMPDIR"
gst-launch-1.0 -q videotestsrc num-buffers=30 ! video/x-raw,width=160,height=120,framerate=30/1 ! \
    jpegenc ! avimux ! filesink location="$work/clip.avi" >/dev/null 2>&1 ||
    { echo "the clip could not be made"; exit 1; }
PGT_DISPLAY=headless "$deck_tool" "$work/movie.prs" "$work/clip.avi" "$(dirname "$player")/VWRESEN.DLL" ||
    { echo "the presentation could not be written"; exit 1; }
rm "$work/clip.avi" # the presentation carries it
start_player "$work/movie.prs"

# Pixels of the strip's blue on the screen: 88 in the picture, some of them
# under the file name written over it.
strip_blue() {
    import -window root "$work/shot.png" 2>/dev/null || { echo -1; return; }
    convert "$work/shot.png" -fill black +opaque "rgb(48,96,192)" -fill white -opaque "rgb(48,96,192)" \
        -format "%[fx:int(mean*w*h+0.5)]" info: 2>/dev/null
}
blue=0
for _ in $(seq 50); do
    blue=$(strip_blue)
    [ "${blue:-0}" -ge 60 ] && break
    kill -0 $pid 2>/dev/null || { echo "pgtview ended early"; cat "$work/err"; exit 1; }
    sleep 0.2
done
echo "the movie's page shows $blue pixels of the label's blue"
cp "$work/shot.png" "${E2E_SHOT:-/dev/null}" 2>/dev/null
[ "${blue:-0}" -ge 60 ] && [ "$blue" -le 88 ] || { echo "the movie object's label is not on the screen"; cat "$work/err"; exit 1; }
focus
xdotool key Next
for _ in $(seq 50); do
    blue=$(strip_blue)
    [ "$blue" = 0 ] && break
    sleep 0.2
done
echo "the page without media shows $blue"
[ "$blue" = 0 ] || { echo "the label stays on a page without media"; exit 1; }
xdotool key Escape
sleep 1
xdotool key alt+e
expect_exit_zero || exit 1
echo "pgtview shows a movie object's label end to end: passed"
