#!/usr/bin/env bash
# Builds the Debian package of KalvenorAPP and prints the path of the .deb on standard output.
# Usage: scripts/package.sh [build-dir]
#   An already configured build folder (for example the test build) is reused with its settings;
#   a new one (default: build-package/) is configured in Release without tests and benchmarks.
#   The Debian packages needed to build are those of scripts/packages.txt (scripts/setup.sh).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${1:-$root/build-package}"

if [[ -f "$build_dir/CMakeCache.txt" ]]; then
  cmake -S "$root" -B "$build_dir" >/dev/null
else
  cmake -S "$root" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DKALVENOR_BUILD_TESTS=OFF -DKALVENOR_BUILD_BENCH=OFF >&2
fi
# Only what the package holds; in a finished test build this is already up to date.
cmake --build "$build_dir" --parallel "$(nproc)" --target package_contents >&2

out="$build_dir/package"
rm -f "$out"/*.deb
(cd "$build_dir" && cpack -G DEB -B "$out" >&2)
debs=("$out"/*.deb)
if [[ ! -f "${debs[0]}" ]]; then
  echo "cpack made no .deb in $out" >&2
  exit 1
fi
echo "${debs[0]}"
