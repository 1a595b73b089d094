"""The record grammar of the graph list format, as the splitter and the
query-size reader walk it.

Blank lines come only before a header; a header's first token starts with
'#'; then the vertex count, one line per label (a blank one is the empty
label), the edge count and one line per edge. Counts are read from the start
of their first token, as the tool reads them. Label and edge lines are only
counted: they are nearly every line of a dataset."""

import re

# A count is read from the start of the line's first token; a blank line
# may end in a CR of its own.
_COUNT = re.compile(rb"[ \t]*([0-9]+)")
_BLANK = re.compile(rb"[ \t]*\r?")
_HEADER = re.compile(rb"[ \t]*#")
_MAX_COUNT = 4294967295


class GrammarError(Exception):
    def __init__(self, path, line, what):
        self.path = path
        self.line = line
        self.what = what
        super().__init__("%s, line %d: %s" % (path, line, what))


def _count_of(line):
    m = _COUNT.match(line)
    if not m:
        return -1
    value = int(m.group(1))
    return -1 if value > _MAX_COUNT else value


_BLOCK = 1 << 20


def _lines(stream):
    """Blocks of whole lines (without their line breaks) of a binary
    stream, and at the end its last line if it has no line break (None
    when the stream ends with one)."""
    carry = b""
    while True:
        block = stream.read(_BLOCK)
        if not block:
            return carry or None
        lines = (carry + block).split(b"\n")
        carry = lines.pop()
        yield lines


def records(stream, path):
    """(end, edges) for each record of a binary stream: end is the bytes
    read up to the record's last line, its line break included; edges its
    edge count. Raises GrammarError, naming path and line, on the first
    line that breaks the grammar or at an end inside a record."""
    return ((end, edges) for end, _, edges in _walk(stream, path))


def _walk(stream, path):
    """(end, vertices, edges) for each record, as records() describes.

    Label and edge lines are skipped a block at a time, their bytes summed
    in one call: they are nearly every line of a dataset."""
    # 0: before a header, 1: vertex count, 2: labels, 3: edge count, 4: edges
    state = 0
    left = 0
    at = 0
    number = 0
    vertices = edges = 0
    blocks = _lines(stream)
    last = None
    while True:
        try:
            lines = next(blocks)
        except StopIteration as end:
            last = end.value
            if last is None:
                break
            # A last line without its line break counts one all the same,
            # so an end is where the next record would start.
            lines = [last]
        i, n = 0, len(lines)
        while i < n:
            if state == 2 or state == 4:
                take = min(left, n - i)
                at += sum(map(len, lines[i:i + take])) + take
                number += take
                i += take
                left -= take
                if left == 0:
                    if state == 2:
                        state = 3
                    else:
                        state = 0
                        yield at, vertices, edges
                continue
            line = lines[i]
            i += 1
            number += 1
            at += len(line) + 1
            if state == 0:
                if _BLANK.fullmatch(line):
                    continue
                if not _HEADER.match(line):
                    raise GrammarError(path, number, "expected a header line (#...)")
                state = 1
            elif state == 1:
                left = _count_of(line)
                if left < 1:
                    raise GrammarError(path, number, "expected the vertex count (a whole number >= 1)")
                vertices = left
                state = 2
            else:
                left = _count_of(line)
                edges = left
                if left < 0:
                    raise GrammarError(path, number, "expected the edge count (a whole number >= 0)")
                if left == 0:
                    state = 0
                    yield at, vertices, edges
                else:
                    state = 4
        if last is not None:
            break
    if state != 0:
        raise GrammarError(path, number, "the file ends inside a record")


def count_records(path):
    with open(path, "rb") as f:
        return sum(1 for _ in records(f, path))


def query_sizes(path):
    """(edges, vertices) of the file's first graph, as the tool counts a
    query's size either way: (0, 0) for a file without a graph, and for a
    file that is not in the graph list format (the tool then reports the
    file itself)."""
    try:
        with open(path, "rb") as f:
            sizes = None
            for _, vertices, edges in _walk(f, path):
                if sizes is None:
                    sizes = (edges, vertices)
            return sizes or (0, 0)
    except (GrammarError, OSError):
        return (0, 0)


def query_size(path):
    """The edge count of the file's first graph (see query_sizes)."""
    return query_sizes(path)[0]
