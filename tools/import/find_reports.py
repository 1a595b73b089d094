"""Reading what the find command writes about its answers: the answers
file (CSV, one row per matching graph) and the vertex maps of a mappings
directory (per query file: 'Graph:<id>' lines, each followed by one line per
map, '(q,g)' pairs in ascending query vertex)."""

import os
import re
import sys
from dataclasses import dataclass
from typing import Optional

from cli import Failure

# The reports' columns and line prefixes are spelled once, for every companion.
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import reports  # noqa: E402

_PAIR = re.compile(r"\((\d+),(\d+)\)")
_MAP = re.compile(r"(?:\(\d+,\d+\))+")


@dataclass
class Answer:
    query: str
    graph: int
    name: str
    matches: int
    occurrences: Optional[int]  # None where the count is not the full one (-n, -s at its cap)


def read_answers(path):
    """The rows of an answers file, in its order."""
    columns = reports.ANSWERS_COLUMNS
    try:
        with reports.open_text(path) as stream:
            answers = []
            for record in reports.answers_records(stream, path):
                fields = record.fields
                if len(fields) < len(columns):
                    raise Failure(f"{path}: line {record.line}: {len(fields)} fields, not "
                                  f"{len(columns)}")
                row = dict(zip(columns, fields))
                matches, occurrences = row[reports.MATCHES], row[reports.OCCURRENCES]
                if not (matches.isdigit() and (occurrences == "" or occurrences.isdigit())):
                    raise Failure(f"{path}: line {record.line}: {reports.MATCHES} and "
                                  f"{reports.OCCURRENCES} must be whole numbers")
                answers.append(Answer(row[reports.QUERY_NAME], int(row[reports.GRAPH_ID]),
                                      row[reports.GRAPH_NAME], int(matches),
                                      int(occurrences) if occurrences else None))
            return answers
    except reports.ReportError as error:
        raise Failure(str(error)) from None
    except OSError as error:
        raise Failure(f"cannot read '{path}': {error.strerror or error}") from None


def read_maps(path):
    """{graph id: [map, ...]} of one mappings file; a map lists the graph
    vertex of every query vertex, in query vertex order."""
    maps = {}
    current = None
    if not os.path.isfile(path):
        raise Failure(f"cannot read '{path}': no such file (the maps of the query)")
    with open(path, encoding="ascii", errors="replace") as f:
        for number, line in enumerate(f, start=1):
            line = line.strip()
            if not line:
                continue
            if line.startswith(reports.GRAPH_LINE_PREFIX):
                graph = reports.GRAPH_LINE.match(line)
                if not graph:
                    raise Failure(f"{path}: line {number}: '{reports.GRAPH_LINE_PREFIX}' is not "
                                  "followed by a graph id")
                current = maps.setdefault(int(graph.group(1)), [])
                continue
            if current is None or not _MAP.fullmatch(line):
                raise Failure(f"{path}: line {number}: neither 'Graph:<id>' nor a map '(q,g)...'")
            pairs = _PAIR.findall(line)
            if any(int(q) != i for i, (q, _) in enumerate(pairs)):
                raise Failure(f"{path}: line {number}: the query vertices of a map must be "
                              "0, 1, 2, ... in order")
            current.append([int(g) for _, g in pairs])
    return maps


def maps_file(directory, query):
    return os.path.join(directory, query)
