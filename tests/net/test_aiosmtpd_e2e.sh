#!/usr/bin/env bash
# The real program sending a mail to a real server on loopback, driven as a user would: Ctrl+M,
# the server and the addresses typed, the Japanese subject and body pasted, Alt+S, the "送信完了"
# box. Before that, a port where nothing listens: the error box, and Send works again. aiosmtpd
# stores the mail; Python's email package reads back the subject and body. Closing
# the program keeps the server in config.ini, and the next start shows it in the dialog.
source "$(dirname "$0")/../main/xsession.sh"
here=$(cd "$(dirname "$0")" && pwd)

subject='会議資料①と髙橋さんの件'
body=$'Note: x\n日本語の本文①髙\n.\n.dotted\nend.'
mkdir -p "$work/mails"

# aiosmtpd on a port below the range connecting sockets are given; another one when it is taken.
start_server() {
    local attempt
    for attempt in 1 2 3 4 5; do
        port=$((20000 + RANDOM % 12000))
        PYTHONPATH=$here PYTHONDONTWRITEBYTECODE=1 "$python" -m aiosmtpd -n -l "127.0.0.1:$port" \
            -c smtp_store_handler.StoreHandler "$work/mails" 2>>"$work/aiosmtpd.log" &
        server=$!
        for _ in $(seq 600); do
            kill -0 "$server" 2>/dev/null || break
            "$python" - "$port" <<'PY' && return 0
import socket, sys
try:
    with socket.create_connection(("127.0.0.1", int(sys.argv[1])), timeout=1) as s:
        sys.exit(0 if b"Python SMTP" in s.makefile("rb").readline() else 1)
except OSError:
    sys.exit(1)
PY
            sleep 0.1
        done
        kill "$server" 2>/dev/null || true
    done
    fail "aiosmtpd did not start: $(cat "$work/aiosmtpd.log")"
}
start_server
closed_port=$("$python" -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')

"$velmora" &
app=$!
main=$(window_of "$app" "^無題 - ベルモラ$") || fail "no main window"
focus "$main"
xdotool key ctrl+m
dialog=$(window_of "$app" "^メール送信$") || fail "Ctrl+M opened no mail window"
focus "$dialog"
# The server box has the focus; Tab goes on to 詳細設定, recipient, sender, subject, body.
xdotool type --delay 20 "127.0.0.1:$closed_port"
xdotool key Tab Tab
xdotool type --delay 20 'hanako@example.org'
xdotool key Tab
xdotool type --delay 20 'taro@example.jp'
xdotool key Tab
offer_clipboard "$subject"
xdotool key ctrl+v Tab
offer_clipboard "$body"
xdotool key ctrl+v alt+s
error_box=$(window_of "$app" "^ERROR$") || fail "a refused connection showed no error box"
focus "$error_box"
xdotool key Return

# Back from the body to the server box, the right port, and Send again.
focus "$dialog"
xdotool key shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab ctrl+a
xdotool type --delay 20 "127.0.0.1:$port"
xdotool key alt+s
done_box=$(window_of "$app" "^Velmora$") || fail "no box after sending: $(cat "$work/aiosmtpd.log")"
[ -s "$work/mails/mail-1.json" ] || fail "the box came before aiosmtpd stored the mail"
focus "$done_box"
xdotool key Return

"$python" - "$work/mails/mail-1.json" "$subject" "$body" <<'PY' || fail "the stored mail differs"
import json, sys
mail = json.load(open(sys.argv[1], encoding="utf-8"))
expected = {"helo": "example.jp", "mail_from": "taro@example.jp",
            "rcpt_tos": ["hanako@example.org"], "subject": sys.argv[2],
            "body": sys.argv[3].replace("\n", "\r\n"), "defects": []}
wrong = {k: (mail.get(k), v) for k, v in expected.items() if mail.get(k) != v}
if wrong:
    print("stored, expected:", wrong, file=sys.stderr)
    sys.exit(1)
PY

close_window "$dialog"
close_window "$main"
wait_exit "$app" 30 || fail "the main window did not close"
[ "$exit_status" = 0 ] || fail "exit status $exit_status"
cmp -s "$XDG_CONFIG_HOME/velmora/config.ini" <(printf '127.0.0.1:%s\r\n' "$port") ||
    fail "config.ini holds: $(od -c "$XDG_CONFIG_HOME/velmora/config.ini")"

# The next start shows the server used last.
"$velmora" &
app=$!
main=$(window_of "$app" "^無題 - ベルモラ$") || fail "no main window after the restart"
focus "$main"
xdotool key ctrl+m
dialog=$(window_of "$app" "^メール送信$") || fail "Ctrl+M opened no mail window after the restart"
focus "$dialog"
printf '' | xclip -selection clipboard -i
xdotool key ctrl+a ctrl+c
shown=""
for _ in $(seq 600); do
    shown=$(xclip -selection clipboard -o 2>/dev/null || true)
    [ -n "$shown" ] && break
    sleep 0.1
done
[ "$shown" = "127.0.0.1:$port" ] || fail "the server box shows '$shown' after the restart"
close_window "$dialog"
close_window "$main"
wait_exit "$app" 30 || fail "the main window did not close after the restart"
echo "PASS"
