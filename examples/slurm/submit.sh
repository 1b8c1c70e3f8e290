#!/usr/bin/env bash
# Submits a travon sweep as a job array of TASKS tasks, and the merge of their shards after it.
#   examples/slurm/submit.sh PLAN.toml OUT TASKS [CPUS_PER_TASK]
# The merged sweep lands in OUT/merged. Prints the two job ids. TRAVON may name the executable.
set -euo pipefail

if [ $# -lt 3 ]; then
  echo "usage: $0 PLAN.toml OUT TASKS [CPUS_PER_TASK]" >&2
  exit 2
fi
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
export PLAN="$(realpath "$1")" OUT="$(realpath -m "$2")" TRAVON="${TRAVON:-travon}"
tasks="$3"
cpus="${4:-4}"
mkdir -p "$OUT"

array=$(sbatch --parsable --array="0-$((tasks - 1))" --cpus-per-task="$cpus" --chdir="$OUT" \
  --export=ALL "$here/sweep_array.sh")
merge=$(sbatch --parsable --dependency="afterany:${array%%;*}" --chdir="$OUT" --export=ALL \
  "$here/merge.sh")
echo "array job $array, merge job $merge; the merged sweep will be in $OUT/merged"
