#!/usr/bin/env bash
# Peak memory and wall time of whole `travon run`s of the built-in scenario against the simulated
# time: one line per stop time, with the size of what the run wrote.
#   bench/run_memory/run_memory.sh TRAVON [STOP_TIME...]   (default 20 2000 20000 100000)
# Each run writes into a scratch folder under TMPDIR (or /tmp), removed after it is measured: a
# run of 100 000 s writes about 20 GB of signals.csv.
set -euo pipefail
travon="$1"
shift
times=("$@")
[ ${#times[@]} -gt 0 ] || times=(20 2000 20000 100000)
scratch="$(mktemp -d "${TMPDIR:-/tmp}/run_memory.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
printf '| stop time (s) | rows | wall (s) | peak RSS (MB) | signals.csv (MB) | signals.mat (MB) |\n'
printf '|---|---|---|---|---|---|\n'
for t in "${times[@]}"; do
  out="$scratch/run"
  /usr/bin/time -f '%e %M' -o "$scratch/time" "$travon" run -q --stop-time "$t" -o "$out" \
    >/dev/null 2>"$scratch/stderr" || { echo "run of $t s failed:"; cat "$scratch/stderr"; }
  read -r wall rss <"$scratch/time"
  rows=$(($(wc -l <"$out/signals.csv") - 1))
  csv=$(du -m --apparent-size "$out/signals.csv" | cut -f1)
  mat=$(du -m --apparent-size "$out/signals.mat" 2>/dev/null | cut -f1 || echo -)
  printf '| %s | %s | %s | %.0f | %s | %s |\n' "$t" "$rows" "$wall" "$(echo "$rss / 1024" | bc -l)" "$csv" "$mat"
  rm -rf "$out"
done
