#!/usr/bin/env bash
# A one-node Slurm on this machine for the sharded-run test: munged,
# slurmctld and slurmd on localhost, every file of theirs (key, sockets,
# state, spool, logs, pid files) under DIR, so nothing of the machine's own
# configuration is read or changed.
#
# Usage: tests/slurm_cluster.sh start DIR   # prints the slurm.conf to use (SLURM_CONF)
#        tests/slurm_cluster.sh stop DIR
# start installs slurm-wlm and munge when missing and fails with the daemons'
# logs when the node does not come up.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
command=${1:?start or stop}
dir=${2:?the cluster directory}

die() {
  echo "slurm_cluster: $*" >&2
  local log
  for log in "$dir"/munged.log "$dir"/slurmctld.log "$dir"/slurmd.log "$dir"/*.stderr; do
    [[ -s $log ]] || continue
    echo "----- $log" >&2
    tail -n 40 "$log" >&2
  done
  exit 1
}

# The daemons run as root when the test can be root (as root, or through
# sudo without a password); otherwise as the user, which Slurm allows for
# a node that runs only that user's jobs.
as_daemon=()
if [[ $(id -u) -ne 0 ]] && sudo -n true 2>/dev/null; then as_daemon=(sudo -n); fi

stop() {
  [[ -d $dir ]] || return 0
  local name pid
  for name in slurmd slurmctld munged; do
    [[ -f $dir/$name.pid ]] || continue
    pid=$(cat "$dir/$name.pid")
    [[ $pid =~ ^[0-9]+$ ]] || continue
    "${as_daemon[@]}" kill "$pid" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    "${as_daemon[@]}" kill -9 "$pid" 2>/dev/null || true
    rm -f "$dir/$name.pid"
  done
}

# A port nobody listens on, from a range away from Slurm's defaults.
free_port() {
  local port
  for _ in $(seq 100); do
    port=$((30000 + RANDOM % 30000))
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
      echo "$port"
      return
    fi
  done
  die "no free port found"
}

start() {
  . "$root/scripts/ensure_packages.sh"
  ensure_packages slurm_cluster slurm-wlm munge >&2
  mkdir -p "$dir"/state "$dir"/spool
  dir=$(cd "$dir" && pwd)
  # munged wants the socket directory open to all (it holds no secret)
  # and the key readable by its owner alone.
  chmod 0755 "$dir"
  local up=$dir
  while [[ $up != / ]]; do
    up=$(dirname "$up")
    (($(stat -c "0%a" "$up") & 1)) || die "munged needs every directory above '$dir' open to all: '$up' is not"
  done
  local user
  user=$("${as_daemon[@]}" id -un)

  # munged insists on a private key and socket directory.
  [[ -f $dir/munge.key ]] || { head -c 1024 /dev/urandom >"$dir/munge.key" && chmod 0400 "$dir/munge.key"; }
  "${as_daemon[@]}" munged --key-file="$dir/munge.key" --socket="$dir/munge.socket" \
    --pid-file="$dir/munged.pid" --log-file="$dir/munged.log" --seed-file="$dir/munge.seed" \
    2>"$dir/munged.stderr" || die "munged did not start"

  local host cpus memory
  host=$(hostname -s)
  cpus=$(nproc)
  ((cpus > 4)) && cpus=4
  memory=$(awk '/^MemTotal:/ { printf "%d", $2 / 1024 / 2 }' /proc/meminfo)
  cat >"$dir/slurm.conf" <<EOF
ClusterName=tessera
SlurmctldHost=$host(127.0.0.1)
SlurmUser=$user
SlurmdUser=$user
SlurmctldPort=$(free_port)
SlurmdPort=$(free_port)
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$dir/munge.socket
StateSaveLocation=$dir/state
SlurmdSpoolDir=$dir/spool
SlurmctldPidFile=$dir/slurmctld.pid
SlurmdPidFile=$dir/slurmd.pid
SlurmctldLogFile=$dir/slurmctld.log
SlurmdLogFile=$dir/slurmd.log
SlurmctldDebug=info
SlurmdDebug=info
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
MpiDefault=none
SchedulerType=sched/backfill
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
ReturnToService=2
SlurmdParameters=config_overrides
SlurmdTimeout=30
InactiveLimit=0
KillWait=5
MinJobAge=300
NodeName=tessera_node NodeHostname=$host NodeAddr=127.0.0.1 CPUs=$cpus RealMemory=$memory State=UNKNOWN
PartitionName=tessera Nodes=tessera_node Default=YES MaxTime=INFINITE State=UP
EOF
  export SLURM_CONF=$dir/slurm.conf
  "${as_daemon[@]}" env SLURM_CONF="$SLURM_CONF" slurmctld -f "$SLURM_CONF" -i 2>"$dir/slurmctld.stderr" ||
    die "slurmctld did not start"
  "${as_daemon[@]}" env SLURM_CONF="$SLURM_CONF" slurmd -f "$SLURM_CONF" -N tessera_node 2>"$dir/slurmd.stderr" ||
    die "slurmd did not start"
  local state=""
  for _ in $(seq 120); do
    state=$(sinfo -h -N -n tessera_node -o %T 2>/dev/null || true)
    [[ $state == idle ]] && { echo "$SLURM_CONF"; return 0; }
    sleep 0.5
  done
  die "the node did not become idle within 60 s (state '${state}')"
}

case $command in
  start) start ;;
  stop) stop ;;
  *) die "start or stop, not '$command'" ;;
esac
