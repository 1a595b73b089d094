"""Shared by the importers' tests: running the importers and the search tool
as a user does, each in a scratch directory, and reading the find command's
reports.

A test program is started as  test_x.py TOOL [unittest arguments], TOOL being
the built search tool (ctest passes it)."""

import csv
import os
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
IMPORTERS = os.path.join(ROOT, "tools", "import")
DATA = os.path.join(ROOT, "tests", "data", "import")
TOOL = None

# The modes of the find command whose counts the cross-checks compare:
# all matches, at most 100 per graph, the first match only, the label matcher.
MODES = ([], ["-s"], ["-n"], ["-l"])
CAP = 100


def main():
    global TOOL
    if len(sys.argv) < 2 or not os.path.isfile(sys.argv[1]):
        sys.exit(f"usage: {sys.argv[0]} TESSERA_BINARY [unittest arguments]")
    TOOL = os.path.abspath(sys.argv.pop(1))
    unittest.main()


class Scratch:
    """A fresh working directory per test."""

    def __init__(self, test):
        self._dir = tempfile.TemporaryDirectory(prefix="import-test-")
        test.addCleanup(self._dir.cleanup)
        self.path = self._dir.name

    def file(self, name, text):
        path = os.path.join(self.path, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8", newline="") as out:
            out.write(text)
        return path

    def read(self, name):
        with open(os.path.join(self.path, name), encoding="utf-8", newline="") as f:
            return f.read()

    def listing(self):
        found = []
        for top, _, files in os.walk(self.path):
            found.extend(os.path.relpath(os.path.join(top, f), self.path) for f in files)
        return sorted(found)


def run(command, args, cwd):
    """Runs an importer (by its command name) or any program; text results."""
    program = os.path.join(IMPORTERS, command) if os.sep not in command else command
    return subprocess.run([program] + list(args), cwd=cwd, capture_output=True, text=True,
                          stdin=subprocess.DEVNULL, timeout=300)


def names_table(path):
    with open(path, encoding="utf-8", newline="") as f:
        return list(csv.reader(f, delimiter="\t"))


class FindCounts:
    """MatchingGraphs and Matches per query file, as the details file reports them."""

    def __init__(self, test, workdir, dataset, query_files):
        self.test, self.workdir, self.dataset = test, workdir, dataset
        os.makedirs(os.path.join(workdir, "res"), exist_ok=True)
        os.makedirs(os.path.join(workdir, "queries"), exist_ok=True)
        for name, text in query_files.items():
            with open(os.path.join(workdir, "queries", name), "w") as out:
                out.write(text)
        self._tool(["-bb", dataset, "res/"])

    def _tool(self, args):
        result = run(TOOL, args, self.workdir)
        self.test.assertEqual(result.returncode, 0, f"{args}\n{result.stdout}\n{result.stderr}")
        return result

    def run(self, switches):
        """{query file: ((MatchingGraphs, Matches), {graph id: Matches}, {graph id: name})}
        from the details and the answers file of one find run."""
        self._tool(["-fb", "--answers"] + list(switches) + [self.dataset, "queries/", "res/"])
        base = os.path.basename(self.dataset)
        with open(os.path.join(self.workdir, "res", "details_" + base)) as f:
            rows = [line.split(",") for line in f.read().splitlines()[1:] if line]
        found = {row[0]: ((int(row[4]), int(row[5])), {}, {}) for row in rows}
        with open(os.path.join(self.workdir, "res", "answers_" + base), newline="") as f:
            for row in list(csv.DictReader(f)):
                _, per_graph, names = found[row["QueryName"]]
                per_graph[int(row["GraphId"])] = int(row["Matches"])
                names[int(row["GraphId"])] = row["GraphName"]
        return found


def expected_counts(per_graph, switches):
    """(MatchingGraphs, Matches) of the details file and {graph id: Matches}
    of the answers the tool must report in a mode, from the exact number of
    maps into every graph."""
    matching = sum(1 for count in per_graph if count)
    if "-n" in switches:
        shown = [min(count, 1) for count in per_graph]
        total = 0
    else:
        shown = [min(count, CAP) for count in per_graph] if "-s" in switches else per_graph
        total = sum(shown)
    return (matching, total), {g: count for g, count in enumerate(shown) if count}
