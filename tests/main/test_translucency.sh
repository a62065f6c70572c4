#!/usr/bin/env bash
# The translucency toggle of the View menu in the real window: refused with the error box while no
# compositing manager runs (the mark stays off), and 180 then 255 while one owns _NET_WM_CM_S0.
# A small stand-in owns that selection the way a compositing manager announces itself.
source "$(dirname "$0")/xsession.sh"

# The window's _NET_WM_WINDOW_OPACITY, or "none".
opacity() {
    local value
    value=$(xprop -id "$1" _NET_WM_WINDOW_OPACITY 2>/dev/null || true)
    case "$value" in
    *" = "*) echo "${value##* = }" ;;
    *) echo none ;;
    esac
}

expect_opacity() {
    for _ in $(seq 600); do
        [ "$(opacity "$1")" = "$2" ] && return 0
        sleep 0.1
    done
    fail "opacity $(opacity "$1"), wanted $2"
}

toggle() {
    focus "$main"
    xdotool key alt+v t # 表示(V) → ウィンドウの半透明化(T)
}

expect_error_box() {
    local box
    box=$(window_of "$app" "^エラー$") || fail "no error box: translucency was claimed"
    focus "$box"
    xdotool key Return
}

"$velmora" &
app=$!
main=$(window_of "$app" "ベルモラ") || fail "no main window"

toggle
expect_error_box
expect_opacity "$main" none

"$python" - >"$work/compositor" <<'PY' &
import sys
from Xlib import X, display
d = display.Display()
screen = d.screen()
window = screen.root.create_window(0, 0, 1, 1, 0, screen.root_depth)
window.set_selection_owner(d.intern_atom('_NET_WM_CM_S0'), X.CurrentTime)
d.sync()
print('owner', flush=True)
while True:
    d.next_event()
PY
compositor=$!
for _ in $(seq 600); do
    [ -s "$work/compositor" ] && break
    sleep 0.1
done
[ -s "$work/compositor" ] || fail "the stand-in compositor did not start"

# The refused toggle left the mark off, so this one makes the window translucent.
toggle
expect_opacity "$main" $((180 * 0x01010101))
toggle
expect_opacity "$main" $((0xffffffff))

kill "$compositor"
wait "$compositor" 2>/dev/null || true
toggle
expect_error_box
expect_opacity "$main" $((0xffffffff))
echo PASS
