#!/usr/bin/env bash
# The real program as a user drives it: open a CP932 file from the command line, type a line of
# ASCII and Japanese (pasted from the clipboard), Ctrl+S, close with the title bar's close control;
# the file holds exactly the new bytes. Then type again, close, answer No: nothing is written. Last,
# an untitled document saved from the closing question through the save dialog.
source "$(dirname "$0")/xsession.sh"

doc=$work/メモ.txt
printf '\x8a\xf9\x91\xb6\x82\xcc\x8d\x73\r\n' >"$doc" # 既存の行
# ASCII typed, 日本語テキスト pasted, Enter, then the line that was there.
expected=$work/expected
printf 'Typed 123 \x93\xfa\x96\x7b\x8c\xea\x83\x65\x83\x4c\x83\x58\x83\x67\r\n\x8a\xf9\x91\xb6\x82\xcc\x8d\x73\r\n' >"$expected"

# Waits up to a minute until file $1 has the bytes of file $2.
wait_bytes() {
    for _ in $(seq 600); do
        cmp -s "$1" "$2" && return 0
        sleep 0.1
    done
    return 1
}

"$velmora" "$doc" &
app=$!
main=$(window_of "$app" "^メモ.txt - ベルモラ$") || fail "no main window captioned with the file"
focus "$main"
xdotool type --delay 40 'Typed 123 '
offer_clipboard '日本語テキスト'
xdotool key ctrl+v Return
xdotool key ctrl+s
wait_bytes "$doc" "$expected" || fail "after Ctrl+S the file holds: $(od -An -tx1 "$doc")"
# A named document is saved in place: the caption shows its full path.
window_of "$app" "^$work/メモ.txt - ベルモラ$" >/dev/null || fail "the caption after Save is not the full path"

# An open dialog window neither stops the closing nor keeps the program alive.
xdotool key ctrl+f
window_of "$app" "^検索$" >/dev/null || fail "Ctrl+F opened no find dialog"
close_window "$main"
wait_exit "$app" 30 || fail "the program did not end after a save (did it ask?)"
[ "$exit_status" = 0 ] || fail "exit status $exit_status"
cmp -s "$doc" "$expected" || fail "closing changed the file"
[ "$(cat "$XDG_CONFIG_HOME/velmora/config.ini")" = $'\r' ] || fail "config.ini was not written"

# Typing again, closing, No: the program ends and the file keeps its bytes.
"$velmora" "$doc" &
app=$!
main=$(window_of "$app" "^メモ.txt - ベルモラ$") || fail "no main window on the second start"
focus "$main"
xdotool type --delay 40 'unsaved'
close_window "$main"
question=$(window_of "$app" "^確認$") || fail "closing after typing did not ask"
focus "$question"
xdotool key alt+n
wait_exit "$app" 30 || fail "No did not close the window"
[ "$exit_status" = 0 ] || fail "exit status $exit_status"
cmp -s "$doc" "$expected" || fail "No wrote the file: $(od -An -tx1 "$doc")"
# An untitled document: Yes at the question brings the save dialog, whose name is typed in.
"$velmora" &
app=$!
main=$(window_of "$app" "^無題 - ベルモラ$") || fail "no untitled main window"
focus "$main"
xdotool type --delay 40 'new text'
close_window "$main"
question=$(window_of "$app" "^確認$") || fail "closing the untitled document did not ask"
focus "$question"
xdotool key Return # Yes is the default button
dialog=$(window_of "$app" "^保存$") || fail "Yes brought no save dialog"
focus "$dialog"
xdotool key ctrl+a
xdotool type --delay 20 "$work/new.txt"
xdotool key Return
wait_exit "$app" 30 || fail "saving from the closing question did not end the program"
[ "$(od -An -tx1 "$work/new.txt" | tr -d ' \n')" = "6e657720746578740d0a" ] ||
    fail "the closing save wrote: $(od -An -tx1 "$work/new.txt" 2>&1)"
echo "PASS"
