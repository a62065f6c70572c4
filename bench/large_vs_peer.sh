#!/usr/bin/env bash
# Large documents as whole processes under Xvfb, against FeatherPad (Debian's) on the same text:
# time to the window, time until fully loaded and idle, peak memory. Then, in the same run, the
# in-process figures of bench_load (key presses, saving against iconv + cp + sync, the first
# resize) and callgrind's instruction counts of loading a 10 MB file against a bare QPlainTextEdit.
#
#   bench/large_vs_peer.sh BENCH_BUILD_FOLDER [ROUNDS]
#
# How it measures (bench/watch_window.py): the program is started by the watcher, which listens to
# the X server for the first window mapped with the program's _NET_WM_PID ("window"), and, for us,
# for the title to become the file name ("title"); "idle" is when the program last used the CPU
# before half a second without any, sampled from /proc every 50 ms; "peak" is VmHWM then.
# FeatherPad gets the UTF-8 file (it cannot read CP932) of 99 MiB, the largest it takes; we get
# the same UTF-8 file and the CP932 file of 100 MB the text comes from. The figure of a program is
# the median of its rounds, which alternate between the programs.
#
# The loading goal: Velmora's time until fully loaded (the title settled and the program idle)
# against bench_codec --decode-file of the same bytes, for both files. With Geany installed, 1 GB
# of UTF-8 opened by both (VELMORA_BENCH_1GB=0 leaves it out), each pinged with _NET_WM_PING from
# its window's mapping until it is idle: the slowest answer is how long the window hung at worst.
# Under scripts/bench.sh (VELMORA_BENCH_SUITE=1) the in-window figures and callgrind are left out:
# bench.sh runs bench_load itself.
set -euo pipefail
build=$(cd "${1:?bench build folder}" && pwd)
# Five rounds by default: the medians of two runs at the same load should agree within a tenth.
rounds=${2:-5}
here=$(cd "$(dirname "$0")" && pwd)
python=/usr/bin/python3 # Debian's own, which sees python3-xlib
velmora=$build/velmora
bench_load=$build/bench/bench_load
bench_codec=$build/bench/bench_codec
work=$(mktemp -d)
xvfb_pid=""
cleanup() {
    [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

export HOME=$work/home XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data
export XDG_RUNTIME_DIR=$work/runtime LANG=C.UTF-8 QT_QPA_PLATFORM=xcb
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME"
mkdir -m 700 "$XDG_RUNTIME_DIR"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=:$(head -n1 "$work/display")

echo "making the files..."
"$python" "$here/make_large_text.py" "$work/big.txt" 100M
"$python" "$here/make_large_text.py" "$work/u8.txt" 99Mi --encoding utf-8
"$python" "$here/make_large_text.py" "$work/line.txt" 10M --single-line
"$python" "$here/make_large_text.py" "$work/ten.txt" 10M
ls -l "$work"/*.txt | awk '{print "  " $5 " bytes  " $NF}'

watch() { "$python" "$here/watch_window.py" "$@"; }
# The decode each load is held against is taken in every round right before that load, so that
# both meet the machine in the same state; the goal compares the medians.
decode() { "$bench_codec" --decode-file "$1" | awk '{print $3}'; }
: >"$work/runs"
: >"$work/decodes"
for round in $(seq "$rounds"); do
    echo "round $round of $rounds"
    echo "featherpad-utf8 $(watch -- featherpad "$work/u8.txt")" >>"$work/runs"
    rm -rf "$XDG_CONFIG_HOME/featherpad"
    echo "velmora-utf8 $(decode "$work/u8.txt")" >>"$work/decodes"
    echo "velmora-utf8 $(watch --title '^u8\.txt - ' -- "$velmora" "$work/u8.txt")" >>"$work/runs"
    echo "velmora-cp932 $(decode "$work/big.txt")" >>"$work/decodes"
    echo "velmora-cp932 $(watch --title '^big\.txt - ' -- "$velmora" "$work/big.txt")" >>"$work/runs"
done
"$python" - "$work/runs" "$work/decodes" <<'PY'
import json, statistics, sys
runs = {}
for line in open(sys.argv[1]):
    name, data = line.split(' ', 1)
    runs.setdefault(name, []).append(json.loads(data))
def median(name, key):
    values = [run[key] for run in runs[name] if run[key] is not None]
    return statistics.median(values) if values else float('nan')
def fully_loaded(name):
    # Fully loaded: the title says the file and the program has gone idle, whichever comes last.
    values = [max(run['title'], run['idle']) for run in runs[name]
              if run['title'] is not None and run['idle'] is not None]
    return statistics.median(values) if values else float('nan')
print()
print(f"{'':16}{'window s':>10}{'loaded s':>10}{'peak MB':>10}   (median of {len(runs['featherpad-utf8'])} rounds)")
for name in runs:
    loaded = 'idle' if name.startswith('featherpad') else 'title'
    print(f"{name:16}{median(name, 'window'):10.3f}{median(name, loaded):10.2f}{median(name, 'peak_mb'):10.0f}")
peer_time, peer_peak = median('featherpad-utf8', 'idle'), median('featherpad-utf8', 'peak_mb')
print()
for name in ('velmora-utf8', 'velmora-cp932'):
    window = max(run['window'] for run in runs[name])
    print(f"{name}: window (slowest) {window:.3f} s (goal 0.15); loaded {median(name, 'title') / peer_time:.2f}x "
          f"FeatherPad's time (goal 0.5); peak {median(name, 'peak_mb') / peer_peak:.2f}x its memory (goal 0.7)")
times = {}
for line in open(sys.argv[2]):
    name, ms = line.split()
    times.setdefault(name, []).append(float(ms))
decodes = {name: statistics.median(values) for name, values in times.items()}
print()
for name, decode in decodes.items():
    print(f"loading goal {name}: fully loaded {fully_loaded(name) * 1000:.0f} ms, decode {decode:.0f} ms, "
          f"{fully_loaded(name) * 1000 / decode:.2f}x (goal 3)")
PY

if command -v geany >/dev/null && [ "${VELMORA_BENCH_1GB:-1}" != 0 ]; then
    echo
    echo "== 1 GB of UTF-8: Velmora against Geany, one round each"
    "$python" "$here/make_large_text.py" "$work/g1.txt" 1000M --encoding utf-8
    rm -f "$work/u8.txt" "$work/big.txt" # room in the page cache for the large one
    geany_run=$(watch --timeout 600 --ping -- geany --new-instance --no-session --no-plugins \
        --config="$work/geany" "$work/g1.txt")
    velmora_run=$(watch --timeout 600 --ping --title '^g1\.txt - ' -- "$velmora" "$work/g1.txt")
    "$python" - "$work/g1.txt" "$geany_run" "$velmora_run" <<'PY'
import json, sys
path, geany, velmora = sys.argv[1], json.loads(sys.argv[2]), json.loads(sys.argv[3])
data = open(path, 'rb').read()
# UTF-16 units: every byte that is no continuation byte, and one more for each 4-byte lead.
units = len(data) - sum(data.count(bytes([b])) for b in range(0x80, 0xC0)) \
    + sum(data.count(bytes([b])) for b in range(0xF0, 0xF5))
rows = data.count(b'\n') + 1
del data
limit_mb = 1.1 * (units * 2 + rows * 8) / 2**20  # the row index holds one 8-byte start a row
ours = max(velmora['title'], velmora['idle']) if velmora['title'] is not None and velmora['idle'] is not None else float('nan')
theirs = geany['idle'] if geany['idle'] is not None else float('nan')
def ping(run):  # None: no window came to ping
    return run['ping_ms'] if run['ping_ms'] is not None else float('nan')
print(f"geany:   window {geany['window']} s, loaded {theirs:.2f} s, peak {geany['peak_mb']} MB, "
      f"slowest ping {ping(geany):.0f} ms ({geany['pings']} answered)")
print(f"velmora: window {velmora['window']} s, loaded {ours:.2f} s, peak {velmora['peak_mb']} MB, "
      f"slowest ping {ping(velmora):.0f} ms ({velmora['pings']} answered)")
print(f"1 GB goal: loaded {ours / theirs:.2f}x Geany's time (goal 0.4); peak {velmora['peak_mb']:.0f} MB "
      f"against {limit_mb:.0f} MB (1.1x the UTF-16 text and the row index), "
      f"{velmora['peak_mb'] / limit_mb:.2f}x (goal 1); slowest ping {ping(velmora):.0f} ms (goal 100)")
PY
fi
[ "${VELMORA_BENCH_SUITE:-0}" = 1 ] && exit 0

echo
echo "== in the window: key presses, saving, the first resize"
VELMORA_BENCH_DATA=$work "$bench_load" --benchmark_counters_tabular=true

echo
echo "== callgrind: loading the 10 MB CP932 file (lines), against the bare widget's setPlainText"
count() {
    QT_QPA_PLATFORM=offscreen valgrind --tool=callgrind --callgrind-out-file="$work/cg.out" \
        "$bench_load" "$@" >/dev/null 2>&1
    awk '/^summary:/ {print $2}' "$work/cg.out"
}
ours=$(count --load-once "$work/ten.txt")
plain=$(count --plain-once "$work/ten.txt")
echo "instructions: ours $ours, bare QPlainTextEdit $plain, ratio $(awk -v a="$ours" -v b="$plain" 'BEGIN {printf "%.2f", a / b}')"
