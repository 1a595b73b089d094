#!/usr/bin/env bash
# Builds the project (installing what it needs) and runs the whole test suite.
# Usage: scripts/test.sh [build-dir] [cmake options...]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
shift || true
"$root/scripts/setup.sh" "$build" "$@"
jobs="$(nproc 2>/dev/null || echo 2)"
[ "$jobs" -gt 4 ] && jobs=4
# The Slurm test starts daemons of its own: .ci/run runs it (ctest -L slurm).
ctest --test-dir "$build" --output-on-failure -j "$jobs" -LE slurm
