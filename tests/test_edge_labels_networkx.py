"""Edge-labelled search against networkx: random labelled graphs, directed and
undirected, built with -bb --edge-labels and searched in every mode, with
threads and the matching order; every query's matching graphs and map counts
must be those of networkx's (Di)GraphMatcher with a node and an edge match.

Run as  test_edge_labels_networkx.py TOOL [unittest arguments]."""

import os
import random
import subprocess
import sys
import tempfile
import unittest

import networkx as nx
from networkx.algorithms import isomorphism

TOOL = None
CAP = 100


def random_graph(rng, directed):
    """A random tree with a few chords; vertex labels from three, edge labels
    from four. Directed, some pairs hold both arcs, with labels of their own."""
    n = rng.randint(3, 10)
    labels = [rng.choice("CCNO") for _ in range(n)]
    arcs = {}
    for v in range(1, n):
        u = rng.randrange(v)
        a, b = (u, v) if rng.random() < 0.5 else (v, u)
        arcs[(a, b)] = rng.choice("-=#:")
    for _ in range(n // 3):
        a, b = rng.randrange(n), rng.randrange(n)
        if a == b or (a, b) in arcs or (not directed and (b, a) in arcs):
            continue
        arcs[(a, b)] = rng.choice("-=#:")
    if directed:
        for (a, b) in list(arcs):
            if (b, a) not in arcs and rng.random() < 0.2:
                arcs[(b, a)] = rng.choice("-=#:")
    return labels, arcs


def random_query(rng, graphs):
    """A connected piece of a dataset graph, renumbered; some arcs lose their
    label (any label fits them), some get another one."""
    labels, arcs = rng.choice(graphs)
    want = rng.randint(1, 5)
    order = list(arcs)
    rng.shuffle(order)
    number = {}
    chosen = {}
    start = order[0][0]
    number[start] = 0
    while len(chosen) < want:
        frontier = [e for e in order if e not in chosen and (e[0] in number or e[1] in number)]
        if not frontier:
            break
        e = rng.choice(frontier)
        for v in e:
            number.setdefault(v, len(number))
        label = arcs[e]
        roll = rng.random()
        if roll < 0.3:
            label = None
        elif roll < 0.4:
            label = rng.choice("-=#:")
        chosen[e] = label
    qlabels = [None] * len(number)
    for v, i in number.items():
        qlabels[i] = labels[v]
    qarcs = {(number[a], number[b]): l for (a, b), l in chosen.items()}
    return qlabels, qarcs


def record(header, labels, arcs):
    lines = [f"#{header}", str(len(labels))] + labels + [str(len(arcs))]
    for (a, b), label in arcs.items():
        lines.append(f"{a} {b}" + ("" if label is None else f" {label}"))
    return "\n".join(lines) + "\n"


def to_networkx(labels, arcs, directed):
    g = nx.DiGraph() if directed else nx.Graph()
    for v, label in enumerate(labels):
        g.add_node(v, label=label)
    for (a, b), label in arcs.items():
        g.add_edge(a, b, label=label)
    return g


def count_maps(graph, query, directed, cap=None):
    matcher_class = isomorphism.DiGraphMatcher if directed else isomorphism.GraphMatcher
    matcher = matcher_class(
        graph,
        query,
        node_match=lambda g, q: g["label"] == q["label"],
        edge_match=lambda g, q: q["label"] is None or g["label"] == q["label"],
    )
    count = 0
    for _ in matcher.subgraph_monomorphisms_iter():
        count += 1
        if cap is not None and count == cap:
            break
    return count


def run_tool(args, cwd):
    done = subprocess.run([TOOL] + args, cwd=cwd, capture_output=True, text=True)
    if done.returncode != 0:
        raise AssertionError(f"{args} exited {done.returncode}:\n{done.stdout}\n{done.stderr}")
    return done


def details(path):
    """Query name -> (Candidates, MatchingGraphs, Matches)."""
    rows = {}
    with open(path, encoding="utf-8") as f:
        next(f)
        for line in f:
            fields = line.rstrip("\n").split(",")
            if len(fields) >= 6:
                rows[fields[0]] = tuple(int(x) for x in fields[3:6])
    return rows


class EdgeLabelsAgainstNetworkx(unittest.TestCase):
    def check(self, directed, seed, modes):
        rng = random.Random(seed)
        graphs = [random_graph(rng, directed) for _ in range(50)]
        queries = [random_query(rng, graphs) for _ in range(30)]
        nx_graphs = [to_networkx(l, a, directed) for l, a in graphs]
        expected = {}
        for i, (ql, qa) in enumerate(queries):
            q = to_networkx(ql, qa, directed)
            expected[f"q{i}"] = [count_maps(g, q, directed) for g in nx_graphs]
        # The draw must give queries without answer and queries the labels cut.
        self.assertGreaterEqual(sum(1 for c in expected.values() if not any(c)), 2)
        cut = 0
        for i, (ql, qa) in enumerate(queries):
            bare = to_networkx(ql, {e: None for e in qa}, directed)
            cut += sum(count_maps(g, bare, directed) for g in nx_graphs) > sum(expected[f"q{i}"])
        self.assertGreaterEqual(cut, 5)

        with tempfile.TemporaryDirectory(prefix="edge-labels-") as work:
            with open(os.path.join(work, "data.txt"), "w", encoding="utf-8") as out:
                out.write("".join(record(str(i), l, a) for i, (l, a) in enumerate(graphs)))
            os.mkdir(os.path.join(work, "res"))
            run_tool(["-bb", "--edge-labels", "data.txt", "res/"], work)
            for k, switches in enumerate(modes):
                with self.subTest(directed=directed, switches=switches):
                    qdir = os.path.join(work, f"q{k}")
                    os.mkdir(qdir)
                    for i, (ql, qa) in enumerate(queries):
                        with open(os.path.join(qdir, f"q{i}"), "w", encoding="utf-8") as out:
                            out.write(record(f"q{i}", ql, qa))
                    res = f"res{k}/"
                    os.mkdir(os.path.join(work, res))
                    run_tool(["-fb"] + switches + ["data.txt", f"q{k}/", res], work)
                    got = details(os.path.join(work, res, "details_data.txt"))
                    for name, counts in expected.items():
                        if "-s" in switches:
                            counts = [min(c, CAP) for c in counts]
                        candidates, matching, matches = got[name]
                        self.assertEqual(matching, sum(1 for c in counts if c), name)
                        self.assertGreaterEqual(candidates, matching, name)
                        if "-n" not in switches:
                            self.assertEqual(matches, sum(counts), name)

    def test_undirected(self):
        self.check(False, 1221, [[], ["-s"], ["-n"], ["-l"], ["-l", "-n"], ["--order"],
                                 ["-j3"], ["--order", "-j3", "-s"]])

    def test_directed(self):
        self.check(True, 2026, [["-d"], ["-d", "-s"], ["-d", "-n"], ["-d", "--order"],
                                ["-d", "-j3"], ["-d", "--order", "-j2", "-s"]])


if __name__ == "__main__":
    if len(sys.argv) < 2 or not os.path.isfile(sys.argv[1]):
        sys.exit(f"usage: {sys.argv[0]} TESSERA_BINARY [unittest arguments]")
    TOOL = os.path.abspath(sys.argv.pop(1))
    unittest.main()
