#!/usr/bin/env bash
# Joins the shard folders of a sweep into OUT/merged once every task of the array has ended
# (submit.sh runs it with --dependency=afterany on the array). It names the cases no shard holds.
#SBATCH --job-name=travon-sweep-merge
#SBATCH --output=slurm-%j-merge.out
set -euo pipefail

: "${OUT:?set OUT to the results folder}"
travon="${TRAVON:-travon}"

exec "$travon" sweep merge -o "$OUT/merged" "$OUT"/shard-*
