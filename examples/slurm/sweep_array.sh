#!/usr/bin/env bash
# One task of a Slurm job array running a travon sweep: task K of N runs the plan's cases whose
# index modulo N is K (travon sweep reads SLURM_ARRAY_TASK_ID, SLURM_ARRAY_TASK_MIN and
# SLURM_ARRAY_TASK_COUNT itself) on the cores Slurm gave it, into a folder of its own.
#
#   sbatch --array=0-7 --cpus-per-task=8 --export=ALL,PLAN=plan.toml,OUT=results/sweep \
#          examples/slurm/sweep_array.sh
#
# or let submit.sh submit the array and the merge after it. PLAN (the sweep plan), OUT (the
# folder of the shards and the merged sweep) and TRAVON (the travon executable, default: the one
# on PATH) come from the environment. A task that is run again resumes its shard.
#SBATCH --job-name=travon-sweep
#SBATCH --cpus-per-task=4
#SBATCH --output=slurm-%A_%a.out
set -euo pipefail

: "${PLAN:?set PLAN to the sweep plan}"
: "${OUT:?set OUT to the results folder}"
: "${SLURM_ARRAY_TASK_ID:?run this script as a task of a job array (sbatch --array)}"
travon="${TRAVON:-travon}"

exec "$travon" sweep "$PLAN" -o "$OUT/shard-$SLURM_ARRAY_TASK_ID" -j "${SLURM_CPUS_PER_TASK:-1}" --quiet
