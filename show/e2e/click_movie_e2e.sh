#!/usr/bin/env bash
# End to end on a real X server with the SDL2 display: pgtview plays a
# presentation whose first page has a rectangle that starts a movie when
# clicked. The movie's frames change on the screen in the middle of the
# show window, and only there; when it has ended the page comes back as it
# was and the show stays on it. Fails without a display.
set -uo pipefail
player=$1
deck_tool=$2
grabber=$3
. "$(dirname "$0")/../../player/e2e/e2e_lib.sh"
need_tools compare gst-launch-1.0
export PGT_AUDIO_SINK="fakesink sync=true"
# Four seconds of a moving ball, 320 x 240.
gst-launch-1.0 -q videotestsrc num-buffers=120 pattern=ball ! \
    video/x-raw,width=320,height=240,framerate=30/1 ! jpegenc ! avimux ! \
    filesink location="$work/clip.avi" >/dev/null 2>&1 || { echo "the clip could not be made"; exit 1; }
PGT_DISPLAY=headless "$deck_tool" "$work/movie.prs" "$work/clip.avi" "$(dirname "$player")/VWRESEN.DLL" ||
    { echo "the presentation could not be written"; exit 1; }
rm "$work/clip.avi" # the presentation carries it
start_player "$work/movie.prs"

# The page (4:3) fitted into the screen, centred; the rectangle spans 5 %
# to 25 % of it from its bottom left corner.
if [ $((width * 3)) -le $((height * 4)) ]; then fw=$width; else fw=$((height * 4 / 3)); fi
fh=$((fw * 3 / 4))
rect_x=$((cx - fw * 35 / 100)); rect_y=$((cy + fh * 35 / 100))
movie_x=$((cx - 160)); movie_y=$((cy - 120))
expect_near $rect_x $rect_y 255 0 0 || { echo "the rectangle to click is not on the screen"; exit 1; }
sleep 0.5
import -window root "$work/before.png" || { echo "the screen could not be read"; exit 1; }
focus_at $rect_x $rect_y
sleep 0.3
"$grabber" 1500 "$work/last.png" >"$work/grab" 2>&1 &
grab=$!
for _ in $(seq 50); do grep -q GRABBING "$work/grab" && break; sleep 0.1; done
xdotool click 1
wait $grab || { echo "the screen could not be grabbed"; cat "$work/grab"; exit 1; }
read -r _ grabs _ changes _ first _ last _ distinct < <(grep '^grabs' "$work/grab")
echo "grabbed $grabs pictures: $distinct distinct from $first to $last ms"
if [ "${distinct:-0}" -lt 10 ]; then
    echo "the movie showed ${distinct:-no} distinct pictures in 1.5 s; at least 10 expected"
    cat "$work/err"
    exit 1
fi
# Two moments while it plays: the movie's rectangle differs, the rest of
# the screen does not.
import -window root "$work/a.png" && sleep 0.25 && import -window root "$work/b.png" ||
    { echo "the screen could not be read"; exit 1; }
area() { compare -metric AE -extract "$1" "$work/a.png" "$work/b.png" null: 2>&1; }
inside=$(area 320x240+$movie_x+$movie_y)
above=$(area ${width}x$movie_y+0+0)
below=$(area ${width}x$((height - movie_y - 240))+0+$((movie_y + 240)))
echo "pixels changed: $inside inside the movie, $above above it, $below below it"
if [ "${inside:-0}" = 0 ] || [ "$above" != 0 ] || [ "$below" != 0 ]; then
    echo "the frames must change inside the movie's rectangle only"
    cp "$work/a.png" "${E2E_SHOT:-/dev/null}" 2>/dev/null
    exit 1
fi
# After its end the page is back as it was before the click.
expect_screen "$work/before.png" "after the movie the screen, against the page before the click," || exit 1
xdotool key Escape
sleep 1
xdotool key alt+e
expect_exit_zero || exit 1
echo "pgtview plays a movie started by a click end to end: passed"
