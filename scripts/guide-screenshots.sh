#!/usr/bin/env bash
# Makes the screenshots of the librarians' guide (docs/guide/*.png): the end-to-end cases of
# tests/e2e/guide_cases.py on a 1280x800 screen copy the pictures they check there.
#   scripts/guide-screenshots.sh [BUILD_DIR]      (default: build, already built)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
out=$root/docs/guide
mkdir -p "$out"
BOOKCHECK_GUIDE_SHOTS=$out QT_QPA_PLATFORM=offscreen \
    ctest --test-dir "$build" -R '^e2e_(fresh_home|shelf_blocks|warning_scans|windows)$' \
    --output-on-failure
ls "$out"
