#!/usr/bin/env bash
# The real program under X11 with a German layout: Alt with a key no menu uses types nothing, and
# AltGr, which X11 reports as a modifier of its own, types what the layout makes (@ and {).
source "$(dirname "$0")/xsession.sh"
setxkbmap -layout de || fail "setxkbmap could not set the German layout"

doc=$work/keys.txt
printf 'x' >"$doc"
"$velmora" "$doc" &
app=$!
main=$(window_of "$app" "^keys.txt - ベルモラ$") || fail "no main window captioned with the file"
focus "$main"
xdotool key alt+q alt+z alt+1 q
xdotool keydown ISO_Level3_Shift key q key 7 keyup ISO_Level3_Shift
xdotool key ctrl+s
for _ in $(seq 600); do
    [ "$(cat "$doc")" = 'q@{x' ] && break
    sleep 0.1
done
[ "$(cat "$doc")" = 'q@{x' ] || fail "after the keys and Ctrl+S the file holds: $(od -An -c "$doc")"
close_window "$main"
wait_exit "$app" 30 || fail "the program did not end after a save"
[ "$exit_status" = 0 ] || fail "exit status $exit_status"
