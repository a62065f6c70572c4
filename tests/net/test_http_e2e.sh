#!/usr/bin/env bash
# The real program fetching from a real web server on loopback, driven as a user would: Ctrl+H,
# the address typed into the box, Enter. The server's whole answer becomes the main text of an
# untitled document. Then a port where nothing listens: the error box, and the text stays.
source "$(dirname "$0")/../main/xsession.sh"
here=$(cd "$(dirname "$0")" && pwd)

mkdir -p "$work/site"
body=$work/body
printf '\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe3\x81\xae\xe3\x83\x9a\xe3\x83\xbc\xe3\x82\xb8\r\nline two\r\n' >"$body" # 日本語のページ
cp "$body" "$work/site/page.UTF-8.txt"

# The server ends when its input closes, that is with this script at the latest.
coproc server { exec "$python" "$here/http/serve.py" --root "$work/site"; }
read -r port <&"${server[0]}" || fail "the web server did not start"
closed_port=$("$python" -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')

# The main text as the clipboard gets it from Ctrl+A, Ctrl+C in the main window.
main_text() {
    focus "$main"
    xdotool key ctrl+a ctrl+c
    xclip -selection clipboard -o 2>/dev/null || true
}

"$velmora" &
app=$!
main=$(window_of "$app" "^無題 - ベルモラ$") || fail "no main window"
focus "$main"
xdotool type --delay 20 'typed before'
xdotool key ctrl+h
dialog=$(window_of "$app" "^HTTPアクセス$") || fail "Ctrl+H opened no HTTP window"
focus "$dialog"
xdotool type --delay 20 "127.0.0.1:$port/page.UTF-8.txt"
xdotool key Return
# The typing is offered a save first; No lets the answer replace it.
question=$(window_of "$app" "^確認$") || fail "the unsaved typing was not asked about"
focus "$question"
xdotool key alt+n

for _ in $(seq 600); do
    main_text >"$work/shown"
    tail -c "$(stat -c %s "$body")" "$work/shown" | cmp -s - "$body" && break
    sleep 0.1
done
tail -c "$(stat -c %s "$body")" "$work/shown" | cmp -s - "$body" ||
    fail "the main text does not end with the page: $(head -c 300 "$work/shown" | od -c | head)"
head -c 17 "$work/shown" | cmp -s - <(printf 'HTTP/1.0 200 OK\r\n') ||
    fail "the main text does not start with the status line: $(head -c 100 "$work/shown")"
grep -q $'^Content-Type: text/plain; charset=UTF-8\r$' "$work/shown" || fail "no Content-Type header shown"
window_of "$app" "^無題 - ベルモラ$" >/dev/null || fail "the answer is not an untitled document"

# Nothing listens on closed_port: the error box, and the answer stays as it was.
focus "$dialog"
xdotool key ctrl+a
xdotool type --delay 20 "127.0.0.1:$closed_port/"
xdotool key Return
error=$(window_of "$app" "^Error$") || fail "a refused connection showed no error box"
focus "$error"
xdotool key Return
main_text | cmp -s - "$work/shown" || fail "the failed fetch changed the main text"

# The fetched answer is not unsaved typing: closing asks nothing.
close_window "$dialog"
close_window "$main"
wait_exit "$app" 30 ||
    fail "the main window did not close; its windows: $(xdotool search --pid "$app" --name . getwindowname %@ 2>/dev/null | tr '\n' '|')"
[ "$exit_status" = 0 ] || fail "exit status $exit_status"
echo "PASS"
