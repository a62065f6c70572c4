#!/usr/bin/env bash
# A file whose name is no UTF-8 (bytes FF FE in it), named on the command line as a shell passes
# it: the program opens it under that very name, and Ctrl+S writes it there, making no second
# file under a name of its own.
source "$(dirname "$0")/xsession.sh"

folder=$work/odd
mkdir -p "$folder"
doc=$folder/$'na\xff\xfeme.txt'
printf 'old\r\n' >"$doc"
expected=$work/expected
printf 'typed old\r\n' >"$expected"

"$velmora" "$doc" &
app=$!
main=$(window_of "$app" "^na.*me.txt - ベルモラ$") || fail "no main window captioned with the file"
focus "$main"
xdotool type --delay 40 'typed '
xdotool key ctrl+s
for _ in $(seq 100); do
    cmp -s "$doc" "$expected" && break
    sleep 0.1
done
cmp -s "$doc" "$expected" || fail "after Ctrl+S the file holds: $(od -An -c "$doc")"
[ "$(ls -A "$folder" | wc -l)" = 1 ] || fail "the folder holds: $(ls -A "$folder" | od -An -c)"
close_window "$main"
wait_exit "$app" 30 || fail "the program did not end after the save (did it ask?)"
[ "$exit_status" = 0 ] || fail "exit status $exit_status"
echo "PASS"
