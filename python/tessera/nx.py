"""networkx graphs in and out: a Graph or DiGraph whose nodes carry a label
attribute becomes a graph list record, as network-to-graphs writes it, and
a record becomes a graph again; motif counts come back as a dict."""

import io

import networkx

from ._importers import graph_list

UNLABELLED = "v"


def _labelled(graph, label):
    nodes = list(graph.nodes)
    vertex = {node: i for i, node in enumerate(nodes)}
    record = graph_list.LabelledGraph()
    for node in nodes:
        value = graph.nodes[node].get(label, UNLABELLED)
        text = str(value)
        problem = graph_list.label_problem(text)
        if problem:
            raise ValueError(f"node {node!r}: {problem}")
        record.labels.append(text)
    if not nodes:
        raise ValueError("a graph needs at least one node")
    seen = set()
    for a, b in graph.edges():
        if a == b:
            raise ValueError(f"node {a!r}: a self loop cannot be searched")
        key = (vertex[a], vertex[b]) if graph.is_directed() else \
            tuple(sorted((vertex[a], vertex[b])))
        if key in seen:
            continue
        seen.add(key)
        record.edges.append((vertex[a], vertex[b]))
    return record, nodes


def to_graph_list(graph, label="label", name="graph"):
    """The record of one graph: vertices in the graph's node order, labelled
    by the node attribute `label` ('v' where a node has none)."""
    record, _ = _labelled(graph, label)
    out = io.StringIO()
    graph_list.write_record(out, graph_list.header_line(None, name), record)
    return out.getvalue()


def write_dataset(graphs, path, label="label"):
    """Writes the graphs as one dataset file, graph i with header '#i'.
    Returns, per graph, its node list (vertex number -> node)."""
    nodes_of = []
    with open(path, "w", encoding="utf-8") as out:
        for i, graph in enumerate(graphs):
            record, nodes = _labelled(graph, label)
            graph_list.write_record(out, graph_list.header_line(i, ""), record)
            nodes_of.append(nodes)
    return nodes_of


def from_graph_list(text, directed=False, label="label"):
    """The graph of one graph list record (the first of the text)."""
    lines = [line.rstrip("\r") for line in text.splitlines()]
    i = 0
    while i < len(lines) and not lines[i].strip():
        i += 1
    if i >= len(lines) or not lines[i].lstrip().startswith("#"):
        raise ValueError("a record starts with a header line '#...'")
    count = int(lines[i + 1].split()[0])
    graph = networkx.DiGraph() if directed else networkx.Graph()
    for v in range(count):
        graph.add_node(v, **{label: lines[i + 2 + v]})
    at = i + 2 + count
    edges = int(lines[at].split()[0]) if at < len(lines) else 0
    for line in lines[at + 1:at + 1 + edges]:
        a, b = line.split()[:2]
        graph.add_edge(int(a), int(b))
    return graph


def motif_counts(db, motifs, **settings):
    """{motif name: occurrences summed over the database's graphs} for a dict
    of name -> networkx graph (or a list, named by position). Settings as
    Database.find; the default counts every map (mode="capped", cap=0 counts
    them exactly without keeping any)."""
    if not isinstance(motifs, dict):
        motifs = {str(i): m for i, m in enumerate(motifs)}
    settings.setdefault("mode", "capped")
    settings.setdefault("cap", 0)
    counts = {}
    for name, motif in motifs.items():
        result = db.find(motif, **settings)
        counts[name] = sum(hit.matches for hit in result)
    return counts
