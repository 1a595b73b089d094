"""network-to-graphs: networks (edge lists with a label table, GraphML, GML)
to one dataset in the graph list format, with the vertex names beside it."""

import os

import cli
from atomic_files import OutputFiles
from graph_list import MAX_VERTICES, LabelledGraph, header_line, label_problem, write_record
from names_table import NamesTable
from network_sources import READERS, format_of, read_label_table

PROGRAM = "network-to-graphs"
UNLABELLED = "v"

DESCRIPTION = f"""\
Converts every INPUT network, in order, to one graph of OUTPUT (with
--components: one graph per connected component, ordered by their first
vertex). Vertices are numbered in the order the file first names them.
Graph i (0-based, the tool's graph id) has the header '#<i> <file name>'
('#<i> <file name> component <k>' with --components, k from 1).

Formats (--format, else from the file name: .graphml/.xml, .gml, anything
else an edge list):
  edgelist  one edge per line: two vertex names split at tabs, else commas,
            else semicolons, else '|', else blanks (the first line decides);
            further fields are ignored, a line with one name is a vertex
            without edges; '#' starts a comment at the line start or after
            a blank
  graphml   GraphML, read by networkx (vertex name = node id)
  gml       GML, read by networkx (vertex name = node label, else id)

Labels come from --labels TABLE (lines 'name label', split like an edge
list; every vertex must be in it; names it holds beyond the network are
ignored), else from the node attribute --label-attribute (GraphML, GML),
else every vertex is labelled '{UNLABELLED}'. A label is one run of
non-blank characters.

Edge labels (interaction types, bond kinds, relations) come with
--edge-label-field N from field N of every edge-list line (N >= 3: fields 1
and 2 are the vertex names) and with --edge-label-attribute NAME from the
edge attribute NAME (GraphML, GML); every edge must then have one, and the
dataset is for the tool's -bb --edge-labels. An edge listed twice with two
different labels is an error.

The search tool cannot load a self loop or an edge listed twice: both are
dropped with a counted warning (without --directed, 'a b' and 'b a' are
the same edge). With --directed every edge line 'a b' keeps its direction,
for the find command's -d. The vertex names go to the names table
(tab-separated: graph, vertex, name), by default OUTPUT.names.tsv beside
OUTPUT. The find command takes every file of its queries directory as a
query, so when OUTPUT is one graph written into a directory of queries
(a directory other than the working one that holds nothing but graph list
files), the table goes beside that directory instead, as
'<directory>.<OUTPUT name>.names.tsv', and a --names FILE in it is
refused. Nothing is written unless the whole run succeeds."""


def parse(argv=None):
    parser = cli.ArgumentParser(prog=PROGRAM, description=DESCRIPTION,
                               usage="%(prog)s INPUT... -o OUTPUT [--labels TABLE] [--label-attribute NAME]\n       [--edge-label-field N] [--edge-label-attribute NAME]\n       [--format edgelist|graphml|gml] [--components] [--directed] [--names FILE]")
    parser.add_argument("inputs", nargs="+", metavar="INPUT", help="network files")
    parser.add_argument("-o", dest="output", metavar="OUTPUT", required=True,
                        help="the dataset to write (graph list format)")
    parser.add_argument("--labels", metavar="TABLE", help="vertex labels: lines 'name label'")
    parser.add_argument("--label-attribute", metavar="NAME",
                        help="GraphML/GML: the node attribute that holds the label")
    parser.add_argument("--edge-label-field", metavar="N", type=int,
                        help="edge lists: the field of every edge line that holds the edge's "
                             "label (from 1; at least 3)")
    parser.add_argument("--edge-label-attribute", metavar="NAME",
                        help="GraphML/GML: the edge attribute that holds the edge's label")
    parser.add_argument("--format", choices=sorted(READERS),
                        help="the format of every INPUT (default: from the file name)")
    parser.add_argument("--components", action="store_true",
                        help="one graph per connected component instead of one per file")
    parser.add_argument("--directed", action="store_true",
                        help="keep edge directions: 'a b' is the arc a->b")
    parser.add_argument("--names", metavar="FILE",
                        help="where the names table goes (default: OUTPUT.names.tsv)")
    args = parser.parse_args(argv)
    if args.labels and args.label_attribute:
        raise cli.Failure("--labels and --label-attribute exclude each other")
    if args.edge_label_field is not None and args.edge_label_field < 3:
        raise cli.Failure(f"--edge-label-field {args.edge_label_field}: fields 1 and 2 are the "
                          "vertex names; the label is field 3 or later")
    return args


def edge_labels(path, kind, network, args):
    """The label of every edge as read (None: the run has no edge labels)."""
    if args.edge_label_field is None and args.edge_label_attribute is None:
        return None
    labels = []
    if kind == "edgelist":
        if args.edge_label_field is None:
            raise cli.Failure(f"{path}: an edge list takes its edge labels from a field: "
                              "--edge-label-field N")
        at = args.edge_label_field - 1
        for number, fields in network.edge_data:
            if at >= len(fields) or not fields[at]:
                raise cli.Failure(f"{path}: line {number}: no field {at + 1}, the edge's label")
            problem = label_problem(fields[at])
            if problem:
                raise cli.Failure(f"{path}: line {number}: {problem}")
            labels.append(fields[at])
        return labels
    if args.edge_label_attribute is None:
        raise cli.Failure(f"{path}: {kind.upper()} takes its edge labels from an attribute: "
                          "--edge-label-attribute NAME")
    for (u, v), attributes in zip(network.edges, network.edge_data):
        value = attributes.get(args.edge_label_attribute)
        if value is None:
            raise cli.Failure(f"{path}: edge '{u}' '{v}' has no attribute "
                              f"'{args.edge_label_attribute}'")
        problem = label_problem(str(value))
        if problem:
            raise cli.Failure(f"{path}: edge '{u}' '{v}': {problem}")
        labels.append(str(value))
    return labels


def vertex_labels(path, network, table, attribute):
    if table is not None:
        missing = [name for name in network.names if name not in table]
        if missing:
            more = f" and {len(missing) - 1} more" if len(missing) > 1 else ""
            raise cli.Failure(f"{path}: vertex '{missing[0]}'{more} not in the label table")
        return [table[name] for name in network.names]
    if attribute is None:
        return [UNLABELLED] * len(network.names)
    labels = []
    for name in network.names:
        value = network.attributes.get(name, {}).get(attribute)
        if value is None:
            raise cli.Failure(f"{path}: vertex '{name}' has no attribute '{attribute}'")
        problem = label_problem(str(value))
        if problem:
            raise cli.Failure(f"{path}: vertex '{name}': {problem}")
        labels.append(str(value))
    return labels


def simple_edges(network, directed, labels=None, path=""):
    """Vertex-number pairs without self loops or repeats, first occurrence
    kept, their labels (empty without labels), plus the counts of what was
    dropped. A repeat may not give the edge another label."""
    number = {name: i for i, name in enumerate(network.names)}
    edges, kept, seen, loops, repeats = [], [], {}, 0, 0
    for i, (u, v) in enumerate(network.edges):
        a, b = number[u], number[v]
        if a == b:
            loops += 1
            continue
        key = (a, b) if directed else (min(a, b), max(a, b))
        if key in seen:
            first = seen[key]
            if labels is not None and labels[i] != labels[first]:
                raise cli.Failure(f"{path}: edge '{u}' '{v}' is listed twice, labelled "
                                  f"'{labels[first]}' and '{labels[i]}': a graph edge has one "
                                  "label")
            repeats += 1
            continue
        seen[key] = i
        edges.append((a, b))
        if labels is not None:
            kept.append(labels[i])
    return edges, kept, loops, repeats


def components(count, edges):
    """Vertex lists of the (weakly) connected components, each ascending,
    ordered by their first vertex."""
    parent = list(range(count))

    def root(x):
        while parent[x] != x:
            parent[x] = parent[parent[x]]
            x = parent[x]
        return x

    for a, b in edges:
        ra, rb = root(a), root(b)
        if ra != rb:
            parent[max(ra, rb)] = min(ra, rb)
    groups = {}
    for v in range(count):
        groups.setdefault(root(v), []).append(v)
    return [groups[r] for r in sorted(groups)]


def pieces(base, labels, edges, split, edge_labels=()):
    """(name, graph, original vertex of each graph vertex) per output graph."""
    if not split:
        yield (base, LabelledGraph(list(labels), list(edges), list(edge_labels)),
               list(range(len(labels))))
        return
    parts = components(len(labels), edges)
    part_of = {}
    for k, vertices in enumerate(parts):
        for i, v in enumerate(vertices):
            part_of[v] = (k, i)
    part_edges = [[] for _ in parts]
    part_edge_labels = [[] for _ in parts]
    for e, (a, b) in enumerate(edges):
        k, i = part_of[a]
        part_edges[k].append((i, part_of[b][1]))
        if edge_labels:
            part_edge_labels[k].append(edge_labels[e])
    for k, vertices in enumerate(parts):
        yield (f"{base} component {k + 1}",
               LabelledGraph([labels[v] for v in vertices], part_edges[k], part_edge_labels[k]),
               vertices)


def graph_list_file(path):
    """Whether the file reads as graph list records: its first line that is
    not blank is a header."""
    try:
        with open(path, "rb") as f:
            for line in f:
                if line.strip():
                    return line.lstrip().startswith(b"#")
    except OSError:
        return False
    return False


def queries_directory(directory, output):
    """Whether a directory that is to receive OUTPUT, a single graph, is a
    directory of queries. The working directory never is: the find command
    keeps its database there."""
    directory = os.path.abspath(directory)
    if directory == os.path.abspath(os.getcwd()):
        return False
    try:
        entries = os.listdir(directory)
    except OSError:
        return False
    own = os.path.abspath(output)
    for entry in entries:
        path = os.path.join(directory, entry)
        if path == own or not os.path.isfile(path):
            continue
        if not graph_list_file(path):
            return False
    return True


def names_location(output, names, graphs, among_queries):
    """Where the names table goes: --names FILE, else beside OUTPUT, unless
    that puts it among queries (among_queries: OUTPUT's directory, as it was
    before the run, is a directory of queries if OUTPUT is one)."""
    directory = os.path.dirname(os.path.abspath(output))
    if graphs != 1 or not among_queries:
        return names or output + ".names.tsv"
    if names is not None:
        if os.path.dirname(os.path.abspath(names)) == directory:
            raise cli.Failure(f"--names '{names}' lies in '{os.path.dirname(output) or '.'}', a "
                              "directory of queries: the find command would take it as a query")
        return names
    # Named as the user named the directory, unless that has no last part.
    parent, leaf = os.path.split(os.path.normpath(os.path.dirname(output)))
    if leaf in ("", ".", ".."):
        parent, leaf = os.path.split(directory)
    return os.path.join(parent, f"{leaf}.{os.path.basename(output)}.names.tsv")


def main(reporter):
    args = parse()
    for path in args.inputs + ([args.labels] if args.labels else []):
        cli.check_input_file(path)
    for target in (args.output, args.names):
        if target is None:
            continue
        if os.path.exists(target) and any(os.path.samefile(target, p) for p in
                                          args.inputs + ([args.labels] if args.labels else [])):
            raise cli.Failure(f"'{target}' is an input; choose another output")
    table = read_label_table(args.labels) if args.labels else None
    # Looked at before the run's own temporary files lie there.
    among_queries = queries_directory(os.path.dirname(os.path.abspath(args.output)), args.output)

    written = vertices = edges_written = loops = repeats = 0
    with OutputFiles() as out:
        graphs = out.open(args.output)
        # Where the table goes depends on how many graphs the run writes.
        name_rows = []
        for path in args.inputs:
            kind = format_of(path, args.format)
            network = READERS[kind](path)
            if not network.names:
                reporter.warn(f"{path}: no vertices: skipped")
                continue
            labels = vertex_labels(path, network, table, args.label_attribute)
            edges, kept_labels, file_loops, file_repeats = simple_edges(
                network, args.directed, edge_labels(path, kind, network, args), path)
            if file_loops or file_repeats:
                reporter.warn(f"{path}: dropped {cli.plural(file_loops, 'self loop')} and "
                              f"{cli.plural(file_repeats, 'repeated edge')}, which the search "
                              "tool cannot load")
            loops += file_loops
            repeats += file_repeats
            base = os.path.basename(path)
            for name, graph, original in pieces(base, labels, edges, args.components,
                                                kept_labels):
                if len(graph.labels) > MAX_VERTICES:
                    raise cli.Failure(
                        f"{name}: {len(graph.labels)} vertices, more than the {MAX_VERTICES} "
                        "the matcher holds in one graph" +
                        ("" if args.components else " (--components splits a network)"))
                write_record(graphs, header_line(written, name), graph)
                for vertex, v in enumerate(original):
                    name_rows.append((written, vertex, network.names[v]))
                written += 1
                vertices += len(graph.labels)
                edges_written += len(graph.edges)
        if written == 0:
            raise cli.Failure("no network with vertices; nothing written")
        names_path = names_location(args.output, args.names, written, among_queries)
        if os.path.exists(names_path) and any(os.path.samefile(names_path, p) for p in
                                              args.inputs + ([args.labels] if args.labels else [])):
            raise cli.Failure(f"'{names_path}' is an input; choose another output")
        names = NamesTable(out.open(names_path), ("graph", "vertex", "name"))
        for row in name_rows:
            names.row(*row)
        out.commit()
    labelled = args.edge_label_field is not None or args.edge_label_attribute is not None
    build = "; build it with -bb --edge-labels" if labelled else ""
    dropped = ""
    if loops or repeats:
        dropped = (f"; dropped {cli.plural(loops, 'self loop')} and "
                   f"{cli.plural(repeats, 'repeated edge')}")
    print(f"{PROGRAM}: {cli.plural(written, 'graph')} ({cli.plural(vertices, 'vertex', 'vertices')}, "
          f"{cli.plural(edges_written, 'edge')}) from {cli.plural(len(args.inputs), 'file')} written to "
          f"'{args.output}', vertex names in '{names_path}'{dropped}{build}")


if __name__ == "__main__":
    cli.run(PROGRAM, main)
