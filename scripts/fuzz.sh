#!/usr/bin/env bash
# Builds the fuzz targets (fuzz/fuzz_*.cpp) with clang, AddressSanitizer and UndefinedBehaviorSanitizer
# and runs each for a while from its seeds in fuzz/corpus/<target>/:
#     bash scripts/fuzz.sh [seconds per target, default 60] [target ...]
# Targets run side by side, VELMORA_FUZZ_JOBS at a time (default: half the processors), so the
# whole run takes about seconds x targets / jobs.
# A crash, a broken property or a hang (an input that takes more than 10 s) stops that target; the
# input is kept in build-fuzz/findings/ and the script fails. New inputs the fuzzer finds stay in
# build-fuzz/corpus/; the seeds in the repository are left as they are. VELMORA_WERROR=ON (as
# scripts/test.sh sets it) stops the build at a compiler's warning.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
shift || true
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    for source in "$root"/fuzz/fuzz_*.cpp; do
        name=$(basename "$source" .cpp)
        targets+=("${name#fuzz_}")
    done
fi

bash "$root/scripts/install-deps.sh" build test
dir=$root/build-fuzz
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
    -DVELMORA_FUZZ=ON -DBUILD_TESTING=OFF -DVELMORA_WERROR="${VELMORA_WERROR:-OFF}" >/dev/null
cmake --build "$dir" -j "$jobs"

mkdir -p "$dir/findings"
# The fonts the text box loads keep their caches until the process ends.
export LSAN_OPTIONS=suppressions=$root/scripts/lsan.supp:print_suppressions=0
fuzz_jobs=${VELMORA_FUZZ_JOBS:-$(((jobs + 1) / 2))}
# One target: its log in $dir/fuzz_<target>.log, its line of the summary in $dir/fuzz_<target>.result.
run_target() {
    local target=$1 corpus=$dir/corpus/$1 log=$dir/fuzz_$1.log status=0
    mkdir -p "$corpus"
    "$dir/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 \
        -print_final_stats=1 -artifact_prefix="$dir/findings/$target-" \
        "$corpus" "$root/fuzz/corpus/$target" >"$log" 2>&1 || status=$?
    local runs took
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    took=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
    if [ "$status" -ne 0 ]; then
        echo "fuzz_$target: FAILED after ${runs:-?} runs; see $log and $dir/findings/" >"$dir/fuzz_$target.result"
        grep -E '^broken:|ERROR:|SUMMARY:' "$log" | head -5 || true
    else
        echo "fuzz_$target: ${runs:-?} runs (${took:-?}/s), no crash" >"$dir/fuzz_$target.result"
    fi
    return "$status"
}
echo "fuzzing ${#targets[@]} targets, $seconds s each, $fuzz_jobs at a time"
started=$SECONDS
running=0
for target in "${targets[@]}"; do
    rm -f "$dir/fuzz_$target.result"
    if [ "$running" -ge "$fuzz_jobs" ]; then
        wait -n || true
        running=$((running - 1))
    fi
    echo "fuzz_$target: $seconds s"
    run_target "$target" &
    running=$((running + 1))
done
wait || true
failed=0
for target in "${targets[@]}"; do
    result=$(cat "$dir/fuzz_$target.result" 2>/dev/null || echo "fuzz_$target: FAILED, no result")
    echo "$result"
    case $result in *FAILED*) failed=1 ;; esac
done
echo "fuzzing took $((SECONDS - started)) s"
exit "$failed"
