#!/usr/bin/env bash
# End to end on a real X server: pgtview plays a presentation whose first
# page has an embedded sound; the sound reaches the audio output (here a
# WAV file the GStreamer sink writes) whole, and the show ends with 0.
# Fails without a display.
set -uo pipefail
player=$1
deck_tool=$2
. "$(dirname "$0")/../../player/e2e/e2e_lib.sh"
command -v gst-launch-1.0 >/dev/null || { echo "gst-launch-1.0 is missing (scripts/install-deps.sh installs it)"; exit 1; }
work=$(mktemp -d)
pid=0
trap '[ $pid -ne 0 ] && kill $pid 2>/dev/null; rm -rf "$work"' EXIT
export PGT_CONFIG_DIR="$work/config"
mkdir -p "$PGT_CONFIG_DIR" "$work/tmp"
export TMPDIR="$work/tmp"
# One second of a tone, 44100 16-bit mono samples.
gst-launch-1.0 -q audiotestsrc num-buffers=100 samplesperbuffer=441 ! \
    audio/x-raw,rate=44100,channels=1,format=S16LE ! wavenc ! \
    filesink location="$work/tone.wav" >/dev/null 2>&1 || { echo "the tone could not be made"; exit 1; }
PGT_DISPLAY=headless "$deck_tool" "$work/sound.prs" "$work/tone.wav" "$(dirname "$player")/VWRESEN.DLL" || { echo "the presentation could not be written"; exit 1; }
rm "$work/tone.wav" # the presentation carries it
export PGT_AUDIO_SINK="audioconvert ! audio/x-raw,format=S16LE,rate=44100,channels=1 ! wavenc ! filesink location=$work/heard.wav"
env -u PGT_DISPLAY -u PGT_SCREEN_SIZE "$player" "$work/sound.prs" >"$work/out" 2>"$work/err" &
pid=$!
# The sound is heard whole: 88200 bytes of samples behind the header.
for _ in $(seq 100); do
    size=$(stat -c %s "$work/heard.wav" 2>/dev/null || echo 0)
    [ "$size" -ge 88200 ] && break
    kill -0 $pid 2>/dev/null || { echo "pgtview ended early"; cat "$work/err"; exit 1; }
    sleep 0.1
done
echo "the output took $size bytes"
[ "$size" -ge 88200 ] || { echo "the page's sound did not reach the output"; cat "$work/err"; exit 1; }
sleep 0.5
focus
xdotool key ctrl+c
sleep 0.5
if kill -0 $pid 2>/dev/null; then
    xdotool key Escape
    sleep 1
    xdotool key alt+e
fi
expect_exit_zero || exit 1
pid=0
echo "pgtview plays a page's sound end to end: passed"
