#!/usr/bin/env bash
# Plays the bundled sample presentation with the player just built.
set -euo pipefail
build=${1:-build}
root="$build/root"
sample="$root/samples/sample.prs"
if [ ! -x "$root/pgtview" ] || [ ! -f "$sample" ]; then
    echo "run-sample: $root/pgtview or $sample is missing; the build did not finish" >&2
    exit 1
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "run-sample: no display to play on (DISPLAY and WAYLAND_DISPLAY are unset)." >&2
    echo "run-sample: on a desktop, run: $root/pgtview $sample" >&2
    exit 1
fi
# Page Down, Enter or a click steps on; Escape opens the go-to-page dialog,
# whose End Show button ends the show.
exec "$root/pgtview" "$sample"
