#!/usr/bin/env bash
# Runs one Qt Test executable (the command line given). A run that passed but skipped a case ends
# with status 77, which CTest counts as skipped: a case that could not run is never counted as
# passed, and its SKIP line says why. Any failure keeps its own status.
set -uo pipefail
out=$(mktemp)
trap 'rm -f "$out"' EXIT
"$@" 2>&1 | tee "$out"
status=${PIPESTATUS[0]}
if [ "$status" = 0 ] && grep -q '^SKIP   :' "$out"; then
    exit 77
fi
exit "$status"
