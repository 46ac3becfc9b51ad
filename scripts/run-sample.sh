#!/usr/bin/env bash
# Plays the bundled sample presentation with the player just built.
set -euo pipefail
build=${1:-build}
root="$build/root"
sample="$(dirname "$0")/../samples/sample.prs"
if [ -x "$root/pgtview" ] && [ -f "$sample" ]; then
    exec "$root/pgtview" "$sample"
fi
echo "The player cannot play presentations yet. Built so far in $root:"
ls "$root"
