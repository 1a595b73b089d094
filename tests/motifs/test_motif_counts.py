"""The tool's exact motif counts (-s --cap=0, without an index) against
networkx on random labelled networks: every map and the induced ones, in
the file order and the matching order, undirected, directed and with the
label matcher, with the answers' occurrences and distinct vertex sets.
Started as  test_motif_counts.py TOOL [unittest args]."""

import csv
import os
import random
import sys
import unittest

import networkx as nx
from networkx.algorithms import isomorphism

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "import"))

import import_harness as h  # noqa: E402


def network(seed, directed):
    rng = random.Random(seed)
    n = rng.randint(8, 16)
    g = nx.gnm_random_graph(n, rng.randint(n, 3 * n), seed=seed, directed=directed)
    for v in g.nodes:
        g.nodes[v]["label"] = rng.choice("ab")
    return g


MOTIFS = {
    False: [("triangle", [(0, 1), (1, 2), (2, 0)], "aaa"), ("path3", [(0, 1), (1, 2)], "aba"),
            ("path4", [(0, 1), (1, 2), (2, 3)], "aaaa"), ("square", [(0, 1), (1, 2), (2, 3), (3, 0)], "aaaa"),
            ("star", [(0, 1), (0, 2), (0, 3)], "baaa"), ("two_edges", [(0, 1), (2, 3)], "abab")],
    True: [("feed_forward", [(0, 1), (1, 2), (0, 2)], "aaa"), ("chain", [(0, 1), (1, 2)], "aab"),
           ("mutual", [(0, 1), (1, 0)], "aa"), ("fan_in", [(1, 0), (2, 0)], "abb")],
}


def as_record(header, labels, edges):
    return "\n".join([header, str(len(labels))] + list(labels) + [str(len(edges))] +
                     [f"{a} {b}" for a, b in edges]) + "\n"


def expected(g, edges, labels, directed, induced):
    """(maps, occurrences, distinct vertex sets) of the motif in g."""
    q = nx.DiGraph() if directed else nx.Graph()
    q.add_nodes_from((i, {"label": l}) for i, l in enumerate(labels))
    q.add_edges_from(edges)
    matcher = isomorphism.DiGraphMatcher if directed else isomorphism.GraphMatcher
    same = isomorphism.categorical_node_match("label", None)
    m = matcher(g, q, node_match=same)
    maps = list(m.subgraph_isomorphisms_iter() if induced else m.subgraph_monomorphisms_iter())
    autos = sum(1 for _ in matcher(q, q, node_match=same).isomorphisms_iter())
    return len(maps), len(maps) // autos, len({frozenset(x) for x in maps})


class MotifCounts(unittest.TestCase):
    def check(self, directed):
        work = h.Scratch(self).path
        graphs = [network(seed, directed) for seed in range(12)]
        with open(os.path.join(work, "data.txt"), "w") as f:
            for i, g in enumerate(graphs):
                f.write(as_record(f"#{i}", [g.nodes[v]["label"] for v in g.nodes], list(g.edges)))
        os.makedirs(os.path.join(work, "q"))
        os.makedirs(os.path.join(work, "res"))
        for name, edges, labels in MOTIFS[directed]:
            with open(os.path.join(work, "q", name + ".txt"), "w") as f:
                f.write(as_record("#" + name, labels, edges))
        modes = [["-d"], ["-d", "--order"], ["-d", "-j3"]] if directed else \
            [[], ["--order"], ["-l"], ["-j3", "--order"]]
        checked = 0
        for induced in (False, True):
            want = {(name, i): expected(g, edges, labels, directed, induced)
                    for name, edges, labels in MOTIFS[directed] for i, g in enumerate(graphs)}
            for mode in modes:
                args = ["-fb", "--no-index", "-s", "--cap=0", "--answers", "--answers-vertex-sets"]
                args += mode + (["--induced"] if induced else []) + ["data.txt", "q/", "res/"]
                r = h.run(h.TOOL, args, work)
                self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
                with open(os.path.join(work, "res", "answers_data.txt"), newline="") as f:
                    got = {(row["QueryName"][:-4], int(row["GraphId"])):
                           (int(row["Matches"]), int(row["Occurrences"]), int(row["VertexSets"]))
                           for row in csv.DictReader(f)}
                for key, value in want.items():
                    self.assertEqual(got.get(key, (0, 0, 0)), value, f"{key} {args}")
                    checked += value[0] > 0
                if induced:
                    self.assertTrue(all(w[1] == w[2] for w in want.values()),
                                    "an induced subgraph is one vertex set")
        self.assertGreater(checked, 50)
        # Induced counts are not the monomorphism counts over again.
        mono = {k: expected(g, e, l, directed, False) for k, g, e, l in
                [((n, i), g, e, l) for n, e, l in MOTIFS[directed] for i, g in enumerate(graphs)]}
        ind = {k: expected(g, e, l, directed, True) for k, g, e, l in
               [((n, i), g, e, l) for n, e, l in MOTIFS[directed] for i, g in enumerate(graphs)]}
        self.assertTrue(any(mono[k] != ind[k] for k in mono))

    def test_undirected(self):
        self.check(False)

    def test_directed(self):
        self.check(True)


if __name__ == "__main__":
    h.main()
