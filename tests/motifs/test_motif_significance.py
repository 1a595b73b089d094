"""motif-significance: its counts in the real and the randomised networks
against networkx's, the randomised networks themselves, the statistics and
the failures. Started as  test_motif_significance.py TOOL [unittest args]."""

import csv
import os
import random
import sys
import unittest

import networkx as nx
from networkx.algorithms import isomorphism

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tests", "import"))
sys.path.insert(0, os.path.join(ROOT, "tools", "motifs"))

import import_harness as h  # noqa: E402
from edge_swaps import randomised  # noqa: E402
from network_file import read_networks  # noqa: E402
from significance import significance  # noqa: E402

COMPANION = os.path.join(ROOT, "tools", "motifs", "motif-significance")
VERTICES = os.path.join(ROOT, "tools", "motifs", "motif-vertices")


def labelled_network(seed, directed, n=14):
    rng = random.Random(seed)
    g = nx.gnm_random_graph(n, rng.randint(2 * n, 3 * n), seed=seed, directed=directed)
    for v in g.nodes:
        g.nodes[v]["label"] = rng.choice("ab")
    return g


def motif_set(directed):
    """(file name, edges, labels)"""
    if directed:
        return [("feed_forward.txt", [(0, 1), (1, 2), (0, 2)], "aaa"),
                ("cycle3.txt", [(0, 1), (1, 2), (2, 0)], "aba"),
                ("both_ways.txt", [(0, 1), (1, 0)], "ab"),
                ("fan_out.txt", [(0, 1), (0, 2)], "abb")]
    return [("triangle.txt", [(0, 1), (1, 2), (2, 0)], "aaa"),
            ("path.txt", [(0, 1), (1, 2)], "aba"),
            ("star.txt", [(0, 1), (0, 2), (0, 3)], "baaa"),
            ("square.txt", [(0, 1), (1, 2), (2, 3), (3, 0)], "abab")]


def as_record(header, labels, edges):
    return "\n".join([header, str(len(labels))] + list(labels) + [str(len(edges))] +
                     [f"{a} {b}" for a, b in edges]) + "\n"


def nx_graph(labels, edges, directed):
    g = nx.DiGraph() if directed else nx.Graph()
    g.add_nodes_from((v, {"label": l}) for v, l in enumerate(labels))
    g.add_edges_from(edges)
    return g


def occurrences(graph, motif, directed, induced=False):
    """Distinct subgraphs the motif is mapped onto: its monomorphisms (or
    induced isomorphisms) into the graph over its automorphisms, both
    counted by networkx."""
    matcher = isomorphism.DiGraphMatcher if directed else isomorphism.GraphMatcher
    same = isomorphism.categorical_node_match("label", None)
    m = matcher(graph, motif, node_match=same)
    maps = sum(1 for _ in (m.subgraph_isomorphisms_iter() if induced else
                           m.subgraph_monomorphisms_iter()))
    autos = sum(1 for _ in matcher(motif, motif, node_match=same).isomorphisms_iter())
    return maps // autos


def read_csv(path):
    with open(path, newline="") as f:
        return list(csv.DictReader(f))


class Significance(unittest.TestCase):
    def setUp(self):
        self.dir = h.Scratch(self)

    def prepare(self, directed, seed=3):
        g = labelled_network(seed, directed)
        labels = [g.nodes[v]["label"] for v in g.nodes]
        self.dir.file("net.txt", as_record("#0 net", labels, list(g.edges)))
        for name, edges, motif_labels in motif_set(directed):
            self.dir.file("motifs/" + name, as_record("#" + name, motif_labels, edges))
        return labels, list(g.edges)

    def run_companion(self, *args, status=0):
        r = h.run(COMPANION, ["net.txt", "motifs", "--tool", h.TOOL, "-j2"] + list(args),
                  self.dir.path)
        self.assertEqual(r.returncode, status, r.stdout + r.stderr)
        return r

    def check_against_networkx(self, directed, induced=False):
        labels, edges = self.prepare(directed)
        flag = (["--directed"] if directed else []) + (["--induced"] if induced else [])
        self.run_companion("-o", "out", "--randomised", "6", "--seed", "40", *flag)
        networks = read_networks(os.path.join(self.dir.path, "out", "networks.txt"))
        self.assertEqual(len(networks), 7)
        self.assertEqual(networks[0].edges, edges)
        degree = (lambda g: sorted(g.in_degree) + sorted(g.out_degree)) if directed else \
            (lambda g: sorted(g.degree))
        real = nx_graph(labels, edges, directed)
        rows = read_csv(os.path.join(self.dir.path, "out", "counts.csv"))
        by_motif = {}
        for row in rows:
            by_motif.setdefault(row["Motif"], []).append(row)
        varied = False
        for name, motif_edges, motif_labels in motif_set(directed):
            motif = nx_graph(motif_labels, motif_edges, directed)
            got = by_motif[name]
            self.assertEqual([r["Network"] for r in got], [str(i) for i in range(7)])
            self.assertEqual([r["Seed"] for r in got], [""] + [str(40 + i) for i in range(6)])
            for i, network in enumerate(networks):
                g = nx_graph(network.labels, network.edges, directed)
                self.assertEqual(int(got[i]["Count"]), occurrences(g, motif, directed, induced),
                                 f"{name} in network {i}")
            varied |= len({r["Count"] for r in got}) > 1
        self.assertTrue(varied, "no motif count changed: the randomisation did nothing")
        for i, network in enumerate(networks[1:], 1):
            g = nx_graph(network.labels, network.edges, directed)
            self.assertEqual(network.labels, labels)
            self.assertEqual(degree(g), degree(real), f"network {i}")
            self.assertEqual(g.number_of_edges(), len(edges), f"network {i}: a repeat or a loop")
            self.assertEqual(nx.number_of_selfloops(g), 0)
            self.assertNotEqual(set(network.edges), set(edges), f"network {i} is the real one")
            # Drawn again from its recorded seed, alone.
            self.assertEqual(randomised(edges, directed, int(rows[i]["Swaps"]), 40 + i - 1)[0],
                             network.edges)

        stats = {r["Motif"]: r for r in read_csv(os.path.join(self.dir.path, "out",
                                                              "significance.csv"))}
        for name, got in by_motif.items():
            s = significance(int(got[0]["Count"]), [int(r["Count"]) for r in got[1:]])
            self.assertEqual(stats[name]["Real"], got[0]["Count"])
            self.assertAlmostEqual(float(stats[name]["PValueOver"]), s.p_over, places=5)
            if s.z is None:
                self.assertEqual(stats[name]["ZScore"], "")
            else:
                self.assertAlmostEqual(float(stats[name]["ZScore"]), s.z, delta=1e-4 * abs(s.z))
        with open(os.path.join(self.dir.path, "out", "zscores.png"), "rb") as f:
            self.assertEqual(f.read(8), b"\x89PNG\r\n\x1a\n")

    def test_undirected_counts_equal_networkx(self):
        self.check_against_networkx(directed=False)

    def test_directed_counts_equal_networkx(self):
        self.check_against_networkx(directed=True)

    def test_induced_counts_equal_networkx(self):
        self.check_against_networkx(directed=False, induced=True)

    def test_same_seed_same_files_another_seed_other_networks(self):
        self.prepare(False)
        for out, seed in (("a", "7"), ("b", "7"), ("c", "8")):
            self.run_companion("-o", out, "--randomised", "3", "--seed", seed, "--no-chart")
        for name in ("networks.txt", "counts.csv", "significance.csv"):
            self.assertEqual(self.dir.read("a/" + name), self.dir.read("b/" + name), name)
        self.assertNotEqual(self.dir.read("a/networks.txt"), self.dir.read("c/networks.txt"))
        self.assertFalse(os.path.exists(os.path.join(self.dir.path, "a", "zscores.png")))

    def test_failures(self):
        self.prepare(False)
        two = as_record("#0", ["a", "b"], [(0, 1)]) * 2
        # (args, files laid first, words of the message)
        cases = [
            (["-o", "out", "--randomised", "0"], {}, "--randomised must be at least 1"),
            (["-o", "out", "--swaps-per-edge", "-1"], {}, "must not be negative"),
            (["-o", "motifs"], {}, "OUTDIR is the motifs directory"),
            (["-o", "out"], {"net.txt": two}, "2 graphs; one network per file"),
            (["-o", "out"], {"net.txt": "#0\n2\na\nb\n1\n0 5\n"}, "net.txt, line 6: expected an edge"),
            (["-o", "out"], {"net.txt": "#0\n2\na\n"}, "ends inside the record"),
            # The tool's own refusal comes through with its words.
            (["-o", "out"], {"motifs/bad.txt": "#b\n2\na\na\n2\n0 1\n1 0\n"},
             "Atteso un arco non ancora elencato"),
        ]
        for args, files, words in cases:
            with self.subTest(args=args, files=list(files)):
                saved = {name: self.dir.read(name) for name in files if
                         os.path.exists(os.path.join(self.dir.path, name))}
                for name, text in files.items():
                    self.dir.file(name, text)
                r = self.run_companion(*args, status=1)
                self.assertIn(words, r.stderr)
                self.assertFalse(os.path.exists(os.path.join(self.dir.path, "out", "counts.csv")))
                for name in files:
                    if name in saved:
                        self.dir.file(name, saved[name])
                    else:
                        os.remove(os.path.join(self.dir.path, name))


class VertexTable(unittest.TestCase):
    """motif-vertices on the maps of a find run: per vertex, the maps and
    the distinct vertex sets that hold it, as networkx finds them."""

    def test_counts_and_names_equal_networkx(self):
        d = h.Scratch(self)
        g = labelled_network(5, False, n=12)
        labels = [g.nodes[v]["label"] for v in g.nodes]
        d.file("net.txt", as_record("#0 net", labels, list(g.edges)))
        d.file("net.txt.names.tsv", "graph\tvertex\tname\n" +
               "".join(f"0\t{v}\tP{v}, \"x\"\n" for v in g.nodes))
        for name, edges, motif_labels in motif_set(False):
            d.file("motifs/" + name, as_record("#" + name, motif_labels, edges))
        os.makedirs(os.path.join(d.path, "res"))
        for argv in (["-fb", "--no-index", "-s", "--cap=0", "--mappings", "net.txt", "motifs/",
                      "res/"],):
            r = h.run(h.TOOL, argv, d.path)
            self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        r = h.run(VERTICES, ["res/mappings_net.txt", "-o", "vertices.csv"], d.path)
        self.assertEqual(r.returncode, 0, r.stderr)
        got = read_csv(os.path.join(d.path, "vertices.csv"))

        same = isomorphism.categorical_node_match("label", None)
        expected = []
        for name, edges, motif_labels in sorted(motif_set(False)):
            motif = nx_graph(motif_labels, edges, False)
            maps = list(isomorphism.GraphMatcher(g, motif, node_match=same)
                        .subgraph_monomorphisms_iter())
            per_map, sets = {}, set()
            for m in maps:
                for v in m:
                    per_map[v] = per_map.get(v, 0) + 1
                sets.add(frozenset(m))
            for v in sorted(per_map, key=lambda v: (-per_map[v], v)):
                expected.append({"Query": name, "GraphId": "0", "Vertex": str(v),
                                 "Name": f'P{v}, "x"', "Maps": str(per_map[v]),
                                 "VertexSets": str(sum(1 for s in sets if v in s))})
        self.assertTrue(expected)
        self.assertEqual(got, expected)

    def test_failures(self):
        d = h.Scratch(self)
        d.file("maps/q.txt", "Graph:0\n(0,1)(1,2)\n")
        cases = [
            (["nosuch", "-o", "v.csv"], "not a directory of vertex maps"),
            (["maps", "-o", "v.csv", "--names", d.file("n.tsv", "index\tname\n0\tx\n")],
             "no names table of vertices"),
            (["maps", "-o", "v.csv", "--names", d.file("n2.tsv", "graph\tvertex\tname\nx\n")],
             "n2.tsv, line 2"),
        ]
        for args, words in cases:
            with self.subTest(args=args):
                r = h.run(VERTICES, args, d.path)
                self.assertEqual(r.returncode, 1)
                self.assertIn(words, r.stderr)
                self.assertFalse(os.path.exists(os.path.join(d.path, "v.csv")))
        d.file("maps/q.txt", "Graph:0\n(0,1)(1,x)\n")
        r = h.run(VERTICES, ["maps", "-o", "v.csv"], d.path)
        self.assertEqual(r.returncode, 1)
        self.assertIn("q.txt, line 2: not a map", r.stderr)


class Statistics(unittest.TestCase):
    def test_known_values(self):
        # (real, randomised, mean, sd, z, p_over, p_under)
        cases = [
            (10, [1, 2, 3], 2.0, 1.0, 8.0, 1 / 4, 1.0),
            (0, [1, 2, 3], 2.0, 1.0, -2.0, 1.0, 1 / 4),
            (2, [1, 2, 3], 2.0, 1.0, 0.0, 3 / 4, 3 / 4),
            # Randomised counts that do not vary have no z-score.
            (5, [5, 5], 5.0, 0.0, None, 1.0, 1.0),
        ]
        for real, rand, mean, sd, z, p_over, p_under in cases:
            with self.subTest(real=real, rand=rand):
                s = significance(real, rand)
                self.assertEqual((s.mean, s.sd, s.z, s.p_over, s.p_under),
                                 (mean, sd, z, p_over, p_under))


if __name__ == "__main__":
    h.main()
