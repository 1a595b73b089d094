#!/usr/bin/python3
"""Motif counts on one network at several thread counts, and the index
against none on the same network and on the bundled molecules.

Usage: motif_threads.py TOOL [--networks celegans,hsapiens] [--labels L]
                       [--threads 1,8,15] [--trials 3] [--written MOTIFS]
                       [--seed S] [--work DIR] [--vertices N --edges M]

Writes networks shaped like protein interaction networks (preferential
attachment) of the sizes of C. elegans' (6,173 vertices, 26,184 edges) and
H. sapiens' (12,575 / 86,890), or N vertices and about M edges, and a motif
set of every connected shape of 3 and 4 vertices, unlabelled. On each
network it runs `-fb --no-index -s --cap=0` at each thread count, `trials`
times each, checks that the counts are the same at every one, and prints
the verification time (the sum of the MatchingTime column) of the best
trial and of each, the ratio of the first thread count's best to each
best, with the cores the run kept busy (its CPU time over its wall time),
and the load average before and after (the machine's other work shows in
the figures); the same in the default mode, every map written to the
matches file, for the motifs of --written (those of fewer maps by default;
an empty list leaves it out). Then, on the first network only, the whole run, index
build included, with and without the index, once on the network, once on
bench/data (molecules), one run each. Python 3, standard library only."""

import argparse
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))

MOTIFS = {
    "triangle": [(0, 1), (1, 2), (2, 0)],
    "path3": [(0, 1), (1, 2)],
    "path4": [(0, 1), (1, 2), (2, 3)],
    "star3": [(0, 1), (0, 2), (0, 3)],
    "square": [(0, 1), (1, 2), (2, 3), (3, 0)],
    "tailed_triangle": [(0, 1), (1, 2), (2, 0), (2, 3)],
    "diamond": [(0, 1), (1, 2), (2, 3), (3, 0), (0, 2)],
    "clique4": [(0, 1), (0, 2), (0, 3), (1, 2), (1, 3), (2, 3)],
}


def network(n, m, labels, seed):
    rng = random.Random(seed)
    per = max(1, round(m / n))
    ends, edges, seen = [], [], set()
    for v in range(1, n):
        for _ in range(min(per, v)):
            u = rng.choice(ends) if ends else 0
            key = (min(u, v), max(u, v))
            if u == v or key in seen:
                continue
            seen.add(key)
            edges.append(key)
            ends += [u, v]
    lines = ["#0 network", str(n)] + [f"L{rng.randrange(labels)}" for _ in range(n)]
    return "\n".join(lines + [str(len(edges))] + [f"{a} {b}" for a, b in edges]) + "\n", len(edges)


def record(name, edges, label):
    n = 1 + max(max(e) for e in edges)
    return "\n".join([f"#{name}", str(n)] + [label] * n + [str(len(edges))] +
                     [f"{a} {b}" for a, b in edges]) + "\n"


def find(tool, work, args):
    """(seconds of the whole run, {query: (Matches, MatchingTime)}); the run's
    CPU seconds go to find.cpu."""
    start, before = time.monotonic(), os.times()
    r = subprocess.run([tool] + args, cwd=work, capture_output=True, text=True)
    wall, after = time.monotonic() - start, os.times()
    find.cpu = (after.children_user + after.children_system -
                before.children_user - before.children_system)
    if r.returncode != 0:
        sys.exit(f"motif_threads: {' '.join(args)} failed:\n{r.stdout}{r.stderr}")
    dataset = os.path.basename(args[-3])
    rows = {}
    with open(os.path.join(work, "res", "details_" + dataset)) as f:
        next(f)
        for line in f:
            cells = line.rstrip("\n").split(",")
            if len(cells) > 5:
                rows[cells[0]] = (cells[5], float(cells[2]))
    return wall, rows


NETWORKS = {"celegans": (6173, 26184), "hsapiens": (12575, 86890)}


def load():
    return "%.1f" % os.getloadavg()[0]


def thread_series(tool, work, threads, trials, mode, motifs):
    """Per thread count: the best verification time and every trial's; the counts
    must be the same at every one."""
    base_counts = None
    series = []
    for t in threads:
        times = []
        for _ in range(trials):
            wall, rows = find(tool, work, ["-fb", "--no-index"] + mode + [f"-j{t}",
                                        "network.txt", motifs, "res/"])
            counts = {q: c for q, (c, _) in rows.items()}
            if base_counts is None:
                base_counts = counts
            elif counts != base_counts:
                sys.exit(f"motif_threads: the counts at -j{t} differ from those at -j{threads[0]}")
            times.append((sum(s for _, s in rows.values()), find.cpu / wall if wall else 0))
        series.append((t, min(times)[0], times))
    return series


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("tool")
    p.add_argument("--networks", default="celegans,hsapiens")
    p.add_argument("--vertices", type=int)
    p.add_argument("--edges", type=int)
    p.add_argument("--labels", type=int, default=1)
    p.add_argument("--threads", default="1,8,15")
    p.add_argument("--trials", type=int, default=3)
    p.add_argument("--written", default="triangle,square,tailed_triangle,diamond,clique4,path3")
    p.add_argument("--seed", type=int, default=1)
    p.add_argument("--work")
    a = p.parse_args()
    tool = os.path.abspath(a.tool)
    root = a.work or tempfile.mkdtemp(prefix="motif-threads-")
    if a.vertices or a.edges:
        sizes = [("custom", (a.vertices or 6173, a.edges or 26184))]
    else:
        sizes = [(name, NETWORKS[name]) for name in a.networks.split(",")]
    threads = [int(t) for t in a.threads.split(",")]

    first_work = None
    for name, (vertices, edges) in sizes:
        work = os.path.join(root, name)
        first_work = first_work or work
        os.makedirs(os.path.join(work, "motifs"), exist_ok=True)
        os.makedirs(os.path.join(work, "res"), exist_ok=True)
        text, m = network(vertices, edges, a.labels, a.seed)
        with open(os.path.join(work, "network.txt"), "w") as f:
            f.write(text)
        for motif, motif_edges in MOTIFS.items():
            with open(os.path.join(work, "motifs", motif + ".txt"), "w") as f:
                f.write(record(motif, motif_edges, "L0"))
        print(f"{name}: {vertices} vertices, {m} edges, {a.labels} label(s); {len(MOTIFS)} motifs; "
              f"load average {load()}")
        os.makedirs(os.path.join(work, "written"), exist_ok=True)
        for motif in filter(None, a.written.split(",")):
            shutil.copy(os.path.join(work, "motifs", motif + ".txt"), os.path.join(work, "written"))
        for title, mode, motifs in [("-s --cap=0 (counted)", ["-s", "--cap=0"], "motifs/"),
                                    (f"maps written ({a.written})", [], "written/")]:
            if title.startswith("maps") and not a.written:
                continue
            series = thread_series(tool, work, threads, a.trials, mode, motifs)
            base = series[0][1]
            print(f"{title}\nthreads  best verification s  ratio  trials s (cores busy)")
            for t, best, times in series:
                print(f"{t:7d}  {best:18.3f}  {base / best if best else 0:5.1f}  "
                      + " ".join("%.3f (%.1f)" % x for x in times))
            print(f"load average after: {load()}\n")

    work = first_work
    print("index or none, whole runs at -j1 (build + find, or find alone), -s --cap=0")
    molecules = os.path.join(HERE, "data", "molecules.txt")
    cases = [("network", os.path.join(work, "network.txt"), os.path.join(work, "motifs") + "/"),
             ("molecules", molecules, os.path.join(HERE, "data", "queries") + "/")]
    print("case       build s  find s  indexed total s  --no-index s  candidates (indexed / none)")
    for name, data, queries in cases:
        start = time.monotonic()
        r = subprocess.run([tool, "-bb", data, "res/"], cwd=work, capture_output=True, text=True)
        if r.returncode != 0:
            sys.exit(f"motif_threads: the build of {data} failed:\n{r.stdout}")
        build = time.monotonic() - start
        indexed, _ = find(tool, work, ["-fb", "-s", "--cap=0", data, queries, "res/"])
        cand_indexed = candidates(work, data)
        bare, _ = find(tool, work, ["-fb", "--no-index", "-s", "--cap=0", data, queries, "res/"])
        cand_bare = candidates(work, data)
        print(f"{name:9s} {build:8.3f} {indexed:7.3f} {build + indexed:16.3f} {bare:13.3f}  "
              f"{cand_indexed} / {cand_bare}")


def candidates(work, data):
    with open(os.path.join(work, "res", "details_" + os.path.basename(data))) as f:
        next(f)
        return sum(int(line.split(",")[3]) for line in f if line.strip())


if __name__ == "__main__":
    main()
