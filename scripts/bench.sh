#!/usr/bin/env bash
# Builds the benchmarks (Release, build-rel/) and runs them one after another:
#   scripts/bench.sh [BENCH...] [-- ARGUMENTS...]
# BENCH names programs of bench/ (bench_results, bench_csv, ...; all of them when none is
# named); ARGUMENTS go to each (--benchmark_filter=..., --benchmark_repetitions=...). Every
# program's report is shown and kept in build-rel/bench-reports/BENCH.txt. They measure wall
# time against an anchor run beside them (the sqlite3 shell, a MariaDB server), so run them on
# a machine that does little else. BENCH_JOBS sets the build's parallel jobs (default: all
# processors).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build-rel"
benches=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
    benches+=("$1")
    shift
done
[ "${1:-}" = "--" ] && shift

if [ ${#benches[@]} -eq 0 ]; then
    for source in "$root"/bench/*.cpp; do
        benches+=("$(basename "$source" .cpp)")
    done
fi
for bench in "${benches[@]}"; do
    if [ ! -f "$root/bench/$bench.cpp" ]; then
        echo "$0: no benchmark $bench (the programs are bench/*.cpp)" >&2
        exit 2
    fi
done
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBOOKCHECK_BENCH=ON > /dev/null
cmake --build "$build" -j "${BENCH_JOBS:-$(nproc)}" --target "${benches[@]}"
mkdir -p "$build/bench-reports"
for bench in "${benches[@]}"; do
    echo "== $bench"
    "$build/bench/$bench" --benchmark_counters_tabular=true "$@" 2>&1 |
        tee "$build/bench-reports/$bench.txt"
done
