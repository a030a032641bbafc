#!/usr/bin/env bash
# Builds everything with warnings as errors (installing what is missing) and runs all tests.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/setup.sh" -DKALVENOR_WERROR=ON
cd "${KALVENOR_BUILD_DIR:-$root/build}"
export QT_QPA_PLATFORM=offscreen
ctest --output-on-failure --parallel "$(nproc)" --timeout 600

# Engine jobs on a single-node Slurm cluster (ctest label "slurm"), when one can be started here.
if "$root/scripts/slurm-local.sh" start; then
  export SLURM_CONF="${KALVENOR_SLURM_DIR:-/tmp/kalvenor-slurm}/slurm.conf"
  slurm_rc=0
  ctest --output-on-failure -L slurm --timeout 900 || slurm_rc=$?
  "$root/scripts/slurm-local.sh" stop
  ((slurm_rc == 0)) || exit "$slurm_rc"
else
  echo "Slurm could not be started on this machine (reason above): the cluster tests (label slurm) did not run."
fi
