"""The record grammar of the graph list format, as the splitter and the
query-size reader walk it.

Blank lines come only before a header; a header's first token starts with
'#'; then the vertex count, one line per label (a blank one is the empty
label), the edge count and one line per edge. Counts are read from the start
of their first token, as the tool reads them. Label and edge lines are only
counted: they are nearly every line of a dataset."""

import re

_COUNT = re.compile(rb"[0-9]+")
_MAX_COUNT = 4294967295


class GrammarError(Exception):
    def __init__(self, path, line, what):
        self.path = path
        self.line = line
        self.what = what
        super().__init__("%s, line %d: %s" % (path, line, what))


def _first_token(line):
    if line.endswith(b"\r"):
        line = line[:-1]
    return line.lstrip(b" \t").split(b" ", 1)[0].split(b"\t", 1)[0]


def _count_of(line):
    token = _first_token(line)
    m = _COUNT.match(token)
    if not m:
        return -1
    value = int(m.group())
    return -1 if value > _MAX_COUNT else value


def records(stream, path):
    """(end, edges) for each record of a binary stream: end is the bytes
    read up to the record's last line, its line break included; edges its
    edge count. Raises GrammarError, naming path and line, on the first
    line that breaks the grammar or at an end inside a record."""
    # 0: before a header, 1: vertex count, 2: labels, 3: edge count, 4: edges
    state = 0
    left = 0
    at = 0
    number = 0
    for raw in stream:
        number += 1
        # A last line without its line break counts one all the same, so an
        # end is where the next record would start.
        at += len(raw) if raw.endswith(b"\n") else len(raw) + 1
        line = raw[:-1] if raw.endswith(b"\n") else raw
        if state == 2:
            left -= 1
            if left == 0:
                state = 3
        elif state == 4:
            left -= 1
            if left == 0:
                state = 0
                yield at, edges
        elif state == 0:
            bare = line[:-1] if line.endswith(b"\r") else line
            if bare.strip(b" \t") == b"":
                continue
            if not _first_token(bare).startswith(b"#"):
                raise GrammarError(path, number, "expected a header line (#...)")
            state = 1
        elif state == 1:
            left = _count_of(line)
            if left < 1:
                raise GrammarError(path, number, "expected the vertex count (a whole number >= 1)")
            state = 2
        else:
            left = _count_of(line)
            edges = left
            if left < 0:
                raise GrammarError(path, number, "expected the edge count (a whole number >= 0)")
            if left == 0:
                state = 0
                yield at, edges
            else:
                state = 4
    if state != 0:
        raise GrammarError(path, number, "the file ends inside a record")


def count_records(path):
    with open(path, "rb") as f:
        return sum(1 for _ in records(f, path))


def query_size(path):
    """The edge count of the file's first graph, as the tool counts a
    query's size: 0 for a file without a graph, and for a file that is not
    in the graph list format (the tool then reports the file itself)."""
    try:
        with open(path, "rb") as f:
            size = None
            for _, edges in records(f, path):
                if size is None:
                    size = edges
            return size or 0
    except (GrammarError, OSError):
        return 0
