#!/usr/bin/env bash
# Builds the project (installing what it needs) and runs the whole test suite.
# Usage: scripts/test.sh [build-dir] [cmake options...]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
shift || true
"$root/scripts/setup.sh" "$build" "$@"
# The importers' tests run RDKit and networkx under /usr/bin/python3:
# installed here, before the tests run side by side.
. "$root/scripts/ensure_packages.sh"
ensure_packages test python3-rdkit python3-networkx
jobs="$(nproc 2>/dev/null || echo 2)"
[ "$jobs" -gt 4 ] && jobs=4
# The Slurm and ssh tests start daemons of their own: .ci/run runs them
# (ctest -L slurm, ctest -L ssh).
ctest --test-dir "$build" --output-on-failure -j "$jobs" -LE '^(slurm|ssh)$'
