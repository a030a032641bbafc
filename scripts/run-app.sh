#!/usr/bin/env bash
# Builds KalvenorAPP (installing what is missing) and starts it on the bundled example data.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/setup.sh"
app="${KALVENOR_BUILD_DIR:-$root/build}/bin/kalvenorapp"
args=()
example="$root/examples/example.qxapp"
[[ -f "$example" ]] && args+=("$example")
if [[ -d "$root/examples" ]]; then cd "$root/examples"; fi
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  echo "No display found: starting KalvenorAPP inside a virtual X server (xvfb-run)."
  exec xvfb-run -a "$app" "${args[@]}"
fi
exec "$app" "${args[@]}"
