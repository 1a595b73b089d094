#!/usr/bin/env bash
# Builds the project (installing what it needs) and runs the whole test suite.
# Usage: scripts/test.sh [build-dir] [cmake options...]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
shift || true
# The companions' and the Python module's tests run under /usr/bin/python3
# with RDKit, networkx and pytest, and the example notebooks under Jupyter:
# installed before the build, whose configuration looks for them, and
# before the tests run side by side.
. "$root/scripts/ensure_packages.sh"
ensure_packages test python3-rdkit python3-networkx python3-pil python3-pytest \
  jupyter-nbconvert python3-ipykernel
"$root/scripts/setup.sh" "$build" "$@"
jobs="$(nproc 2>/dev/null || echo 2)"
[ "$jobs" -gt 4 ] && jobs=4
# The Slurm and ssh tests start daemons of their own, and the pip test makes
# a whole build of its own: .ci/run runs them (ctest -L slurm, -L ssh, -L pip).
ctest --test-dir "$build" --output-on-failure -j "$jobs" -LE '^(slurm|ssh|pip)$'
