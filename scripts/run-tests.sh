#!/usr/bin/env bash
# Builds everything with warnings as errors (installing what is missing), runs all tests and checks
# that the Debian package of the build installs and starts.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/setup.sh" -DKALVENOR_WERROR=ON
build_dir="$(cd "${KALVENOR_BUILD_DIR:-$root/build}" && pwd)"
cd "$build_dir"
export QT_QPA_PLATFORM=offscreen
ctest --output-on-failure --parallel "$(nproc)" --timeout 600 -LE slurm
# The GUI suite again, built with AddressSanitizer and UndefinedBehaviorSanitizer in a second build
# folder: a table left on a freed control file fails here.
"$root/scripts/asan-gui.sh"
# The Debian package of this build installs into a scratch root and starts from there.
"$root/scripts/check-package.sh" "$build_dir"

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
