#!/usr/bin/env bash
# End to end on a real X server with the SDL2 display: pgtview plays the
# sample presentation full screen, Page Down wipes to the second page frame
# by frame on the screen, ending exactly as the reference tool draws it off
# screen; Escape opens the go-to-page dialog, whose window, page preview and
# all, is the one the reference tool draws; its End Show button ends the
# show and the program exits with 0. The file's name holds Chinese and
# Cyrillic letters. Fails without a display.
set -uo pipefail
player=$1
sample=$2
reference_tool=$3
grabber=$4
. "$(dirname "$0")/e2e_lib.sh"
need_tools compare
deck="$work/幻灯片 доклад.prs"
cp "$sample" "$deck"
start_player "$deck"

"$reference_tool" "${width}x${height}" 2 "$deck" "$work/page2.png" || {
    echo "the reference of page 2 could not be drawn"
    exit 1
}
"$reference_tool" "${width}x${height}" 2 "$deck" "$work/goto.png" goto || {
    echo "the reference of the go-to-page dialog could not be drawn"
    exit 1
}

# Page 1: a graduated background, lightest in the middle.
expect_near $cx $cy 150 200 250 || exit 1
focus
sleep 0.5
# Page Down while the screen is grabbed as fast as it can be: the wipe to
# page 2 must show on the screen frame by frame, at least 30 distinct
# pictures a second of effect, and end with page 2 exactly as drawn off
# screen (on a 24-bit screen, where nothing rounds the colours).
"$grabber" 2500 "$work/last.png" >"$work/grab" 2>&1 &
grab=$!
for _ in $(seq 50); do grep -q GRABBING "$work/grab" && break; sleep 0.1; done
xdotool key Next
wait $grab || { echo "the screen could not be grabbed"; cat "$work/grab"; exit 1; }
read -r _ grabs _ changes _ first _ last _ distinct < <(grep '^grabs' "$work/grab")
echo "grabbed $grabs pictures: $changes changes from $first to $last ms, $distinct distinct"
span=$((last - first))
if [ "$first" -lt 0 ] || [ "$span" -le 0 ] || [ $((distinct * 1000)) -lt $((30 * span)) ]; then
    echo "the transition showed $distinct distinct pictures in $span ms; at least 30 a second expected"
    exit 1
fi
differing=$(compare -metric AE "$work/last.png" "$work/page2.png" null: 2>&1)
if [ "$differing" != 0 ]; then
    echo "page 2 on the screen differs from the page drawn off screen in ${differing:-unknown} pixels"
    cp "$work/last.png" "${E2E_SHOT:-/dev/null}" 2>/dev/null
    cp "$work/page2.png" "${E2E_SHOT:-/dev/null}.expected.png" 2>/dev/null
    exit 1
fi
# Escape opens the go-to-page dialog: the whole window as drawn off screen,
# its preview page 2 at the preview's size, in the display's colours.
xdotool key Escape
goto=$(window_titled "Go to Page") || { echo "no go-to-page dialog"; cat "$work/err"; exit 1; }
differing=""
for _ in $(seq 20); do
    import -window "$goto" "$work/goto-shown.png" 2>/dev/null
    differing=$(compare -metric AE "$work/goto-shown.png" "$work/goto.png" null: 2>&1)
    [ "$differing" = 0 ] && break
    sleep 0.3
done
if [ "$differing" != 0 ]; then
    echo "the go-to-page dialog differs from the one drawn off screen in ${differing:-unknown} pixels"
    cp "$work/goto-shown.png" "${E2E_SHOT:-/dev/null}" 2>/dev/null
    cp "$work/goto.png" "${E2E_SHOT:-/dev/null}.expected.png" 2>/dev/null
    exit 1
fi
# Its End Show button ends the show.
xdotool key alt+e
expect_exit_zero || exit 1
echo "pgtview plays the sample end to end: passed"
