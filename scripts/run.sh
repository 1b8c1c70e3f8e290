#!/usr/bin/env bash
# The main job: installs what is missing, configures and builds Travon in build/, then runs the
# built-in scenario with `travon run`. Arguments are passed on to `travon run` (a scenario file,
# -o DIR, --stop-time T, ...). Results land in results/<scenario>/. TRAVON_JOBS sets the number of
# parallel build jobs (default: all processors).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j "${TRAVON_JOBS:-$(nproc 2>/dev/null || echo 4)}" --target travon
exec build/bin/travon run "$@"
