#!/usr/bin/env bash
# Builds the Debian package of the program and prints the path of the .deb:
#   bash scripts/package.sh
# It uses the Release build of scripts/run.sh (build-release/; BOOKCHECK_PACKAGE_BUILD changes
# it) and CPack, whose dependency search needs dpkg-dev and file (scripts/install-deps.sh).
# Install the result with  apt-get install ./build-release/bookcheck_*.deb
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BOOKCHECK_PACKAGE_BUILD:-$root/build-release}"

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF > /dev/null
cmake --build "$build" --target bookcheck bookcheck_changelog bookcheck_manpage -j "$(nproc)" > "$build/package-build.log" 2>&1 ||
    { tail -50 "$build/package-build.log" >&2; exit 1; }
rm -f "$build"/bookcheck_*.deb
(cd "$build" && cpack -G DEB) > "$build/cpack.log" 2>&1 || { tail -50 "$build/cpack.log" >&2; exit 1; }
debs=("$build"/bookcheck_*.deb)
[ -f "${debs[0]}" ] || { echo "package.sh: cpack made no bookcheck_*.deb" >&2; exit 1; }
echo "${debs[0]}"
