#!/usr/bin/env bash
# The encoding menu and the status bar as a user drives them, by keyboard alone: a CP932 CR LF file
# saved as UTF-8 with LF and back again, a UTF-8 file read again as Shift_JIS, the status bar
# turned on and remembered. Each step is checked in the bytes on disk.
source "$(dirname "$0")/xsession.sh"

# Waits up to a minute until file $1 holds the bytes given in hex as $2.
wait_hex() {
    for _ in $(seq 600); do
        [ "$(od -An -tx1 "$1" | tr -d ' \n')" = "$2" ] && return 0
        sleep 0.1
    done
    return 1
}
hex() { od -An -tx1 "$1" | tr -d ' \n'; }

doc=$work/文書.txt
printf '\x93\xfa\x96\x7b\x8c\xea\r\n\x82\xa0\r\nabc\r\n' >"$doc" # 日本語 / あ / abc
original=$(hex "$doc")
"$velmora" "$doc" &
app=$!
main=$(window_of "$app" "^文書.txt - ベルモラ$") || fail "no main window captioned with the file"
focus "$main"

menu "$app" v s # 表示 → ステータスバー
menu "$app" c s u # 文字コード → 保存する文字コード → UTF-8
menu "$app" c l l # 文字コード → 改行コードを変換 → LF
xdotool key ctrl+s
wait_hex "$doc" "e697a5e69cace8aa9e0ae381820a6162630a" ||
    fail "UTF-8 with LF: the file holds $(hex "$doc")"

menu "$app" c s s # Shift_JIS (CP932)
menu "$app" c l c # CR LF
xdotool key ctrl+s
wait_hex "$doc" "$original" || fail "back to CP932 CR LF: the file holds $(hex "$doc")"

# Read again as another encoding: a UTF-8 file as Shift_JIS, then written as UTF-8 of what that
# reading gave.
printf '\xe6\x97\xa5\xe6\x9c\xac\r\n' >"$work/utf8.txt" # 日本
"$velmora" "$work/utf8.txt" &
second=$!
other=$(window_of "$second" "^utf8.txt - ベルモラ$") || fail "no window for the UTF-8 file"
focus "$other"
menu "$second" c r s # 開き直す → Shift_JIS (CP932)
menu "$second" c s u
xdotool key ctrl+s
# 譌･譛ｬ, as CP932 reads those bytes.
wait_hex "$work/utf8.txt" "e8ad8cefbda5e8ad9befbdac0d0a" ||
    fail "after re-opening as Shift_JIS: $(hex "$work/utf8.txt")"
close_window "$other"
wait_exit "$second" 30 || fail "the second window did not close"

close_window "$main"
wait_exit "$app" 30 || fail "the program did not end after its save (did it ask?)"
[ "$exit_status" = 0 ] || fail "exit status $exit_status"
grep -q '^statusBar=true' "$XDG_CONFIG_HOME/velmora/settings.ini" ||
    fail "the status bar was not remembered: $(cat "$XDG_CONFIG_HOME/velmora/settings.ini" 2>&1)"
[ "$(cat "$XDG_CONFIG_HOME/velmora/config.ini")" = $'\r' ] || fail "config.ini holds more than its line"
echo "PASS"
