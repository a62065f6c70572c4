#!/usr/bin/env bash
# The 変換 menu as a user drives it, by keyboard alone: each command once on a CP932 file and once
# on a UTF-8 one (the whole text, or a selection where the row says), saved with Ctrl+S and checked
# in the bytes on disk; then the 詳細... button of 文字数カウント.
source "$(dirname "$0")/xsession.sh"

cat >"$work/bytes.py" <<'PY'
# write ENCODING FILE TEXT [HEX]: the file holds TEXT in ENCODING (or the bytes HEX, for CP932).
# check ENCODING FILE EXPECTED [HEX]: exit 0 when the file holds EXPECTED in ENCODING (HEX, for
# CP932, when given); EXPECTED "re:…" is a pattern its text must match whole, read back the same.
import ast, re, sys
mode, encoding, path, text = sys.argv[1:5]
raw = sys.argv[5] if len(sys.argv) > 5 and encoding == 'cp932' else ''
text = ast.literal_eval('"' + text + '"')
if mode == 'write':
    open(path, 'wb').write(bytes.fromhex(raw) if raw else text.encode(encoding))
    sys.exit(0)
data = open(path, 'rb').read()
if raw:
    sys.exit(0 if data == bytes.fromhex(raw) else 1)
if text.startswith('re:'):
    try:
        shown = data.decode(encoding)
    except UnicodeDecodeError:
        sys.exit(1)
    sys.exit(0 if re.fullmatch(text[3:], shown) and shown.encode(encoding) == data else 1)
sys.exit(0 if data == text.encode(encoding) else 1)
PY

# name | keys first | items of 変換(&O) by access letter, ";" between menus | text | expected |
# CP932 bytes of the text | CP932 bytes expected (the last two where marks matter)
rows=$(
    cat <<'ROWS'
to half|||Ａｂ１！　＼\r\n|Ab1!　＼\r\n||
to full|||Ab1! \\\r\n|Ａｂ１！ \\\r\n||
symbols too|||Ａ　＼～ ab|A \\~ ab||
kana to full||k|ｶﾞﾊﾟｳﾞｱ｡\r\n|ガパヴア。\r\n||
kana to half||n|ガパヴア。ヶ\r\n|ｶﾞﾊﾟｳﾞｱ｡ヶ\r\n||
to katakana||a|ひらがな、ぁ\r\n|ヒラガナ、ァ\r\n||
to hiragana||i|カタカナヽー\r\n|かたかなゝー\r\n||
to lower||l|ABＣΣ\r\n|abｃσ\r\n||
to upper||u|abｃσ\r\n|ABＣΣ\r\n||
sort||s|c\r\na\r\nb\r\n|a\r\nb\r\nc\r\n||
sort descending||b|a\r\nc\r\nb\r\n|c\r\nb\r\na\r\n||
duplicates||d|a\r\na\r\nb\r\nb\r\na\r\n|a\r\nb\r\na\r\n||
trailing blanks||t|a \t　\r\nb　\r\n|a\r\nb\r\n||
date||e|\r\n|re:\\d{4}年\\d{1,2}月\\d{1,2}日 \\d{1,2}:\\d\\d\r\n||
ISO date||f|x|re:\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d[+-]\\d\\d:\\d\\dx||
selection only|shift+End|h|Ａ\r\nＢ|A\r\nＢ||
marks stay|||Ａ￢\r\n|A￢\r\n|8260eef90d0a0d0a|41eef90d0a0d0a
ROWS
)
rows=${rows//to half|||/to half||h|}
rows=${rows//to full|||/to full||z|}
rows=${rows//symbols too|||/symbols too||w;h;w|}
rows=${rows//marks stay|||/marks stay||h|}

# UTF-8 with its mark, so that a file of ASCII alone is not taken for CP932.
for encoding in cp932 utf-8-sig; do
    while IFS='|' read -r name keys items text expected raw rawExpected; do
        doc=$work/conv.txt
        "$python" "$work/bytes.py" write "$encoding" "$doc" "$text" "$raw"
        "$velmora" "$doc" &
        app=$!
        main=$(window_of "$app" "^conv.txt - ベルモラ$") || fail "$name ($encoding): no window"
        focus "$main"
        [ -z "$keys" ] || xdotool key $keys
        IFS=';' read -ra menus <<<"$items"
        for item in "${menus[@]}"; do
            menu "$app" o "$item"
        done
        xdotool key ctrl+s
        saved=""
        for _ in $(seq 100); do
            if "$python" "$work/bytes.py" check "$encoding" "$doc" "$expected" "$rawExpected"; then
                saved=yes
                break
            fi
            sleep 0.1
        done
        [ -n "$saved" ] || fail "$name ($encoding): the file holds $(od -An -tx1 "$doc" | tr -d ' \n')"
        close_window "$main"
        wait_exit "$app" 30 || fail "$name ($encoding): the window did not close (did it ask?)"
    done <<<"$rows"
done
grep -q '^widthSpaceAndSymbols=false' "$XDG_CONFIG_HOME/velmora/settings.ini" ||
    fail "the width setting was not kept: $(cat "$XDG_CONFIG_HOME/velmora/settings.ini")"

# 文字数カウント: from OK, Tab reaches 詳細... and Space shows the details; Escape closes them and
# the question comes back, which Escape cancels.
printf '\x82\xa0\x82\xa0\r\n\r\nab\r\n' >"$work/count.txt"
"$velmora" "$work/count.txt" &
app=$!
main=$(window_of "$app" "^count.txt - ベルモラ$") || fail "no window for the count"
focus "$main"
xdotool key alt+e
wait_menus "$app" 1 || fail "Alt+E opened no menu"
xdotool key r
question=$(window_of "$app" "^文字数カウント$" "$main") || fail "no count box"
focus "$question"
xdotool key Tab space
details=$(window_of "$app" "^文字数の詳細$" "$main") || fail "詳細... showed no details"
focus "$details"
xdotool key Escape
question=$(window_of "$app" "^文字数カウント$" "$main") || fail "the question did not come back"
focus "$question"
xdotool key Escape
close_window "$main"
wait_exit "$app" 30 || fail "the window did not close after the count (was the text changed?)"
echo "PASS"
