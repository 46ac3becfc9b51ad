#!/usr/bin/env bash
# The program as the shell runs it: -h prints the usage and exits 0; an
# option it does not know prints the usage on standard error and exits 2,
# before any window or file is touched.
set -uo pipefail
player=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
check() { # want-exit stream args...
    local want=$1 stream=$2 rc
    shift 2
    env -u DISPLAY -u WAYLAND_DISPLAY PGT_DISPLAY=headless PGT_CONFIG_DIR="$work" \
        "$player" "$@" >"$work/out" 2>"$work/err"
    rc=$?
    [ $rc -eq "$want" ] || { echo "pgtview $* exited with $rc, expected $want"; cat "$work/err"; exit 1; }
    local name=output
    [ "$stream" = err ] && name=error
    grep -q '^usage: pgtview' "$work/$stream" ||
        { echo "pgtview $* did not print the usage on standard $name"; exit 1; }
}
check 0 out -h
check 0 out talk.prs --help
check 2 err --fullscreen talk.prs
check 2 err -x
check 2 err talk.prs -LEN
echo "the command line's usage and exit values: passed"
