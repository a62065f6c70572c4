#!/usr/bin/env bash
# Installs what is missing, builds Velmora and starts it: bash scripts/run.sh [file]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh" build run
bash "$root/scripts/build.sh" "$root/build" -DBUILD_TESTING=OFF
exec "$root/build/velmora" "$@"
