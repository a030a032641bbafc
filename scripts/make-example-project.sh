#!/usr/bin/env bash
# Rewrites the bundled example project (examples/example.qxapp and examples/project/) with the real
# engine suite: import, backgrounds, materials, control files, workflow and a manual refinement.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${KALVENOR_BUILD_DIR:-$root/build}"
cmake --build "$build" --parallel 2 --target test_qxgui
test_binary="$(find "$build" -name test_qxgui -type f -perm -u+x | head -n 1)"
QT_QPA_PLATFORM=offscreen KALVENOR_WRITE_EXAMPLE_PROJECT="$root/examples" \
  "$test_binary" --gtest_filter=ExampleProject.Write --gtest_also_run_disabled_tests
