# Shared by the shell tests of the main window and scripts/bench.sh: a private X server, private
# user folders, and ways to drive the real window as a user would. Source it with the velmora
# binary as $1.
set -euo pipefail

velmora=$1
work=$(mktemp -d)
xvfb_pid=""
python=/usr/bin/python3 # Debian's own, which sees python3-xlib

cleanup() {
    local pid
    {
        for pid in $(jobs -p); do
            [ "$pid" = "$xvfb_pid" ] || kill -9 "$pid" || true
        done
        [ -z "$xvfb_pid" ] || kill "$xvfb_pid" || true
        wait || true
    } 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

export HOME=$work/home XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data
export XDG_RUNTIME_DIR=$work/runtime QT_QPA_PLATFORM=xcb LANG=C.UTF-8
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME"
mkdir -m 700 "$XDG_RUNTIME_DIR"

# A display number of its own, so tests running side by side never meet.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 600); do
    [ -s "$work/display" ] && break
    sleep 0.1
done
[ -s "$work/display" ] || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
export DISPLAY=:$(head -n1 "$work/display")
# The server has said its number; make sure it also answers before a client needs it.
for _ in $(seq 600); do
    xdpyinfo >/dev/null 2>&1 && break
    kill -0 "$xvfb_pid" 2>/dev/null || fail "Xvfb ended: $(cat "$work/xvfb.log")"
    sleep 0.1
done
xdpyinfo >/dev/null 2>&1 || fail "Xvfb on $DISPLAY does not answer: $(cat "$work/xvfb.log")"

# A visible window of process $1 whose title matches $2 (a regular expression; '' matches a
# window without one too) and that is not window $3 (optional), within $window_wait seconds (60
# unless the test sets it: a window shows in far less, but what it waits for may take long).
visible_window() {
    local id
    for _ in $(seq $((${window_wait:-60} * 10))); do
        id=$(xdotool search --all --onlyvisible --pid "$1" --name "$2" 2>/dev/null |
            grep -vx "${3:-}" | head -n1 || true)
        if [ -n "$id" ]; then
            echo "$id"
            return 0
        fi
        sleep 0.1
    done
    return 1
}

# The visible window of process $1 whose title matches $2 (a regular expression), within
# $window_wait seconds (see visible_window).
# When none comes, stderr says whether the program had ended, or what it showed instead.
window_of() {
    visible_window "$1" "$2" && return 0
    if kill -0 "$1" 2>/dev/null; then
        describe_windows "$1"
    else
        echo "process $1 had ended" >&2
    fi
    return 1
}

# How many menus process $1 shows (a menu bar's drop-down and the submenus open from it): its
# windows without a title; every other window of the program has one.
menus_shown() {
    { xdotool search --all --onlyvisible --pid "$1" --name '^$' 2>/dev/null || true; } | wc -l
}

# Waits up to a minute until process $1 shows exactly $2 menus.
wait_menus() {
    for _ in $(seq 600); do
        [ "$(menus_shown "$1")" = "$2" ] && return 0
        sleep 0.1
    done
    describe_windows "$1"
    return 1
}

# Chooses an item of process $1's menu bar by its access letters, the first with Alt, as a user
# does who looks before each key: a letter goes only once the menu it is meant for is on the
# screen, and the call returns once every menu has closed again. A key sent while a closing menu
# still holds the keyboard is lost, and the rest would be typed into the document.
menu() {
    local pid=$1 depth=1
    shift
    xdotool key "alt+$1"
    shift
    wait_menus "$pid" 1 || fail "Alt opened no menu"
    while [ $# -gt 1 ]; do
        xdotool key "$1"
        shift
        depth=$((depth + 1))
        wait_menus "$pid" "$depth" || fail "no submenu came (menu depth $depth)"
    done
    xdotool key "$1"
    wait_menus "$pid" 0 || fail "a menu stayed open"
}

# Gives window $1 the keyboard, as a click on it would (there is no window manager).
focus() {
    xdotool windowfocus --sync "$1"
}

# Asks window $1 to close, as its title bar's close button does.
close_window() {
    "$python" - "$1" <<'PY'
import sys
from Xlib import X, display, protocol
d = display.Display()
window = d.create_resource_object('window', int(sys.argv[1]))
protocols = d.intern_atom('WM_PROTOCOLS')
delete = d.intern_atom('WM_DELETE_WINDOW')
event = protocol.event.ClientMessage(window=window, client_type=protocols,
                                     data=(32, [delete, X.CurrentTime, 0, 0, 0]))
window.send_event(event, event_mask=X.NoEventMask)
d.sync()
PY
}

# Says on stderr what process $1 still shows (each visible window with its title and type) and
# where its main thread is, so that a closing that did not happen can be told apart from a slow
# one, and a box or a menu that held the window can be named.
describe_windows() {
    local id
    echo "windows of process $1 still on the screen:" >&2
    for id in $(xdotool search --all --onlyvisible --pid "$1" '' 2>/dev/null || true); do
        echo "  $id $(xprop -id "$id" WM_NAME _NET_WM_WINDOW_TYPE WM_TRANSIENT_FOR 2>/dev/null |
            tr '\n' ' ')" >&2
    done
    if command -v gdb >/dev/null; then
        echo "its main thread:" >&2
        gdb -p "$1" -batch -ex bt 2>/dev/null | grep '^#' >&2 || true
    fi
}

# Waits up to $2 seconds for process $1 to close its last window, then for it to end; its exit
# status is in $exit_status. The limit is on the closing only: what the program does after that
# (under the sanitizer, the leak check of the whole heap) can take long on a busy machine, and the
# test's own timeout bounds it. A window that stays is described on stderr.
wait_exit() {
    local pid=$1
    for _ in $(seq $(($2 * 10))); do
        if ! kill -0 "$pid" 2>/dev/null ||
            ! xdotool search --all --onlyvisible --pid "$pid" --name . >/dev/null 2>&1; then
            exit_status=0
            wait "$pid" || exit_status=$?
            return 0
        fi
        sleep 0.1
    done
    describe_windows "$pid"
    return 1
}

# Waits until the clipboard serves $1.
offer_clipboard() {
    # xclip stays behind to serve the selection until the X server goes away.
    printf '%s' "$1" | xclip -selection clipboard -i 2>/dev/null
    for _ in $(seq 600); do
        [ "$(xclip -selection clipboard -o 2>/dev/null || true)" = "$1" ] && return 0
        sleep 0.1
    done
    fail "the clipboard does not hold '$1'"
}

# Waits up to 60 s until the file $doc holds the bytes printf makes of $1 (a save that went to
# the disk); $2 says after what, for the failure.
expect_bytes() {
    printf "$1" >"$work/expected"
    for _ in $(seq 600); do
        cmp -s "$doc" "$work/expected" && return 0
        sleep 0.1
    done
    fail "$2: the file holds $(od -An -tx1 "$doc")"
}
