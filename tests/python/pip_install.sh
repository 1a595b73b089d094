#!/usr/bin/env bash
# pip install . from the source tree with Debian's Python, into a virtual
# environment that sees the system's packages (RDKit, networkx), then a
# search through the installed module from outside the source tree.
# Usage: pip_install.sh SOURCE_DIR
set -euo pipefail
source_dir="$1"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
/usr/bin/python3 -m venv --system-site-packages "$scratch/venv"
# A copy of the tree, so that the build leaves nothing in the checkout.
mkdir "$scratch/src"
(cd "$source_dir" && git ls-files -z 2>/dev/null || find . -type f -not -path './build*' -print0) |
  (cd "$source_dir" && xargs -0 cp --parents -t "$scratch/src")
"$scratch/venv/bin/pip" install --no-build-isolation --quiet "$scratch/src"
cd "$scratch"
"$scratch/venv/bin/python" - <<'PY'
import os
import tessera
import tessera.chem
assert not tessera.__file__.startswith(os.environ.get("TESSERA_SOURCE_DIR", "/nowhere"))
library = tessera.chem.Library(["CCO", "CC#N", "c1ccccc1O"])
assert [h.graph_id for h in library.search("C#N")] == [1]
assert [h.graph_id for h in library.search("c1ccccc1")] == [2]
print("installed:", tessera.__file__)
PY
