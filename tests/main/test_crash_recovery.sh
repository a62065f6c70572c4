#!/usr/bin/env bash
# A velmora killed with SIGKILL leaves its backup and its lock behind. The next start removes the
# backup's stray temporary file and asks whether to open that backup; Yes brings the text back
# under its document's name, so that Ctrl+S writes it there. Then the instance ends normally and
# lets its backup name go.
source "$(dirname "$0")/xsession.sh"

backup=$XDG_DATA_HOME/velmora/Velmora_backup.txt
doc=$work/doc.txt
: >"$doc" # no final line break, so none is added

"$velmora" "$doc" &
first=$!
main=$(window_of "$first" "^doc.txt - ベルモラ$") || fail "no main window"
focus "$main"
xdotool type --delay 30 'hello backup'

# The backup timer ticks once a minute; the name file beside the backup is written first (the
# document's path as hex), then the backup (each by a rename), so the tick is over once the backup
# holds the text.
hex=$(printf '%s' "$doc" | od -An -tx1 | tr -d ' \n')
for _ in $(seq 900); do
    [ "$(cat "$backup" 2>/dev/null)" = "hello backup" ] && break
    sleep 0.1
done
[ "$(cat "$backup")" = "hello backup" ] || fail "backup holds: $(od -c "$backup" | head)"
grep -qF "$hex" "$backup.name" 2>/dev/null || fail "no name file naming the document beside the backup"
[ -e "$backup.lock" ] || fail "no lock beside the backup"

kill -KILL "$first"
wait "$first" 2>/dev/null || true
[ -e "$backup.lock" ] || fail "the killed instance's lock is gone"
# What a kill between naming a temporary and renaming it leaves.
printf 'stray\r\n' >"$backup.AbCdEf"

"$velmora" &
second=$!
question=$(window_of "$second" "^確認$") || fail "no question after the crash"
focus "$question"
xdotool key Return # Yes is the default

main=$(window_of "$second" "^doc.txt - ベルモラ$") || fail "the recovered text lost its name"
[ ! -e "$backup.AbCdEf" ] || fail "the backup's stray temporary is still there"
focus "$main"
xdotool key ctrl+a ctrl+c
for _ in $(seq 600); do
    text=$(xclip -o -selection clipboard 2>/dev/null || true)
    [ "$text" = "hello backup" ] && break
    sleep 0.1
done
[ "$text" = "hello backup" ] || fail "recovered text: '$text'"

# Ctrl+S writes the recovered text to its document, with no dialog; closing then asks nothing.
xdotool key ctrl+s
for _ in $(seq 600); do
    [ "$(cat "$doc")" = "hello backup" ] && break
    sleep 0.1
done
[ "$(cat "$doc")" = "hello backup" ] || fail "the document holds: $(od -c "$doc" | head)"
close_window "$main"
wait_exit "$second" 30 || fail "the window did not close after the save"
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
