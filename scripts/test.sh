#!/usr/bin/env bash
# Installs what is missing, builds Velmora with its tests and runs every test: bash scripts/test.sh
# Then the same suite in an AddressSanitizer + UndefinedBehaviorSanitizer build with assertions on,
# then the units that use the helper threads in a ThreadSanitizer build, then each fuzz target
# briefly (VELMORA_FUZZ_SECONDS, default 30; 0 skips), the targets side by side (VELMORA_FUZZ_JOBS
# at a time, default half the processors). VELMORA_SANITIZE_STAGE=0 skips the sanitizer stage,
# VELMORA_THREAD_STAGE=0 the thread stage. Every build stops at a compiler's warning.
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
# Its builds stop at a compiler's warning (VELMORA_WERROR); a user's own build only shows it.
bash "$root/scripts/build.sh" "$root/build" -DBUILD_TESTING=ON -DVELMORA_WERROR=ON
run_ctest "$root/build" --output-on-failure -j "$jobs"

if [ "${VELMORA_SANITIZE_STAGE:-1}" != 0 ]; then
    stage "the suite under AddressSanitizer and UndefinedBehaviorSanitizer"
    # Q_ASSERT and the store's invariants are checked here (VELMORA_ASSERTS).
    bash "$root/scripts/build.sh" "$root/build-asan" -DVELMORA_SANITIZE=ON -DVELMORA_ASSERTS=ON \
        -DVELMORA_WERROR=ON
    # Leaks count as failures, apart from the system libraries' own (scripts/lsan.supp).
    ASAN_OPTIONS=detect_leaks=1 \
    LSAN_OPTIONS=suppressions=$root/scripts/lsan.supp:print_suppressions=0 \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        run_ctest "$root/build-asan" --output-on-failure -j "$jobs"
fi

if [ "${VELMORA_THREAD_STAGE:-1}" != 0 ]; then
    stage "the units that use the helper threads under ThreadSanitizer"
    # The units of the store, the document, the loader (alone and in the window), the decoding in
    # parts, the HTTP fetch, the large documents, and the conversions and counts that split a
    # large text between the helpers; only they are built.
    units=(tst_textstore tst_document tst_loadsave tst_largedocs tst_encodings tst_cp932codec
        tst_japanesecodecs tst_httpfetch tst_textconversions tst_detailedcounts)
    cmake -S "$root" -B "$root/build-tsan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DBUILD_TESTING=ON -DVELMORA_SANITIZE_THREAD=ON -DVELMORA_WERROR=ON >/dev/null
    cmake --build "$root/build-tsan" -j "${VELMORA_JOBS:-$jobs}" --target "${units[@]}"
    # A race fails its test (the sanitizer's exit status); the races inside Qt itself are left
    # out (scripts/tsan.supp says why).
    TSAN_OPTIONS="halt_on_error=0 second_deadlock_stack=1 suppressions=$root/scripts/tsan.supp" \
        run_ctest "$root/build-tsan" --output-on-failure -j "$jobs" \
        -R "^($(IFS='|'; echo "${units[*]}"))\$"
fi

seconds=${VELMORA_FUZZ_SECONDS:-30}
if [ "$seconds" != 0 ]; then
    stage "fuzzing, $seconds s per target"
    VELMORA_WERROR=ON bash "$root/scripts/fuzz.sh" "$seconds"
fi
stage "done"
# The runs of the suite (normal, sanitizer, threads) in one closing line.
# CTest counts a skipped test among the passed ones; here it is counted apart.
awk '{ total += $(NF - 2); failed += $4; skipped += $NF }
    END { printf "tests: %d passed, %d skipped, %d failed\n", total - failed - skipped, skipped, failed }' "$summary"
