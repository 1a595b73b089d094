"""gf-to-graphs and tve-to-graphs: graphs of the RI datasets' formats
(.gfu, .gfd) or of the t/v/e line format to the graph list format, as one
dataset (-o) or as one query file per graph (--split)."""

import os

import cli
from atomic_files import OutputFiles
from graph_list import MAX_VERTICES, LabelledGraph, header_line, write_record
from standard_formats import read_gf, read_tve

DESCRIPTION = {
    "gf": """\
Converts the graphs of every INPUT, in order: .gfu files are undirected,
.gfd files directed (their arcs keep their direction, for the find
command's -d); --format says which when the file name does not. A file
holds one or more graphs, each a '#name' line, the vertex count, one label
per line, the edge count and one 'a b' line per edge (vertices numbered
from 0).""",
    "tve": """\
Converts the graphs of every INPUT, in order. A graph starts with 't # id'
(or 't id'), then 'v id label' for vertex 0, 1, ... in order and
'e a b [label]' per edge; lines starting with '%' are comments and 't # -1'
ends the input. Edges are undirected unless --directed. The search tool
has no edge labels: edge labels are dropped, with a counted warning.""",
}

COMMON = """

With -o OUTPUT the graphs form one dataset; graph i (0-based, the tool's
graph id) has the header '#<i> <name>'. With --split DIR each graph becomes
its own query file DIR/<input stem>_<k>.txt (k from 0 within each input)
with the header '#<name>', labels as written: the form the find command
wants for a grouped query set. The search tool cannot load a self loop or
an edge listed twice: both are dropped with a counted warning (without
direction, 'a b' and 'b a' are the same edge). Nothing is written unless
the whole run succeeds."""


def parse(program, kind, argv=None):
    formats = ["gfu", "gfd"] if kind == "gf" else None
    usage = f"%(prog)s INPUT... (-o OUTPUT | --split DIR)" + (
        " [--format gfu|gfd]" if formats else " [--directed]")
    parser = cli.ArgumentParser(prog=program, description=DESCRIPTION[kind] + COMMON, usage=usage)
    parser.add_argument("inputs", nargs="+", metavar="INPUT")
    target = parser.add_mutually_exclusive_group(required=True)
    target.add_argument("-o", dest="output", metavar="OUTPUT",
                        help="the dataset to write (graph list format)")
    target.add_argument("--split", metavar="DIR",
                        help="an existing directory: one query file per graph")
    if formats:
        parser.add_argument("--format", choices=formats,
                            help="the format of every INPUT (default: from its extension)")
    else:
        parser.add_argument("--directed", action="store_true",
                            help="keep edge directions: 'e a b' is the arc a->b")
    return parser.parse_args(argv)


def directed_of(path, args, kind):
    if kind == "tve":
        return args.directed
    forced = args.format
    ext = os.path.splitext(path)[1].lower()
    if forced is None and ext not in (".gfu", ".gfd"):
        raise cli.Failure(f"{path}: neither .gfu nor .gfd; say which with --format")
    return (forced or ext[1:]) == "gfd"


def simple(graph, directed):
    """The graph without self loops and repeated edges, and their counts."""
    edges, seen, loops, repeats = [], set(), 0, 0
    for a, b in graph.edges:
        if a == b:
            loops += 1
            continue
        key = (a, b) if directed else (min(a, b), max(a, b))
        if key in seen:
            repeats += 1
            continue
        seen.add(key)
        edges.append((a, b))
    return LabelledGraph(list(graph.labels), edges), loops, repeats


def main(program, kind, reporter, argv=None):
    args = parse(program, kind, argv)
    for path in args.inputs:
        cli.check_input_file(path)
    if args.output and os.path.exists(args.output) and \
            any(os.path.samefile(args.output, p) for p in args.inputs):
        raise cli.Failure(f"'{args.output}' is an input; choose another output")
    if args.split and not os.path.isdir(args.split):
        raise cli.Failure(f"--split '{args.split}': no such directory")
    read = read_gf if kind == "gf" else read_tve

    written = vertices = edges = loops = repeats = edge_labels = 0
    with OutputFiles() as out:
        dataset = out.open(args.output) if args.output else None
        for path in args.inputs:
            directed = directed_of(path, args, kind)
            stem = os.path.splitext(os.path.basename(path))[0]
            file_loops = file_repeats = 0
            for k, named in enumerate(read(path)):
                if len(named.labels) > MAX_VERTICES:
                    raise cli.Failure(f"{path}: graph '{named.name}': {len(named.labels)} vertices, "
                                      f"more than the {MAX_VERTICES} the matcher holds in one graph")
                edge_labels += sum(label is not None for label in named.edge_labels)
                graph, l, r = simple(named, directed)
                file_loops += l
                file_repeats += r
                if dataset is not None:
                    write_record(dataset, header_line(written, named.name), graph)
                else:
                    with_name = os.path.join(args.split, f"{stem}_{k}.txt")
                    write_record(out.open(with_name), header_line(None, named.name), graph)
                written += 1
                vertices += len(graph.labels)
                edges += len(graph.edges)
            if file_loops or file_repeats:
                reporter.warn(f"{path}: dropped {cli.plural(file_loops, 'self loop')} and "
                              f"{cli.plural(file_repeats, 'repeated edge')}, which the search "
                              "tool cannot load")
            loops += file_loops
            repeats += file_repeats
        if edge_labels:
            reporter.warn(f"dropped the labels of {cli.plural(edge_labels, 'edge')}: the search "
                          "tool has no edge labels")
        out.commit()
    where = args.output or f"{cli.plural(written, 'query file')} in {args.split}"
    print(f"{program}: {cli.plural(written, 'graph')} ({cli.plural(vertices, 'vertex', 'vertices')}, "
          f"{cli.plural(edges, 'edge')}) written to {where}")
