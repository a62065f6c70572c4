#!/usr/bin/env bash
# Installs what is missing, builds Velmora with its tests and runs every test: bash scripts/test.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh" build run test
bash "$root/scripts/build.sh" "$root/build"
jobs=$(nproc 2>/dev/null || echo 2)
ctest --test-dir "$root/build" --output-on-failure -j "$jobs"
