"""OUTDIR/queries.tsv: the run's queries, a header line and then
"name<TAB>edges<TAB>vertices" each.

The merge needs each query's size, in edges or in vertices as the find
switches ask, and the order the tool meets the files in (the directory's own
order), and it may run on another machine. A list written before the vertex
counts were kept has no header and rows "name<TAB>edges"; it still merges by
edges. Only regular
files (after links) are queries, as the tool reads no other entry: reading a
FIFO here would block the run for good."""

import os
import stat
import sys

from . import files, graph_records

QUERIES_NAME = "queries.tsv"
# No row can read so: a row's last field is a number.
HEADER = "QueryName\tQueryEdges\tQueryVertices"


class Query:
    """A query of the run: its file name and its sizes (vertices None in a
    list that predates them)."""

    __slots__ = ("name", "edges", "vertices")

    def __init__(self, name, edges, vertices):
        self.name = name
        self.edges = edges
        self.vertices = vertices


def run_queries(queries_dir):
    """(name, (edges, vertices)) of every query in directory order."""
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
            found.append((entry.name, graph_records.query_sizes(entry.path)))
    return found


def write_queries(queries_dir, outdir):
    with files.Staged(os.path.join(outdir, QUERIES_NAME)) as out:
        out.write(HEADER + "\n")
        for name, (edges, vertices) in run_queries(queries_dir):
            out.write("%s\t%d\t%d\n" % (name, edges, vertices))
        out.commit()


def read_queries(outdir):
    """[Query] of the run; a name may hold tabs of its own, the sizes none.
    A size that is not a number counts 0, as the tool counts a file it
    cannot read as a query."""
    path = os.path.join(outdir, QUERIES_NAME)
    with open(path, encoding="utf-8", errors="surrogateescape", newline="") as f:
        text = f.read()
    lines = text.split("\n")[:-1] if text.endswith("\n") else text.split("\n")
    with_vertices = bool(lines) and lines[0] == HEADER
    listed = []
    for line in lines[1:] if with_vertices else lines:
        if with_vertices:
            name, edges, vertices = _fields(line, 3)
            listed.append(Query(name, _count(edges), _count(vertices)))
        else:
            name, edges = _fields(line, 2)
            listed.append(Query(name, _count(edges), None))
    return listed


def _fields(line, n):
    """The name (tabs and all) and the n - 1 sizes after it."""
    cells = line.rsplit("\t", n - 1)
    return [""] * (n - len(cells)) + cells


def _count(text):
    return int(text) if text.isdigit() and text.isascii() else 0
