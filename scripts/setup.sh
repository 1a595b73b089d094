#!/usr/bin/env bash
# Installs what the project needs (when missing) and builds it.
# Usage: scripts/setup.sh [build-dir] [cmake options...]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
shift || true

packages=(cmake g++ make libboost-graph-dev libboost-filesystem-dev libgtest-dev libtbb-dev help2man
          pybind11-dev python3-dev libssl-dev)
. "$root/scripts/ensure_packages.sh"
ensure_packages setup "${packages[@]}"

jobs="$(nproc 2>/dev/null || echo 2)"
[ "$jobs" -gt 4 ] && jobs=4
log="$(mktemp)"
trap 'rm -f "$log"' EXIT
if ! { cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release "$@" &&
       cmake --build "$build" -j "$jobs"; } >"$log" 2>&1; then
  cat "$log"
  echo "setup: build failed in $build" >&2
  exit 1
fi
