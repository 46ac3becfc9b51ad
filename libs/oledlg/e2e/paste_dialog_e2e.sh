#!/usr/bin/env bash
# Paste Special on a real X server: the dialog's window must show on the
# screen (its caption and face colours where the probe says), and Escape
# typed through xdotool must close it with Cancel. Fails without a display.
set -uo pipefail
probe=$1
work=$(mktemp -d)
. "$(dirname "$0")/../../../scripts/e2e/x11-lib.sh"
need_tools xdpyinfo xdotool import convert
need_display
trap 'kill ${pid:-} 2>/dev/null; rm -rf "$work"' EXIT
env -u PGT_DISPLAY "$probe" >"$work/out" 2>"$work/err" &
pid=$!

wait_for_line SHOWN || exit 1
line=$(grep '^SHOWN' "$work/out")
read -r _ l t r b _ caption _ cx cy _ face _ fx fy <<<"$line"

expect_pixel "$cx" "$cy" "$caption" "the dialog's caption" || exit 1
expect_pixel "$fx" "$fy" "$face" "the dialog's face" || exit 1

focus_at "$fx" "$fy"
xdotool key Escape
wait_for_exit || exit 1
grep -q '^RESULT 2' "$work/out" || { echo "Escape did not cancel the dialog"; exit 1; }
echo "Paste Special on the real display: passed"
