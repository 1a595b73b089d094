"""OUTDIR/queries.tsv: the run's queries, "name<TAB>size" each.

The merge needs each query's size and the order the tool meets the files in
(the directory's own order), and it may run on another machine. Only regular
files (after links) are queries, as the tool reads no other entry: reading a
FIFO here would block the run for good."""

import os
import stat
import sys

from . import files, graph_records

QUERIES_NAME = "queries.tsv"


def run_queries(queries_dir):
    """(name, size) of every query in directory order."""
    found = []
    with os.scandir(queries_dir) as entries:
        for entry in entries:
            try:
                info = os.stat(entry.path)
            except OSError:
                continue
            if not stat.S_ISREG(info.st_mode):
                continue
            if "\n" in entry.name or "\r" in entry.name:
                # A line break would cut the list's row (and the details
                # row) in two.
                print("shard: '%s' skipped: its name holds a line break" % entry.path, file=sys.stderr)
                continue
            found.append((entry.name, graph_records.query_size(entry.path)))
    return found


def write_queries(queries_dir, outdir):
    with files.Staged(os.path.join(outdir, QUERIES_NAME)) as out:
        for name, size in run_queries(queries_dir):
            out.write("%s\t%d\n" % (name, size))
        out.commit()


def read_queries(outdir):
    """[(name, size)] of the run; a name may hold tabs of its own, the
    size none."""
    path = os.path.join(outdir, QUERIES_NAME)
    with open(path, encoding="utf-8", errors="surrogateescape", newline="") as f:
        text = f.read()
    listed = []
    for line in text.split("\n")[:-1] if text.endswith("\n") else text.split("\n"):
        name, _, size = line.rpartition("\t")
        listed.append((name, size))
    return listed
