#!/usr/bin/env bash
# Japanese input through the real input method (ibus with mozc): the candidate list opens at the
# caret wherever the caret is — a word on the first line, at the end of a long line, after the text
# scrolled, in a wrapped line — and follows it at twice the scale. mozc refuses to run as root, so as root the
# test runs itself again as nobody, in a folder of nobody's own that nobody can reach whatever
# TMPDIR is.
set -euo pipefail
velmora=$1
here=$(cd "$(dirname "$0")" && pwd)

if [ "$(id -u)" = 0 ] && [ -z "${VELMORA_IM_AS_NOBODY:-}" ]; then
    for tool in ibus-daemon /usr/libexec/ibus-ui-gtk3 /usr/lib/ibus-mozc/ibus-engine-mozc setpriv \
        unshare; do
        command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
    done
    home=$(mktemp -d /tmp/velmora-im.XXXXXX)
    trap 'rm -rf "$home"' EXIT
    chmod 755 "$home"
    # The program and these scripts where nobody may read and run them, whatever folder the build
    # and the sources are in.
    cp "$velmora" "$home/velmora"
    cp "$here/test_input_method.sh" "$here/xsession.sh" "$home/"
    # The leak checker's suppressions, when the sanitizer's build names them, where nobody reads.
    if [[ "${LSAN_OPTIONS:-}" =~ suppressions=([^:]*) ]]; then
        cp "${BASH_REMATCH[1]}" "$home/lsan.supp"
        LSAN_OPTIONS=${LSAN_OPTIONS/${BASH_REMATCH[1]}/$home/lsan.supp}
    fi
    chown -R nobody:nogroup "$home"
    # In a process namespace of its own, with its own /proc (mozc checks its server there):
    # whatever the input method leaves running (its daemon, mozc's server and renderer) ends with
    # the test, and runs beside it never meet. Inside a chroot no mount namespace can be made; there
    # the test runs as it is and ends mozc's processes after it.
    isolated=(unshare --pid --fork --mount-proc)
    "${isolated[@]}" true 2>/dev/null || isolated=()
    status=0
    "${isolated[@]}" env VELMORA_IM_AS_NOBODY=1 TMPDIR="$home" HOME="$home" \
        setpriv --reuid=nobody --regid=nogroup --clear-groups -- \
        bash "$home/test_input_method.sh" "$home/velmora" || status=$?
    if [ ${#isolated[@]} = 0 ]; then
        pkill -u nobody -x mozc_server 2>/dev/null || true
        pkill -u nobody -x mozc_renderer 2>/dev/null || true
    fi
    exit "$status"
fi

source "$here/xsession.sh" "$velmora"

# A session bus and the input method of this test alone: ibus-daemon with its panel, mozc as the
# engine. Both end with the test's X server and folders.
eval "$(dbus-daemon --session --fork --print-address=1 --print-pid=3 3>"$work/dbus.pid" </dev/null |
    sed 's/^/export DBUS_SESSION_BUS_ADDRESS=/')"
# mozc in Japanese input from the start, as a user who turned it on; not in direct input.
for folder in "$XDG_CONFIG_HOME/mozc" "$HOME/.config/mozc"; do
    mkdir -p "$folder"
    printf 'engines {\n  name: "mozc-jp"\n  longname: "Mozc"\n  layout: "default"\n  rank: 80\n}\nactive_on_launch: True\n' \
        >"$folder/ibus_config.textproto"
done
ibus-daemon --daemonize --replace --panel=/usr/libexec/ibus-ui-gtk3 </dev/null >"$work/ibus.log" 2>&1
end_input_method() {
    ibus exit >/dev/null 2>&1 || true
    kill "$(cat "$work/dbus.pid")" 2>/dev/null || true
    cleanup
}
trap end_input_method EXIT
# The daemon answers before its engines are read: asked until it takes mozc.
for _ in $(seq 300); do
    ibus engine mozc-jp >/dev/null 2>&1 && [ "$(ibus engine 2>/dev/null)" = mozc-jp ] && break
    sleep 0.1
done
[ "$(ibus engine 2>/dev/null)" = mozc-jp ] || fail "ibus did not take mozc: $(cat "$work/ibus.log")"
export QT_IM_MODULE=ibus XMODIFIERS=@im=ibus

# The candidate window of mozc (its renderer) on the screen: "x y" of its top left, within $1 tenths
# of a second (30 s).
candidates_at() {
    local id
    for _ in $(seq "${1:-300}"); do
        id=$(xdotool search --onlyvisible --name '^mozc_renderer$' 2>/dev/null | head -n1 || true)
        if [ -n "$id" ]; then
            xdotool getwindowgeometry --shell "$id" | awk -F= '/^X=/ { x = $2 } /^Y=/ { y = $2 }
                END { print x, y }'
            return 0
        fi
        sleep 0.1
    done
    return 1
}

# Converts にほん where the caret is and opens the candidate list: prints where it opened, then
# cancels the conversion and waits for the list to go.
convert_here() {
    xdotool type --delay 40 'nihon'
    xdotool key space space
    candidates_at || fail "$1: no candidate list came"
    cancel_conversion "$1"
}

cancel_conversion() {
    xdotool key Escape Escape Escape
    for _ in $(seq 300); do
        xdotool search --onlyvisible --name '^mozc_renderer$' >/dev/null 2>&1 || return 0
        sleep 0.1
    done
    fail "$1: the candidate list stayed"
}

# One window of the program on file $2 with extra environment $1; prints the window, left in
# Japanese input.
open_window() {
    env $1 "$velmora" "$2" &
    app=$!
    main=$(window_of "$app" " - ベルモラ$") || fail "no main window"
    focus "$main"
    # Keys typed before the window's input context reached ibus go in as they are: a letter is
    # typed until mozc answers it with its suggestions.
    for try in $(seq 60); do
        xdotool type 'a'
        candidates_at 10 >/dev/null && break
        [ "$try" -lt 60 ] || fail "mozc never answered a key: $(cat "$work/ibus.log")"
    done
    cancel_conversion "the first key"
}

long=$(printf 'long line %.0s' $(seq 12))
doc=$work/text.txt
{
    for n in $(seq 7); do printf 'line %s\r\n' "$n"; done
    printf '%s\r\n' "$long"
    for n in $(seq 9 300); do printf 'line %s\r\n' "$n"; done
} >"$doc"

open_window "" "$doc"
eval "$(xdotool getwindowgeometry --shell "$main")"
window_x=$X window_y=$Y window_height=$HEIGHT window_width=$WIDTH
xdotool key ctrl+Home
read -r first_x first_y <<<"$(convert_here 'the first line')"
# The end of line 8, the long line: seven rows down and far to the right.
xdotool key Down Down Down Down Down Down Down End
read -r long_x long_y <<<"$(convert_here 'the end of a long line')"
[ $((long_y - first_y)) -gt 50 ] ||
    fail "the list of line 8 opened at y $long_y, of line 1 at $first_y"
[ $((long_x - first_x)) -gt 100 ] ||
    fail "the list at the end of a long line opened at x $long_x, at its start $first_x"
# After the text scrolled to its last line, the caret stands near the window's bottom.
xdotool key ctrl+End
read -r end_x end_y <<<"$(convert_here 'after scrolling')"
[ "$end_y" -gt $((window_y + window_height / 2)) ] && [ "$end_y" -lt $((window_y + window_height + 60)) ] ||
    fail "after scrolling the list opened at y $end_y (window $window_y + $window_height)"
# Wrapped, the long line's end is a few screen rows down, inside the window.
menu "$app" v w
xdotool key ctrl+Home Down Down Down Down Down Down Down End
read -r wrap_x wrap_y <<<"$(convert_here 'in a wrapped line')"
[ $((wrap_y - first_y)) -gt 50 ] && [ "$wrap_x" -lt $((window_x + window_width)) ] ||
    fail "wrapped, the list opened at $wrap_x $wrap_y (first line: $first_x $first_y)"
menu "$app" v w # wrap is remembered: off again for the next window
close_window "$main"
wait_exit "$app" 30 || fail "the window did not close"

# At twice the scale the list still follows the caret down and along the line. (Qt's ibus binding
# hands on the caret's place in the window's unscaled coordinates, so there the list stands where
# the caret would be at the normal scale; the view reports its caret as Qt asks.)
open_window "QT_SCALE_FACTOR=2" "$doc"
xdotool key ctrl+Home
read -r scaled_x scaled_y <<<"$(convert_here 'the first line at 2x')"
xdotool key Down Down Down Down Down Down Down End
read -r scaled_long_x scaled_long_y <<<"$(convert_here 'a long line at 2x')"
[ $((scaled_long_y - scaled_y)) -gt 50 ] && [ $((scaled_long_x - scaled_x)) -gt 100 ] ||
    fail "at 2x the list of line 8 opened at $scaled_long_x $scaled_long_y, of line 1 at $scaled_x $scaled_y"
close_window "$main"
wait_exit "$app" 30 || fail "the scaled window did not close"
echo "PASS"
