#!/usr/bin/env bash
# The real program, by keyboard only: a document opened and zoomed in with Ctrl++; after a restart
# the File menu's recent list reopens it (Alt+F, F, 1), Ctrl+- and Ctrl+0 zoom back; the window's
# size and place come back after the next start; the font dialog opens (Alt+V, F) and goes. What is kept is in the user's settings file;
# config.ini keeps its one line. A FIFO in the settings file's place changes nothing and holds up nothing.
source "$(dirname "$0")/xsession.sh"

settings=$XDG_CONFIG_HOME/velmora/settings.ini
doc=$work/最近.txt
printf 'recent\r\n' >"$doc"

# The value of key $1 ("group/key") in the settings file, as QSettings wrote it.
setting() {
    "$python" - "$settings" "$1" <<'PY'
import configparser, sys
parser = configparser.RawConfigParser(strict=False, interpolation=None)
parser.read(sys.argv[1], encoding='utf-8')
group, key = sys.argv[2].split('/')
print(parser.get(group, key, fallback='<none>'))
PY
}

close_and_wait() {
    close_window "$2"
    wait_exit "$1" 30 || fail "the program did not end ($3)"
    [ "$exit_status" = 0 ] || fail "exit status $exit_status ($3)"
}

# First run: open from the command line, zoom in twice (Ctrl++ and the Ctrl+= of this keyboard).
"$velmora" "$doc" &
app=$!
main=$(window_of "$app" "^最近.txt - ベルモラ$") || fail "no main window captioned with the file"
focus "$main"
xdotool key ctrl+plus ctrl+equal
close_and_wait "$app" "$main" "first run"
[ "$(setting view/zoom)" = 125 ] || fail "after Ctrl++ twice the zoom kept is $(setting view/zoom)"
[ "$(setting recent/files)" = "$doc" ] || fail "the recent list kept is $(setting recent/files)"
[ "$(cat "$XDG_CONFIG_HOME/velmora/config.ini")" = $'\r' ] || fail "config.ini is not its one line"

# Second run, untitled: the recent item reopens the document; zoom out, back to normal; the
# window is moved and resized.
"$velmora" &
app=$!
main=$(window_of "$app" "^無題 - ベルモラ$") || fail "no untitled main window"
focus "$main"
menu "$app" f f 1 # ファイル → 最近使ったファイル → 1
window_of "$app" "^最近.txt - ベルモラ$" >/dev/null || fail "the recent item did not open the file"
xdotool key ctrl+minus
[ "$(xdotool search --all --onlyvisible --pid "$app" --name '' | wc -l)" = 1 ] || fail "a menu stayed open"
xdotool windowmove --sync "$main" 40 50 windowsize --sync "$main" 640 420
close_and_wait "$app" "$main" "second run"
[ "$(setting view/zoom)" = 110 ] || fail "after Ctrl+- the zoom kept is $(setting view/zoom)"

# Third run: the window where it was left; Ctrl+0 gives the normal size.
"$velmora" &
app=$!
main=$(window_of "$app" "^無題 - ベルモラ$") || fail "no main window on the third start"
geometry=$(xdotool getwindowgeometry "$main")
grep -q 'Position: 40,50 ' <<<"$geometry" || fail "the window is not where it was left: $geometry"
grep -q 'Geometry: 640x420' <<<"$geometry" || fail "the window has not its size: $geometry"
focus "$main"
# The font dialog opens from the menu and goes with Escape.
menu "$app" v f
fonts=$(window_of "$app" "^フォント$") || fail "Alt+V, F opened no font dialog"
focus "$fonts"
xdotool key Escape
for _ in $(seq 600); do
    [ "$(xdotool search --all --onlyvisible --pid "$app" --name '' | wc -l)" = 1 ] && break
    sleep 0.1
done
[ "$(xdotool search --all --onlyvisible --pid "$app" --name '' | wc -l)" = 1 ] ||
    fail "Escape did not close the font dialog"
focus "$main"
xdotool key ctrl+0
close_and_wait "$app" "$main" "third run"
[ "$(setting view/zoom)" = 100 ] || fail "after Ctrl+0 the zoom kept is $(setting view/zoom)"
[ "$(setting recent/files)" = "$doc" ] || fail "the recent list kept is $(setting recent/files)"

# Two windows closing at once, with a mail server's settings in the same file: each key holds one
# window's value, and the rest of the file stays.
printf '\n[smtp]\nmail.example.jp\\port=587\n' >>"$settings"
other=$work/other.txt
printf 'other\r\n' >"$other"
"$velmora" "$doc" &
first=$!
"$velmora" "$other" &
second=$!
first_window=$(window_of "$first" "^最近.txt - ベルモラ$") || fail "no first window"
second_window=$(window_of "$second" "^other.txt - ベルモラ$") || fail "no second window"
focus "$second_window"
xdotool key ctrl+plus
close_window "$first_window"
close_window "$second_window"
wait_exit "$first" 30 || fail "the first window did not close"
wait_exit "$second" 30 || fail "the second window did not close"
case "$(setting view/zoom)" in 100 | 110) ;; *) fail "the zoom kept is $(setting view/zoom)" ;; esac
case "$(setting recent/files)" in
"$doc" | "$other, $doc") ;;
*) fail "the recent list kept is $(setting recent/files)" ;;
esac
[ "$(setting smtp/mail.example.jp\\port)" = 587 ] || fail "the mail settings went: $(cat "$settings")"

# A FIFO where the settings file should be: the window starts with the defaults (reading it would
# wait for a writer), the toggles work, and closing says the settings could not be kept and
# leaves the FIFO as it was.
rm "$settings"
mkfifo "$settings"
"$velmora" &
app=$!
main=$(window_of "$app" "^無題 - ベルモラ$") || fail "a FIFO as the settings file held up the start"
focus "$main"
menu "$app" v s
close_window "$main"
box=$(window_of "$app" "^エラー$") || fail "closing beside a FIFO said nothing"
focus "$box"
xdotool key Return
wait_exit "$app" 30 || fail "the program did not end after the box"
[ -p "$settings" ] || fail "the FIFO was replaced"
echo "PASS"
