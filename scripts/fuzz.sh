#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang, replays the inputs of every crash mended
# before (fuzz/regressions/<target>/), then fuzzes each target for a bounded time starting
# from its seeds (fuzz/corpus/<target>/).
#
#   bash scripts/fuzz.sh [SECONDS_PER_TARGET] [TARGET...]     (default 60 s, every target)
#
# A target that crashes, leaks or breaks a checked property is reported with the end of its log
# and fails the script (after the other targets ran); libFuzzer leaves the input in the
# artifacts folder it names. Once the fault is mended, keep that input in
# fuzz/regressions/<target>/.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-60}"
shift $(( $# > 0 ? 1 : 0 ))
build="${BOOKCHECK_FUZZ_BUILD:-$root/build-fuzz}"
artifacts="${BOOKCHECK_FUZZ_ARTIFACTS:-$build/artifacts}"

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_CXX_FLAGS=-O1 -DBOOKCHECK_FUZZ=ON -DBUILD_TESTING=OFF > /dev/null
cmake --build "$build" -j "$(nproc)" --target fuzz_all > "$build/fuzz-build.log" 2>&1 ||
    { tail -50 "$build/fuzz-build.log"; exit 1; }

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS="halt_on_error=1:abort_on_error=1:detect_leaks=1:allocator_may_return_null=1"
export UBSAN_OPTIONS="halt_on_error=1:abort_on_error=1:print_stacktrace=1"

if [ $# -gt 0 ]; then
    targets=("$@")
else
    targets=()
    for dir in "$root"/fuzz/corpus/*/; do
        targets+=("$(basename "$dir")")
    done
fi

mkdir -p "$artifacts"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
passed=0
failed=0
for t in "${targets[@]}"; do
    exe="$build/fuzz/fuzz_$t"
    log="$artifacts/$t.log"
    mkdir -p "$work/$t"
    ok=1
    : > "$log"
    regressions=()
    for input in "$root/fuzz/regressions/$t"/*; do
        [ -f "$input" ] && regressions+=("$input")
    done
    if [ ${#regressions[@]} -gt 0 ]; then
        "$exe" "${regressions[@]}" >> "$log" 2>&1 || ok=0
    fi
    if [ $ok = 1 ]; then
        # New inputs go to a scratch folder: the seeds in the repository stay as they are.
        "$exe" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=4096 -max_len=65536 \
            -print_final_stats=1 -artifact_prefix="$artifacts/$t-" \
            "$work/$t" "$root/fuzz/corpus/$t" >> "$log" 2>&1 || ok=0
    fi
    if [ $ok = 1 ]; then
        passed=$((passed + 1))
        runs="$(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || true)"
        echo "fuzz_$t: ok (${runs:-?} runs in ${seconds}s, ${#regressions[@]} regression inputs)"
    else
        failed=$((failed + 1))
        echo "fuzz_$t: FAILED (log: $log)"
        tail -60 "$log"
    fi
done
echo "fuzz: $passed passed, $failed failed"
[ "$failed" = 0 ]
