#!/usr/bin/env bash
# By keyboard only in the real window: 表示 → 行番号 puts a grey gutter at the text's left,
# 現在行の強調 tints the caret's row to the right edge, 編集記号を表示 draws grey marks after the rows
# and in the full-width space, and タブ幅 → 2 pulls the text after a tab to the left; every choice
# is in the user's settings file, and the next start shows the gutter at once.
source "$(dirname "$0")/xsession.sh"

# Figures of window $1's picture, left of the vertical scroll bar and above the horizontal one:
# grey pixels of the gutter's column at the left, blue-tinted pixels of a column at the right,
# grey ink in the text (marks are drawn grey), and the rightmost dark pixel of the text.
figures() {
    "$python" - "$1" <<'PY'
import sys
from Xlib import X, display
d = display.Display()
window = d.create_resource_object('window', int(sys.argv[1]))
g = window.get_geometry()
data = window.get_image(0, 0, g.width, g.height, X.ZPixmap, 0xffffffff).data
def pixel(x, y):
    at = (y * g.width + x) * 4
    return data[at + 2], data[at + 1], data[at]
width, bottom = g.width - 24, g.height - 24
gutter = tinted = grey = 0
right = -1
for y in range(0, bottom):
    r, gr, b = pixel(width - 8, y)
    tinted += b - r > 8
    if y > g.height * 0.4 and y < g.height * 0.8:
        r, gr, b = pixel(5, y)
        gutter += r + gr + b < 750 and abs(r - b) < 8
for y in range(int(g.height * 0.12), bottom):
    for x in range(40, width - 10):
        r, gr, b = pixel(x, y)
        total = r + gr + b
        grey += 300 <= total < 700 and abs(r - b) < 8
        if total < 300:
            right = max(right, x)
print(gutter, tinted, grey, right)
PY
}

# Polls until the figures of window $1 satisfy the test "$2" on $gutter, $tinted, $grey, $right.
expect() {
    for _ in $(seq 50); do
        read -r gutter tinted grey right < <(figures "$1")
        if eval "$2"; then
            return 0
        fi
        sleep 0.1
    done
    fail "gutter $gutter, tinted $tinted, grey $grey, right $right; wanted $2"
}

# Below two empty rows (clear of the menu bar): a tab, a full-width space, and the end.
printf '\r\n\r\na\tb\r\n\xe3\x80\x80x\r\nend' >"$work/marks.txt"
"$velmora" "$work/marks.txt" &
app=$!
main=$(window_of "$app" "^marks.txt - ベルモラ$") || fail "no main window"
focus "$main"

expect "$main" '[ "$right" -gt 0 ] && [ "$gutter" -eq 0 ] && [ "$tinted" -eq 0 ]'
plain_grey=$grey
tab_right=$right

menu "$app" v n # 表示(V) → 行番号(N)
expect "$main" '[ "$gutter" -gt 20 ] && [ "$right" -gt "$tab_right" ]'
numbered_right=$right

menu "$app" v h # 現在行の強調(H)
expect "$main" '[ "$tinted" -gt 5 ]'

menu "$app" v m # 編集記号を表示(M)
expect "$main" '[ "$grey" -gt $((plain_grey + 20)) ]'

menu "$app" v b 2 # タブ幅(B) → 2
expect "$main" '[ "$right" -lt "$numbered_right" ]'

settings=$(find "$XDG_CONFIG_HOME" -name settings.ini | head -n1)
[ -n "$settings" ] || fail "no settings file under $XDG_CONFIG_HOME"
for line in lineNumbers=true currentLine=true marks=true tabWidth=2; do
    grep -qx "$line" "$settings" || fail "$line not remembered: $(cat "$settings")"
done
close_window "$main"
wait_exit "$app" 30 || fail "the window did not close"

# The next start draws them from the first paint.
"$velmora" "$work/marks.txt" &
app=$!
main=$(window_of "$app" "^marks.txt - ベルモラ$") || fail "no main window the second time"
focus "$main"
expect "$main" '[ "$gutter" -gt 20 ] && [ "$tinted" -gt 5 ] && [ "$grey" -gt $((plain_grey + 20)) ]'
menu "$app" v n # 行番号 off again
expect "$main" '[ "$gutter" -eq 0 ]'
grep -qx 'lineNumbers=false' "$settings" || fail "line numbers off not remembered"
close_window "$main"
wait_exit "$app" 30 || fail "the window did not close"
echo PASS
