#!/usr/bin/env bash
# Installs what is missing, then builds and runs all tests headless three ways: the Debug build
# (build/), a short run of every fuzz target (build-fuzz/, FUZZ_SECONDS each, default 10), and
# the whole suite again under AddressSanitizer and UndefinedBehaviorSanitizer with leak
# detection (build-asan/), where any finding fails its test. The end-to-end tests (label e2e)
# run in both builds: each starts its own virtual X display with a window manager, so they
# need no desktop; the offscreen platform set here is only for the other window tests.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/install-deps.sh"
export QT_QPA_PLATFORM=offscreen
jobs="$(nproc)"

cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Debug > /dev/null
cmake --build "$root/build" -j "$jobs"
ctest --test-dir "$root/build" --output-on-failure -j "$jobs"
bash "$root/scripts/check-package.sh"

bash "$root/scripts/fuzz.sh" "${FUZZ_SECONDS:-10}"

export ASAN_OPTIONS="halt_on_error=1:abort_on_error=1:detect_leaks=1"
export UBSAN_OPTIONS="halt_on_error=1:abort_on_error=1:print_stacktrace=1"
export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp"
cmake -S "$root" -B "$root/build-asan" -DCMAKE_BUILD_TYPE=Debug -DBOOKCHECK_SANITIZE=ON > /dev/null
cmake --build "$root/build-asan" -j "$jobs"
ctest --test-dir "$root/build-asan" --output-on-failure -j "$jobs"
