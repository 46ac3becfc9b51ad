#!/usr/bin/env bash
# End to end on a real X server with the SDL2 display: `pgtview -sssui:rss`
# opens the networked show's setup wizard, a window of its own whose
# buttons carry their labels; Next leads to the next page and Cancel ends
# the program quietly. Then `pgtteam present` plays to an audience on the
# headless display: the presenter's panel shows at the bottom of its show
# with its status, a green lamp with its label, the arrow icons and the
# labelled notes and end buttons; its next button steps the show and its
# end button ends it, on both sides. Fails without a display.
set -uo pipefail
player=$1
team=$2
peer=$3
sample=$4
. "$(dirname "$0")/../../e2e/e2e_lib.sh"
shot() { import -window root "$work/shot.png" 2>/dev/null && cp "$work/shot.png" "${E2E_SHOT:-/dev/null}" 2>/dev/null; }

# Whether the box $1 (WxH+X+Y) holds dark pixels (text) among light ones.
labelled() {
    import -window root "$work/shot.png" 2>/dev/null || return 1
    local dark
    dark=$(convert "$work/shot.png" -crop "$1" +repage -colorspace gray -threshold 35% -negate \
        -format "%[fx:mean]" info: 2>/dev/null)
    awk -v d="${dark:-0}" 'BEGIN { exit !(d > 0.005 && d < 0.6) }'
}

# The wizard: its frame is smaller than the screen; the buttons sit on one
# row 48 pixels above the bottom, their right edges 276 (Back), 196 (Next),
# 104 (Cancel) and 12 (Help) from the right.
start_player -sssui:rss
expect_window "Networked Show - Role" || exit 1
sleep 0.5
right=$((win_x + win_w - 2)); row=$((win_y + win_h - 2 - 48))
button_box() { echo "60x20+$((right - $1 - 70))+$((row + 8))"; }
for b in 196 104 12; do
    labelled "$(button_box $b)" || { echo "the wizard's button at right - $b has no label"; shot; exit 1; }
done
xdotool mousemove $((right - 196 - 40)) $((row + 18)) click 1
window_titled "Networked Show - Presenter" >/dev/null ||
    { echo "Next did not lead to the presenter's page"; shot; exit 1; }
xdotool mousemove $((right - 104 - 40)) $((row + 18)) click 1
expect_exit_zero || exit 1
grep -q '^pgtview:' "$work/err" && { echo "cancelling the wizard said: $(cat "$work/err")"; exit 1; }
echo "the setup wizard shows, its buttons are labelled and work"

# A presenter on this display and an audience on the headless one.
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
pass="correct horse battery staple"
cp "$sample" "$work/talk.prs"
mkdir -p "$work/in"
player=$team
exec 5<<<"$pass"
start_player present "$work/talk.prs" --port "$port" --passphrase-fd 5
exec 5<&-
# The audience joins once the presenter listens, however long its start takes.
listening() {
    awk -v p="$(printf ':%04X' "$port")" 'FNR > 1 && substr($2, length($2) - 4) == p && $4 == "0A" { f = 1 }
        END { exit !f }' /proc/net/tcp /proc/net/tcp6
}
for _ in $(seq 300); do listening && break; sleep 0.1; done
listening || { echo "the presenter never listened on port $port"; cat "$work/err"; exit 1; }
echo "$pass" | "$peer" --log "$work/audience.log" join 127.0.0.1 --port "$port" \
    --receive-dir "$work/in" --passphrase-fd 0 >"$work/audience.out" 2>"$work/audience.err" &
audience=$!
trap 'kill ${pid:-} ${audience:-} 2>/dev/null; rm -rf "$work"' EXIT

# The panel: a dark grey strip across the bottom. Along a row through the
# lower lamp its parts are runs of other colours between dark grey gaps:
# the status box, the lamp, its label, the arrow icons, the notes button
# (not in a list run, as the player plays every show) and the end button.
expect_near $cx $cy 150 200 250 || { echo "the presenter's show did not start"; shot; cat "$work/audience.err"; exit 1; }
expect_near 2 $((height - 4)) 64 64 64 || { echo "no panel at the bottom of the show"; shot; exit 1; }
import -window root "$work/shot.png" 2>/dev/null
# The panel's top: the first row above the bottom that is no longer dark grey.
top=$(convert "$work/shot.png" -crop "1x200+2+$((height - 200))" +repage -depth 8 txt:- |
    awk -F'[(,)]' -v base=$((height - 200)) 'NR > 1 { dark[NR - 2] = ($3 + 0 == 64 && $4 + 0 == 64 && $5 + 0 == 64) }
        END { t = 199; while (t > 0 && dark[t - 1]) t--; print base + t }')
mid=$(((top + height) / 2))
# Runs of non-background pixels on row $1, as "start end" lines.
runs() {
    convert "$work/shot.png" -crop "${width}x1+0+$1" +repage -depth 8 txt:- |
        awk -F'[(,)]' 'NR > 1 { x = NR - 2; bg = ($3 + 0 == 64 && $4 + 0 == 64 && $5 + 0 == 64)
            if (!bg && start < 0) start = x; if (bg && start >= 0) { print start, x - 1; start = -1 } }
            BEGIN { start = -1 } END { if (start >= 0) print start, x }'
}
mapfile -t parts < <(runs $((mid + 5)))
n=${#parts[@]}
[ $n -eq 5 ] || [ $n -eq 6 ] || { echo "the panel has $n parts, not 5 or 6: ${parts[*]}"; shot; exit 1; }
read -r lamp_l lamp_r <<<"${parts[1]}"
[ $((lamp_r - lamp_l + 1)) -eq 18 ] || { echo "the lamp is $((lamp_r - lamp_l + 1)) pixels wide"; shot; exit 1; }
expect_near $((lamp_l + 9)) $((mid + 5)) 0 255 0 || { echo "the lower lamp is not green once the audience caught up"; shot; exit 1; }
# Text or icon on every part but the lamp.
for i in 0 2 3 $((n - 2)) $((n - 1)); do
    read -r l r <<<"${parts[$i]}"
    labelled "$((r - l - 3))x$((height - top - 10))+$((l + 2))+$((top + 5))" ||
        { echo "the panel's part $i at $l..$r has no label"; shot; exit 1; }
done
read -r arrows_l arrows_r <<<"${parts[3]}"
read -r end_l end_r <<<"${parts[$((n - 1))]}"
next_x=$(((arrows_l + arrows_r) / 2 + (arrows_r - arrows_l) / 4))
end_x=$(((end_l + end_r) / 2))
py=$mid
# The next button steps the show (the second page's pale corner) once the
# audience has caught up with the first page; until then it waits.
stepped=""
for _ in $(seq 20); do
    xdotool mousemove $next_x $py click 1
    sleep 0.7
    got=$(pixel 4 4)
    IFS=, read -r r g b <<<"${got:-0,0,0}"
    [ $(((r - 204) * (r - 204) + (g - 204) * (g - 204) + (b - 255) * (b - 255))) -lt 1200 ] && { stepped=1; break; }
done
[ -n "$stepped" ] || { echo "the panel's next button did not step the show"; shot; cat "$work/audience.err"; exit 1; }
sleep 1
xdotool mousemove $end_x $py click 1
expect_exit_zero || exit 1
for _ in $(seq 100); do kill -0 $audience 2>/dev/null || break; sleep 0.1; done
wait $audience || { echo "the audience ended with $?"; cat "$work/audience.err"; exit 1; }
grep -q '^page 2 ' "$work/audience.log" || { echo "the audience did not follow to page 2"; cat "$work/audience.log" "$work/audience.err"; exit 1; }
echo "the presenter's panel shows its lamps and icon buttons, is labelled and drives the networked show: passed"
