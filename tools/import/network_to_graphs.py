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
                               usage="%(prog)s INPUT... -o OUTPUT [--labels TABLE] [--label-attribute NAME]\n       [--format edgelist|graphml|gml] [--components] [--directed] [--names FILE]")
    parser.add_argument("inputs", nargs="+", metavar="INPUT", help="network files")
    parser.add_argument("-o", dest="output", metavar="OUTPUT", required=True,
                        help="the dataset to write (graph list format)")
    parser.add_argument("--labels", metavar="TABLE", help="vertex labels: lines 'name label'")
    parser.add_argument("--label-attribute", metavar="NAME",
                        help="GraphML/GML: the node attribute that holds the label")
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
    return args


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


def simple_edges(network, directed):
    """Vertex-number pairs without self loops or repeats, first occurrence
    kept, plus the counts of what was dropped."""
    number = {name: i for i, name in enumerate(network.names)}
    edges, seen, loops, repeats = [], set(), 0, 0
    for u, v in network.edges:
        a, b = number[u], number[v]
        if a == b:
            loops += 1
            continue
        key = (a, b) if directed else (min(a, b), max(a, b))
        if key in seen:
            repeats += 1
            continue
        seen.add(key)
        edges.append((a, b))
    return edges, loops, repeats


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


def pieces(base, labels, edges, split):
    """(name, graph, original vertex of each graph vertex) per output graph."""
    if not split:
        yield base, LabelledGraph(list(labels), list(edges)), list(range(len(labels)))
        return
    parts = components(len(labels), edges)
    part_of = {}
    for k, vertices in enumerate(parts):
        for i, v in enumerate(vertices):
            part_of[v] = (k, i)
    part_edges = [[] for _ in parts]
    for a, b in edges:
        k, i = part_of[a]
        part_edges[k].append((i, part_of[b][1]))
    for k, vertices in enumerate(parts):
        yield (f"{base} component {k + 1}",
               LabelledGraph([labels[v] for v in vertices], part_edges[k]), vertices)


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
            network = READERS[format_of(path, args.format)](path)
            if not network.names:
                reporter.warn(f"{path}: no vertices: skipped")
                continue
            labels = vertex_labels(path, network, table, args.label_attribute)
            edges, file_loops, file_repeats = simple_edges(network, args.directed)
            if file_loops or file_repeats:
                reporter.warn(f"{path}: dropped {cli.plural(file_loops, 'self loop')} and "
                              f"{cli.plural(file_repeats, 'repeated edge')}, which the search "
                              "tool cannot load")
            loops += file_loops
            repeats += file_repeats
            base = os.path.basename(path)
            for name, graph, original in pieces(base, labels, edges, args.components):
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
    dropped = ""
    if loops or repeats:
        dropped = (f"; dropped {cli.plural(loops, 'self loop')} and "
                   f"{cli.plural(repeats, 'repeated edge')}")
    print(f"{PROGRAM}: {cli.plural(written, 'graph')} ({cli.plural(vertices, 'vertex', 'vertices')}, "
          f"{cli.plural(edges_written, 'edge')}) from {cli.plural(len(args.inputs), 'file')} written to "
          f"'{args.output}', vertex names in '{names_path}'{dropped}")


if __name__ == "__main__":
    cli.run(PROGRAM, main)
