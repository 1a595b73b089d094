"""Every switch that --help lists has a row in docs/cli.md's switch table, and every
row of that table is a switch --help lists: the two are written by hand in two places,
and this keeps them from drifting apart."""

import re
import subprocess
import sys
import unittest
from pathlib import Path

TOOL = None
DOCS = Path(__file__).resolve().parents[2] / "docs" / "cli.md"

# A switch as both places write it: -j<N>, --db=PATH, --timeout=SECONDS, -h.
SWITCH = re.compile(r"(--?[A-Za-z][A-Za-z0-9-]*)")


def help_switches(text):
    found = set()
    for line in text.splitlines():
        m = re.match(r"^  (-\S.*?)(?:\s{2,}|$)", line)
        if not m:
            continue
        for item in m.group(1).split(","):
            s = SWITCH.match(item.strip())
            if s:
                found.add(s.group(1))
    return found


def table_switches(text):
    found = set()
    in_table = False
    for line in text.splitlines():
        if line.startswith("| switch |"):
            in_table = True
            continue
        if in_table:
            if not line.startswith("|"):
                in_table = False
                continue
            first = line.split("|")[1]
            for item in re.findall(r"`([^`]+)`", first):
                s = SWITCH.match(item)
                if s:
                    found.add(s.group(1))
    return found


class HelpAgreesWithDocs(unittest.TestCase):
    def test_parsers_read_both_forms(self):
        self.assertEqual(help_switches("  -j<N>   x\n  -h, --help   y\n  --db=PATH  z\nusage:\n"),
                         {"-j", "-h", "--help", "--db"})
        self.assertEqual(table_switches("| switch | effect |\n| --- | --- |\n"
                                        "| `--timeout=S` | a |\n| `-h`, `--help` | b |\n\nx"),
                         {"--timeout", "-h", "--help"})

    def test_every_switch_in_both(self):
        out = subprocess.run([TOOL, "--help"], capture_output=True, text=True, check=True).stdout
        in_help = help_switches(out)
        in_docs = table_switches(DOCS.read_text(encoding="utf-8"))
        self.assertTrue(in_help, "no switch read from --help")
        self.assertEqual(sorted(in_help - in_docs), [], "in --help, not in docs/cli.md's table")
        self.assertEqual(sorted(in_docs - in_help), [], "in docs/cli.md's table, not in --help")


if __name__ == "__main__":
    TOOL = sys.argv.pop(1)
    unittest.main()
