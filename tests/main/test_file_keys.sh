#!/usr/bin/env bash
# The file keys other editors have, by keyboard on the real program: "+N" opens at line N, Ctrl+N a
# new document, Ctrl+Shift+S 名前を付けて保存, Ctrl+Shift+N a second window (a process of its own),
# Ctrl+W and Ctrl+Q close; --read-only refuses typing and leaves the file as it was.
source "$(dirname "$0")/xsession.sh"

doc=$work/keys.txt
printf 'one\r\ntwo\r\nthree\r\n' >"$doc"

# Waits up to 30 s until no visible window is named $1 (a regular expression).
wait_no_window() {
    for _ in $(seq 300); do
        xdotool search --all --onlyvisible --name "$1" >/dev/null 2>&1 || return 0
        sleep 0.1
    done
    fail "a window named '$1' stayed"
}

"$velmora" +2 "$doc" &
app=$!
main=$(window_of "$app" "^keys.txt - ベルモラ$") || fail "+2 opened no window captioned with the file"
focus "$main"
xdotool type --delay 40 'X'
xdotool key ctrl+s
expect_bytes 'one\r\nXtwo\r\nthree\r\n' "typing after +2 and Ctrl+S"

# A second window is another process, with an untitled document; Ctrl+Q closes it alone.
xdotool key ctrl+shift+n
second=""
for _ in $(seq 300); do
    for id in $(xdotool search --all --onlyvisible --name '^無題 - ベルモラ$' 2>/dev/null || true); do
        [ "$(xdotool getwindowpid "$id")" != "$app" ] && second=$id
    done
    [ -n "$second" ] && break
    sleep 0.1
done
[ -n "$second" ] || fail "Ctrl+Shift+N opened no second window of another process"
focus "$second"
xdotool key ctrl+q
wait_no_window '^無題 - ベルモラ$'
kill -0 "$app" || fail "closing the second window ended the first"

focus "$main"
xdotool key ctrl+n
window_of "$app" "^無題 - ベルモラ$" >/dev/null || fail "Ctrl+N made no untitled document"
xdotool key ctrl+shift+s
dialog=$(visible_window "$app" '.' "$main") || fail "Ctrl+Shift+S showed no save dialog"
focus "$dialog"
xdotool key Escape
# The main window takes keys again once the modal dialog has gone.
for _ in $(seq 300); do
    xdotool search --all --onlyvisible --pid "$app" --name . | grep -qx "$dialog" || break
    sleep 0.1
done
focus "$main"
xdotool key ctrl+w
wait_exit "$app" 30 || fail "Ctrl+W did not close the window"
[ "$exit_status" = 0 ] || fail "exit status $exit_status after Ctrl+W"

# Read-only: the key beeps and changes nothing, so closing asks nothing and the file stays.
"$velmora" --read-only "$doc" &
app=$!
main=$(window_of "$app" "^keys.txt - ベルモラ$") || fail "--read-only opened no window"
focus "$main"
xdotool type --delay 40 'Y'
xdotool key Return BackSpace ctrl+q
wait_exit "$app" 30 || fail "Ctrl+Q did not close the read-only window without a question"
[ "$exit_status" = 0 ] || fail "exit status $exit_status after Ctrl+Q"
expect_bytes 'one\r\nXtwo\r\nthree\r\n' "typing in a read-only document"

"$velmora" +0 "$doc" 2>"$work/refused" && fail "+0 was taken"
grep -q '^使い方' "$work/refused" || fail "+0 was refused without the usage: $(cat "$work/refused")"
echo "PASS"
