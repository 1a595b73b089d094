"""The tool's report files read by column name: the details file (one row
per query) and the build report. A column that moved or a new trailing
column (TimedOut) never shifts what the bench reads."""

import csv

# The details header spells the comparisons column "Comparions"; it is
# read under either spelling so a corrected header reads the same.
COMPARISONS = ("Comparions", "Comparisons")


class ReportError(Exception):
    """A report file the bench cannot use; the message names the file."""


def read_table(path):
    """(header, rows as dicts) of a CSV file with a header line."""
    try:
        with open(path, newline="") as f:
            reader = csv.reader(f)
            header = next(reader, None)
            if header is None:
                raise ReportError("%s: empty file, expected a header line" % path)
            rows = []
            for number, cells in enumerate(reader, start=2):
                if not cells:
                    continue
                if len(cells) != len(header):
                    raise ReportError("%s:%d: %d fields for a header of %d"
                                      % (path, number, len(cells), len(header)))
                rows.append(dict(zip(header, cells)))
    except OSError as e:
        raise ReportError("%s: %s" % (path, e.strerror)) from None
    except csv.Error as e:
        raise ReportError("%s: %s" % (path, e)) from None
    return header, rows


def _number(path, row, column, kind=float):
    try:
        return kind(row[column])
    except (KeyError, ValueError):
        raise ReportError("%s: query %s: column %s holds '%s', not a number"
                          % (path, row.get("QueryName", "?"), column, row.get(column, "")))


class QueryRow:
    """One query's row of a details file."""

    __slots__ = ("name", "filtering", "matching", "total", "candidates", "graphs", "matches",
                 "comparisons", "timed_out")

    def counts(self):
        """What must be equal across trials and thread counts."""
        return (self.name, self.candidates, self.graphs, self.matches, self.comparisons,
                self.timed_out)


def read_details(path):
    """The rows of a details file, in file order."""
    header, rows = read_table(path)
    if "QueryName" not in header:
        raise ReportError("%s: not a details file (no QueryName column in its header)" % path)
    comparisons = next((c for c in COMPARISONS if c in header), None)
    for column in ("FilteringTime", "MatchingTime", "Candidates", "MatchingGraphs", "Matches",
                   "TotalTime"):
        if column not in header:
            raise ReportError("%s: no %s column" % (path, column))
    out = []
    for row in rows:
        q = QueryRow()
        q.name = row["QueryName"]
        q.filtering = _number(path, row, "FilteringTime")
        q.matching = _number(path, row, "MatchingTime")
        q.total = _number(path, row, "TotalTime")
        q.candidates = _number(path, row, "Candidates", int)
        q.graphs = _number(path, row, "MatchingGraphs", int)
        q.matches = _number(path, row, "Matches", int)
        q.comparisons = _number(path, row, comparisons, int) if comparisons else 0
        q.timed_out = _number(path, row, "TimedOut", int) == 1 if "TimedOut" in header else False
        out.append(q)
    return out


def read_build_time(path):
    """The build report's time in seconds (its last row's "Time (sec)")."""
    header, rows = read_table(path)
    column = next((c for c in header if c.startswith("Time")), None)
    if column is None or not rows:
        raise ReportError("%s: no time row" % path)
    try:
        return float(rows[-1][column])
    except ValueError:
        raise ReportError("%s: time '%s' is not a number" % (path, rows[-1][column])) from None
