"""Writing records of the graph list format, the search tool's input.

A record is a header line starting with '#', the vertex count (at least 1),
one label per line, the edge count and one 'a b' line per edge with 0-based
vertex numbers; in a dataset built with the tool's --edge-labels every edge
line carries a third token, its label ('a b label'), and a query edge line
without one matches an edge of any label. The tool takes a label line as a whole, so a label is one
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
    # Empty for a graph without edge labels; else one per edge, None for an
    # edge that takes any label (a query's '~').
    edge_labels: list = field(default_factory=list)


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


def record_body(graph):
    """The lines of a record after its header, each ending in a line break."""
    assert graph.labels, "a record needs at least one vertex"
    lines = [str(len(graph.labels))]
    lines.extend(graph.labels)
    lines.append(str(len(graph.edges)))
    if graph.edge_labels:
        lines.extend(f"{a} {b}" if label is None else f"{a} {b} {label}"
                     for (a, b), label in zip(graph.edges, graph.edge_labels))
    else:
        lines.extend(f"{a} {b}" for a, b in graph.edges)
    lines.append("")
    return "\n".join(lines)


def write_record(out, header, graph):
    out.write(header)
    out.write("\n")
    out.write(record_body(graph))
