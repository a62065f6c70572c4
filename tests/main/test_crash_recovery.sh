#!/usr/bin/env bash
# A velmora killed with SIGKILL leaves its backup and its lock behind. The next start asks whether
# to open that backup; Yes brings the text back as an untitled document that closing asks about.
# Then the instance ends normally and lets its backup name go.
source "$(dirname "$0")/xsession.sh"

backup=$XDG_DATA_HOME/velmora/Velmora_backup.txt

"$velmora" &
first=$!
main=$(window_of "$first" "ベルモラ") || fail "no main window"
focus "$main"
xdotool type --delay 30 'hello backup'

# The backup timer ticks once a minute.
for _ in $(seq 900); do
    [ -s "$backup" ] && break
    sleep 0.1
done
[ "$(cat "$backup")" = "$(printf 'hello backup\r\n')" ] || fail "backup holds: $(od -c "$backup" | head)"
[ -e "$backup.lock" ] || fail "no lock beside the backup"

kill -KILL "$first"
wait "$first" 2>/dev/null || true
[ -e "$backup.lock" ] || fail "the killed instance's lock is gone"

"$velmora" &
second=$!
question=$(window_of "$second" "^確認$") || fail "no question after the crash"
focus "$question"
xdotool key Return # Yes is the default

main=$(window_of "$second" "^無題 - ベルモラ$") || fail "no untitled main window"
focus "$main"
xdotool key ctrl+a ctrl+c
for _ in $(seq 50); do
    text=$(xclip -o -selection clipboard 2>/dev/null || true)
    [ "$text" = "hello backup" ] && break
    sleep 0.1
done
[ "$text" = "hello backup" ] || fail "recovered text: '$text'"

# Recovered text was never saved: closing asks.
close_window "$main"
question=$(window_of "$second" "^確認$") || fail "closing did not ask about the recovered text"
focus "$question"
xdotool key n
wait_exit "$second" 30 || fail "the window did not close"
[ "$exit_status" = 0 ] || fail "exit status $exit_status"
[ ! -e "$backup.lock" ] || fail "a normal end left its lock"
[ -s "$backup" ] || fail "a normal end removed the backup"

# A normal end is not taken for a crash: no question holds the new window, so it closes at once
# (a modal question would keep the close request from it).
"$velmora" &
third=$!
main=$(window_of "$third" "^無題 - ベルモラ$") || fail "no main window after a normal end"
close_window "$main"
wait_exit "$third" 30 || fail "the start after a normal end is held by a question"
echo "PASS"
