# Shared by the end-to-end scripts that drive real windows on an X server:
# the tools they need, private servers, screen pixels, window geometry and
# waiting for a program's output. Sourced; the caller sets work (a scratch
# folder) and, once its program runs, pid.

# Fails, naming what is missing, unless every tool given is installed.
need_tools() {
    local tool
    for tool in "$@"; do
        command -v "$tool" >/dev/null ||
            { echo "$tool is missing (scripts/install-deps.sh installs it)"; exit 1; }
    done
}

# Fails unless the X display in DISPLAY answers.
need_display() {
    if [ -z "${DISPLAY:-}" ] || ! xdpyinfo >/dev/null 2>&1; then
        echo "no X display answers at DISPLAY='${DISPLAY:-}' (run the test through scripts/with-xvfb.sh)"
        exit 1
    fi
}

# Starts an X server of its own of size $1 (WxH) and points DISPLAY at it;
# its process goes to xvfb. Xvfb picks the number itself, so parallel runs
# never race for one.
start_private_x() {
    local numfile="$work/display.$$"
    Xvfb -displayfd 3 -screen 0 "${1}x24" -nolisten tcp 3>"$numfile" >/dev/null 2>&1 &
    xvfb=$!
    await_server "$numfile" "private X server"
}

# Waits for the server xvfb to write its display number into $1, then
# points DISPLAY at it and waits until it answers; $2 names it.
await_server() {
    local n=""
    for _ in $(seq 100); do
        n=$(tr -dc 0-9 <"$1" 2>/dev/null)
        [ -n "$n" ] && break
        kill -0 $xvfb 2>/dev/null || break
        sleep 0.1
    done
    if [ -z "$n" ]; then
        xvfb=""
        echo "no $2 came up"
        return 1
    fi
    export DISPLAY=":$n"
    for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && return 0; sleep 0.1; done
    echo "the $2 :$n does not answer"
    return 1
}

# Starts openbox on DISPLAY, its process in wm, and waits until it runs.
# A loaded machine has seen openbox refused by a server that answers
# xdpyinfo; such a start is tried again, up to three times.
start_openbox() {
    local attempt
    for attempt in 1 2 3; do
        HOME="$work" openbox --sm-disable >"$work/wm.log" 2>&1 &
        wm=$!
        for _ in $(seq 100); do
            xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && return 0
            kill -0 $wm 2>/dev/null || break
            sleep 0.1
        done
        kill -0 $wm 2>/dev/null && break
        grep -q 'Failed to open the display' "$work/wm.log" && xdpyinfo >/dev/null 2>&1 || break
        echo "openbox could not open $DISPLAY (attempt $attempt), trying again" >&2
    done
    echo "openbox did not start on $DISPLAY"
    cat "$work/wm.log"
    return 1
}

# Whether window $1 is stacked above window $2 on the window manager's list.
stacked_above() {
    local list i=0 a=-1 b=-1
    list=$(xprop -root _NET_CLIENT_LIST_STACKING | sed 's/.*# //; s/,//g')
    for w in $list; do
        [ $((w)) -eq $(($1)) ] && a=$i
        [ $((w)) -eq $(($2)) ] && b=$i
        i=$((i + 1))
    done
    [ $a -ge 0 ] && [ $b -ge 0 ] && [ $a -gt $b ]
}
# Starts an X server of its own with two monitors side by side: $1 at the
# left (the primary one), $2 right of it, each WxH@rate (the second one
# gets the first rate the server lists for its size). Xvfb has one
# output only, so this is Xorg with its dummy driver, as root. DISPLAY and
# xvfb as for start_private_x.
start_two_monitor_x() {
    local xorg=/usr/lib/xorg/Xorg numfile="$work/display.$$"
    [ -x $xorg ] && [ -e /usr/lib/xorg/modules/drivers/dummy_drv.so ] ||
        { echo "two monitors need Xorg and its dummy driver (xserver-xorg-core, xserver-xorg-video-dummy; scripts/install-deps.sh installs them)"; return 1; }
    command -v xrandr >/dev/null || { echo "xrandr is missing (x11-xserver-utils; scripts/install-deps.sh installs it)"; return 1; }
    [ "$(id -u)" = 0 ] || { echo "two monitors need Xorg started as root, with a configuration of its own"; return 1; }
    cat >"$work/xorg.conf" <<'CONF'
Section "ServerFlags"
    Option "AutoAddDevices" "false"
EndSection
Section "Device"
    Identifier "card"
    Driver "dummy"
    VideoRam 256000
EndSection
Section "Monitor"
    Identifier "monitor"
    HorizSync 5.0-1000.0
    VertRefresh 5.0-200.0
EndSection
Section "Screen"
    Identifier "screen"
    Device "card"
    Monitor "monitor"
    DefaultDepth 24
    SubSection "Display"
        Depth 24
        Virtual 4096 2048
    EndSubSection
EndSection
CONF
    # Xorg itself, not its wrapper, so that xvfb is the server's process.
    $xorg -displayfd 3 -config "$work/xorg.conf" -configdir "$work/no-conf.d" \
        -logfile "$work/xorg.log" -noreset -nolisten tcp -novtswitch -sharevts \
        3>"$numfile" >"$work/xorg.out" 2>&1 &
    xvfb=$!
    await_server "$numfile" "two-monitor X server" || { tail -20 "$work/xorg.out"; return 1; }
    local left=${1%@*} left_hz=${1#*@} right=${2%@*} right_hz=${2#*@}
    xrandr --output DUMMY0 --mode "$left" --rate "$left_hz" --pos 0x0 --primary &&
        xrandr --addmode DUMMY1 "$right" &&
        xrandr --output DUMMY1 --mode "$right" --rate "$right_hz" --right-of DUMMY0 ||
        { echo "xrandr could not set up the two monitors"; xrandr; return 1; }
    # A full query makes the server probe its outputs again; what programs
    # read without probing stays as it was until then.
    xrandr >/dev/null
}

stop_private_x() {
    [ -n "${xvfb:-}" ] || return 0
    kill $xvfb 2>/dev/null
    wait $xvfb 2>/dev/null
    xvfb=""
}

# Waits up to 15 s for a line starting with $1 in the program's output
# ($work/out) while the program runs.
wait_for_line() {
    for _ in $(seq 150); do
        grep -q "^$1" "$work/out" && return 0
        kill -0 $pid 2>/dev/null || break
        sleep 0.1
    done
    echo "the program never said $1"
    cat "$work/out" "$work/err"
    return 1
}

# Waits up to 10 s for the program to end and shows its output; fails,
# with its errors, unless it exited with 0.
wait_for_exit() {
    for _ in $(seq 100); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
    wait $pid
    local rc=$?
    cat "$work/out"
    [ $rc -eq 0 ] || { echo "the program exited with $rc"; cat "$work/err"; return 1; }
}

# Colour of the screen at x y as r,g,b.
pixel() {
    import -window root "$work/shot.png" 2>/dev/null || return 1
    convert "$work/shot.png" -format "%[fx:int(255*p{$1,$2}.r)],%[fx:int(255*p{$1,$2}.g)],%[fx:int(255*p{$1,$2}.b)]" info: 2>/dev/null
}

# Waits until the screen at x y shows exactly colour $3 (the X server maps
# windows late); $4 says what the pixel is, for the message.
expect_pixel() {
    local got=""
    for _ in $(seq 50); do
        got=$(pixel "$1" "$2")
        [ "$got" = "$3" ] && return 0
        sleep 0.2
    done
    echo "pixel at $1,$2 is $got, expected $3${4:+ ($4)}"
    return 1
}

# Waits until the screen at x y shows a colour close to r,g,b ($3 $4 $5).
expect_near() {
    local x=$1 y=$2 got="" r g b
    shift 2
    for _ in $(seq 75); do
        got=$(pixel $x $y)
        if [ -n "$got" ]; then
            IFS=, read -r r g b <<<"$got"
            if [ $(((r - $1) * (r - $1) + (g - $2) * (g - $2) + (b - $3) * (b - $3))) -lt 1200 ]; then
                return 0
            fi
        fi
        kill -0 $pid 2>/dev/null || { echo "the program ended early"; cat "$work/err"; return 1; }
        sleep 0.2
    done
    echo "pixel at $x,$y is $got, expected about $1,$2,$3"
    return 1
}

# The visible window titled exactly $1, waited for up to 15 s.
window_titled() {
    local w
    for _ in $(seq 75); do
        w=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1)
        [ -n "$w" ] && { echo "$w"; return 0; }
        [ -n "${pid:-}" ] && ! kill -0 $pid 2>/dev/null && return 1
        sleep 0.2
    done
    return 1
}

# x y width height of a window, as the X server has it.
window_geometry() {
    xwininfo -id "$1" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4}
                             /Width:/ {w=$2} /Height:/ {h=$2} END {print x, y, w, h}'
}

# Waits up to 5 s until window $1 has the place (or place and size) $2,
# as "x y" or "x y w h"; what it has last goes to got.
wait_for_geometry() {
    local n
    n=$(wc -w <<<"$2")
    for _ in $(seq 50); do
        got=$(window_geometry "$1" | cut -d' ' -f1-$n)
        [ "$got" = "$2" ] && return 0
        sleep 0.1
    done
    return 1
}

# Gives the keyboard to the window under x y and leaves the pointer there.
focus_at() {
    # Not --sync: it waits for a move that never comes when the pointer is
    # there already.
    xdotool mousemove "$1" "$2"
    sleep 0.1
    local WINDOW=""
    eval "$(xdotool getmouselocation --shell 2>/dev/null)"
    [ -n "$WINDOW" ] && xdotool windowfocus "$WINDOW" 2>/dev/null
}
