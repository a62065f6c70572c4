#!/usr/bin/env bash
# Builds the benchmarks and runs each of them; every figure comes with its reference of the same run.
# A benchmark that misses its goal exits non-zero: the others still run, and the list ends the output.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh" build run test bench
bash "$root/scripts/build.sh" "$root/build-bench" -DVELMORA_BENCH=ON -DCMAKE_BUILD_TYPE=Release
# The benchmarks that drive the main window need a display: a private X server and private user
# folders, as the tests of the window have.
source "$root/tests/main/xsession.sh" "$root/build-bench/velmora"
missed=()
outputs=$(mktemp -d)
# The goals are ratios of figures taken in the same run; the load says how busy the machine was.
load_at_start=$(cut -d' ' -f1-3 /proc/loadavg)
for bench in "$root"/build-bench/bench/bench_*; do
  # Beside each program the build keeps a folder of generated sources (bench_*_autogen).
  [ -f "$bench" ] && [ -x "$bench" ] || continue
  echo "== $(basename "$bench")"
  "$bench" --benchmark_color=false "$@" | tee "$outputs/$(basename "$bench").txt" ||
    missed+=("$(basename "$bench")")
done
# The scripts time whole processes under X servers of their own; the in-window figures they
# could add are bench_load's, run above.
for script in "$root"/bench/*.sh; do
  [ -f "$script" ] || continue
  echo "== $(basename "$script")"
  VELMORA_BENCH_SUITE=1 bash "$script" "$root/build-bench" |
    tee "$outputs/$(basename "$script" .sh).txt" || missed+=("$(basename "$script")")
done
# The edit run measures the peak memory of its own process.
echo "== bench_load --edit-run"
"$root/build-bench/bench/bench_load" --edit-run | tee "$outputs/edit-run.txt" || missed+=("edit-run")
# The minute's backup: three after a key press each, then ten idle ticks (see bench_load).
echo "== bench_load --backup-run"
"$root/build-bench/bench/bench_load" --backup-run 100M | tee "$outputs/backup-100M.txt" ||
  missed+=("backup-run 100M")
if [ "${VELMORA_BENCH_1GB:-1}" != 0 ]; then
  "$root/build-bench/bench/bench_load" --backup-run 1000M | tee "$outputs/backup-1G.txt" ||
    missed+=("backup-run 1000M")
fi
# Past 2^31 units: 3 GB of ASCII opened, counted, searched and saved, when the memory allows it.
echo "== bench_load --huge-run"
"$root/build-bench/bench/bench_load" --huge-run | tee "$outputs/huge-run.txt" || missed+=("huge-run")

# One line per goal of the issue, each a ratio of two figures of the same run.
echo "== goals (load at the start: $load_at_start, now: $(cut -d' ' -f1-3 /proc/loadavg);" \
  "the run took $((SECONDS / 60)) min $((SECONDS % 60)) s)"
ms() { # the time in ms of benchmark $2 in output file $1 (colours, should any come, left out);
  # the median of its repetitions where it was repeated
  sed 's/\x1b\[[0-9;]*m//g' "$outputs/$1.txt" 2>/dev/null | awk -v name="$2" '
    $1 == name "_median" { median = $2 } $1 == name && first == "" { first = $2 }
    END { if (median != "") print median; else if (first != "") print first }'
}
counter() { # counter $3 of benchmark $2 in output file $1
  awk -v name="$2" -v key="$3=" '$1 == name { for (i = 2; i <= NF; i++)
    if (index($i, key) == 1) { print substr($i, length(key) + 1); exit } }' "$outputs/$1.txt" 2>/dev/null |
    sed 's/k$/e3/' # (a counter of 1000 and more is printed as 1.23k)
}
goal() { # label, figure, reference, limit
  if [ -z "$2" ] || [ -z "$3" ]; then
    echo "$1: not measured (goal <= $4x)"
    missed+=("$1")
    return
  fi
  local ratio
  ratio=$(awk -v a="$2" -v b="$3" 'BEGIN { printf "%.2f", a / b }')
  if awk -v r="$ratio" -v l="$4" 'BEGIN { exit !(r <= 0.9 * l) }'; then
    echo "$1: ${ratio}x (goal <= $4x)"
  elif awk -v r="$ratio" -v l="$4" 'BEGIN { exit !(r <= l) }'; then
    # Held, but within a tenth of its limit: another run at the same load may miss it.
    echo "$1: ${ratio}x (goal <= $4x)  THIN MARGIN"
  else
    echo "$1: ${ratio}x (goal <= $4x)  MISSED"
    missed+=("$1")
  fi
}
# The saves in turns with cp + sync of the same file: the median of the rounds' ratios.
goal "goal 1, save 100 MB CP932 / cp + sync" \
  "$(counter bench_load BM_SaveCp932InTurns_100MB/iterations:21 ratio)" 1 2
goal "goal 1, save 100 MB UTF-8 / cp + sync" \
  "$(counter bench_load BM_SaveUtf8InTurns_100MB/iterations:21 ratio)" 1 2
goal "goal 2, peak memory of the edit run / after loading" \
  "$(sed -n 's/.*after the run \([0-9]*\) KiB.*/\1/p' "$outputs/edit-run.txt")" \
  "$(sed -n 's/.*peak after loading \([0-9]*\) KiB.*/\1/p' "$outputs/edit-run.txt")" 1.3
loading() { # the figures of the loading goal for $1 (velmora-utf8, velmora-cp932): loaded, decode
  sed -n "s/^loading goal $1: fully loaded \([0-9.]*\) ms, decode \([0-9.]*\) ms.*/\1 \2/p" \
    "$outputs/large_vs_peer.txt" 2>/dev/null
}
read -r loaded decode <<<"$(loading velmora-utf8)" || true
goal "goal 3, 100 MB UTF-8 fully loaded / bench_codec decode" "${loaded:-}" "${decode:-}" 3
read -r loaded decode <<<"$(loading velmora-cp932)" || true
goal "goal 3, 100 MB CP932 fully loaded / bench_codec decode" "${loaded:-}" "${decode:-}" 3
gigabyte=$(sed -n 's/^1 GB goal: loaded \([0-9.]*\)x Geany.*/\1/p' "$outputs/large_vs_peer.txt" 2>/dev/null)
goal "goal 3, 1 GB UTF-8 fully loaded / Geany" "$gigabyte" "${gigabyte:+1}" 0.4
gigabyte=$(sed -n 's/^1 GB goal: .*MB (1.1x the UTF-16 text and the row index), \([0-9.]*\)x.*/\1/p' \
  "$outputs/large_vs_peer.txt" 2>/dev/null)
goal "goal 3, 1 GB UTF-8 peak memory / (1.1x UTF-16 text + row index)" "$gigabyte" "${gigabyte:+1}" 1
gigabyte=$(sed -n 's/^1 GB goal: .*; slowest ping \([0-9.]*\) ms.*/\1/p' "$outputs/large_vs_peer.txt" 2>/dev/null)
goal "goal 3, 1 GB UTF-8 slowest ping while loading / 100 ms" "$gigabyte" "${gigabyte:+100}" 1
huge=$(grep '^huge run:' "$outputs/huge-run.txt" 2>/dev/null || true)
case "$huge" in
  *"all correct") echo "goal 4, 3 GB ASCII opened, counted, found and saved: yes (${huge#huge run: })" ;;
  *"not run"*) echo "goal 4, 3 GB ASCII: not measured, the memory does not allow it (${huge#*not run, })" ;;
  *) echo "goal 4, 3 GB ASCII opened, counted, found and saved: no  MISSED"; missed+=("goal 4") ;;
esac
if [[ "$huge" != *"not run"* ]]; then
  turns=$(sed -n 's/^huge load: slowest turn of the event loop while loading \([0-9.]*\) ms.*/\1/p' \
    "$outputs/huge-run.txt" 2>/dev/null)
  goal "goal 4, 3 GB ASCII slowest turn of the event loop while loading / 100 ms" "$turns" \
    "${turns:+100}" 1
fi
http=$(sed -n 's/.*curl [0-9.]* ms, Velmora [0-9.]* ms, \([0-9.]*\)x curl.*/\1/p' \
  "$outputs/bench_http.txt" 2>/dev/null)
goal "goal 5, 50 MB HTTP answer shown / curl" "$http" "${http:+1}" 1.5
# Each re-open against the load of the same file, the two taken in turns (medians of seven rounds).
goal "re-open 100 MB UTF-8 as CP932 / its first load" \
  "$(counter bench_encodings BM_Reopen100MB_Utf8AsCp932/iterations:7 reopen_ms)" \
  "$(counter bench_encodings BM_Reopen100MB_Utf8AsCp932/iterations:7 load_ms)" 1.2
goal "re-open 100 MB CP932 as EUC-JP / its first load" \
  "$(counter bench_encodings BM_Reopen100MB_Cp932AsEucJp/iterations:7 reopen_ms)" \
  "$(counter bench_encodings BM_Reopen100MB_Cp932AsEucJp/iterations:7 load_ms)" 1.2
goal "key press in the middle of 100 MB, status bar on / off" \
  "$(counter bench_encodings BM_KeyPress_Middle100MB_StatusBarOn/iterations:300 median_ms)" \
  "$(counter bench_encodings BM_KeyPress_Middle100MB_StatusBarOff/iterations:300 median_ms)" 1.1
goal "key press in the middle of a 10 MB line, status bar on / off" \
  "$(counter bench_encodings BM_KeyPress_Middle10MBLine_StatusBarOn/iterations:300 median_ms)" \
  "$(counter bench_encodings BM_KeyPress_Middle10MBLine_StatusBarOff/iterations:300 median_ms)" 1.1
# EUC-JP against glibc's iconv: at least twice its speed, so at most half its time (the four
# conversions in turns, medians of eleven rounds).
eucjp=$(grep '^EUC-JP in turns, ' "$outputs/bench_eucjp.txt" 2>/dev/null || true)
goal "EUC-JP decode of 100 MB / iconv" \
  "$(sed -n 's/.*decode ours \([0-9.]*\) ms.*/\1/p' <<<"$eucjp")" \
  "$(sed -n 's/.*decode ours [0-9.]* ms, iconv \([0-9.]*\) ms.*/\1/p' <<<"$eucjp")" 0.5
goal "EUC-JP encode of 100 MB / iconv" \
  "$(sed -n 's/.*encode ours \([0-9.]*\) ms.*/\1/p' <<<"$eucjp")" \
  "$(sed -n 's/.*encode ours [0-9.]* ms, iconv \([0-9.]*\) ms.*/\1/p' <<<"$eucjp")" 0.5
goal "replace all 260,000 hits (longer) / QString::replace" \
  "$(ms bench_edit BM_ReplaceAll/iterations:5)" "$(ms bench_edit BM_Reference_Replace/iterations:5)" 2
goal "replace all 260,000 hits (same length) / QString::replace" \
  "$(ms bench_edit BM_ReplaceAllSameLength/iterations:5)" \
  "$(ms bench_edit BM_Reference_ReplaceSameLength/iterations:5)" 2
goal "F3 through 100 MB / QStringView::indexOf" \
  "$(ms bench_edit BM_FindNext/afterEdit:1/iterations:20)" \
  "$(ms bench_edit BM_Reference_Find/iterations:20)" 2
goal "F3 without case through 100 MB / QStringView::indexOf without case" \
  "$(ms bench_edit BM_FindNextCaseInsensitive/iterations:20)" \
  "$(ms bench_edit BM_Reference_FindCaseInsensitive/iterations:20)" 2
goal "F3 by a pattern through 100 MB / PCRE2's JIT" \
  "$(ms bench_edit BM_FindNextRegex/iterations:20)" \
  "$(ms bench_edit BM_Reference_FindPcre2/iterations:20)" 2
goal "key press in the middle of 100 MB, すべて強調 on / off" \
  "$(counter bench_encodings BM_KeyPress_Middle100MB_HighlightOn/iterations:300 median_ms)" \
  "$(counter bench_encodings BM_KeyPress_Middle100MB_StatusBarOff/iterations:300 median_ms)" 1.1
goal "key press in the middle of 100 MB, 行番号 現在行の強調 編集記号 タブ幅 on / off" \
  "$(counter bench_encodings BM_KeyPress_Middle100MB_ViewMarksOn/iterations:300 median_ms)" \
  "$(counter bench_encodings BM_KeyPress_Middle100MB_StatusBarOff/iterations:300 median_ms)" 1.1
backup=$(sed -n 's/.*slowest turn of the event loop \([0-9.]*\) ms.*/\1/p' "$outputs/backup-1G.txt" 2>/dev/null)
goal "backup of 1 GB UTF-8, slowest turn of the event loop / 50 ms" "$backup" "${backup:+50}" 1
backup=$(sed -n 's/.* \([0-9.]*\)x; ten idle.*/\1/p' "$outputs/backup-1G.txt" 2>/dev/null)
goal "backup of 1 GB UTF-8, peak memory / before it" "$backup" "${backup:+1}" 1.05
backup=$(sed -n 's/.*ten idle ticks \([0-9.]*\) s of processor.*/\1/p' "$outputs/backup-100M.txt" 2>/dev/null)
goal "backup, ten idle minutes' ticks with 100 MB open, processor / 0.5 s" "$backup" "${backup:+0.5}" 1
# Wrapping: the median of each against a frame of 16 ms.
goal "wrap, turning wrap on in 100 MB: median / 16 ms" \
  "$(counter bench_wrap BM_WrapOn_100MB/iterations:30 median_ms)" 16 1
goal "wrap, a resize with wrap on in 100 MB: median / 16 ms" \
  "$(counter bench_wrap BM_ResizeWrapped_100MB/iterations:30 median_ms)" 16 1
goal "wrap, a key press with wrap on in 100 MB: median / 16 ms" \
  "$(counter bench_wrap BM_KeyPressWrapped_Middle100MB/iterations:300 median_ms)" 16 1
# The 変換 commands on 100 MB, each against a copy of the text through TextStore::replace.
for kind in ToHalfWidth ToFullWidth KanaToFull KanaToHalf ToKatakana ToHiragana ToLower ToUpper \
  SortLines SortLinesDescending RemoveDuplicateLines TrimTrailing; do
  goal "convert $kind of 100 MB / copy through TextStore::replace" \
    "$(ms bench_convert "BM_Convert_$kind/iterations:3")" \
    "$(ms bench_convert BM_Reference_CopyThroughReplace/iterations:3)" 2
  goal "undo $kind of 100 MB / copy through TextStore::replace" \
    "$(ms bench_convert "BM_Undo_$kind/iterations:3")" \
    "$(ms bench_convert BM_Reference_CopyThroughReplace/iterations:3)" 2
  goal "convert $kind of 100 MB, peak memory / before" \
    "$(sed -n "s/^memory $kind: .*, \([0-9.]*\)x$/\1/p" "$outputs/bench_convert.txt" 2>/dev/null)" \
    1 1.3
done
goal "convert sparse full-width (1 in 1000) of 100 MB / copy through TextStore::replace" \
  "$(ms bench_convert BM_Convert_SparseToHalfWidth/iterations:3)" \
  "$(ms bench_convert BM_Reference_CopyThroughReplace/iterations:3)" 2
goal "convert sparse full-width (1 in 1000) of 100 MB, peak memory / before" \
  "$(sed -n "s/^memory SparseToHalfWidth: .*, \([0-9.]*\)x$/\1/p" "$outputs/bench_convert.txt" 2>/dev/null)" \
  1 1.3
goal "detailed counts of 100 MB / line count of the same text" \
  "$(ms bench_convert BM_DetailedCounts/iterations:5)" \
  "$(ms bench_convert BM_Reference_LineCount/iterations:5)" 2
# The UTF-8 save in turns with cp + sync of the same file, the median of the rounds' ratios.
for size_rounds in 10MB/31 100MB/21 1GB/5; do
  size=${size_rounds%/*}
  name="BM_SaveUtf8InTurns_$size/iterations:${size_rounds#*/}"
  goal "save $size UTF-8 / cp + sync (in turns)" "$(counter bench_load "$name" ratio)" 1 1.5
done
# The UTF-8 codec on the processor's best path against a memcpy of the same bytes: at least 0.2x
# its speed, so at most 5x its time (medians of rounds in turns).
utf8goal=$(grep '^UTF-8 goal, ' "$outputs/bench_codec.txt" 2>/dev/null || true)
utf8copy=$(sed -n 's/^UTF-8 of the corpus, .*memcpy \([0-9.]*\) ms$/\1/p' "$outputs/bench_codec.txt" 2>/dev/null)
goal "UTF-8 decode of Japanese text / memcpy of its bytes" \
  "$(sed -n 's/.*: decode \([0-9.]*\) ms.*/\1/p' <<<"$utf8goal")" "$utf8copy" 5
goal "UTF-8 encode of Japanese text / memcpy of its bytes" \
  "$(sed -n 's/.*, encode \([0-9.]*\) ms.*/\1/p' <<<"$utf8goal")" "$utf8copy" 5
rm -rf "$outputs"
if [ ${#missed[@]} -gt 0 ]; then
  echo "missed a goal or failed: ${missed[*]}"
  exit 1
fi
