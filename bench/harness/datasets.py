"""Graph list files as the bench handles them: a dataset replicated K times
and the sizes of query files. Records are followed line by line (header,
vertex count, one label per vertex, edge count, one edge per line), so a
label that starts with '#' is not taken for a header."""

from report_files import ReportError


def records(path):
    """(header line, body lines) of every record; blank lines between
    records are dropped, CR line ends taken off."""
    try:
        with open(path, newline="") as f:
            lines = f.read().split("\n")
    except OSError as e:
        raise ReportError("%s: %s" % (path, e.strerror)) from None
    except UnicodeDecodeError:
        raise ReportError("%s: not UTF-8 text" % path) from None
    if lines and lines[-1] == "":
        lines.pop()
    out = []
    i = 0

    def count(what):
        nonlocal i
        if i >= len(lines):
            raise ReportError("%s: input ends inside a record" % path)
        text = lines[i].rstrip("\r").strip()
        least = 1 if what == "vertex" else 0
        if not text.isdigit() or int(text) < least:
            raise ReportError("%s:%d: expected a %s count of at least %d"
                              % (path, i + 1, what, least))
        i += 1
        return int(text)

    while i < len(lines):
        line = lines[i].rstrip("\r")
        if not line.strip():
            i += 1
            continue
        if not line.startswith("#"):
            raise ReportError("%s:%d: expected a header line" % (path, i + 1))
        header = line
        i += 1
        start = i
        n = count("vertex")
        if i + n > len(lines):
            raise ReportError("%s: input ends inside a record" % path)
        i += n
        m = count("edge")
        if i + m > len(lines):
            raise ReportError("%s: input ends inside a record" % path)
        i += m
        out.append((header, [l.rstrip("\r") for l in lines[start:i]], n, m))
    return out


def replicate(path, times, out_path):
    """OUT = the records of PATH TIMES times over, headers renumbered
    #0..#N-1; returns N."""
    recs = records(path)
    number = 0
    with open(out_path, "w") as out:
        for _ in range(times):
            for _, body, _, _ in recs:
                out.write("#%d\n%s\n" % (number, "\n".join(body)))
                number += 1
    return number


SIZE_KINDS = ("edges", "vertices")


def query_size(path, kind):
    """A query file's size: its edge or vertex count (first record)."""
    recs = records(path)
    if not recs:
        raise ReportError("%s: no graph in the query file" % path)
    _, _, vertices, edges = recs[0]
    return edges if kind == "edges" else vertices
