"""The bench's checks of one run against another: the tool against itself
over trials and thread counts, and against the baseline and the peers,
query by query. A query that timed out in either run has partial counts
and is left out, and counted."""

from report_files import ReportError


class Sums:
    __slots__ = ("candidates", "graphs", "matches", "seconds", "timed_out")


def details_sums(rows, queries):
    """Totals of a details file's rows; it must have one row per query."""
    if len(rows) != queries:
        raise ReportError("%d rows for %d queries" % (len(rows), queries))
    s = Sums()
    s.candidates = sum(r.candidates for r in rows)
    s.graphs = sum(r.graphs for r in rows)
    s.matches = sum(r.matches for r in rows)
    s.seconds = sum(r.total for r in rows)
    s.timed_out = sum(r.timed_out for r in rows)
    return s


def row_differences(first, other):
    """Lines naming each row of OTHER whose counts differ from FIRST's."""
    out = []
    for number, (a, b) in enumerate(zip(first, other), start=2):
        if a.counts() != b.counts() and not a.timed_out and not b.timed_out:
            out.append("line %d: %s / %s" % (number, ",".join(map(str, a.counts())),
                                             ",".join(map(str, b.counts()))))
    if len(first) != len(other):
        out.append("rows: %d / %d" % (len(first), len(other)))
    return out


# What the baseline's modes count against the tool's details row: "all"
# every map (the default mode), "capped" at most 100 maps per graph (-s),
# "first" matching graphs only (-n, where the tool's Matches is 0);
# "matches" the total of maps alone, for a peer without per-graph figures.
# A peer without a mode (None) is compared on matching graphs alone.
MODES = ("all", "capped", "first", "matches")


class Comparison:
    def __init__(self):
        self.disagreements = []
        self.left_out = 0


def compare_counts(label, rows, peer, peer_name, mode=None):
    """The tool's details rows against a peer's queries."""
    result = Comparison()
    seen = set()
    for r in rows:
        seen.add(r.name)
        p = peer.queries.get(r.name)
        if p is None:
            result.disagreements.append("%s: query %s: %s has no row" % (label, r.name, peer_name))
            continue
        if r.timed_out or p.timed_out:
            result.left_out += 1
            continue
        if mode == "matches":
            bad = r.matches != p.matches
            theirs = "matches %s" % p.matches
        elif mode in ("all", "capped"):
            bad = r.graphs != p.graphs or r.matches != p.matches
            theirs = "matching graphs %d, matches %s" % (p.graphs, p.matches)
        elif mode == "first":
            bad = r.graphs != p.graphs or r.matches != 0
            theirs = "matching graphs %d, matches 0 (not counted)" % p.graphs
        else:
            bad = r.graphs != p.graphs
            theirs = "matching graphs %d" % p.graphs
        if bad:
            ours = ("matches %d" % r.matches if mode == "matches" else
                    "matching graphs %d" % r.graphs + (", matches %d" % r.matches if mode else ""))
            result.disagreements.append("%s: query %s: tool %s; %s %s"
                                        % (label, r.name, ours, peer_name, theirs))
    for name in peer.queries:
        if name not in seen:
            result.disagreements.append("%s: query %s: the tool has no row" % (label, name))
    return result
