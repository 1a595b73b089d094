"""The command-line importers' modules (tools/import), which the converters
here share with them: one conversion, two front ends. They import each other
by plain module name, so their directory is put on the module path, after
everything else, so that it shadows nothing of the caller's."""

import os
import sys

_HERE = os.path.dirname(os.path.abspath(__file__))
# Installed or in the build tree: a copy beside the package; in the source
# tree: tools/import itself.
for _candidate in (os.path.join(_HERE, "importers"),
                   os.path.join(_HERE, "..", "..", "tools", "import")):
    if os.path.isfile(os.path.join(_candidate, "graph_list.py")):
        DIRECTORY = os.path.normpath(_candidate)
        break
else:  # pragma: no cover - a broken installation
    raise ImportError("tessera: the importers' modules are not installed beside the package")
if DIRECTORY not in sys.path:
    sys.path.append(DIRECTORY)

import graph_list  # noqa: E402
