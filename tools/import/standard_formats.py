"""Readers and writers of two graph formats common in subgraph matching
work, for the importers and for the bench's peers:

- the RI datasets' .gfu (undirected) and .gfd (directed) files: per graph a
  '#name' line, the vertex count, one label per vertex line, the edge count
  and one 'a b' line per edge (0-based); a file may hold several graphs
  (query sets come grouped);
- the 't/v/e' line format: 't # id' starts a graph, 'v id label' declares
  vertex id (0, 1, ... in order), 'e a b [label]' an edge; a 't # -1' line
  ends the input.

Readers report every fault as a Failure naming the file and line. Graphs
are returned as written; what the search tool cannot load (self loops,
repeated edges) is for the caller to drop and count."""

from dataclasses import dataclass, field

from cli import Failure
from graph_list import label_problem


@dataclass
class NamedGraph:
    name: str
    labels: list = field(default_factory=list)
    edges: list = field(default_factory=list)  # (a, b), in the order written
    edge_labels: list = field(default_factory=list)  # t/v/e only: label or None per edge


def _lines(path):
    """(line number, text) of a text file, a leading BOM and CR line ends
    taken off."""
    with open(path, encoding="utf-8", errors="surrogateescape", newline="") as f:
        text = f.read()
    if text.startswith("\ufeff"):
        text = text[1:]
    lines = text.split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    return [(i + 1, line[:-1] if line.endswith("\r") else line) for i, line in enumerate(lines)]


def _whole_number(path, number, text, what):
    text = text.strip()
    if not text.isdigit() or not text.isascii():
        raise Failure(f"{path}: line {number}: expected {what}, found '{text[:40]}'")
    return int(text)


def _endpoints(path, number, fields, vertices):
    try:
        a, b = int(fields[0]), int(fields[1])
    except ValueError:
        raise Failure(f"{path}: line {number}: an edge needs two vertex numbers, found "
                      f"'{' '.join(fields)[:60]}'") from None
    for v in (a, b):
        if not 0 <= v < vertices:
            raise Failure(f"{path}: line {number}: vertex {v} out of range (the graph has "
                          f"{vertices} vertices, numbered from 0)")
    return a, b


def _label(path, number, label):
    problem = label_problem(label)
    if problem:
        raise Failure(f"{path}: line {number}: {problem}")
    return label


def read_gf(path):
    """The graphs of a .gfu or .gfd file."""
    lines = _lines(path)
    graphs = []
    at = 0

    def next_line(what):
        nonlocal at
        if at >= len(lines):
            last = lines[-1][0] if lines else 0
            raise Failure(f"{path}: line {last}: the file ends where {what} belongs")
        at += 1
        return lines[at - 1]

    while True:
        while at < len(lines) and not lines[at][1].strip():
            at += 1
        if at >= len(lines):
            break
        number, text = next_line("a '#name' line")
        if not text.startswith("#"):
            raise Failure(f"{path}: line {number}: expected a '#name' line, found "
                          f"'{text[:40]}'")
        graph = NamedGraph(text[1:].strip())
        number, text = next_line("the vertex count")
        n = _whole_number(path, number, text, "the vertex count")
        if n == 0:
            raise Failure(f"{path}: line {number}: graph '{graph.name}' has no vertices")
        for _ in range(n):
            number, text = next_line(f"a label of graph '{graph.name}'")
            graph.labels.append(_label(path, number, text.strip()))
        number, text = next_line("the edge count")
        m = _whole_number(path, number, text, "the edge count")
        for _ in range(m):
            number, text = next_line(f"an edge of graph '{graph.name}'")
            fields = text.split()
            if len(fields) != 2:
                raise Failure(f"{path}: line {number}: expected an edge 'a b', found "
                              f"'{text[:60]}'")
            graph.edges.append(_endpoints(path, number, fields, n))
        graphs.append(graph)
    if not graphs:
        raise Failure(f"{path}: no graph in the file")
    return graphs


def write_gf(out, graph):
    lines = ["#" + graph.name, str(len(graph.labels))] + list(graph.labels)
    lines.append(str(len(graph.edges)))
    lines += [f"{a} {b}" for a, b in graph.edges]
    out.write("\n".join(lines) + "\n")


def read_tve(path):
    """The graphs of a t/v/e file. Blank lines and lines starting with '%'
    are skipped."""
    graphs = []
    graph = None
    ended = False
    for number, text in _lines(path):
        fields = text.split()
        if not fields or fields[0].startswith("%"):
            continue
        if ended:
            raise Failure(f"{path}: line {number}: a line after the closing 't # -1'")
        kind = fields[0]
        if kind == "t":
            ident = fields[2] if len(fields) >= 3 and fields[1] == "#" else \
                fields[1] if len(fields) == 2 else None
            if ident is None or len(fields) > 3:
                raise Failure(f"{path}: line {number}: expected 't # id', found '{text[:60]}'")
            if ident == "-1":
                ended = True
                continue
            graph = NamedGraph(ident)
            graphs.append(graph)
            continue
        if graph is None:
            raise Failure(f"{path}: line {number}: a '{kind}' line before the first 't # id'")
        if kind == "v":
            if len(fields) != 3:
                raise Failure(f"{path}: line {number}: expected 'v id label', found "
                              f"'{text[:60]}'")
            ident = _whole_number(path, number, fields[1], "a vertex id")
            if ident != len(graph.labels):
                raise Failure(f"{path}: line {number}: vertex {ident} where vertex "
                              f"{len(graph.labels)} comes next (ids run 0, 1, ... in order)")
            graph.labels.append(_label(path, number, fields[2]))
        elif kind == "e":
            if len(fields) not in (3, 4):
                raise Failure(f"{path}: line {number}: expected 'e a b [label]', found "
                              f"'{text[:60]}'")
            graph.edges.append(_endpoints(path, number, fields[1:3], len(graph.labels)))
            graph.edge_labels.append(fields[3] if len(fields) == 4 else None)
        else:
            raise Failure(f"{path}: line {number}: unknown line kind '{kind[:20]}' (t, v or e)")
    for g in graphs:
        if not g.labels:
            raise Failure(f"{path}: graph '{g.name}' has no vertices")
    if not graphs:
        raise Failure(f"{path}: no graph in the file")
    return graphs


def write_tve(out, graph):
    lines = [f"t # {graph.name}"]
    lines += [f"v {i} {label}" for i, label in enumerate(graph.labels)]
    labels = graph.edge_labels or [None] * len(graph.edges)
    lines += [f"e {a} {b}" + ("" if l is None else f" {l}") for (a, b), l in zip(graph.edges, labels)]
    out.write("\n".join(lines) + "\n")
