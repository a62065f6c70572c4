#!/usr/bin/env bash
# A close request (the title bar's close button) that reaches the main window while a box holds it
# is not lost: the box is answered, then the window closes, asking about unsaved text as always.
source "$(dirname "$0")/xsession.sh"

# Opens the line count box of window $2 (process $1) and asks the window to close meanwhile.
close_during_count() {
    focus "$2"
    xdotool key alt+e l
    box=$(window_of "$1" "^行数カウント$") || fail "no line count box"
    close_window "$2"
    focus "$box"
}

# Cancel: the text stays as it was, so closing asks nothing.
"$velmora" &
app=$!
main=$(window_of "$app" "^無題 - ベルモラ$") || fail "no main window"
close_during_count "$app" "$main"
xdotool key Escape
wait_exit "$app" 30 || fail "the close request made while the box was up was lost"
[ "$exit_status" = 0 ] || fail "exit status $exit_status"

# OK: the count is added to the text, so the closing asks about it first.
"$velmora" &
app=$!
main=$(window_of "$app" "^無題 - ベルモラ$") || fail "no main window (second start)"
close_during_count "$app" "$main"
xdotool key Return
question=$(window_of "$app" "^確認$") || fail "the waiting close did not ask about the added count"
focus "$question"
xdotool key alt+n
wait_exit "$app" 30 || fail "No to the question did not close the window"
[ "$exit_status" = 0 ] || fail "exit status $exit_status"
echo "PASS"
