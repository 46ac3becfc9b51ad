# Shared by the end-to-end scripts: the screen's size, its pixels, and
# waiting for a colour. The caller sets work (a scratch folder) and pid
# (the player's process).
for tool in xdpyinfo xdotool xwininfo import convert; do
    command -v $tool >/dev/null || { echo "$tool is missing (scripts/install-deps.sh installs it)"; exit 1; }
done
if [ -z "${DISPLAY:-}" ] || ! xdpyinfo >/dev/null 2>&1; then
    echo "no X display answers at DISPLAY='${DISPLAY:-}' (run the test through scripts/with-xvfb.sh)"
    exit 1
fi
read -r width height < <(xdpyinfo | awk '/dimensions:/ { split($2, d, "x"); print d[1], d[2] }')
cx=$((width / 2)); cy=$((height / 2))
pixel() { # colour of the screen at x y as r,g,b
    import -window root "$work/shot.png" 2>/dev/null || return 1
    convert "$work/shot.png" -format "%[fx:int(255*p{$1,$2}.r)],%[fx:int(255*p{$1,$2}.g)],%[fx:int(255*p{$1,$2}.b)]" info: 2>/dev/null
}
# Waits until the screen at x y shows a colour close to r,g,b.
expect_near() {
    local x=$1 y=$2 got=""
    shift 2
    for _ in $(seq 75); do
        got=$(pixel $x $y)
        if [ -n "$got" ]; then
            IFS=, read -r r g b <<<"$got"
            if [ $(( (r - $1) * (r - $1) + (g - $2) * (g - $2) + (b - $3) * (b - $3) )) -lt 1200 ]; then
                return 0
            fi
        fi
        kill -0 $pid 2>/dev/null || { echo "pgtview ended early"; cat "$work/err"; return 1; }
        sleep 0.2
    done
    echo "pixel at $x,$y is $got, expected about $1,$2,$3"
    return 1
}
# Gives the keyboard to the window in the middle of the screen (the show,
# or the dialog centred over it) and leaves the pointer there.
focus() {
    xdotool mousemove --sync $cx $cy 2>/dev/null || xdotool mousemove $cx $cy
    local WINDOW=""
    eval "$(xdotool getmouselocation --shell 2>/dev/null)"
    [ -n "$WINDOW" ] && xdotool windowfocus "$WINDOW" 2>/dev/null
}
# Waits until a desktop window titled $1 shows, and checks that it is a
# window of its own size, smaller than the screen. Its place and size go
# to win_x, win_y, win_w, win_h.
expect_window() {
    local wid=""
    for _ in $(seq 75); do
        wid=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1)
        [ -n "$wid" ] && break
        kill -0 $pid 2>/dev/null || { echo "pgtview ended early"; cat "$work/err"; return 1; }
        sleep 0.2
    done
    [ -n "$wid" ] || { echo "no window titled '$1' shows"; return 1; }
    read -r win_x win_y win_w win_h < <(xwininfo -id "$wid" | awk '/Absolute upper-left X/ {x=$4}
        /Absolute upper-left Y/ {y=$4} /Width:/ {w=$2} /Height:/ {h=$2} END {print x, y, w, h}')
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
