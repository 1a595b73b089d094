"""The network as the search tool reads it: the first record of a file in
the graph list format (header, vertex count, labels, edge count, edges)."""

from dataclasses import dataclass, field


class FormatError(Exception):
    pass


@dataclass
class Network:
    header: str
    labels: list = field(default_factory=list)
    edges: list = field(default_factory=list)


def _number(line, path, line_no, what):
    token = line.split()[0] if line.split() else ""
    if not token.isdigit():
        raise FormatError(f"{path}, line {line_no}: expected {what}, found '{line[:200]}'")
    return int(token)


def read_networks(path):
    """Every record of the file, in order."""
    with open(path, encoding="utf-8", errors="surrogateescape", newline="") as f:
        lines = [l.rstrip("\r\n").rstrip("\r") for l in f]
    networks, i = [], 0
    while True:
        while i < len(lines) and not lines[i].strip():
            i += 1
        if i == len(lines):
            return networks
        if not lines[i].lstrip().startswith("#"):
            raise FormatError(f"{path}, line {i + 1}: expected a header '#...', found "
                              f"'{lines[i][:200]}'")
        header = lines[i]

        def take(what):
            nonlocal i
            i += 1
            if i >= len(lines):
                raise FormatError(f"{path}: the file ends inside the record of line "
                                  f"'{header[:200]}' (expected {what})")
            return lines[i]

        n = _number(take("the vertex count"), path, i + 1, "the vertex count")
        # Whole lines: the search compares a label line as written.
        labels = [take("a label") for _ in range(n)]
        m = _number(take("the edge count"), path, i + 1, "the edge count")
        edges = []
        for _ in range(m):
            line = take("an edge")
            parts = line.split()
            if len(parts) < 2 or not parts[0].isdigit() or not parts[1].isdigit() or \
                    int(parts[0]) >= n or int(parts[1]) >= n:
                raise FormatError(f"{path}, line {i + 1}: expected an edge 'a b' of vertices "
                                  f"0 to {n - 1}, found '{line[:200]}'")
            edges.append((int(parts[0]), int(parts[1])))
        i += 1
        networks.append(Network(header, labels, edges))
