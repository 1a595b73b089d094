"""Reading what the find command writes about its answers: the answers
file (CSV, one row per matching graph) and the vertex maps of a mappings
directory (per query file: 'Graph:<id>' lines, each followed by one line per
map, '(q,g)' pairs in ascending query vertex)."""

import csv
import os
import re
from dataclasses import dataclass
from typing import Optional

from cli import Failure

ANSWER_COLUMNS = ("QueryName", "GraphId", "GraphName", "Matches", "Occurrences")

_PAIR = re.compile(r"\((\d+),(\d+)\)")


@dataclass
class Answer:
    query: str
    graph: int
    name: str
    matches: int
    occurrences: Optional[int]  # None where the count is not the full one (-n, -s at its cap)


def read_answers(path):
    """The rows of an answers file, in its order."""
    try:
        with open(path, encoding="utf-8", errors="surrogateescape", newline="") as f:
            rows = csv.reader(f)
            header = next(rows, None)
            if header is None or tuple(header) != ANSWER_COLUMNS:
                raise Failure(f"{path}: line 1: not the header of an answers file "
                              f"({','.join(ANSWER_COLUMNS)})")
            answers = []
            for row in rows:
                line = rows.line_num
                if len(row) != len(ANSWER_COLUMNS):
                    raise Failure(f"{path}: line {line}: {len(row)} fields, not "
                                  f"{len(ANSWER_COLUMNS)}")
                query, graph, name, matches, occurrences = row
                if not (graph.isdigit() and matches.isdigit() and
                        (occurrences == "" or occurrences.isdigit())):
                    raise Failure(f"{path}: line {line}: GraphId, Matches and Occurrences "
                                  "must be whole numbers")
                answers.append(Answer(query, int(graph), name, int(matches),
                                      int(occurrences) if occurrences else None))
            return answers
    except (OSError, UnicodeError) as error:
        raise Failure(f"cannot read '{path}': {getattr(error, 'strerror', None) or error}") \
            from None


def read_maps(path):
    """{graph id: [map, ...]} of one mappings file; a map lists the graph
    vertex of every query vertex, in query vertex order."""
    maps = {}
    current = None
    with open(path, encoding="ascii", errors="replace") as f:
        for number, line in enumerate(f, start=1):
            line = line.strip()
            if not line:
                continue
            if line.startswith("Graph:"):
                graph = line[len("Graph:"):]
                if not graph.isdigit():
                    raise Failure(f"{path}: line {number}: 'Graph:' is not followed by a graph id")
                current = maps.setdefault(int(graph), [])
                continue
            pairs = _PAIR.findall(line)
            if current is None or not pairs or "".join(f"({q},{g})" for q, g in pairs) != line:
                raise Failure(f"{path}: line {number}: neither 'Graph:<id>' nor a map '(q,g)...'")
            if [int(q) for q, _ in pairs] != list(range(len(pairs))):
                raise Failure(f"{path}: line {number}: the query vertices of a map must be "
                              "0, 1, 2, ... in order")
            current.append([int(g) for _, g in pairs])
    return maps


def maps_file(directory, query):
    return os.path.join(directory, query)
