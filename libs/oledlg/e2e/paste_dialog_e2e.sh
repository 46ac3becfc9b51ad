#!/usr/bin/env bash
# Paste Special on a real X server: the dialog's window must show on the
# screen (its caption and face colours where the probe says), and Escape
# typed through xdotool must close it with Cancel. Fails without a display.
set -uo pipefail
probe=$1
if [ -z "${DISPLAY:-}" ] || ! xdpyinfo >/dev/null 2>&1; then
    echo "no X display: run the tests through scripts/with-xvfb.sh"
    exit 1
fi
for tool in xdotool import convert; do
    command -v $tool >/dev/null || { echo "$tool is missing (scripts/install-deps.sh)"; exit 1; }
done
work=$(mktemp -d)
trap 'kill $pid 2>/dev/null; rm -rf "$work"' EXIT
env -u PGT_DISPLAY "$probe" >"$work/out" 2>"$work/err" &
pid=$!

for _ in $(seq 150); do
    grep -q '^SHOWN' "$work/out" && break
    kill -0 $pid 2>/dev/null || break
    sleep 0.1
done
line=$(grep '^SHOWN' "$work/out") || { echo "the dialog never showed"; cat "$work/out" "$work/err"; exit 1; }
read -r _ l t r b _ caption _ cx cy _ face _ fx fy <<<"$line"

pixel() {
    import -window root "$work/shot.png" 2>/dev/null || return 1
    convert "$work/shot.png" -format "%[fx:int(255*p{$1,$2}.r)],%[fx:int(255*p{$1,$2}.g)],%[fx:int(255*p{$1,$2}.b)]" info: 2>/dev/null
}
expect_pixel() {
    local got=""
    for _ in $(seq 50); do
        got=$(pixel "$1" "$2")
        [ "$got" = "$3" ] && return 0
        sleep 0.2
    done
    echo "pixel at $1,$2 is $got, expected $3 ($4)"
    return 1
}
expect_pixel "$cx" "$cy" "$caption" "the dialog's caption" || exit 1
expect_pixel "$fx" "$fy" "$face" "the dialog's face" || exit 1

xdotool mousemove --sync "$fx" "$fy" 2>/dev/null
eval "$(xdotool getmouselocation --shell 2>/dev/null)"
[ -n "${WINDOW:-}" ] && xdotool windowfocus "$WINDOW" 2>/dev/null
xdotool key Escape
for _ in $(seq 100); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
wait $pid
rc=$?
cat "$work/out"
[ $rc -eq 0 ] || { echo "probe exited with $rc"; cat "$work/err"; exit 1; }
grep -q '^RESULT 2' "$work/out" || { echo "Escape did not cancel the dialog"; exit 1; }
echo "Paste Special on the real display: passed"
