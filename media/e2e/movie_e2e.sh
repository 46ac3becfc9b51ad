#!/usr/bin/env bash
# End to end on a real X server with the SDL2 display: a movie played in a
# rectangle of a black window shows changing frames inside that rectangle,
# and nothing changes outside it. Fails without a display.
set -uo pipefail
probe=$1
grabber=$2
work=$(mktemp -d)
pid=0
trap '[ $pid -ne 0 ] && kill $pid 2>/dev/null; rm -rf "$work"' EXIT
for tool in xdpyinfo import compare convert gst-launch-1.0; do
    command -v $tool >/dev/null || { echo "$tool is missing (scripts/install-deps.sh installs it)"; exit 1; }
done
if [ -z "${DISPLAY:-}" ] || ! xdpyinfo >/dev/null 2>&1; then
    echo "no X display answers at DISPLAY='${DISPLAY:-}' (run the test through scripts/with-xvfb.sh)"
    exit 1
fi
gst-launch-1.0 -q videotestsrc num-buffers=60 pattern=ball ! \
    video/x-raw,width=320,height=240,framerate=30/1 ! jpegenc ! avimux ! \
    filesink location="$work/clip.avi" >/dev/null 2>&1 || { echo "the clip could not be made"; exit 1; }
export PGT_AUDIO_SINK="fakesink sync=true"
env -u PGT_DISPLAY -u PGT_SCREEN_SIZE "$probe" "$work/clip.avi" 100 80 8 >"$work/out" 2>"$work/err" &
pid=$!
for _ in $(seq 100); do grep -q PLAYING "$work/out" && break; sleep 0.1; done
grep -q PLAYING "$work/out" || { echo "the movie did not start"; cat "$work/err"; exit 1; }
sleep 0.5
# The picture moves on the screen, frame by frame.
"$grabber" 1500 "$work/last.png" >"$work/grab" 2>&1 || { echo "the screen could not be grabbed"; cat "$work/grab"; exit 1; }
read -r _ grabs _ changes _ first _ last _ distinct < <(grep '^grabs' "$work/grab")
echo "grabbed $grabs pictures: $distinct distinct from $first to $last ms"
if [ "${distinct:-0}" -lt 10 ]; then
    echo "the movie showed $distinct distinct pictures in 1.5 s; at least 10 expected"
    exit 1
fi
# Two moments: the movie's rectangle differs, the rest of the screen does not.
import -window root "$work/a.png" && sleep 0.25 && import -window root "$work/b.png" ||
    { echo "the screen could not be read"; exit 1; }
inside=$(compare -metric AE -extract 320x240+100+80 "$work/a.png" "$work/b.png" null: 2>&1)
above=$(compare -metric AE -extract 640x80+0+0 "$work/a.png" "$work/b.png" null: 2>&1)
below=$(compare -metric AE -extract 640x100+0+330 "$work/a.png" "$work/b.png" null: 2>&1)
echo "pixels changed: $inside inside the movie, $above above it, $below below it"
if [ "${inside:-0}" = 0 ] || [ "$above" != 0 ] || [ "$below" != 0 ]; then
    echo "the frames must change inside the movie's rectangle only"
    exit 1
fi
kill -0 $pid 2>/dev/null || { echo "the probe ended early"; cat "$work/err"; exit 1; }
wait $pid
status=$?
pid=0
[ $status -eq 0 ] || { echo "the probe ended with $status"; cat "$work/err"; exit 1; }
echo "a movie plays in its rectangle on the screen: passed"
