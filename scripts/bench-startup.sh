#!/usr/bin/env bash
# Start to first page on screen: plays a presentation of 1 and of 200 pages
# on a fresh Xvfb screen and polls the screen until it shows the first page
# as it stands once the player has settled. Each deck is measured with SDL's
# framebuffer acceleration off and on, and as the player chooses by itself.
#
#   scripts/bench-startup.sh [build dir] [runs]
# Prints one line per case: "startup <deck> <choice> <median s> limit 0.2 s".
set -uo pipefail

build=${1:-build}
runs=${2:-5}
root=$(cd "$build/root" 2>/dev/null && pwd) || { echo "bench-startup: $build/root is missing" >&2; exit 1; }
export PGT_ROOT=$root
# The player shows its pages on the Xvfb screen: a headless display left
# in the environment (make bench sets one for the drawing benchmarks)
# would keep the screen blank.
unset PGT_DISPLAY
maker="$root/make_sample"
for tool in Xvfb xwd xdpyinfo md5sum; do
    command -v "$tool" >/dev/null || { echo "bench-startup: $tool is missing" >&2; exit 1; }
done
[ -x "$root/pgtview" ] || { echo "bench-startup: $root/pgtview is not built" >&2; exit 1; }
[ -x "$maker" ] || { echo "bench-startup: $maker is not built" >&2; exit 1; }

work=$(mktemp -d)
for n in $(seq 130 170); do
    [ -e "/tmp/.X${n}-lock" ] || break
done
Xvfb ":$n" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
player=""
cleanup() {
    [ -n "$player" ] && kill "$player" 2>/dev/null && wait "$player" 2>/dev/null
    kill "$xvfb" 2>/dev/null
    wait "$xvfb" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
export DISPLAY=":$n"
for _ in $(seq 100); do
    xdpyinfo >/dev/null 2>&1 && break
    sleep 0.1
done
xdpyinfo >/dev/null 2>&1 || { echo "bench-startup: Xvfb did not start" >&2; exit 1; }

screen() { xwd -root -silent 2>/dev/null | md5sum | cut -d' ' -f1; }
now() { date +%s.%N; }

stop_player() {
    if [ -n "$player" ]; then
        kill "$player" 2>/dev/null
        wait "$player" 2>/dev/null
        player=""
    fi
    # Back to the empty root window before the next start.
    for _ in $(seq 50); do
        [ "$(screen)" = "$blank" ] && return
        sleep 0.1
    done
}

# The screen once the player has stood still for a second: the first page.
settled() {
    local last="" same=0 h
    for _ in $(seq 300); do
        h=$(screen)
        if [ "$h" = "$last" ] && [ "$h" != "$blank" ]; then
            same=$((same + 1))
            [ $same -ge 10 ] && { echo "$h"; return 0; }
        else
            same=0
        fi
        last=$h
        sleep 0.1
    done
    return 1
}

# Seconds from start until the screen shows `target`.
time_to() {
    local target=$1 start h
    start=$(now)
    "$root/pgtview" "$deck" >/dev/null 2>&1 &
    player=$!
    for _ in $(seq 2000); do
        h=$(screen)
        if [ "$h" = "$target" ]; then
            awk -v a="$start" -v b="$(now)" 'BEGIN { printf "%.3f\n", b - a }'
            return 0
        fi
    done
    return 1
}

median() { sort -n | awk '{ v[NR] = $1 } END { printf "%.3f", NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

blank=$(screen)
status=0
for pages in 1 200; do
    deck="$work/deck$pages.prs"
    env PGT_DISPLAY=headless "$maker" "$deck" "$root/VWRESEN.DLL" "$pages" >/dev/null ||
        { echo "bench-startup: the $pages-page deck could not be made" >&2; exit 1; }
    for choice in chosen 0 1; do
        if [ "$choice" = chosen ]; then unset SDL_FRAMEBUFFER_ACCELERATION; else export SDL_FRAMEBUFFER_ACCELERATION=$choice; fi
        "$root/pgtview" "$deck" >/dev/null 2>&1 &
        player=$!
        target=$(settled) || { echo "bench-startup: the first page never settled" >&2; status=1; stop_player; continue; }
        stop_player
        times=()
        for _ in $(seq "$runs"); do
            if t=$(time_to "$target"); then times+=("$t"); fi
            stop_player
        done
        name=$([ "$choice" = chosen ] && echo "as chosen" || echo "acceleration=$choice")
        if [ ${#times[@]} -eq 0 ]; then
            echo "startup $pages pages, $name: the first page never came"
            status=1
        else
            echo "startup $pages pages, $name: $(printf '%s\n' "${times[@]}" | median) s   limit 0.200 s"
        fi
    done
    unset SDL_FRAMEBUFFER_ACCELERATION
done
exit $status
