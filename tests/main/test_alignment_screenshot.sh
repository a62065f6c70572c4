#!/usr/bin/env bash
# Centre and right alignment, chosen from the View menu with the keyboard, really move the text in
# the real window: the ink on a screenshot of it stands left, in the middle, then on the right.
source "$(dirname "$0")/xsession.sh"

# Columns of window $1 that hold dark pixels, below the menu bar and left of the vertical scroll
# bar: "left right" as per cent of that width.
ink_span() {
    "$python" - "$1" <<'PY'
import sys
from Xlib import X, display
d = display.Display()
window = d.create_resource_object('window', int(sys.argv[1]))
g = window.get_geometry()
data = window.get_image(0, 0, g.width, g.height, X.ZPixmap, 0xffffffff).data
width = g.width - 24 # the scroll bar
left, right = width, -1
for y in range(int(g.height * 0.12), g.height - 24):
    row = y * g.width * 4
    for x in range(4, width):
        b, gr, r = data[row + 4 * x], data[row + 4 * x + 1], data[row + 4 * x + 2]
        if r + gr + b < 300:
            left, right = min(left, x), max(right, x)
print(left * 100 // width, right * 100 // width)
PY
}

# Polls until the ink of window $1 satisfies the test "$2" on $left and $right.
expect_span() {
    for _ in $(seq 600); do
        read -r left right < <(ink_span "$1")
        if eval "$2"; then
            return 0
        fi
        sleep 0.1
    done
    fail "ink at $left..$right%, wanted $2"
}

# Short lines below two empty ones, clear of the menu bar.
printf '\r\n\r\nabcdef\r\nabc\r\na' >"$work/lines.txt"
"$velmora" "$work/lines.txt" &
app=$!
main=$(window_of "$app" "^lines.txt - ベルモラ$") || fail "no main window"
focus "$main"
xdotool key ctrl+End # the caret after the last letter, inside the text's span

expect_span "$main" '[ "$left" -lt 5 ] && [ "$right" -lt 20 ]'

xdotool key alt+v a c # 表示(V) → 文字位置(A) → 中央揃え(C)
expect_span "$main" '[ "$left" -gt 40 ] && [ "$right" -lt 60 ] && [ $(( (left + right) / 2 )) -ge 46 ] && [ $(( (left + right) / 2 )) -le 54 ]'

xdotool key alt+v a r # → 右揃え(R)
expect_span "$main" '[ "$left" -gt 80 ] && [ "$right" -ge 97 ]'

xdotool key alt+v a l # → 左揃え(L)
expect_span "$main" '[ "$left" -lt 5 ] && [ "$right" -lt 20 ]'
echo PASS
