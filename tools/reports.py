"""The reports of tessera_console_1 as the companions read and write them.

Every column name, header and record prefix of the find and build reports is
spelled here once; the shard merge, the benchmark and the charts take them
from this module instead of repeating them. The readers address columns by
header name, and size_means() gives a results file from details rows with the
tool's own arithmetic and formatting, so a file it writes is byte for byte
the one the tool would write for the same rows.

Files are read and written as text with surrogate escapes: a query file name
is whatever bytes the file system holds, and it comes back out unchanged.
"""

import re

# ---------------------------------------------------------------- columns

QUERY_NAME = "QueryName"
QUERY_SIZE = "QuerySize"
# The results' first column when the tool groups by vertex count
# (--size-by=vertices).
QUERY_VERTICES = "QueryVertices"
FILTERING_TIME = "FilteringTime"
MATCHING_TIME = "MatchingTime"
CANDIDATES = "Candidates"
MATCHING_GRAPHS = "MatchingGraphs"
MATCHES = "Matches"
TOTAL_TIME = "TotalTime"
# The details file spells its last column so; the results file does not.
COMPARIONS = "Comparions"
COMPARISONS = "Comparisons"
TIMED_OUT = "TimedOut"

GRAPH_ID = "GraphId"
GRAPH_NAME = "GraphName"
OCCURRENCES = "Occurrences"
VERTEX_SETS = "VertexSets"

BUILD_DATASET = "Dataset"
BUILD_SIZE_KB = "Size (KB)"
BUILD_TIME = "Time (sec)"

# The measured columns, in the order both find reports give them.
MEASURES = (FILTERING_TIME, MATCHING_TIME, CANDIDATES, MATCHING_GRAPHS, MATCHES, TOTAL_TIME)

DETAILS_COLUMNS = (QUERY_NAME,) + MEASURES + (COMPARIONS,)
RESULTS_COLUMNS = (QUERY_SIZE,) + MEASURES + (COMPARISONS,)
ANSWERS_COLUMNS = (QUERY_NAME, GRAPH_ID, GRAPH_NAME, MATCHES, OCCURRENCES)
BUILD_COLUMNS = (BUILD_DATASET, BUILD_SIZE_KB, BUILD_TIME)

# The matches file and every file of a mappings directory: a line of this
# prefix and the graph's id opens each graph's section, its maps follow.
GRAPH_LINE_PREFIX = "Graph:"
GRAPH_LINE = re.compile(r"^Graph:([0-9]+)$")

# The file by which a run knows a maps directory as its own, and its text.
MAPPINGS_MARKER = ".tessera-mappings"
MAPPINGS_MARKER_TEXT = "vertex maps of tessera_console_1 -fb --mappings\n"

# Report file names, after the results directory: <prefix><dataset file name>.
DETAILS_PREFIX = "details_"
RESULTS_PREFIX = "results_"
ANSWERS_PREFIX = "answers_"
MAPPINGS_PREFIX = "mappings_"
BUILD_REPORT = "resbuild.txt"

# What a measured column holds, which decides how it is summed and shown:
# times keep the run's decimals, counts are whole, TimedOut is 0 or 1.
TIME, COUNT, FLAG = "time", "count", "flag"

_KINDS = {
    FILTERING_TIME: TIME,
    MATCHING_TIME: TIME,
    TOTAL_TIME: TIME,
    CANDIDATES: COUNT,
    MATCHING_GRAPHS: COUNT,
    MATCHES: COUNT,
    COMPARIONS: COUNT,
    COMPARISONS: COUNT,
    TIMED_OUT: FLAG,
}

# The decimals of the mean counts in a results file, whatever the times have.
MEAN_COUNT_DECIMALS = 3


def column_kind(name):
    """TIME, COUNT or FLAG for a measured column; None for any other name."""
    return _KINDS.get(name)


def results_column(details_column):
    """The results file's name for a details column."""
    return COMPARISONS if details_column == COMPARIONS else details_column


def details_header(timed=False):
    """The details file's first line, with TimedOut when the run had a limit."""
    return ",".join(DETAILS_COLUMNS + ((TIMED_OUT,) if timed else ()))


def results_header(timed=False, by_vertices=False):
    """The results file's first line; its first column names the size kind."""
    first = (QUERY_VERTICES,) if by_vertices else (QUERY_SIZE,)
    return ",".join(first + RESULTS_COLUMNS[1:] + ((TIMED_OUT,) if timed else ()))


def answers_header(timed=False, vertex_sets=False):
    """The answers file's first line; with --answers-vertex-sets a column of
    each graph's distinct vertex sets follows Occurrences, and with a time
    limit every row says whether its query was stopped."""
    return ",".join(ANSWERS_COLUMNS + ((VERTEX_SETS,) if vertex_sets else ()) +
                    ((TIMED_OUT,) if timed else ()))


def build_header():
    return ",".join(BUILD_COLUMNS)


# ---------------------------------------------------------------- errors


class ReportError(Exception):
    """A report that is not what its header says: the message names the
    file and, where there is one, the line."""

    def __init__(self, path, message, line=None):
        self.path = path
        self.line = line
        where = path if line is None else "%s, line %d" % (path, line)
        super().__init__("%s: %s" % (where, message))


def open_text(path, mode="r"):
    """A report opened as the companions read and write them: every byte
    kept (surrogate escapes), line ends left as they are."""
    return open(path, mode, encoding="utf-8", errors="surrogateescape", newline="")


# ---------------------------------------------------------------- numbers

_NUMBER = re.compile(r"^-?[0-9]+(\.[0-9]+)?$")


def is_number(cell):
    return _NUMBER.match(cell) is not None


def decimals(cell):
    """The digits after the point of a number as written."""
    point = cell.find(".")
    return 0 if point < 0 else len(cell) - point - 1


def fixed_point(cell):
    """A number as written, as a whole number of its last decimal: sums of
    such stay exact, where sums of floats would drift."""
    return int(cell.replace(".", "", 1))


def show_fixed(value, digits):
    """The inverse of fixed_point() for a number of digits decimals."""
    if digits == 0:
        return str(value)
    sign = "-" if value < 0 else ""
    text = str(abs(value)).rjust(digits + 1, "0")
    return sign + text[:-digits] + "." + text[-digits:]


def show_mean(value, digits):
    """A mean as the tool prints it (fixed notation, rounded as printf
    rounds the double)."""
    return "%.*f" % (digits, value)


# ---------------------------------------------------------------- details


class DetailsRow:
    """One query's row: its name, its cells by column name (as written)
    and the line of the file it came from."""

    __slots__ = ("name", "cells", "line")

    def __init__(self, name, cells, line):
        self.name = name
        self.cells = cells
        self.line = line

    def __getitem__(self, column):
        return self.cells[column]

    def number(self, column):
        """A measured cell as a float (times) or an int (counts, TimedOut)."""
        cell = self.cells[column]
        return float(cell) if column_kind(column) == TIME else int(cell)

    def timed_out(self):
        return int(self.cells.get(TIMED_OUT, "0")) > 0


class Details:
    """A details file read by header name."""

    def __init__(self, path, columns, rows):
        self.path = path
        self.columns = columns
        self.rows = rows

    @property
    def header(self):
        return ",".join(self.columns)

    @property
    def timed(self):
        return TIMED_OUT in self.columns

    def time_decimals(self):
        """The decimals the run wrote its times with (None without rows).
        The tool writes every time cell of a run with the same count."""
        for row in self.rows:
            for column in self.columns[1:]:
                if column_kind(column) == TIME:
                    return decimals(row[column])
        return None


def parse_details(text, path="details"):
    """A details file's text, checked: the header names known columns, every
    row has a cell for each and every measured cell is a number.

    The tool writes the query's name as its file is named, commas and all,
    without quoting: a row with more cells than the header has the extra
    ones in its name, since every other column is a number."""
    lines = text.split("\n")
    columns = tuple(lines[0].split(","))
    if columns[0] != QUERY_NAME:
        raise ReportError(path, "the first line is not a details header")
    for column in columns[1:]:
        if column_kind(column) is None:
            raise ReportError(path, "unknown column " + column)
    width = len(columns)
    rows = []
    for number, line in enumerate(lines[1:], start=2):
        if line == "":
            continue
        cells = line.split(",")
        if len(cells) < width:
            raise ReportError(path, "%d columns instead of %d" % (len(cells), width), number)
        extra = len(cells) - width
        name = ",".join(cells[: extra + 1])
        values = cells[extra + 1 :]
        by_name = {QUERY_NAME: name}
        for column, cell in zip(columns[1:], values):
            if not is_number(cell):
                raise ReportError(path, "%s is not a number: %s" % (column, cell), number)
            by_name[column] = cell
        rows.append(DetailsRow(name, by_name, number))
    return Details(path, columns, rows)


def read_details(path):
    with open_text(path) as f:
        return parse_details(f.read(), path)


# ---------------------------------------------------------------- results


def size_means(rows, size_of, time_digits, timed, by_vertices=False):
    """The results file's text for details rows, as the tool writes it.

    rows: DetailsRow-like objects (number(column), timed_out()); size_of:
    a query name to its size (edge count, or vertex count by_vertices,
    which names the first column so). One row per size, ascending; each
    measured value is the mean over that size's queries that finished,
    summed in row order and divided once, as the tool does; a size whose
    queries all timed out has zeros. With timed, a last column counts the
    size's timed-out queries."""
    sums = {}
    finished = {}
    late = {}
    for row in rows:
        size = size_of(row.name)
        sums.setdefault(size, [0.0] * len(MEASURES + (COMPARIONS,)))
        finished.setdefault(size, 0)
        late.setdefault(size, 0)
        if timed and row.timed_out():
            late[size] += 1
            continue
        finished[size] += 1
        total = sums[size]
        for i, column in enumerate(MEASURES + (COMPARIONS,)):
            total[i] += row.number(column)
    lines = [results_header(timed, by_vertices)]
    for size in sorted(sums):
        n = finished[size]
        cells = [str(size)]
        for i, column in enumerate(MEASURES + (COMPARIONS,)):
            digits = time_digits if column_kind(column) == TIME else MEAN_COUNT_DECIMALS
            cells.append(show_mean(sums[size][i] / n if n else 0.0, digits))
        if timed:
            cells.append(str(late[size]))
        lines.append(",".join(cells))
    return "\n".join(lines) + "\n"


def parse_results(text, path="results"):
    """A results file as {size: {column: cell}}, by header name."""
    lines = text.split("\n")
    columns = lines[0].split(",")
    if columns[0] not in (QUERY_SIZE, QUERY_VERTICES):
        raise ReportError(path, "the first line is not a results header")
    table = {}
    for number, line in enumerate(lines[1:], start=2):
        if line == "":
            continue
        cells = line.split(",")
        if len(cells) != len(columns):
            raise ReportError(path, "%d columns instead of %d" % (len(cells), len(columns)), number)
        table[int(cells[0])] = dict(zip(columns, cells))
    return table


def read_results(path):
    with open_text(path) as f:
        return parse_results(f.read(), path)


# ---------------------------------------------------------------- answers


class CsvRecord:
    """One record of a quoted CSV file: its fields unquoted, the text it was
    written as (without its line break), and the span of each field in it,
    so a field can be replaced and the others kept as they were quoted."""

    __slots__ = ("fields", "text", "spans", "line")

    def __init__(self, fields, text, spans, line):
        self.fields = fields
        self.text = text
        self.spans = spans
        self.line = line

    def with_field(self, index, value):
        if self.spans is None:
            # Nothing quoted: the fields joined are the text.
            fields = list(self.fields)
            fields[index] = value
            return ",".join(fields)
        start, end = self.spans[index]
        return self.text[:start] + value + self.text[end:]


def _split_record(text):
    """Fields and spans of one complete record (its quotes balanced)."""
    fields, spans = [], []
    at, n = 0, len(text)
    while True:
        start = at
        if at < n and text[at] == '"':
            at += 1
            value = []
            while True:
                close = text.find('"', at)
                if close < 0:
                    return None
                value.append(text[at:close])
                if close + 1 < n and text[close + 1] == '"':
                    value.append('"')
                    at = close + 2
                    continue
                at = close + 1
                break
            fields.append("".join(value))
            if at < n and text[at] != ",":
                return None
        else:
            comma = text.find(",", at)
            at = n if comma < 0 else comma
            fields.append(text[start:at])
        spans.append((start, at))
        if at >= n:
            return fields, spans
        at += 1


def csv_record(text, stream, path, line_no):
    """The record that starts with text (a line read from stream without
    its line break, line line_no of the file): the lines that follow while
    its quotes are open, then its fields. Returns the record and the number
    of the last line it took."""
    first = line_no
    if '"' not in text:
        return CsvRecord(text.split(","), text, None, first), line_no
    while text.count('"') % 2:
        more = stream.readline()
        if more == "":
            raise ReportError(path, "a quoted field is not closed", first)
        line_no += 1
        text += "\n" + (more[:-1] if more.endswith("\n") else more)
    split = _split_record(text)
    if split is None:
        raise ReportError(path, "not a CSV record", first)
    return CsvRecord(split[0], text, split[1], first), line_no


def csv_records(stream, path, line_no=0):
    """The records of a quoted CSV stream (a quoted field may hold commas,
    quotes and line breaks), one at a time, so a file of any size streams;
    line_no: the lines of the file read before."""
    while True:
        line = stream.readline()
        if line == "":
            return
        record, line_no = csv_record(line[:-1] if line.endswith("\n") else line, stream, path, line_no + 1)
        yield record


def csv_field(text):
    """A field quoted as the tool quotes it: when it holds a comma, a quote
    or a line break."""
    if not any(c in text for c in ',"\r\n'):
        return text
    return '"' + text.replace('"', '""') + '"'


def read_answers_header(stream, path):
    """An answers file's first line, checked; with a time limit the rows
    carry a last TimedOut column, with vertex sets a VertexSets column."""
    first = stream.readline()
    header = first[:-1] if first.endswith("\n") else first
    if header not in [answers_header(t, v) for t in (False, True) for v in (False, True)]:
        raise ReportError(path, "the first line is not the answers header")
    return header


def answer_rows(stream, path):
    """The rows of an answers file whose header has been read, checked for
    the columns the companions rely on: the query's name and a numeric id."""
    for record in csv_records(stream, path, 1):
        if len(record.fields) < 2:
            raise ReportError(path, "not a row of answers", record.line)
        if not record.fields[1].isdigit() or not record.fields[1].isascii():
            raise ReportError(path, "the graph id is not a number", record.line)
        yield record


def answers_records(stream, path):
    read_answers_header(stream, path)
    yield from answer_rows(stream, path)


# ---------------------------------------------------------------- build


def parse_build(text, path=BUILD_REPORT):
    """resbuild.txt as a list of {column: cell}, one per build."""
    lines = text.split("\n")
    if lines[0] != build_header():
        raise ReportError(path, "the first line is not the build report's header")
    rows = []
    for number, line in enumerate(lines[1:], start=2):
        if line == "":
            continue
        cells = line.rsplit(",", len(BUILD_COLUMNS) - 1)
        if len(cells) != len(BUILD_COLUMNS):
            raise ReportError(path, "%d columns instead of %d" % (len(cells), len(BUILD_COLUMNS)), number)
        rows.append(dict(zip(BUILD_COLUMNS, cells)))
    return rows
