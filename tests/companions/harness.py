"""Shared by the companions' tests: the modules under tools/ imported in
process, a scratch directory per test, and the search tool run as a user
runs it.

A test program is started as  test_x.py TOOL [unittest arguments], TOOL being
the built search tool (ctest passes it)."""

import os
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tools"))
TOOL = None


def main():
    global TOOL
    if len(sys.argv) < 2 or not os.path.isfile(sys.argv[1]):
        sys.exit(f"usage: {sys.argv[0]} TESSERA_BINARY [unittest arguments]")
    TOOL = os.path.abspath(sys.argv.pop(1))
    unittest.main()


class Scratch:
    """A fresh working directory per test."""

    def __init__(self, test):
        self._dir = tempfile.TemporaryDirectory(prefix="companions-test-")
        test.addCleanup(self._dir.cleanup)
        self.path = self._dir.name

    def join(self, *parts):
        return os.path.join(self.path, *parts)

    def write(self, name, text):
        path = self.join(name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8", errors="surrogateescape", newline="") as out:
            out.write(text)
        return path

    def read(self, name):
        with open(self.join(name), encoding="utf-8", errors="surrogateescape", newline="") as f:
            return f.read()

    def exists(self, name):
        return os.path.lexists(self.join(name))


def run_tool(args, cwd):
    """The search tool in cwd; a failure is the test's failure."""
    r = subprocess.run([TOOL] + list(args), cwd=cwd, capture_output=True, text=True, timeout=300)
    if r.returncode != 0:
        raise AssertionError(f"{TOOL} {' '.join(args)}: status {r.returncode}\n{r.stdout}\n{r.stderr}")
    return r
