#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it in its own data folder.
#   bash scripts/run.sh [DATA_FOLDER]
# The data folder (default: run/ in the repository, git-ignored) is the program's working
# directory: HM.db3, chkData.db3 and Varov/VelNdata.db3 live there.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/install-deps.sh"
cmake -S "$root" -B "$root/build-release" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF > /dev/null
cmake --build "$root/build-release" --target bookcheck -j "$(nproc)"
data="${1:-$root/run}"
mkdir -p "$data"
cd "$data"
exec "$root/build-release/bookcheck"
