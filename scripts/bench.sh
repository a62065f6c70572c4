#!/usr/bin/env bash
# Builds the benchmarks and runs each of them; every figure comes with its reference of the same run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh" build run test bench
bash "$root/scripts/build.sh" "$root/build-bench" -DVELMORA_BENCH=ON -DCMAKE_BUILD_TYPE=Release
for bench in "$root"/build-bench/bench/bench_*; do
  [ -x "$bench" ] || continue
  echo "== $(basename "$bench")"
  "$bench" "$@"
done
for script in "$root"/bench/*.sh; do
  [ -f "$script" ] || continue
  echo "== $(basename "$script")"
  bash "$script" "$root/build-bench"
done
