#!/usr/bin/env bash
# The Slurm example of examples/slurm: its array script run by hand with the array variables set
# as Slurm sets them, and, where this machine can (root, slurm-wlm and munge installed), the same
# submitted for real to a single-node Slurm that this test starts on localhost and stops again.
# Both merged sweeps must equal the sweep run in one piece.
#   slurm_test.sh TRAVON_APP SOURCE_DIR
set -euo pipefail

travon="$(realpath "$1")"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source_dir="$(realpath "$2")"
examples="$source_dir/examples/slurm"
dir="$(mktemp -d /tmp/travon_slurm.XXXXXX)"
chmod 755 "$dir"  # the munge user reaches its folder inside
pids=()
stop_all() {
  # What this test started, by its pid files, last started first.
  for pidfile in "$dir/slurmd.pid" "$dir/slurmctld.pid" "$dir/munge/munged.pid"; do
    [ -f "$pidfile" ] && kill "$(cat "$pidfile")" 2>/dev/null || true
  done
  for pidfile in "$dir/slurmd.pid" "$dir/slurmctld.pid" "$dir/munge/munged.pid"; do
    for _ in $(seq 50); do
      [ -f "$pidfile" ] && kill -0 "$(cat "$pidfile")" 2>/dev/null || break
      sleep 0.1
    done
  done
  rm -rf "$dir"
}
trap stop_all EXIT

cd "$dir"
cp "$here/shard_bench.toml" bench.toml
cat > plan.toml <<'TOML'
base = "bench.toml"
[axes]
"inputs.motor_displacement" = [70, 85, 100]
"solver.rel_tol" = [1e-3, 1e-4]
[metrics]
window = 0.2
mean = ["line_a_pressure", "motor_torque"]
TOML
"$travon" sweep plan.toml -o whole -j 2 --quiet

# sweep.csv without its wall-time column, which differs from run to run
table() {
  awk -F, 'NR == 1 { for (i = 1; i <= NF; i++) if ($i == "wall_time [s]") w = i }
           { line = ""; for (i = 1; i <= NF; i++) if (i != w) line = line (line == "" ? "" : ",") $i; print line }' "$1"
}

# 1. The array script by hand: three tasks of an array submitted as --array=4-6.
for k in 4 5 6; do
  SLURM_ARRAY_TASK_ID=$k SLURM_ARRAY_TASK_MIN=4 SLURM_ARRAY_TASK_COUNT=3 SLURM_CPUS_PER_TASK=1 \
    PLAN=plan.toml OUT=by_hand TRAVON="$travon" "$examples/sweep_array.sh"
done
OUT=by_hand TRAVON="$travon" "$examples/merge.sh" >/dev/null
diff <(table whole/sweep.csv) <(table by_hand/merged/sweep.csv)
[ "$(ls -d by_hand/shard-* | wc -l)" -eq 3 ]
echo "slurm_test: the array script run by hand merges to the whole sweep"

# 2. A real single-node Slurm.
if [ "$(id -u)" -ne 0 ] || ! command -v slurmctld >/dev/null || ! command -v munged >/dev/null ||
   [ ! -r /etc/munge/munge.key ]; then
  echo "slurm_test: no single-node Slurm here (needs root, slurm-wlm and munge): skipped"
  exit 0
fi

# munge on a socket of its own, so that nothing of the machine's own is touched
mkdir -p munge && chown munge:munge munge && chmod 700 munge
runuser -u munge -- /usr/sbin/munged --force --socket="$dir/munge/socket" \
  --pid-file="$dir/munge/munged.pid" --log-file="$dir/munge/munged.log" \
  --seed-file="$dir/munge/munged.seed"

host="$(hostname -s)"
port=$((20000 + $$ % 20000))
mkdir -p state spool log
cat > slurm.conf <<CONF
ClusterName=travontest
SlurmctldHost=$host
SlurmctldPort=$port
SlurmdPort=$((port + 1))
AuthType=auth/munge
AuthInfo=socket=$dir/munge/socket
CredType=cred/munge
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SwitchType=switch/none
MpiDefault=none
SchedulerType=sched/backfill
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
ReturnToService=2
SlurmctldPidFile=$dir/slurmctld.pid
SlurmdPidFile=$dir/slurmd.pid
SlurmdSpoolDir=$dir/spool
StateSaveLocation=$dir/state
SlurmctldLogFile=$dir/log/slurmctld.log
SlurmdLogFile=$dir/log/slurmd.log
SlurmUser=root
SlurmdUser=root
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
NodeName=$host CPUs=$(nproc) State=UNKNOWN
PartitionName=debug Nodes=$host Default=YES MaxTime=INFINITE State=UP
CONF
export SLURM_CONF="$dir/slurm.conf"
started=$(date +%s)
slurmctld -f "$SLURM_CONF"
slurmd -f "$SLURM_CONF"
until sinfo -h -o %T 2>/dev/null | grep -q idle; do
  if [ $(( $(date +%s) - started )) -ge 60 ]; then
    echo "slurm_test: the single-node Slurm did not come up within 60 s" >&2
    tail -5 log/slurmctld.log log/slurmd.log >&2 || true
    exit 1
  fi
  sleep 0.2
done
echo "slurm_test: single-node Slurm idle after $(( $(date +%s) - started )) s"

jobs=$(TRAVON="$travon" "$examples/submit.sh" plan.toml by_slurm 3 1)
echo "slurm_test: $jobs"
until [ -z "$(squeue -h -o %i 2>/dev/null)" ]; do
  if [ $(( $(date +%s) - started )) -ge 120 ]; then
    echo "slurm_test: the jobs did not finish within 120 s" >&2
    squeue >&2 || true
    exit 1
  fi
  sleep 0.2
done
diff <(table whole/sweep.csv) <(table by_slurm/merged/sweep.csv)
for k in 0 1 2; do
  grep -q '"count": 3' "by_slurm/shard-$k/sweep.json"
done
echo "slurm_test: the job array on Slurm merges to the whole sweep"
