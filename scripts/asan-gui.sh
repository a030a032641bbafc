#!/usr/bin/env bash
# Builds the GUI test suite with AddressSanitizer and UndefinedBehaviorSanitizer in a second build
# folder and runs the whole suite under it (the cluster tests aside): a freed control file shown in a
# table, a stale model or an out-of-range read stops the run with the sanitizer's report. The editors'
# entry tests (EditorEntries.*) paint and type into the tables after every check change and import.
# About 7 minutes to build with 4 jobs from nothing and one minute to run.
# Usage: scripts/asan-gui.sh [gtest filter]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${KALVENOR_ASAN_BUILD_DIR:-$root/build-asan}"
filter="${1:--SlurmCluster*}"
jobs="${KALVENOR_ASAN_JOBS:-$(nproc)}"
if [[ ! -f "$build_dir/build.ninja" ]]; then
  # Debug (-O0) compiles fastest; the tests chosen here are light enough to run unoptimised.
  cmake -S "$root" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKALVENOR_ASAN=ON \
    -DKALVENOR_WERROR=ON >/dev/null
fi
cmake --build "$build_dir" --parallel "$jobs" --target test_qxgui
export QT_QPA_PLATFORM=offscreen
# Unoptimised frames with sanitizer redzones are several times larger: the deeply nested JSON the
# codec tests build (and refuse) needs more than the default 8 MB of stack to be copied.
ulimit -s 262144 2>/dev/null || ulimit -s unlimited 2>/dev/null || true
# Qt keeps some allocations until exit on purpose; leaks are not what this run looks for.
export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1:halt_on_error=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
"$build_dir/bin/test_qxgui" --gtest_filter="$filter" --gtest_brief=1
