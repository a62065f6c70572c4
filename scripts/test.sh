#!/usr/bin/env bash
# Installs what is missing, builds Velmora with its tests and runs every test: bash scripts/test.sh
# Then the same suite in an AddressSanitizer + UndefinedBehaviorSanitizer build, then each fuzz
# target briefly (VELMORA_FUZZ_SECONDS, default 30; 0 skips), the targets side by side
# (VELMORA_FUZZ_JOBS at a time, default half the processors). VELMORA_SANITIZE_STAGE=0 skips the
# sanitizer stage.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc 2>/dev/null || echo 2)
bash "$root/scripts/install-deps.sh" build run test
stage() { echo "== $1 (at ${SECONDS} s)"; }
summary=$(mktemp)
log=$(mktemp)
trap 'rm -f "$summary" "$log"' EXIT
# ctest on the build folder $1, with its closing line and its number of skipped tests kept for
# the summary at the end. Each skipped test is named with the reason it gave (its SKIP line).
run_ctest() {
    local dir=$1 status=0
    shift
    ctest --test-dir "$dir" "$@" 2>&1 | tee "$log" || status=$?
    local skipped
    skipped=$(grep -cE '^[[:space:]]+[0-9]+ - .* \(Skipped\)$' "$log" || true)
    grep -E 'tests passed, [0-9]+ tests failed out of' "$log" | sed "s/\$/ skipped $skipped/" >>"$summary" || true
    awk '/^[0-9]+\/[0-9]+ Test: / { name = $3 } /^SKIP/ && !seen[name]++ { print "skipped: " name ": " $0 }' \
        "$dir/Testing/Temporary/LastTest.log" 2>/dev/null || true
    return "$status"
}

stage "normal build and every test"
bash "$root/scripts/build.sh" "$root/build" -DBUILD_TESTING=ON
run_ctest "$root/build" --output-on-failure -j "$jobs"

if [ "${VELMORA_SANITIZE_STAGE:-1}" != 0 ]; then
    stage "the suite under AddressSanitizer and UndefinedBehaviorSanitizer"
    bash "$root/scripts/build.sh" "$root/build-asan" -DVELMORA_SANITIZE=ON
    # Leaks count as failures, apart from the system libraries' own (scripts/lsan.supp).
    ASAN_OPTIONS=detect_leaks=1 \
    LSAN_OPTIONS=suppressions=$root/scripts/lsan.supp:print_suppressions=0 \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        run_ctest "$root/build-asan" --output-on-failure -j "$jobs"
fi

seconds=${VELMORA_FUZZ_SECONDS:-30}
if [ "$seconds" != 0 ]; then
    stage "fuzzing, $seconds s per target"
    bash "$root/scripts/fuzz.sh" "$seconds"
fi
stage "done"
# Both runs of the suite in one closing line.
# CTest counts a skipped test among the passed ones; here it is counted apart.
awk '{ total += $(NF - 2); failed += $4; skipped += $NF }
    END { printf "tests: %d passed, %d skipped, %d failed\n", total - failed - skipped, skipped, failed }' "$summary"
