"""motif-vertices: per motif, the vertices of the network that take part in
its maps, how many maps and how many distinct vertex sets each is in, by the
vertex names of the importer's names table."""

import csv
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "import"))
sys.path.insert(0, os.path.join(HERE, ".."))

import cli  # noqa: E402
import reports  # noqa: E402
from atomic_files import OutputFiles  # noqa: E402

PROGRAM = "motif-vertices"
MARKER = reports.MAPPINGS_MARKER
TEMPORARY = re.compile(r"^\.maps\.[A-Za-z0-9]{6}$")

DESCRIPTION = """\
Reads the vertex maps of a find run (the directory --mappings writes,
<results dir>mappings_<dataset>/, one file per query; every map is there in
the default mode and with -s --cap=0) and writes OUTPUT, CSV with the
columns

  Query, GraphId, Vertex, Name, Maps, VertexSets

one row per query, graph and graph vertex that some map of the query takes:
Maps counts the maps whose image holds the vertex, VertexSets the distinct
vertex sets (images) that hold it. Rows come by query file name, then graph
id, then the most maps first (ties by vertex number). Name is the vertex's
name in the names table (--names, by default <dataset>.names.tsv beside the
dataset the mappings directory is named after, as network-to-graphs writes
it); empty when there is no table.

The maps are read once, as a stream; the distinct vertex sets of the graph
being read are held in memory, so memory grows with them (about 100 bytes
a set)."""


def parse(argv=None):
    parser = cli.ArgumentParser(prog=PROGRAM, description=DESCRIPTION,
                               usage="%(prog)s MAPPINGS_DIR -o OUTPUT [--names TABLE] "
                                     "[--dataset DATASET]")
    parser.add_argument("mappings", metavar="MAPPINGS_DIR")
    parser.add_argument("-o", dest="output", metavar="OUTPUT", required=True)
    parser.add_argument("--names", metavar="TABLE", help="the names table (graph, vertex, name)")
    parser.add_argument("--dataset", metavar="DATASET",
                        help="the dataset, whose names table <DATASET>.names.tsv is then taken")
    return parser.parse_args(argv)


def names_path(args):
    if args.names:
        return args.names
    if args.dataset:
        return args.dataset + ".names.tsv"
    leaf = os.path.basename(os.path.normpath(args.mappings))
    if not leaf.startswith(reports.MAPPINGS_PREFIX):
        return None
    # The results directory of a run is usually beside the dataset.
    for base in (os.path.dirname(os.path.dirname(os.path.abspath(args.mappings))), os.getcwd()):
        candidate = os.path.join(base, leaf[len(reports.MAPPINGS_PREFIX):] + ".names.tsv")
        if os.path.isfile(candidate):
            return candidate
    return None


def read_names(path):
    """(graph, vertex) -> name."""
    names = {}
    with open(path, encoding="utf-8", errors="surrogateescape", newline="") as f:
        rows = csv.reader(f, delimiter="\t")
        header = next(rows, None)
        if not header or "graph" not in header or "vertex" not in header or "name" not in header:
            raise cli.Failure(f"{path}: no names table of vertices (columns graph, vertex, name)")
        g, v, n = header.index("graph"), header.index("vertex"), header.index("name")
        for line_no, row in enumerate(rows, 2):
            try:
                names[(int(row[g]), int(row[v]))] = row[n]
            except (ValueError, IndexError):
                raise cli.Failure(f"{path}, line {line_no}: not a row 'graph vertex name'") from None
    return names


def graph_tallies(path):
    """(graph id, {vertex: maps}, {vertex: vertex sets}) per graph section."""
    graph, maps, sets = None, None, None

    def done():
        per_set = {}
        for vertices in sets:
            for v in vertices:
                per_set[v] = per_set.get(v, 0) + 1
        return graph, maps, per_set

    with open(path, encoding="ascii", errors="strict") as f:
        for line_no, line in enumerate(f, 1):
            line = line.rstrip("\n")
            header = reports.GRAPH_LINE.match(line)
            if header:
                if graph is not None:
                    yield done()
                graph, maps, sets = int(header.group(1)), {}, set()
                continue
            if not line:
                continue
            if graph is None or not (line.startswith("(") and line.endswith(")")):
                raise cli.Failure(f"{path}, line {line_no}: not a map '(q,g)(q,g)...' of a graph")
            try:
                vertices = frozenset(int(pair.split(",")[1]) for pair in line[1:-1].split(")("))
            except (ValueError, IndexError):
                raise cli.Failure(f"{path}, line {line_no}: not a map '(q,g)(q,g)...'") from None
            for v in vertices:
                maps[v] = maps.get(v, 0) + 1
            sets.add(vertices)
    if graph is not None:
        yield done()


def main(reporter):
    args = parse()
    if not os.path.isdir(args.mappings):
        raise cli.Failure(f"'{args.mappings}' is not a directory of vertex maps")
    table = names_path(args)
    names = read_names(table) if table else {}
    if table is None:
        reporter.warn("no names table found: the Name column is empty (see --names)")
    # Beside the queries' files, the run's marker of the directory as its own
    # and, while a run writes, the temporary file of its current query.
    queries = sorted(e for e in os.listdir(args.mappings)
                     if os.path.isfile(os.path.join(args.mappings, e)) and e != MARKER and
                     not TEMPORARY.match(e))
    rows = 0
    with OutputFiles() as out:
        w = csv.writer(out.open(args.output), lineterminator="\n")
        w.writerow(["Query", "GraphId", "Vertex", "Name", "Maps", "VertexSets"])
        for query in queries:
            try:
                tallies = sorted(graph_tallies(os.path.join(args.mappings, query)))
            except UnicodeDecodeError:
                raise cli.Failure(f"{os.path.join(args.mappings, query)}: not a file of vertex "
                                  "maps") from None
            for graph, maps, sets in tallies:
                for v in sorted(maps, key=lambda v: (-maps[v], v)):
                    w.writerow([query, graph, v, names.get((graph, v), ""), maps[v], sets[v]])
                    rows += 1
        out.commit()
    print(f"{PROGRAM}: {cli.plural(rows, 'vertex row')} for {cli.plural(len(queries), 'query', 'queries')} "
          f"written to '{args.output}'" + (f", names from '{table}'" if table else ""))


if __name__ == "__main__":
    cli.run(PROGRAM, main)
