#!/usr/bin/env bash
# By keyboard only in the real window: 表示 → 右端で折り返す shows a long line in rows under each
# other within the window (the ink on a screenshot grows down and stays left of the scroll bar),
# turning it off shows one row again, and the choice is in the user's settings file; ファイル →
# 印刷プレビュー opens the preview, which Escape closes, leaving the window as it was.
source "$(dirname "$0")/xsession.sh"

# The rows of window $1 that hold dark pixels, below the menu bar and left of the vertical scroll
# bar, and the rightmost such column: "top bottom right" in pixels.
ink_box() {
    "$python" - "$1" <<'PY'
import sys
from Xlib import X, display
d = display.Display()
window = d.create_resource_object('window', int(sys.argv[1]))
g = window.get_geometry()
data = window.get_image(0, 0, g.width, g.height, X.ZPixmap, 0xffffffff).data
width = g.width - 24 # the scroll bar
top, bottom, right = g.height, -1, -1
for y in range(int(g.height * 0.12), g.height - 24):
    row = y * g.width * 4
    for x in range(4, width):
        b, gr, r = data[row + 4 * x], data[row + 4 * x + 1], data[row + 4 * x + 2]
        if r + gr + b < 300:
            top, bottom, right = min(top, y), max(bottom, y), max(right, x)
print(top, bottom, right, width)
PY
}

# Polls until the ink of window $1 satisfies the test "$2" on $top, $bottom, $right and $width.
expect_ink() {
    for _ in $(seq 600); do
        read -r top bottom right width < <(ink_box "$1")
        if eval "$2"; then
            return 0
        fi
        sleep 0.1
    done
    fail "ink from $top to $bottom, right to $right of $width; wanted $2"
}

# One long line below two empty ones (clear of the menu bar), far wider than the window.
{
    printf '\r\n\r\n'
    for _ in $(seq 40); do printf 'abcdefgh '; done
} >"$work/long.txt"
"$velmora" "$work/long.txt" &
app=$!
main=$(window_of "$app" "^long.txt - ベルモラ$") || fail "no main window"
focus "$main"

expect_ink "$main" '[ "$bottom" -ge 0 ] && [ $((bottom - top)) -lt 24 ]'
one_row=$((bottom - top))

xdotool key alt+v w # 表示(V) → 右端で折り返す(W)
expect_ink "$main" '[ $((bottom - top)) -gt $((one_row + 40)) ] && [ "$right" -lt "$width" ]'

xdotool key alt+v w # off again
expect_ink "$main" '[ $((bottom - top)) -lt 24 ]'
settings=$(find "$XDG_CONFIG_HOME" -name settings.ini | head -n1)
[ -n "$settings" ] || fail "no settings file under $XDG_CONFIG_HOME"
grep -qx 'wrap=false' "$settings" || fail "wrap not remembered: $(cat "$settings")"

xdotool key alt+f v # ファイル(F) → 印刷プレビュー(V)
# By its title: the File menu may still be on the screen for a moment after its key.
preview=$(window_of "$app" '^印刷のプレビュー: ') || fail "no preview window"
focus "$preview"
xdotool key Escape
for _ in $(seq 600); do
    xdotool search --all --onlyvisible --pid "$app" '' 2>/dev/null | grep -qx "$preview" || break
    sleep 0.1
done
if xdotool search --all --onlyvisible --pid "$app" '' 2>/dev/null | grep -qx "$preview"; then
    describe_windows "$app"
    fail "the preview stayed open"
fi
kill -0 "$app" || fail "the program ended with the preview"
close_window "$main"
wait_exit "$app" 30 || fail "the window did not close"
echo PASS
