"""Networks as they come: edge lists, label tables, GraphML and GML.

Edge lists and label tables are plain text: one record per line, fields split
at the file's delimiter (tab, else ',', else ';', else '|', else runs of blanks,
decided by its first record), a '#' at the start of a line or after a blank
begins a comment, blank lines are skipped. An edge-list line holds two vertex
names (further fields, such as weights, are ignored), or one name: a vertex
without edges. A label table line holds a vertex name and its label.
GraphML and GML are read by networkx."""

import re
from dataclasses import dataclass, field

import networkx as nx

from cli import Failure
from graph_list import label_problem

_COMMENT = re.compile(r"(^|[ \t])#.*")


@dataclass
class RawNetwork:
    """What a file holds, before self loops and repeated edges are dropped."""
    names: list = field(default_factory=list)        # vertex names, first appearance first
    edges: list = field(default_factory=list)        # (name, name) in the order read
    # Per edge: the line number and fields of its edge-list line, or the
    # edge's attributes (GraphML, GML), for the edge labels.
    edge_data: list = field(default_factory=list)
    attributes: dict = field(default_factory=dict)   # name -> node attributes (GraphML, GML)


def format_of(path, forced=None):
    if forced:
        return forced
    lower = path.lower()
    if lower.endswith((".graphml", ".xml")):
        return "graphml"
    if lower.endswith(".gml"):
        return "gml"
    return "edgelist"


def _records(path):
    """(line number, fields) for every line that is not blank or a comment."""
    delimiter = None
    decided = False
    with open(path, encoding="utf-8-sig", errors="surrogateescape", newline="") as text:
        for number, line in enumerate(text, start=1):
            line = _COMMENT.sub("", line.rstrip("\r\n"))
            if not line.strip():
                continue
            if not decided:
                delimiter = next((d for d in "\t,;|" if d in line), None)
                decided = True
            fields = [f.strip() for f in line.split(delimiter)] if delimiter else line.split()
            yield number, fields


def _record_names(path, number, fields, wanted):
    names = fields[:wanted]
    if any(not name for name in names):
        raise Failure(f"{path}: line {number}: an empty field where a vertex name belongs")
    return names


def read_edge_list(path):
    network = RawNetwork()
    seen = set()

    def vertex(name):
        if name not in seen:
            seen.add(name)
            network.names.append(name)

    for number, fields in _records(path):
        names = _record_names(path, number, fields, 2)
        for name in names:
            vertex(name)
        if len(names) == 2:
            network.edges.append((names[0], names[1]))
            network.edge_data.append((number, fields))
    return network


def _from_networkx(graph):
    network = RawNetwork()
    for name, attributes in graph.nodes(data=True):
        network.names.append(str(name))
        network.attributes[str(name)] = attributes
    for u, v, attributes in graph.edges(data=True):
        network.edges.append((str(u), str(v)))
        network.edge_data.append(attributes)
    return network


def read_graphml(path):
    try:
        return _from_networkx(nx.read_graphml(path))
    except (nx.NetworkXError, ValueError, KeyError, SyntaxError) as error:
        raise Failure(f"{path}: not GraphML that networkx can read: {error}") from None


def read_gml(path):
    try:
        try:
            graph = nx.read_gml(path)  # vertex names from the nodes' 'label'
        except nx.NetworkXError as error:
            if "label" not in str(error):
                raise
            graph = nx.read_gml(path, label="id")
        return _from_networkx(graph)
    except (nx.NetworkXError, ValueError, KeyError, SyntaxError) as error:
        raise Failure(f"{path}: not GML that networkx can read: {error}") from None


READERS = {"edgelist": read_edge_list, "graphml": read_graphml, "gml": read_gml}


def read_label_table(path):
    """name -> label; a name given twice must have one label."""
    labels, where = {}, {}
    for number, fields in _records(path):
        if len(fields) < 2:
            raise Failure(f"{path}: line {number}: expected a vertex name and a label")
        name, label = _record_names(path, number, fields, 2)
        problem = label_problem(label)
        if problem:
            raise Failure(f"{path}: line {number}: {problem}")
        if name in labels and labels[name] != label:
            raise Failure(f"{path}: line {number}: vertex '{name}' labelled '{label}', but "
                          f"'{labels[name]}' on line {where[name]}")
        labels.setdefault(name, label)
        where.setdefault(name, number)
    if not labels:
        raise Failure(f"{path}: the label table holds no labels")
    return labels
