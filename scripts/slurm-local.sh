#!/usr/bin/env bash
# Single-node Slurm on this machine, for the cluster integration test and for trying the Slurm backend.
# Usage: scripts/slurm-local.sh start|stop|status
#   State, configuration, logs and the munge key live in $KALVENOR_SLURM_DIR (default /tmp/kalvenor-slurm).
#   Client commands find the cluster through SLURM_CONF: after "start", run
#     export SLURM_CONF=$KALVENOR_SLURM_DIR/slurm.conf
#   Idempotent: "start" on a running cluster and "stop" on a stopped one do nothing and succeed.
#   When the cluster cannot be started the script prints the reason and exits non-zero.
set -uo pipefail

dir="${KALVENOR_SLURM_DIR:-/tmp/kalvenor-slurm}"
conf="$dir/slurm.conf"
partition="${KALVENOR_SLURM_PARTITION:-debug}"
export SLURM_CONF="$conf"

fail() {
  echo "slurm-local: cannot start the local Slurm: $*" >&2
  exit 1
}

as_root=()
if [[ $(id -u) -ne 0 ]]; then
  if sudo -n true 2>/dev/null; then as_root=(sudo -n); fi
fi

running() {  # pid file -> is that daemon alive?
  [[ -f "$1" ]] && "${as_root[@]}" kill -0 "$(cat "$1")" 2>/dev/null
}

cluster_up() {
  timeout 5 sinfo -h -p "$partition" -o '%T' 2>/dev/null | grep -qE '^(idle|mixed|allocated)'
}

write_config() {
  local cpus mem
  cpus=$(nproc)
  mem=$(awk '/MemTotal/ {print int($2 / 1024 * 0.9)}' /proc/meminfo)
  # Eight jobs per core at most, so a search with more slots than cores can still be tried here.
  cat >"$conf.tmp" <<EOF
ClusterName=kalvenor
SlurmctldHost=localhost
SlurmctldPort=${KALVENOR_SLURM_PORT:-6917}
SlurmdPort=$((${KALVENOR_SLURM_PORT:-6917} + 1))
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$dir/munge/munge.socket
StateSaveLocation=$dir/state
SlurmdSpoolDir=$dir/spool
SlurmctldPidFile=$dir/slurmctld.pid
SlurmdPidFile=$dir/slurmd.pid
SlurmctldLogFile=$dir/slurmctld.log
SlurmdLogFile=$dir/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
MpiDefault=none
ReturnToService=2
SchedulerType=sched/builtin
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
JobCompType=jobcomp/filetxt
JobCompLoc=$dir/jobcomp.txt
AccountingStorageType=accounting_storage/none
JobAcctGatherType=jobacct_gather/none
MinJobAge=60
SlurmctldTimeout=30
SlurmdTimeout=30
InactiveLimit=0
KillWait=5
NodeName=localhost NodeAddr=127.0.0.1 CPUs=$cpus RealMemory=$mem State=UNKNOWN
PartitionName=$partition Nodes=localhost Default=YES MaxTime=INFINITE State=UP OverSubscribe=FORCE:8
EOF
  mv "$conf.tmp" "$conf"
}

start() {
  if cluster_up && running "$dir/slurmctld.pid" && running "$dir/slurmd.pid"; then
    echo "slurm-local: already running (SLURM_CONF=$conf)"
    return 0
  fi
  [[ $(id -u) -eq 0 || ${#as_root[@]} -gt 0 ]] || fail "slurmd must run as root and password-less sudo is not available"
  for prog in munged slurmctld slurmd sinfo srun; do
    command -v "$prog" >/dev/null 2>&1 || [[ -x "/usr/sbin/$prog" ]] || fail "$prog is not installed (Debian packages slurm-wlm and munge)"
  done
  "${as_root[@]}" mkdir -p "$dir/state" "$dir/spool" "$dir/munge" || fail "cannot create $dir"
  "${as_root[@]}" chmod 0755 "$dir" && "${as_root[@]}" chmod 0700 "$dir/munge"
  write_config || fail "cannot write $conf"

  if ! running "$dir/munge/munged.pid"; then
    if [[ ! -s "$dir/munge/munge.key" ]]; then
      "${as_root[@]}" dd if=/dev/urandom of="$dir/munge/munge.key" bs=1024 count=1 status=none ||
        fail "cannot write the munge key"
      "${as_root[@]}" chmod 0400 "$dir/munge/munge.key"
    fi
    "${as_root[@]}" /usr/sbin/munged --force --key-file="$dir/munge/munge.key" \
      --socket="$dir/munge/munge.socket" --pid-file="$dir/munge/munged.pid" \
      --log-file="$dir/munge/munged.log" --seed-file="$dir/munge/munged.seed" ||
      fail "munged did not start (see $dir/munge/munged.log)"
  fi
  # The socket must be reachable by every user that submits jobs.
  "${as_root[@]}" chmod 0755 "$dir/munge"

  if ! running "$dir/slurmctld.pid"; then
    "${as_root[@]}" env SLURM_CONF="$conf" /usr/sbin/slurmctld -c -i ||
      fail "slurmctld did not start (see $dir/slurmctld.log)"
  fi
  if ! running "$dir/slurmd.pid"; then
    "${as_root[@]}" env SLURM_CONF="$conf" /usr/sbin/slurmd -N localhost ||
      fail "slurmd did not start (see $dir/slurmd.log)"
  fi
  for _ in $(seq 1 30); do
    if cluster_up; then
      echo "slurm-local: running, partition $partition on localhost ($(nproc) CPUs)"
      echo "export SLURM_CONF=$conf"
      return 0
    fi
    sleep 1
  done
  fail "the node did not come up within 30 s (see $dir/slurmctld.log and $dir/slurmd.log)"
}

stop() {
  local pidfile
  for pidfile in "$dir/slurmd.pid" "$dir/slurmctld.pid" "$dir/munge/munged.pid"; do
    if running "$pidfile"; then
      local pid
      pid=$(cat "$pidfile")
      "${as_root[@]}" kill "$pid" 2>/dev/null
      for _ in $(seq 1 50); do
        "${as_root[@]}" kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
      done
      "${as_root[@]}" kill -9 "$pid" 2>/dev/null || true
    fi
    "${as_root[@]}" rm -f "$pidfile"
  done
  echo "slurm-local: stopped"
}

case "${1:-}" in
  start) start ;;
  stop) stop ;;
  status)
    if cluster_up; then
      echo "slurm-local: running (SLURM_CONF=$conf)"
    else
      echo "slurm-local: not running"
      exit 1
    fi
    ;;
  *)
    echo "usage: $0 start|stop|status" >&2
    exit 2
    ;;
esac
