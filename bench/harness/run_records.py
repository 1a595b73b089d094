"""What a timed run leaves behind besides the tool's reports: GNU time's
verbose report, and the line protocol the baseline and the peers print
(tab separated: "query NAME EDGES GRAPHS MATCHES SECONDS [TIMED_OUT]",
GRAPHS or MATCHES "-" where the peer does not count them; one
"total QUERIES SECONDS", and a "dataset" or "library" line with the time
of reading the dataset)."""

from report_files import ReportError


def read_time_report(path):
    """(wall seconds, peak resident KB) of a `/usr/bin/time -v` report."""
    wall = peak = None
    try:
        with open(path) as f:
            lines = f.read().splitlines()
    except OSError as e:
        raise ReportError("%s: %s" % (path, e.strerror)) from None
    for line in lines:
        key, _, value = line.strip().partition(": ")
        if key.startswith("Elapsed (wall clock) time"):
            seconds = 0.0
            try:
                for part in value.split(":"):
                    seconds = seconds * 60 + float(part)
            except ValueError:
                raise ReportError("%s: wall time '%s' unreadable" % (path, value)) from None
            wall = seconds
        elif key == "Maximum resident set size (kbytes)":
            peak = int(value)
    if wall is None or peak is None:
        raise ReportError("%s: no wall time or peak memory in the time report" % path)
    return wall, peak


class PeerQuery:
    __slots__ = ("name", "edges", "graphs", "matches", "seconds", "timed_out")


class PeerRun:
    """A baseline's or peer's log: its queries by name, the time it took to
    read the dataset (None when it gives none) and its total search time."""

    def __init__(self):
        self.queries = {}
        self.read_seconds = None
        self.total_seconds = None


def read_peer_log(path):
    run = PeerRun()
    try:
        with open(path, errors="replace") as f:
            lines = f.read().splitlines()
    except OSError as e:
        raise ReportError("%s: %s" % (path, e.strerror)) from None
    for number, line in enumerate(lines, start=1):
        fields = line.split("\t")
        try:
            if fields[0] == "query":
                if len(fields) < 6:
                    raise ValueError
                q = PeerQuery()
                q.name = fields[1]
                q.edges = int(fields[2])
                q.graphs = None if fields[3] == "-" else int(fields[3])
                q.matches = None if fields[4] == "-" else int(fields[4])
                q.seconds = float(fields[5])
                q.timed_out = len(fields) > 6 and fields[6] == "1"
                if q.name in run.queries:
                    raise ReportError("%s:%d: query %s listed twice" % (path, number, q.name))
                run.queries[q.name] = q
            elif fields[0] in ("dataset", "library") and len(fields) >= 3:
                run.read_seconds = float(fields[2])
            elif fields[0] == "total" and len(fields) >= 3:
                run.total_seconds = float(fields[2])
        except ValueError:
            raise ReportError("%s:%d: unreadable %s line: %s" % (path, number, fields[0], line)) \
                from None
    if run.total_seconds is None:
        raise ReportError("%s: no 'total' line: the run did not finish" % path)
    return run
