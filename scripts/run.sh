#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it in its own data folder.
#   bash scripts/run.sh [DATA_FOLDER]
# The data folder (default: run/ in the repository, git-ignored) holds HM.db3, chkData.db3 and
# Varov/VelNdata.db3. On the first run the default folder gets a sample library of books
# 1..1000 (scripts/make-sample-library.sh), so the first scans show found and unknown books.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/install-deps.sh"
cmake -S "$root" -B "$root/build-release" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF > /dev/null
cmake --build "$root/build-release" --target bookcheck -j "$(nproc)"
data="${1:-$root/run}"
if [ $# -eq 0 ] && [ -z "$(find "$data" -maxdepth 2 -ipath '*/varov/velndata.db3' 2>/dev/null)" ]; then
    sh "$root/scripts/make-sample-library.sh" "$data" 1000
fi
exec "$root/build-release/bookcheck" "$data"
