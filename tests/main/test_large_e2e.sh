#!/usr/bin/env bash
# A 100 MB CP932 file in the real window: the window shows while the text fills in, answers the
# window system's pings meanwhile, captions its progress and then the file name; a save writes the
# very same bytes. A key typed while the file loads waits for the whole text and lands at its start.
source "$(dirname "$0")/xsession.sh"
source_dir=${VELMORA_SOURCE_DIR:-$(cd "$(dirname "$0")/../.." && pwd)}

doc=$work/big.txt
"$python" "$source_dir/bench/make_large_text.py" "$doc" 100M
cp "$doc" "$work/original"

# Pings window $1 (_NET_WM_PING, answered from the program's event loop) for $2 seconds, or until
# its title no longer matches $3; prints the number of answers and the slowest answer in ms.
ping_while_loading() {
    "$python" - "$@" <<'PY'
import re, sys, time
from Xlib import X, display, error, protocol
d = display.Display()
root = d.screen().root
window = d.create_resource_object('window', int(sys.argv[1]))
deadline, loading = time.monotonic() + float(sys.argv[2]), re.compile(sys.argv[3])
root.change_attributes(event_mask=X.StructureNotifyMask)  # where Qt sends its answers
protocols, ping = d.intern_atom('WM_PROTOCOLS'), d.intern_atom('_NET_WM_PING')
name, utf8 = d.intern_atom('_NET_WM_NAME'), d.intern_atom('UTF8_STRING')
answers, slowest, stamp = 0, 0.0, 1

def title_of(window):
    # One request: get_full_property reads a long title in two, and a title that shrinks in
    # between (the load's end) makes the second one fail with BadValue. None once the window is
    # gone (the program ended; the caption checks after this say so). The code, not the class:
    # python-xlib's RANDR support files its own error numbers over the core ones.
    try:
        reply = window.get_property(name, utf8, 0, 4096)
    except error.XError as e:
        if e.code != X.BadWindow:
            raise
        return None
    return reply.value.decode('utf-8') if reply else None


while time.monotonic() < deadline:
    title = title_of(window)
    if title is None or not loading.search(title):
        break
    sent = time.monotonic()
    event = protocol.event.ClientMessage(window=window, client_type=protocols,
                                         data=(32, [ping, stamp, window.id, 0, 0]))
    window.send_event(event, event_mask=X.NoEventMask)
    d.flush()
    while time.monotonic() - sent < 5:
        if d.pending_events() == 0:
            time.sleep(0.002)
            continue
        reply = d.next_event()
        if reply.type == X.ClientMessage and reply.data[1][1] == stamp:
            answers += 1
            slowest = max(slowest, time.monotonic() - sent)
            break
    else:
        print(f'0 {5000}')
        sys.exit(0)
    stamp += 1
    time.sleep(0.05)
print(f'{answers} {int(slowest * 1000)}')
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

loading='^big\.txt（読み込み中 [0-9]+%） - ベルモラ$'
"$velmora" "$doc" &
app=$!
main=$(window_of "$app" "$loading") || fail "no window captioned with the load's progress"
read -r answers slowest < <(ping_while_loading "$main" 120 "$loading")
echo "answered $answers pings while loading, the slowest in $slowest ms"
[ "$answers" -ge 2 ] || fail "the window answered $answers pings while loading"
[ "$slowest" -lt 1000 ] || fail "a ping while loading took $slowest ms"
window_of "$app" '^big\.txt - ベルモラ$' >/dev/null || fail "the caption never became the file name"
inode=$(stat -c %i "$doc")
focus "$main"
xdotool key ctrl+s
wait_replaced "$doc" 120 "$inode" || fail "Ctrl+S wrote nothing"
window_of "$app" "^$doc - ベルモラ$" >/dev/null || fail "no caption after the save"
cmp "$doc" "$work/original" || fail "the saved file differs from the file opened"
kill "$app"
wait "$app" 2>/dev/null || true

# A key typed while the file loads.
"$velmora" "$doc" &
app=$!
main=$(window_of "$app" "$loading") || fail "no window captioned with the load's progress (second start)"
focus "$main"
xdotool key Z
window_of "$app" '^big\.txt - ベルモラ$' >/dev/null || fail "typing did not complete the load"
inode=$(stat -c %i "$doc")
xdotool key ctrl+s
wait_replaced "$doc" 120 "$inode" || fail "Ctrl+S after typing wrote nothing"
window_of "$app" "^$doc - ベルモラ$" >/dev/null || fail "no caption after the second save"
{ printf 'Z'; cat "$work/original"; } | cmp - "$doc" || fail "the typed key is not at the start of the whole text"
echo "PASS"
