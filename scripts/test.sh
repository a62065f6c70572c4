#!/usr/bin/env bash
# Installs what is missing, builds Velmora with its tests and runs every test: bash scripts/test.sh
# Then the same suite in an AddressSanitizer + UndefinedBehaviorSanitizer build, then each fuzz
# target briefly (VELMORA_FUZZ_SECONDS, default 30; 0 skips). VELMORA_SANITIZE_STAGE=0 skips the
# sanitizer stage.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc 2>/dev/null || echo 2)
bash "$root/scripts/install-deps.sh" build run test
stage() { echo "== $1 (at ${SECONDS} s)"; }
summary=$(mktemp)
log=$(mktemp)
trap 'rm -f "$summary" "$log"' EXIT
# ctest, with its closing line kept for the summary at the end.
run_ctest() {
    local status=0
    ctest "$@" 2>&1 | tee "$log" || status=$?
    grep -E 'tests passed, [0-9]+ tests failed out of' "$log" >>"$summary" || true
    return "$status"
}

stage "normal build and every test"
bash "$root/scripts/build.sh" "$root/build" -DBUILD_TESTING=ON
run_ctest --test-dir "$root/build" --output-on-failure -j "$jobs"

if [ "${VELMORA_SANITIZE_STAGE:-1}" != 0 ]; then
    stage "the suite under AddressSanitizer and UndefinedBehaviorSanitizer"
    bash "$root/scripts/build.sh" "$root/build-asan" -DVELMORA_SANITIZE=ON
    # Leaks count as failures, apart from the system libraries' own (scripts/lsan.supp).
    ASAN_OPTIONS=detect_leaks=1 \
    LSAN_OPTIONS=suppressions=$root/scripts/lsan.supp:print_suppressions=0 \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        run_ctest --test-dir "$root/build-asan" --output-on-failure -j "$jobs"
fi

seconds=${VELMORA_FUZZ_SECONDS:-30}
if [ "$seconds" != 0 ]; then
    stage "fuzzing, $seconds s per target"
    bash "$root/scripts/fuzz.sh" "$seconds"
fi
stage "done"
# Both runs of the suite in one closing line.
awk '{ total += $NF; failed += $4 } END { printf "tests: %d passed, %d failed\n", total - failed, failed }' "$summary"
