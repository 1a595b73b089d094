"""The build's label listing on a terminal and elsewhere: a terminal sees the
bytes below 0x20 of each label and code written as \\xNN (a code of 0x07 would
ring its bell, an escape byte in a label would drive it), while files and
pipes get the bytes as they are.

Run as  test_label_listing.py TOOL [unittest arguments]  (ctest passes the
built tool)."""

import os
import pty
import select
import subprocess
import sys
import tempfile
import unittest

TOOL = None

# One graph whose eight labels get the codes 1 to 8 in this order; the last
# one holds an escape sequence that would clear a terminal.
LABELS = [b"A", b"B", b"C", b"D", b"E", b"F", b"G", b"H\x1b[2J"]
DATASET = b"#0\n8\n" + b"".join(l + b"\n" for l in LABELS) + b"0\n"


def listing(out):
    """The label lines of a build's console output: between "Building..."
    and "Done!"."""
    start = out.index(b"Building...") + len(b"Building...")
    return out[start:out.index(b"Done!")]


class LabelListing(unittest.TestCase):
    def setUp(self):
        self._dir = tempfile.TemporaryDirectory(prefix="label-listing-")
        self.addCleanup(self._dir.cleanup)
        self.dir = self._dir.name
        with open(os.path.join(self.dir, "data.txt"), "wb") as f:
            f.write(DATASET)
        os.mkdir(os.path.join(self.dir, "res"))

    def build(self, stdout):
        return subprocess.run([TOOL, "-bb", "data.txt", "res/"], cwd=self.dir, stdout=stdout,
                              stderr=subprocess.PIPE, stdin=subprocess.DEVNULL, timeout=60)

    def test_pipe_gets_the_bytes_as_they_are(self):
        r = self.build(subprocess.PIPE)
        self.assertEqual(r.returncode, 0, r.stderr)
        expected = b"".join(l + b" " + bytes([i + 1]) + b"\n" for i, l in enumerate(LABELS))
        self.assertEqual(listing(r.stdout), expected)

    def test_file_gets_the_bytes_as_they_are(self):
        path = os.path.join(self.dir, "console.txt")
        with open(path, "wb") as f:
            self.assertEqual(self.build(f).returncode, 0)
        with open(path, "rb") as f:
            out = f.read()
        self.assertIn(b"G \x07\n", listing(out))
        self.assertIn(b"H\x1b[2J \x08\n", listing(out))

    def test_terminal_sees_control_bytes_escaped(self):
        master, slave = pty.openpty()
        try:
            proc = subprocess.Popen([TOOL, "-bb", "data.txt", "res/"], cwd=self.dir, stdout=slave,
                                    stderr=subprocess.PIPE, stdin=subprocess.DEVNULL)
            os.close(slave)
            slave = None
            out = b""
            while True:
                ready, _, _ = select.select([master], [], [], 60)
                if not ready:
                    proc.kill()
                    self.fail("no output from the build within a minute")
                try:
                    chunk = os.read(master, 4096)
                except OSError:  # EIO: the terminal's last writer has gone
                    break
                if not chunk:
                    break
                out += chunk
            self.assertEqual(proc.wait(timeout=60), 0, proc.stderr.read())
            proc.stderr.close()
        finally:
            os.close(master)
            if slave is not None:
                os.close(slave)
        # The terminal ends lines with CR LF.
        out = out.replace(b"\r\n", b"\n")
        expected = b"".join(l.replace(b"\x1b", b"\\x1b") + b" \\x0" + str(i + 1).encode() + b"\n"
                            for i, l in enumerate(LABELS))
        self.assertEqual(listing(out), expected)
        self.assertNotIn(b"\x07", out)
        self.assertNotIn(b"\x1b", out)


if __name__ == "__main__":
    if len(sys.argv) < 2 or not os.path.isfile(sys.argv[1]):
        sys.exit(f"usage: {sys.argv[0]} TESSERA_BINARY [unittest arguments]")
    TOOL = os.path.abspath(sys.argv.pop(1))
    unittest.main()
