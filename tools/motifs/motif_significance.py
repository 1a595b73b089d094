"""motif-significance: how much more (or less) often each motif occurs in a
network than in randomised networks of the same degrees, counted by the
search tool."""

import csv
import math
import os
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "import"))
sys.path.insert(0, os.path.join(HERE, ".."))

import cli  # noqa: E402
import reports  # noqa: E402
from atomic_files import OutputFiles  # noqa: E402
from graph_list import LabelledGraph, write_record  # noqa: E402

from edge_swaps import randomised  # noqa: E402
from network_file import FormatError, read_networks  # noqa: E402
from significance import significance  # noqa: E402

PROGRAM = "motif-significance"
DEFAULT_TOOL = os.path.join(HERE, "..", "..", "build", "tessera_console_1")

DESCRIPTION = """\
Counts every motif of MOTIFS (a directory of query files, as the find
command takes it) in NETWORK (the first and only graph of a file in the graph
list format, e.g. written by network-to-graphs) and in R randomised networks,
and tells how far the real count lies from the randomised ones.

The randomised networks keep every vertex with its label and its degree
(with --directed its in- and out-degree): each is the real network after
Q x (edge count) swaps of the ends of two edges, (a, b) and (c, d) becoming
(a, d) and (c, b), never making a self loop or a repeated edge. Network i
(1 to R) is drawn from the seed S + i - 1, which counts.csv records, so any
one of them can be drawn again alone.

The real network and the R randomised ones go to the search tool as one
dataset, OUTDIR/networks.txt (graph 0 the real network, graph i the i-th
randomised one), in one find run without an index that counts every map
(-fb --no-index -s --cap=0 --answers, with -j); a motif's count in a network
is the number of distinct subgraphs it is mapped onto (the answers'
Occurrences): with --induced, of induced subgraphs.

Written to OUTDIR (created when missing; the tool's own reports in
OUTDIR/run/):
  counts.csv        Motif, Network, Seed, Swaps, Count: one row per motif and
                    network (network 0, the real one, has no seed)
  significance.csv  Motif, Real, Mean, SD, ZScore, PValueOver, PValueUnder,
                    Randomised: the real count, the mean and sample standard
                    deviation of the randomised counts, z = (real - mean) / SD
                    (empty when the randomised counts do not vary), and the
                    empirical p-values (1 + #{random >= real}) / (R + 1) and
                    (1 + #{random <= real}) / (R + 1)
  zscores.png       the z-scores, and every motif's randomised counts beside
                    its real count"""


def parse(argv=None):
    parser = cli.ArgumentParser(
        prog=PROGRAM, description=DESCRIPTION,
        usage="%(prog)s NETWORK MOTIFS -o OUTDIR [--randomised R] [--seed S] [--swaps-per-edge Q]\n"
              "       [--directed] [--induced] [-j N] [--tool PATH] [--no-chart]")
    parser.add_argument("network", metavar="NETWORK", help="the network (graph list format)")
    parser.add_argument("motifs", metavar="MOTIFS", help="directory of motif query files")
    parser.add_argument("-o", dest="outdir", metavar="OUTDIR", required=True)
    parser.add_argument("--randomised", type=int, default=100, metavar="R",
                        help="randomised networks (default 100)")
    parser.add_argument("--seed", type=int, default=1, metavar="S", help="first seed (default 1)")
    parser.add_argument("--swaps-per-edge", type=float, default=10, metavar="Q",
                        help="swaps per edge of each randomised network (default 10)")
    parser.add_argument("--directed", action="store_true",
                        help="the network is directed: arcs, swapped as arcs (find -d)")
    parser.add_argument("--induced", action="store_true", help="count induced subgraphs")
    parser.add_argument("-j", dest="threads", type=int, default=0, metavar="N",
                        help="threads of the find run (default 0: every hardware thread)")
    parser.add_argument("--tool", metavar="PATH", default=None,
                        help="the search tool (default: the build of this clone, else "
                             "tessera_console_1 on PATH)")
    parser.add_argument("--no-chart", action="store_true", help="write no zscores.png")
    args = parser.parse_args(argv)
    if args.randomised < 1:
        raise cli.Failure("--randomised must be at least 1")
    if args.swaps_per_edge < 0:
        raise cli.Failure("--swaps-per-edge must not be negative")
    if args.threads < 0:
        raise cli.Failure("-j must not be negative")
    return args


def tool_path(given):
    if given:
        return os.path.abspath(given)
    if os.access(DEFAULT_TOOL, os.X_OK):
        return os.path.abspath(DEFAULT_TOOL)
    found = shutil.which("tessera_console_1")
    if not found:
        raise cli.Failure("no search tool: build the clone (scripts/setup.sh) or give --tool PATH")
    return found


def find_switches(args):
    """What the find run is asked: exact counts of every graph, in memory,
    without an index (every network is a candidate of every motif anyway),
    nothing written but the answers."""
    switches = ["-fb", "--no-index", "-s", "--cap=0", "--answers", f"-j{args.threads}"]
    if args.directed:
        switches.append("-d")
    if args.induced:
        switches.append("--induced")
    return switches


def run_tool(tool, argv, cwd):
    r = subprocess.run([tool] + argv, cwd=cwd, capture_output=True, text=True,
                       errors="surrogateescape", stdin=subprocess.DEVNULL)
    if r.returncode != 0:
        raise cli.Failure(f"the search tool failed ({' '.join(argv)}), status {r.returncode}:\n"
                          + (r.stdout + r.stderr).strip()[-2000:])
    return r


def counts_of(answers_path, motifs, networks):
    """count[motif][network] from the answers: a network without a row has
    no occurrence."""
    counts = {m: [0] * networks for m in motifs}
    query = reports.ANSWERS_COLUMNS.index(reports.QUERY_NAME)
    graph = reports.ANSWERS_COLUMNS.index(reports.GRAPH_ID)
    found = reports.ANSWERS_COLUMNS.index(reports.OCCURRENCES)
    try:
        with reports.open_text(answers_path) as f:
            for record in reports.answers_records(f, answers_path):
                row = record.fields
                if row[found] == "":
                    raise cli.Failure(f"{answers_path}: motif '{row[query]}' has no complete "
                                      f"count in graph {row[graph]}")
                counts[row[query]][int(row[graph])] = int(row[found])
    except reports.ReportError as error:
        raise cli.Failure(str(error)) from None
    return counts


def motif_files(directory):
    if not os.path.isdir(directory):
        raise cli.Failure(f"'{directory}' is not a directory of motifs")
    names = sorted(e for e in os.listdir(directory) if os.path.isfile(os.path.join(directory, e)))
    if not names:
        raise cli.Failure(f"'{directory}' holds no motif")
    return names


def number(value):
    return "" if value is None or (isinstance(value, float) and math.isnan(value)) else f"{value:.6g}"


def main(reporter):
    args = parse()
    cli.check_input_file(args.network)
    motifs = motif_files(args.motifs)
    tool = tool_path(args.tool)
    try:
        networks = read_networks(args.network)
    except FormatError as error:
        raise cli.Failure(str(error)) from None
    if len(networks) != 1:
        raise cli.Failure(f"{args.network}: {cli.plural(len(networks), 'graph')}; one network "
                          "per file is taken")
    real = networks[0]
    if os.path.abspath(args.outdir) == os.path.abspath(args.motifs):
        raise cli.Failure("OUTDIR is the motifs directory; choose another")
    os.makedirs(os.path.join(args.outdir, "run"), exist_ok=True)

    swaps = int(round(args.swaps_per_edge * len(real.edges)))
    seeds = [args.seed + i for i in range(args.randomised)]
    made = []
    dataset = os.path.join(args.outdir, "networks.txt")
    with OutputFiles() as out:
        f = out.open(dataset)
        write_record(f, "#0 real", LabelledGraph(real.labels, real.edges))
        for i, seed in enumerate(seeds, 1):
            edges, done = randomised(real.edges, args.directed, swaps, seed)
            made.append(done)
            write_record(f, f"#{i} randomised seed {seed}", LabelledGraph(real.labels, edges))
        out.commit()
    short = sum(1 for done in made if done < swaps)
    if short:
        reporter.warn(f"{cli.plural(short, 'randomised network')} got fewer than the {swaps} swaps "
                      "asked for: the network leaves few swaps open")

    run_dir = os.path.join(args.outdir, "run")
    data = os.path.abspath(dataset)
    run_tool(tool, find_switches(args) + [data, os.path.abspath(args.motifs) + "/", "./"], run_dir)
    counts = counts_of(os.path.join(run_dir, "answers_networks.txt"), motifs, len(seeds) + 1)

    results = {m: significance(counts[m][0], counts[m][1:]) for m in motifs}
    with OutputFiles() as out:
        w = csv.writer(out.open(os.path.join(args.outdir, "counts.csv")), lineterminator="\n")
        w.writerow(["Motif", "Network", "Seed", "Swaps", "Count"])
        for m in motifs:
            w.writerow([m, 0, "", 0, counts[m][0]])
            for i, seed in enumerate(seeds, 1):
                w.writerow([m, i, seed, made[i - 1], counts[m][i]])
        w = csv.writer(out.open(os.path.join(args.outdir, "significance.csv")), lineterminator="\n")
        w.writerow(["Motif", "Real", "Mean", "SD", "ZScore", "PValueOver", "PValueUnder",
                    "Randomised"])
        for m in motifs:
            s = results[m]
            w.writerow([m, s.real, number(s.mean), number(s.sd), number(s.z), number(s.p_over),
                        number(s.p_under), len(seeds)])
        out.commit()
    if not args.no_chart:
        import chart
        chart.draw(os.path.join(args.outdir, "zscores.png"), motifs, counts, results,
                   os.path.basename(args.network), args.induced)
    print(f"{PROGRAM}: {cli.plural(len(motifs), 'motif')} counted in '{args.network}' and "
          f"{cli.plural(len(seeds), 'randomised network')} (seeds {seeds[0]} to {seeds[-1]}, "
          f"{swaps} swaps each); results in '{args.outdir}'")


if __name__ == "__main__":
    cli.run(PROGRAM, main)
