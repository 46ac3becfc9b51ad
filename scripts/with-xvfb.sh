#!/usr/bin/env bash
# Runs a command with an X display for the tests that drive a real window:
# starts Xvfb when no display answers, and stops it afterwards. Without
# Xvfb or xdpyinfo, or when the server does not come up, it fails: the
# display tests must run, never skip.
set -uo pipefail

need() { # tool package
    command -v "$1" >/dev/null && return 0
    echo "with-xvfb: $1 is missing (Debian package $2; scripts/install-deps.sh installs it)" >&2
    exit 1
}
need xdpyinfo x11-utils
if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
    exec "$@"
fi
need Xvfb xvfb
# Xvfb picks a free display itself and writes its number when it is ready:
# choosing by lock files races with other runs on the same machine.
numfile=$(mktemp)
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$numfile" >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; wait $xvfb 2>/dev/null; rm -f "$numfile"' EXIT
n=""
for _ in $(seq 100); do
    n=$(tr -dc 0-9 <"$numfile")
    [ -n "$n" ] && break
    kill -0 $xvfb 2>/dev/null || break
    sleep 0.1
done
if [ -z "$n" ]; then
    echo "with-xvfb: Xvfb did not come up" >&2
    exit 1
fi
export DISPLAY=":$n"
if ! xdpyinfo >/dev/null 2>&1; then
    echo "with-xvfb: Xvfb on display :$n does not answer" >&2
    exit 1
fi
"$@"
