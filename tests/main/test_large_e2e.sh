#!/usr/bin/env bash
# A 100 MB CP932 file in the real window: the window shows while the text fills in, answers the
# window system's pings meanwhile, captions its progress and then the file name; a save writes the
# very same bytes. A key typed while the file loads waits for the whole text and lands at its start.
# "While the file loads" is a load held between two pieces, so the test holds however fast the
# program or the machine is.
source "$(dirname "$0")/xsession.sh"
source_dir=${VELMORA_SOURCE_DIR:-$(cd "$(dirname "$0")/../.." && pwd)}

doc=$work/big.txt
"$python" "$source_dir/bench/make_large_text.py" "$doc" 100M
cp "$doc" "$work/original"

# Pings window $1 (_NET_WM_PING, answered from the program's event loop) $2 times, one after
# the other, each once the one before is answered; prints the number of answers. A ping the
# program never answers (it waits a minute, far past any machine's pause) ends the count.
ping_window() {
    "$python" - "$@" <<'PY'
import sys, time
from Xlib import X, display, protocol
d = display.Display()
root = d.screen().root
window = d.create_resource_object('window', int(sys.argv[1]))
root.change_attributes(event_mask=X.StructureNotifyMask)  # where Qt sends its answers
protocols, ping = d.intern_atom('WM_PROTOCOLS'), d.intern_atom('_NET_WM_PING')
answers = 0
for stamp in range(1, int(sys.argv[2]) + 1):
    event = protocol.event.ClientMessage(window=window, client_type=protocols,
                                         data=(32, [ping, stamp, window.id, 0, 0]))
    window.send_event(event, event_mask=X.NoEventMask)
    d.flush()
    sent = time.monotonic()
    answered = False
    while not answered and time.monotonic() - sent < 60:
        if d.pending_events() == 0:
            time.sleep(0.002)
            continue
        reply = d.next_event()
        answered = reply.type == X.ClientMessage and reply.data[1][1] == stamp
    if not answered:
        break
    answers += 1
print(answers)
PY
}

# Waits up to $2 seconds until the inode of file $1 is no longer $3 (a save renames a new file in).
wait_replaced() {
    for _ in $(seq $(($2 * 10))); do
        [ "$(stat -c %i "$1")" != "$3" ] && return 0
        sleep 0.1
    done
    return 1
}

# The load is held between two pieces while this file exists (VELMORA_TEST_HOLD_LOAD, a hook for
# tests): whatever the test does "while the file loads" lands then, however fast the load is.
hold=$work/hold-load
export VELMORA_TEST_HOLD_LOAD=$hold
# A 100 MB load under the sanitizer on a busy machine: the wait for its end is bounded by the
# test's own timeout, not by the minute a window is given to show.
window_wait=300

loading='^big\.txt（読み込み中 [0-9]+%） - ベルモラ$'
touch "$hold"
"$velmora" "$doc" &
app=$!
main=$(window_of "$app" "$loading") || fail "no window captioned with the load's progress"
answers=$(ping_window "$main" 3)
echo "answered $answers of 3 pings while loading"
[ "$answers" = 3 ] || fail "the window answered $answers of 3 pings while loading"
title=$(xdotool getwindowname "$main")
[[ $title =~ $loading ]] || fail "the load did not wait while it was held: the caption is $title"
rm "$hold"
window_of "$app" '^big\.txt - ベルモラ$' >/dev/null || fail "the caption never became the file name"
inode=$(stat -c %i "$doc")
focus "$main"
xdotool key ctrl+s
wait_replaced "$doc" "$window_wait" "$inode" || fail "Ctrl+S wrote nothing"
window_of "$app" "^$doc - ベルモラ$" >/dev/null || fail "no caption after the save"
cmp "$doc" "$work/original" || fail "the saved file differs from the file opened"
kill "$app"
wait "$app" 2>/dev/null || true

# A key typed while the file loads: the load stays held, so only the key can complete it.
touch "$hold"
"$velmora" "$doc" &
app=$!
main=$(window_of "$app" "$loading") || fail "no window captioned with the load's progress (second start)"
focus "$main"
xdotool key Z
window_of "$app" '^big\.txt - ベルモラ$' >/dev/null || fail "typing did not complete the load"
rm "$hold"
inode=$(stat -c %i "$doc")
xdotool key ctrl+s
wait_replaced "$doc" "$window_wait" "$inode" || fail "Ctrl+S after typing wrote nothing"
window_of "$app" "^$doc - ベルモラ$" >/dev/null || fail "no caption after the second save"
{ printf 'Z'; cat "$work/original"; } | cmp - "$doc" || fail "the typed key is not at the start of the whole text"
echo "PASS"
