#!/usr/bin/env bash
# Memory of one long sweep case that keeps only its summary: the built-in scenario over 100 000 s
# with an output every 0.2 ms (5e8 rows), stopped by the plan's timeout after SECONDS of wall time
# (default 30), with esdirk. Prints the resident memory of the case's process every 2 s.
#   bench/run_memory/sweep_case_memory.sh TRAVON [SECONDS]
set -euo pipefail
travon="$1"
seconds="${2:-30}"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
scratch="$(mktemp -d "${TMPDIR:-/tmp}/sweep_case_memory.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
cat >"$scratch/plan.toml" <<PLAN
base = "$root/scenarios/default.toml"
timeout = $seconds
[axes]
"time.stop" = [100000]
"time.output_interval" = [2e-4]
"solver.method" = ["esdirk"]
[metrics]
mean = ["motor_speed"]
[output]
keep = "summary"
PLAN
"$travon" sweep "$scratch/plan.toml" -o "$scratch/out" --jobs 1 >/dev/null 2>&1 &
sweep=$!
printf '| wall (s) | case RSS (MB) |\n|---|---|\n'
start=$(date +%s.%N)
while kill -0 "$sweep" 2>/dev/null; do
  sleep 2
  rss=$(ps --ppid "$sweep" -o rss= | awk '{s += $1} END {print s + 0}')
  [ "$rss" -gt 0 ] && printf '| %.0f | %.0f |\n' "$(echo "$(date +%s.%N) - $start" | bc)" "$(echo "$rss / 1024" | bc -l)"
done
wait "$sweep" || true
