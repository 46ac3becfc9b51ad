#!/usr/bin/env bash
# End to end on a real X server with the SDL2 display: in the sample's show
# the C key brings up the control panel in the bottom right corner, its
# buttons work with the mouse (next page, the go-to-page dialog, the end of
# the show), and a drag with the left button draws a pen stroke on the
# page. Fails without a display.
set -uo pipefail
player=$1
sample=$2
. "$(dirname "$0")/e2e_lib.sh"
start_player "$sample"

# Not near colour $3,$4,$5 at $1,$2, waited for.
expect_away() {
    local x=$1 y=$2 got="" r g b
    for _ in $(seq 50); do
        got=$(pixel $x $y)
        if [ -n "$got" ]; then
            IFS=, read -r r g b <<<"$got"
            [ $(((r - $3) * (r - $3) + (g - $4) * (g - $4) + (b - $5) * (b - $5))) -ge 1200 ] && return 0
        fi
        sleep 0.2
    done
    echo "pixel at $x,$y is still $got"
    return 1
}
shot() { import -window root "$work/shot.png" 2>/dev/null && cp "$work/shot.png" "${E2E_SHOT:-/dev/null}" 2>/dev/null; }

expect_near $cx $cy 150 200 250 || exit 1
focus
sleep 0.5
# The panel: four 20-pixel buttons at (width - 120, height - 40), framed by
# one pixel; the end button's picture is a white cross on black.
px=$((width - 120)); py=$((height - 40))
button() { echo $((px + 1 + 20 * $1 + 10)) $((py + 1 + 9)); }
read -r end_x end_y < <(button 3)
expect_away $end_x $end_y 255 255 255 || { echo "a panel shows before the C key"; exit 1; }
xdotool key c
expect_near $end_x $end_y 255 255 255 || { echo "the C key did not bring the control panel up"; shot; exit 1; }
expect_near $end_x $((end_y - 7)) 0 0 0 || { echo "the end button is not drawn"; shot; exit 1; }

# A pen stroke across the middle of the page: the pointer first wakes far
# away, then the drag draws.
xdotool mousemove $((cx - 250)) $cy
sleep 0.3
xdotool mousemove $((cx - 40)) $cy
sleep 0.2
xdotool mousedown 1
for dx in -30 -15 0 15 30 40; do
    xdotool mousemove $((cx + dx)) $cy
    sleep 0.05
done
xdotool mouseup 1
sleep 0.3
expect_away $cx $cy 150 200 250 || { echo "the pen stroke does not show"; shot; exit 1; }
shot
stroke=$(pixel $cx $cy)
echo "the pen stroke shows in $stroke"

# The go-to-page button opens the dialog; Escape closes it again.
read -r goto_x goto_y < <(button 1)
xdotool mousemove $goto_x $goto_y click 1
window_titled "Go to Page" >/dev/null || { echo "the go-to-page button did not open the dialog"; exit 1; }
focus # the dialog, centred over the show
xdotool key Escape
sleep 1
# The next-page button: the first page and the stroke go.
read -r next_x next_y < <(button 2)
xdotool mousemove $next_x $next_y click 1
# The second page's pale corner.
expect_near 4 4 204 204 255 || { echo "the next-page button did not step"; shot; exit 1; }
IFS=, read -r r g b <<<"$stroke"
expect_away $((cx - 20)) $cy $r $g $b || { echo "the pen stroke stayed on the next page"; shot; exit 1; }
# Back to the first page, where the panel shows again, and its end button ends the show.
focus
xdotool key Prior
expect_near $end_x $end_y 255 255 255 || { echo "the panel did not come back on the first page"; shot; exit 1; }
xdotool mousemove $end_x $end_y click 1
expect_exit_zero || exit 1
echo "pgtview's control panel and pen work end to end: passed"
