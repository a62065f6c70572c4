#!/usr/bin/env bash
# The edit menu by keyboard alone on the real program: すべて置換 in a CP932 file, undo, redo, each
# saved and its bytes checked; 行へ移動 to a line and typing there; 次を検索 and 前を検索 with the
# find dialog's key, typing over what they select; Enter again in the find dialog finds the next.
source "$(dirname "$0")/xsession.sh"

doc=$work/置換.txt
# 検索と検索 / line one / line two / 検索
original='\x8c\x9f\x8d\xf5\x82\xc6\x8c\x9f\x8d\xf5\r\nline one\r\nline two\r\n\x8c\x9f\x8d\xf5\r\n'
replaced='\x92\x75\x8a\xb7\x82\xc6\x92\x75\x8a\xb7\r\nline one\r\nline two\r\n\x92\x75\x8a\xb7\r\n'
printf "$original" >"$doc"

"$velmora" "$doc" &
app=$!
main=$(window_of "$app" "^置換.txt - ベルモラ$") || fail "no main window captioned with the file"
focus "$main"

# Replace all: the key and the replacement pasted (they are Japanese), Alt+A, the count's box.
xdotool key ctrl+r
dialog=$(window_of "$app" "^置換$") || fail "Ctrl+R opened no replace dialog"
focus "$dialog"
offer_clipboard '検索'
xdotool key ctrl+a ctrl+v Tab
offer_clipboard '置換'
xdotool key ctrl+a ctrl+v alt+a
box=$(visible_window "$app" "^置換$" "$dialog") || fail "replace all showed no box"
focus "$box"
xdotool key Return
focus "$dialog"
xdotool key Escape
focus "$main"
xdotool key ctrl+s
expect_bytes "$replaced" "after replace all and Ctrl+S"
xdotool key ctrl+z ctrl+s
expect_bytes "$original" "after Ctrl+Z and Ctrl+S"
xdotool key ctrl+y ctrl+s
expect_bytes "$replaced" "after Ctrl+Y and Ctrl+S"

# Go to line 3 and type there.
xdotool key ctrl+g
goto=$(window_of "$app" "^行へ移動$") || fail "Ctrl+G opened no go-to-line dialog"
focus "$goto"
xdotool type --delay 40 '3'
xdotool key Return
focus "$main"
xdotool type --delay 40 'Z'
xdotool key ctrl+s
expect_bytes '\x92\x75\x8a\xb7\x82\xc6\x92\x75\x8a\xb7\r\nline one\r\nZline two\r\n\x92\x75\x8a\xb7\r\n' \
    "after going to line 3 and typing"

# The find dialog's key, then F3 to the next one and Shift+F3 back, typing over each.
xdotool key ctrl+Home ctrl+f
find=$(window_of "$app" "^検索$") || fail "Ctrl+F opened no find dialog"
focus "$find"
xdotool type --delay 40 'line'
xdotool key Return
focus "$main"
xdotool key F3
xdotool type --delay 40 'Q'
xdotool key shift+F3
xdotool type --delay 40 'R'
xdotool key ctrl+s
expect_bytes '\x92\x75\x8a\xb7\x82\xc6\x92\x75\x8a\xb7\r\nR one\r\nZQ two\r\n\x92\x75\x8a\xb7\r\n' \
    "after F3, Shift+F3 and typing"

# A second Enter in the find dialog finds the next one: the keyboard stays in the dialog, and the
# text is not touched until the user types into the main window.
xdotool key ctrl+Home ctrl+f
focus "$find"
xdotool key ctrl+a
xdotool type --delay 40 'o'
xdotool key Return Return
[ "$(xdotool getwindowfocus)" = "$find" ] || fail "the find dialog lost the keyboard after 次を検索"
xdotool key Escape
focus "$main"
xdotool type --delay 40 'P'
xdotool key ctrl+s
expect_bytes '\x92\x75\x8a\xb7\x82\xc6\x92\x75\x8a\xb7\r\nR one\r\nZQ twP\r\n\x92\x75\x8a\xb7\r\n' \
    "after two Enters in the find dialog and typing"

close_window "$main"
wait_exit "$app" 30 || fail "the program did not end after its last save"
[ "$exit_status" = 0 ] || fail "exit status $exit_status"
grep -qx 'findWhat=o' "$XDG_CONFIG_HOME/velmora/settings.ini" ||
    fail "the last key is not in the settings: $(cat "$XDG_CONFIG_HOME/velmora/settings.ini")"
echo "PASS"
