"""Writing records of the graph list format, the search tool's input.

A record is a header line starting with '#', the vertex count (at least 1),
one label per line, the edge count and one 'a b' line per edge with 0-based
vertex numbers. The tool takes a label line as a whole, so a label is one
run of non-blank characters of at most 65536 bytes; it cannot load a self
loop or an edge listed twice, and its matcher holds at most 65535 vertices
per graph."""

import re
from dataclasses import dataclass, field

MAX_VERTICES = 65535
MAX_LABEL_BYTES = 65536
# A header is far below the tool's longest line (1 MiB); the names table
# holds the whole name.
MAX_HEADER_NAME = 1000

_BLANKS = re.compile(r"[\s\x00-\x1f\x7f\x85\u2028\u2029]+")


@dataclass
class LabelledGraph:
    labels: list = field(default_factory=list)
    edges: list = field(default_factory=list)  # (a, b) pairs, in the order written


def header_line(index, name):
    """'#<index> <name>' ('#<name>' when index is None) on one line: every run
    of blanks or control characters in the name becomes one space, so a name
    can neither end the header line nor start a line of its own. The exact
    name goes to the names table."""
    shown = _BLANKS.sub(" ", name).strip()
    if len(shown) > MAX_HEADER_NAME:
        shown = shown[:MAX_HEADER_NAME].rstrip() + "..."
    if index is None:
        return f"#{shown}"
    return f"#{index} {shown}" if shown else f"#{index}"


def label_problem(label):
    """Why a label cannot stand on a label line, or None."""
    if not label:
        return "an empty label"
    if _BLANKS.search(label):
        return f"label '{label[:200]}' holds a blank or a control character"
    if len(label.encode("utf-8", "surrogateescape")) > MAX_LABEL_BYTES:
        return f"a label of more than {MAX_LABEL_BYTES} bytes ('{label[:40]}...')"
    return None


def write_record(out, header, graph):
    assert graph.labels, "a record needs at least one vertex"
    lines = [header, str(len(graph.labels))]
    lines.extend(graph.labels)
    lines.append(str(len(graph.edges)))
    lines.extend(f"{a} {b}" for a, b in graph.edges)
    out.write("\n".join(lines))
    out.write("\n")
