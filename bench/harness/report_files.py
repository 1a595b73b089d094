"""The tool's report files read by column name (the names and the details
grammar come from tools/reports.py): a column that moved or a new trailing
column (TimedOut) never shifts what the bench reads."""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))

import reports  # noqa: E402

# Read under either spelling, so that a corrected header reads the same.
COMPARISONS = (reports.COMPARIONS, reports.COMPARISONS)


class ReportError(Exception):
    """A report file the bench cannot use; the message names the file."""


class QueryRow:
    """One query's row of a details file."""

    __slots__ = ("name", "filtering", "matching", "total", "candidates", "graphs", "matches",
                 "comparisons", "timed_out")

    def counts(self):
        """What must be equal across trials and thread counts."""
        return (self.name, self.candidates, self.graphs, self.matches, self.comparisons,
                self.timed_out)


def read_details(path):
    """The rows of a details file, in file order, read through the report
    columns' module (which knows that query names are written unquoted)."""
    try:
        details = reports.read_details(path)
    except reports.ReportError as e:
        raise ReportError(str(e)) from None
    except OSError as e:
        raise ReportError("%s: %s" % (path, e.strerror)) from None
    for column in reports.MEASURES:
        if column not in details.columns:
            raise ReportError("%s: no %s column" % (path, column))
    comparisons = next((c for c in COMPARISONS if c in details.columns), None)
    out = []
    for row in details.rows:
        q = QueryRow()
        q.name = row.name
        q.filtering = row.number(reports.FILTERING_TIME)
        q.matching = row.number(reports.MATCHING_TIME)
        q.total = row.number(reports.TOTAL_TIME)
        q.candidates = row.number(reports.CANDIDATES)
        q.graphs = row.number(reports.MATCHING_GRAPHS)
        q.matches = row.number(reports.MATCHES)
        q.comparisons = row.number(comparisons) if comparisons else 0
        q.timed_out = row.timed_out()
        out.append(q)
    return out


def read_build_seconds(path):
    """The time of the last row of a build report, as the tool wrote it."""
    try:
        with reports.open_text(path) as f:
            lines = [line for line in f.read().split("\n") if line]
    except OSError as e:
        raise ReportError("%s: %s" % (path, e.strerror)) from None
    if not lines or lines[0] != reports.build_header():
        raise ReportError("%s: not a build report" % path)
    if len(lines) < 2:
        raise ReportError("%s: no build row" % path)
    column = reports.BUILD_COLUMNS.index(reports.BUILD_TIME)
    # The dataset's name may hold commas; the figures are the last columns.
    cells = lines[-1].split(",")
    cell = cells[len(cells) - len(reports.BUILD_COLUMNS) + column]
    if not reports.is_number(cell):
        raise ReportError("%s, line %d: time '%s' is not a number" % (path, len(lines), cell))
    return float(cell)
