#!/usr/bin/env bash
# Runs a command with an X display for the tests that drive a real window:
# starts Xvfb when no display answers, and stops it afterwards.
set -uo pipefail

if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
    exec "$@"
fi
if ! command -v Xvfb >/dev/null; then
    echo "with-xvfb: Xvfb is missing; display tests will skip" >&2
    exec "$@"
fi
for n in $(seq 90 120); do
    [ -e "/tmp/.X${n}-lock" ] || break
done
Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; wait $xvfb 2>/dev/null' EXIT
export DISPLAY=":$n"
for _ in $(seq 50); do
    xdpyinfo >/dev/null 2>&1 && break
    sleep 0.1
done
"$@"
