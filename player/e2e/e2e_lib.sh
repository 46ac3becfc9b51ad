# Shared by the player's end-to-end scripts: the screen's size, the
# keyboard for the window in the middle, the player's windows and its end.
# The caller sets player (the program) before sourcing it.
. "$(dirname "${BASH_SOURCE[0]}")/../../scripts/e2e/x11-lib.sh"
need_tools xdpyinfo xdotool xwininfo import convert
need_display
read -r width height < <(xdpyinfo | awk '/dimensions:/ { split($2, d, "x"); print d[1], d[2] }')
cx=$((width / 2)); cy=$((height / 2))
# A scratch folder with the player's settings of its own, unless the caller
# made one; it goes, with a player still running, when the script ends.
if [ -z "${work:-}" ]; then
    work=$(mktemp -d)
    pid=""
    trap 'kill ${pid:-} 2>/dev/null; rm -rf "$work"' EXIT
    export PGT_CONFIG_DIR="$work/config"
    mkdir -p "$PGT_CONFIG_DIR"
fi
# Starts the player ($player) on the arguments; its process goes to pid.
start_player() {
    env -u PGT_DISPLAY -u PGT_SCREEN_SIZE "$player" "$@" >"$work/out" 2>"$work/err" &
    pid=$!
}
# Gives the keyboard to the window in the middle of the screen (the show,
# or the dialog centred over it) and leaves the pointer there.
focus() {
    focus_at $cx $cy
}
# Waits until a desktop window titled $1 shows, and checks that it is a
# window of its own size, smaller than the screen. Its place and size go
# to win_x, win_y, win_w, win_h.
expect_window() {
    local wid
    wid=$(window_titled "$1") || { echo "no window titled '$1' shows"; cat "$work/err"; return 1; }
    read -r win_x win_y win_w win_h < <(window_geometry "$wid")
    if [ "$win_w" -ge "$width" ] || [ "$win_h" -ge "$height" ]; then
        echo "the window '$1' is ${win_w}x$win_h, as large as the screen"
        return 1
    fi
}

# Waits until the player has ended and checks its exit value.
expect_exit_zero() {
    for _ in $(seq 100); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
    if kill -0 $pid 2>/dev/null; then
        echo "pgtview is still running"
        return 1
    fi
    wait $pid
    local rc=$?
    [ $rc -eq 0 ] || { echo "pgtview exited with $rc"; cat "$work/err"; return 1; }
}

# Waits (about 6 s) until the whole screen equals the picture $1; else says
# how many pixels differ from "$2" and keeps both pictures in $E2E_SHOT.
expect_screen() {
    local differing=""
    for _ in $(seq 20); do
        import -window root "$work/screen.png" 2>/dev/null
        differing=$(compare -metric AE "$work/screen.png" "$1" null: 2>&1)
        [ "$differing" = 0 ] && return 0
        sleep 0.3
    done
    echo "$2 differs in ${differing:-unknown} pixels"
    cp "$work/screen.png" "${E2E_SHOT:-/dev/null}" 2>/dev/null
    cp "$1" "${E2E_SHOT:-/dev/null}.expected.png" 2>/dev/null
    return 1
}
