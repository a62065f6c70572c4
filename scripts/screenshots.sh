#!/usr/bin/env bash
# Pictures of the real program for the README, made under a private Xvfb:
#     bash scripts/screenshots.sh [velmora binary, default build/velmora] [folder, default docs/screenshots]
# The main window with a Japanese document, its File menu, and each dialog as its menu item or key
# opens it. Every picture waits for its window to be drawn; none is compared with anything.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
binary=${1:-$root/build/velmora}
out=${2:-$root/docs/screenshots}
[ -x "$binary" ] || { echo "no program at $binary (build it first: bash scripts/build.sh)" >&2; exit 1; }
mkdir -p "$out"
out=$(cd "$out" && pwd)
source "$root/tests/main/xsession.sh" "$binary"

shot() { # shot NAME WINDOW... : the picture of the windows as docs/screenshots/NAME.png
    local name=$1
    shift
    "$python" "$root/scripts/xshot.py" "$out/$name.png" "$@" || fail "no picture $name"
    echo "$out/$name.png"
}

# Waits until window $1 is no longer on the screen.
wait_unmapped() {
    for _ in $(seq 300); do
        xwininfo -id "$1" 2>/dev/null | grep -q 'Map State: IsViewable' || return 0
        sleep 0.1
    done
    fail "window $1 stayed on the screen"
}

# The visible windows of process $1 other than $2: a menu that has opened.
popup_of() {
    visible_window "$1" '' "$2"
}

# A short note in Shift_JIS with CR LF, as Windows writes it.
"$python" - "$work/メモ.txt" <<'PY'
import sys
text = ("ベルモラで書いたメモ\r\n"
        "\r\n"
        "今日の予定\r\n"
        "・十時　定例会議（三階の会議室）\r\n"
        "・午後　見積書の見直し、山田さんへメール\r\n"
        "・夕方　資料をサーバーから取得\r\n"
        "\r\n"
        "Shift_JIS、UTF-8、UTF-16 のどれでも開いて、そのまま保存できます。\r\n")
open(sys.argv[1], 'wb').write(text.encode('cp932'))
PY

"$velmora" "$work/メモ.txt" &
app=$!
main=$(window_of "$app" "^メモ.txt - ベルモラ$") || fail "no main window with the note"
shot main "$main"

focus "$main"
xdotool key alt+f
menu=$(popup_of "$app" "$main") || fail "Alt+F opened no menu"
shot menu-file "$main" "$menu"
xdotool key Escape Escape
wait_unmapped "$menu"

# dialog NAME TITLE KEY...: opens a dialog from the main window with the keys, takes its picture
# and closes it again.
dialog() {
    local name=$1 title=$2 window
    shift 2
    focus "$main"
    xdotool key "$@"
    window=$(window_of "$app" "^$title\$") || fail "$* opened no window \"$title\""
    shot "$name" "$window"
    close_window "$window"
    wait_unmapped "$window"
}
dialog find 検索 ctrl+f
dialog line-count 行数カウント alt+e l
dialog word-count 単語数カウント alt+e w
dialog http HTTPアクセス ctrl+h
dialog sendmail メール送信 ctrl+m
dialog netsend 簡易メッセージ送信 alt+s s
dialog version バージョン情報 alt+h v
