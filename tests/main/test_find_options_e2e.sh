#!/usr/bin/env bash
# The find options by their access keys on the real program: case and whole word with 次を検索,
# the not-found box while wrap-around is off, F3 and Shift+F3 wrapping once it is on, width in a
# CP932 file; in a UTF-8 file すべて強調 with a pattern and Esc clearing it, and すべて置換 with
# groups, one undo step. Each step is typed over and saved, and the file's bytes checked.
source "$(dirname "$0")/xsession.sh"

# How many pixels of window $1 wear the colour すべて強調 marks matches with.
marked_pixels() {
    "$python" - "$1" <<'PY'
import sys
from Xlib import X, display
d = display.Display()
window = d.create_resource_object('window', int(sys.argv[1]))
g = window.get_geometry()
data = window.get_image(0, 0, g.width, g.height, X.ZPixmap, 0xffffffff).data
marked = 0
for at in range(0, len(data) - 3, 4):
    b, gr, r = data[at], data[at + 1], data[at + 2]
    marked += r > 240 and 210 < gr < 240 and 85 < b < 120
print(marked)
PY
}

# Polls until window $1 shows marks ($2 = some) or none ($2 = none).
expect_marks() {
    local marked
    for _ in $(seq 600); do
        marked=$(marked_pixels "$1")
        if { [ "$2" = some ] && [ "$marked" -gt 20 ]; } || { [ "$2" = none ] && [ "$marked" = 0 ]; }; then
            return 0
        fi
        sleep 0.1
    done
    fail "$marked marked pixels; wanted $2"
}

# Whether the option box of dialog $1 whose left top is at pixel $2, $3 (its twips / 15) shows a
# check mark: dark ink inside its indicator.
box_checked() {
    "$python" - "$@" <<'PY'
import sys
from Xlib import X, display
d = display.Display()
window = d.create_resource_object('window', int(sys.argv[1]))
left, top = int(sys.argv[2]), int(sys.argv[3])
data = window.get_image(left, top, 16, 16, X.ZPixmap, 0xffffffff).data
ink = sum(data[at] + data[at + 1] + data[at + 2] < 300 for at in range(0, len(data) - 3, 4))
sys.exit(0 if ink > 5 else 1)
PY
}

# Turns an option of the find dialog $1 by its access key $2 and waits until its box (named by
# its place: case, width, word, regex, wrap) shows the state $3 (on or off): a check box's access
# key clicks it a moment later, and a key sent before then would search with the old options.
tick() {
    local place
    case $2 in
    u) place='8 68' ;; z) place='236 68' ;; w) place='8 90' ;; x) place='236 90' ;; p) place='8 112' ;;
    esac
    xdotool key "alt+$2"
    for _ in $(seq 600); do
        if box_checked "$1" $place; then
            [ "$3" = on ] && return 0
        else
            [ "$3" = off ] && return 0
        fi
        sleep 0.1
    done
    fail "the option of Alt+$2 did not turn $3"
}

# Dismisses the not-found box the find dialog $1 shows, and gives the dialog the keyboard back.
dismiss_not_found() {
    local box
    box=$(visible_window "$app" "^検索$" "$1") || fail "$2: no not-found box"
    focus "$box"
    xdotool key Return
    focus "$1"
}

# abc ABC abcd Abc / ｶﾅ (half-width), in CP932.
doc=$work/options.txt
printf 'abc ABC abcd Abc\r\n\xb6\xc5\r\n' >"$doc"
"$velmora" "$doc" &
app=$!
main=$(window_of "$app" "^options.txt - ベルモラ$") || fail "no main window captioned with the file"
focus "$main"

# Case off (Alt+U), whole word on (Alt+W): abc, ABC and Abc are found, abcd is not; at the end the
# not-found box comes while 末尾まで来たら先頭から is off, and once it is on (Alt+P) the search starts over.
xdotool key ctrl+f
find=$(window_of "$app" "^検索$") || fail "Ctrl+F opened no find dialog"
focus "$find"
xdotool type --delay 40 'abc'
tick "$find" u off
tick "$find" w on
xdotool key Return Return Return Return
dismiss_not_found "$find" "past the last whole word"
tick "$find" p on
xdotool key Return Escape
focus "$main"
xdotool type --delay 40 '1'
xdotool key F3
xdotool type --delay 40 '2'
xdotool key shift+F3
xdotool type --delay 40 '3'
xdotool key ctrl+s
expect_bytes '1 2 abcd 3\r\n\xb6\xc5\r\n' "after 次を検索 around the end, F3, Shift+F3 and typing"

# Width counts by default: full-width カナ is not found; without it (Alt+Z) it finds ｶﾅ.
xdotool key ctrl+f
find=$(window_of "$app" "^検索$") || fail "Ctrl+F opened no find dialog a second time"
focus "$find"
offer_clipboard 'カナ'
xdotool key ctrl+a ctrl+v Return
dismiss_not_found "$find" "full-width key while width counts"
tick "$find" z off
xdotool key Return Escape
focus "$main"
xdotool type --delay 40 '4'
xdotool key ctrl+s
expect_bytes '1 2 abcd 3\r\n4\r\n' "after finding full-width カナ in half-width text"

close_window "$main"
wait_exit "$app" 30 || fail "the CP932 window did not close after its save"
[ "$exit_status" = 0 ] || fail "exit status $exit_status"
settings=$XDG_CONFIG_HOME/velmora/settings.ini
for line in matchCase=false matchWidth=false wholeWord=true wrap=true; do
    grep -qx "$line" "$settings" || fail "no $line in the settings: $(cat "$settings")"
done

# UTF-8: the options come back as they were left; 正規表現 on (Alt+X), whole word off.
doc=$work/groups.txt
original='日付 12-34 と 56-78\n'
printf "$original" >"$doc"
"$velmora" "$doc" &
app=$!
main=$(window_of "$app" "^groups.txt - ベルモラ$") || fail "no main window for the UTF-8 file"
focus "$main"
expect_marks "$main" none

# すべて強調 (Alt+L) marks the numbers and stays after the dialog closes; Esc in the text clears it
# and leaves the text as it was.
xdotool key ctrl+f
find=$(window_of "$app" "^検索$") || fail "Ctrl+F opened no find dialog in the UTF-8 file"
focus "$find"
xdotool type --delay 40 '\d+'
tick "$find" x on
tick "$find" w off
xdotool key alt+l
expect_marks "$main" some
xdotool key Escape
focus "$main"
xdotool key Escape
expect_marks "$main" none

# すべて置換 with the pattern's groups swaps each pair; one Ctrl+Z takes every swap back.
xdotool key ctrl+r
dialog=$(window_of "$app" "^置換$") || fail "Ctrl+R opened no replace dialog"
focus "$dialog"
xdotool key ctrl+a
xdotool type --delay 40 '(\d+)-(\d+)'
xdotool key Tab ctrl+a
xdotool type --delay 40 '$2-$1'
xdotool key alt+a
box=$(visible_window "$app" "^置換$" "$dialog") || fail "replace all showed no box"
focus "$box"
xdotool key Return
focus "$dialog"
xdotool key Escape
focus "$main"
xdotool key ctrl+s
expect_bytes '日付 34-12 と 78-56\n' "after replace all with groups"
xdotool key ctrl+z ctrl+s
expect_bytes "$original" "after one Ctrl+Z"

close_window "$main"
wait_exit "$app" 30 || fail "the UTF-8 window did not close after its save"
[ "$exit_status" = 0 ] || fail "exit status $exit_status"
grep -qx 'regex=true' "$settings" || fail "no regex=true in the settings: $(cat "$settings")"
echo "PASS"
