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
for bench in "$root"/build-bench/bench/bench_*; do
  # Beside each program the build keeps a folder of generated sources (bench_*_autogen).
  [ -f "$bench" ] && [ -x "$bench" ] || continue
  echo "== $(basename "$bench")"
  "$bench" "$@" || missed+=("$(basename "$bench")")
done
for script in "$root"/bench/*.sh; do
  [ -f "$script" ] || continue
  echo "== $(basename "$script")"
  bash "$script" "$root/build-bench" || missed+=("$(basename "$script")")
done
if [ ${#missed[@]} -gt 0 ]; then
  echo "missed a goal or failed: ${missed[*]}"
  exit 1
fi
