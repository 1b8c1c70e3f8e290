#!/usr/bin/env bash
# Shards of a sweep run by GNU parallel, as the README shows, then merged: equal to the sweep run
# in one piece.
#   parallel_test.sh TRAVON_APP
set -euo pipefail

travon="$(realpath "$1")"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
command -v parallel >/dev/null || { echo "parallel_test: GNU parallel is not installed" >&2; exit 1; }
dir="$(mktemp -d /tmp/travon_parallel.XXXXXX)"
trap 'rm -rf "$dir"' EXIT
cd "$dir"
cp "$here/shard_bench.toml" bench.toml
cat > plan.toml <<'TOML'
base = "bench.toml"
[axes]
"inputs.motor_displacement" = [70, 85, 100]
"inputs.pump_speed" = [1500, 1800]
[metrics]
window = 0.2
mean = ["line_a_pressure"]
efficiency = true
TOML
"$travon" sweep plan.toml -o whole -j 2 --quiet

parallel --will-cite -j 3 "$travon" sweep plan.toml --shard {}/3 -j 1 -o shards/{} --quiet ::: 0 1 2
"$travon" sweep merge -o merged shards/0 shards/1 shards/2 --quiet

table() {
  awk -F, 'NR == 1 { for (i = 1; i <= NF; i++) if ($i == "wall_time [s]") w = i }
           { line = ""; for (i = 1; i <= NF; i++) if (i != w) line = line (line == "" ? "" : ",") $i; print line }' "$1"
}
diff <(table whole/sweep.csv) <(table merged/sweep.csv)
[ "$(wc -l < merged/sweep.csv)" -eq 7 ]
echo "parallel_test: three shards run by GNU parallel merge to the whole sweep"
