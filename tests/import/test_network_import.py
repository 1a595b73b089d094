"""network-to-graphs: the graphs and names it writes, what it drops and
refuses, and counts of the search tool on converted networks against
networkx's subgraph monomorphism search."""

import os
import random
import unittest

import networkx as nx
from networkx.algorithms import isomorphism

import import_harness as h


class Conversion(unittest.TestCase):
    def setUp(self):
        self.dir = h.Scratch(self)

    def convert(self, inputs, *options, status=0):
        r = h.run("network-to-graphs", list(inputs) + ["-o", "out.txt"] + list(options),
                  self.dir.path)
        self.assertEqual(r.returncode, status, r.stderr)
        return r

    def test_edge_list_with_labels(self):
        edges = self.dir.file("ppi.tsv", "# a comment\nP1\tP 2\t0.9\nP 2\tP3, b\n\nP3, b\tP1 # tail\n"
                                         "P4\n")
        labels = self.dir.file("labels.tsv", "P1\tkinase\nP 2\tkinase\nP3, b\ttf\nP4\ttf\n"
                                             "P9\tunused\n")
        r = self.convert([edges], "--labels", labels)
        self.assertEqual(self.dir.read("out.txt"),
                         "#0 ppi.tsv\n4\nkinase\nkinase\ntf\ntf\n3\n0 1\n1 2\n2 0\n")
        self.assertEqual(h.names_table(os.path.join(self.dir.path, "out.txt.names.tsv")),
                         [["graph", "vertex", "name"], ["0", "0", "P1"], ["0", "1", "P 2"],
                          ["0", "2", "P3, b"], ["0", "3", "P4"]])
        self.assertIn("1 graph (4 vertices, 3 edges)", r.stdout)
        self.assertEqual(r.stderr, "")

    def test_edge_labels(self):
        edges = self.dir.file("ppi.tsv", "A\tB\t0.9\tbinds\nB\tC\t0.2\tphosphorylates\n"
                                         "C\tA\t0.5\tbinds\nB\tA\t0.9\tbinds\nD\n")
        graphml = self.dir.file("g.graphml", """<?xml version="1.0" encoding="UTF-8"?>
<graphml xmlns="http://graphml.graphdrawing.org/xmlns">
  <key id="t" for="edge" attr.name="type" attr.type="string"/>
  <graph edgedefault="undirected">
    <node id="x"/><node id="y"/><node id="z"/>
    <edge source="x" target="y"><data key="t">activates</data></edge>
    <edge source="y" target="z"><data key="t">inhibits</data></edge>
  </graph>
</graphml>
""")
        r = self.convert([edges, graphml], "--edge-label-field", "4", "--edge-label-attribute",
                         "type")
        self.assertEqual(self.dir.read("out.txt"),
                         "#0 ppi.tsv\n4\nv\nv\nv\nv\n3\n0 1 binds\n1 2 phosphorylates\n"
                         "2 0 binds\n#1 g.graphml\n3\nv\nv\nv\n2\n0 1 activates\n"
                         "1 2 inhibits\n")
        self.assertIn("build it with -bb --edge-labels", r.stdout)
        with self.subTest("components keep the labels"):
            parts = self.dir.file("two.tsv", "a b x\nc d y\nb e z\n")
            self.convert([parts], "--edge-label-field", "3", "--components")
            self.assertEqual(self.dir.read("out.txt"),
                             "#0 two.tsv component 1\n3\nv\nv\nv\n2\n0 1 x\n1 2 z\n"
                             "#1 two.tsv component 2\n2\nv\nv\n1\n0 1 y\n")
        # (file text, options, words of the message)
        cases = [
            ("a b\n", ["--edge-label-field", "3"], "line 1: no field 3"),
            ("a b x\nb a y\n", ["--edge-label-field", "3"], "listed twice, labelled 'x' and 'y'"),
            ("a b x\n", ["--edge-label-field", "2"], "fields 1 and 2 are the vertex names"),
            ("a b x\n", ["--edge-label-attribute", "type"], "--edge-label-field N"),
        ]
        for text, options, words in cases:
            with self.subTest(text=text, options=options):
                r = self.convert([self.dir.file("bad.tsv", text)], *options, status=1)
                self.assertIn(words, r.stderr)
        r = self.convert([graphml], "--edge-label-attribute", "weight", status=1)
        self.assertIn("edge 'x' 'y' has no attribute 'weight'", r.stderr)

    def test_names_table_never_lands_among_queries(self):
        """The find command takes every file of its queries directory as a
        query, so a names table there would stop the next run."""
        edges = self.dir.file("motif.txt", "x y\ny z\nz x\n")
        # (files already there, output, expected table; None: refused)
        cases = [
            ({}, "q/tri.txt", "q.tri.txt.names.tsv"),
            ({"q/old.txt": "#old\n1\nv\n0\n"}, "q/tri.txt", "q.tri.txt.names.tsv"),
            ({}, "a/q/tri.txt", "a/q.tri.txt.names.tsv"),
            # A directory that holds more than graphs is no queries directory.
            ({"d/notes.md": "notes\n"}, "d/tri.txt", "d/tri.txt.names.tsv"),
            # The working directory never is one: the database lies there.
            ({}, "tri.txt", "tri.txt.names.tsv"),
        ]
        for files, output, table in cases:
            with self.subTest(output=output, files=files):
                work = h.Scratch(self)
                for name, text in files.items():
                    work.file(name, text)
                os.makedirs(os.path.join(work.path, os.path.dirname(output) or "."), exist_ok=True)
                r = h.run("network-to-graphs", [edges, "-o", output], work.path)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertIn(f"vertex names in '{table}'", r.stdout)
                self.assertEqual(work.listing(), sorted(list(files) + [output, table]))
        work = h.Scratch(self)
        os.makedirs(os.path.join(work.path, "q"))
        r = h.run("network-to-graphs", [edges, "-o", "q/tri.txt", "--names", "q/tri.tsv"], work.path)
        self.assertEqual(r.returncode, 1)
        self.assertIn("a directory of queries", r.stderr)
        self.assertEqual(work.listing(), [])
        # A network of several graphs is a dataset, wherever it goes.
        two = self.dir.file("two.txt", "a b\n")
        work = h.Scratch(self)
        os.makedirs(os.path.join(work.path, "d"))
        r = h.run("network-to-graphs", [edges, two, "-o", "d/data.txt"], work.path)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(work.listing(), ["d/data.txt", "d/data.txt.names.tsv"])

    def test_help(self):
        r = h.run("network-to-graphs", ["--help"], self.dir.path)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertTrue(r.stdout.startswith("usage: network-to-graphs INPUT... -o OUTPUT"))

    def test_delimiters(self):
        for text in ("a b\nb c\n", "a,b\nb,c\n", "a;b\nb;c\n", "a|b\nb|c\n", "a  \t b\r\nb\tc\r\n",
                     "\ufeffa b\nb c\n"):
            with self.subTest(text=text):
                self.convert([self.dir.file("e.txt", text)])
                self.assertEqual(self.dir.read("out.txt"), "#0 e.txt\n3\nv\nv\nv\n2\n0 1\n1 2\n")
                self.assertEqual(h.names_table(os.path.join(self.dir.path, "out.txt.names.tsv")),
                                 [["graph", "vertex", "name"], ["0", "0", "a"], ["0", "1", "b"],
                                  ["0", "2", "c"]])

    def test_self_loops_and_repeated_edges_are_dropped_and_counted(self):
        path = self.dir.file("e.txt", "a b\nb a\na a\nb c\nb c\nc c\n")
        # (options, written edges, warning)
        cases = [
            ([], "2\n0 1\n1 2\n", "dropped 2 self loops and 2 repeated edges"),
            (["--directed"], "3\n0 1\n1 0\n1 2\n", "dropped 2 self loops and 1 repeated edge"),
        ]
        for options, edges, warning in cases:
            with self.subTest(options=options):
                r = self.convert([path], *options)
                self.assertEqual(self.dir.read("out.txt"), "#0 e.txt\n3\nv\nv\nv\n" + edges)
                self.assertIn(f"e.txt: {warning}", r.stderr)
                self.assertIn(warning, r.stdout)

    def test_components(self):
        path = self.dir.file("e.txt", "x y\np q\ny z\nlone\nq r\n")
        self.convert([path], "--components")
        self.assertEqual(self.dir.read("out.txt"),
                         "#0 e.txt component 1\n3\nv\nv\nv\n2\n0 1\n1 2\n"
                         "#1 e.txt component 2\n3\nv\nv\nv\n2\n0 1\n1 2\n"
                         "#2 e.txt component 3\n1\nv\n0\n")
        names = h.names_table(os.path.join(self.dir.path, "out.txt.names.tsv"))
        self.assertEqual([r[2] for r in names[1:]], ["x", "y", "z", "p", "q", "r", "lone"])
        self.assertEqual([r[:2] for r in names[1:]][3:], [["1", "0"], ["1", "1"], ["1", "2"],
                                                          ["2", "0"]])

    def test_graphml_and_gml_through_networkx(self):
        g = nx.Graph()
        g.add_nodes_from([("n0", {"kind": "A"}), ("n1", {"kind": "B"}), ("n2", {"kind": "A"})])
        g.add_edges_from([("n0", "n1"), ("n1", "n2")])
        nx.write_graphml(g, os.path.join(self.dir.path, "g.graphml"))
        nx.write_gml(g, os.path.join(self.dir.path, "g.gml"))
        for name in ("g.graphml", "g.gml"):
            with self.subTest(name):
                self.convert([name], "--label-attribute", "kind")
                self.assertEqual(self.dir.read("out.txt"),
                                 f"#0 {name}\n3\nA\nB\nA\n2\n0 1\n1 2\n")
                self.assertEqual([r[2] for r in h.names_table(
                    os.path.join(self.dir.path, "out.txt.names.tsv"))[1:]], ["n0", "n1", "n2"])

    def test_failures_write_nothing(self):
        self.dir.file("e.txt", "a b\nb c\n")
        self.dir.file("empty.txt", "# nothing here\n\n")
        self.dir.file("partial.tsv", "a\tx\nb\tx\n")
        self.dir.file("blank.tsv", "a\tx y\nb\tx\nc\tx\n")
        self.dir.file("twice.tsv", "a\tx\nb\tx\nc\tx\na\ty\n")
        self.dir.file("long.tsv", "a\tx\nb\t" + "k" * 65537 + "\nc\tx\n")
        self.dir.file("bad.graphml", "<graphml><graph><node id='a'>")
        self.dir.file("bad.gml", "graph [ node [ id 0 ")
        # (arguments, words of the message)
        cases = [
            (["e.txt", "--labels", "partial.tsv"], "vertex 'c' not in the label table"),
            (["e.txt", "--labels", "blank.tsv"], "blank.tsv: line 1: label 'x y' holds a blank"),
            (["e.txt", "--labels", "twice.tsv"], "line 4: vertex 'a' labelled 'y', but 'x' on line 1"),
            (["e.txt", "--labels", "empty.txt"], "holds no labels"),
            (["e.txt", "--labels", "long.tsv"], "long.tsv: line 2: a label of more than 65536 bytes"),
            (["empty.txt"], "empty.txt: no vertices: skipped"),
            (["empty.txt"], "nothing written"),
            (["bad.graphml"], "bad.graphml: not GraphML"),
            (["bad.gml"], "bad.gml: not GML"),
            (["e.txt", "--label-attribute", "kind"], "vertex 'a' has no attribute 'kind'"),
            (["e.txt", "--labels", "partial.tsv", "--label-attribute", "k"], "exclude each other"),
            (["nothere.txt"], "cannot read 'nothere.txt'"),
            (["e.txt", "--format", "sif"], "invalid choice"),
        ]
        before = self.dir.listing()
        for args, words in cases:
            with self.subTest(args=args):
                r = h.run("network-to-graphs", args + ["-o", "out.txt"], self.dir.path)
                self.assertEqual(r.returncode, 1, r.stderr)
                self.assertIn(words, r.stderr)
                self.assertEqual(r.stdout, "")
                self.assertEqual(self.dir.listing(), before)


def random_network(seed, directed):
    rng = random.Random(seed)
    n = rng.randint(5, 12)
    g = nx.gnm_random_graph(n, rng.randint(n - 1, 2 * n), seed=seed, directed=directed)
    for v in g.nodes:
        g.nodes[v]["label"] = rng.choice("ab")
    return g


def complete(n, directed):
    g = nx.complete_graph(n, create_using=nx.DiGraph if directed else nx.Graph)
    nx.set_node_attributes(g, "a", "label")
    return g


def motifs(directed):
    """Query motifs as (name, [(u, v)], {vertex: label})."""
    if directed:
        return [
            ("feed_forward", [(0, 1), (1, 2), (0, 2)], "aaa"),
            ("cycle3", [(0, 1), (1, 2), (2, 0)], "aaa"),
            ("both_ways", [(0, 1), (1, 0)], "ab"),
            ("fan_out", [(0, 1), (0, 2), (0, 3)], "abab"),
            ("chain", [(0, 1), (1, 2), (2, 3)], "abba"),
        ]
    return [
        ("edge_ab", [(0, 1)], "ab"),
        ("triangle", [(0, 1), (1, 2), (2, 0)], "aaa"),
        ("path_aba", [(0, 1), (1, 2)], "aba"),
        ("star", [(0, 1), (0, 2), (0, 3)], "baaa"),
        ("square", [(0, 1), (1, 2), (2, 3), (3, 0)], "abab"),
        ("two_edges", [(0, 1), (2, 3)], "aaaa"),
    ]


def write_network(work, name, g):
    """The network as a user has it: an edge list of protein-like names (the
    rows of its label table are returned)."""
    def protein(v):
        return f"{name[:-4]}_prot_{v}"
    with open(os.path.join(work, name), "w") as f:
        f.write(f"# {name}\n")
        for v in g.nodes:
            if g.degree(v) == 0:
                f.write(protein(v) + "\n")
        for u, v in g.edges:
            f.write(f"{protein(u)}\t{protein(v)}\n")
    return [(protein(v), g.nodes[v]["label"]) for v in g.nodes]


class CrossCheckWithNetworkx(unittest.TestCase):
    """The tool's counts on converted networks equal networkx's subgraph
    monomorphism counts in every find mode, undirected and directed (-d)."""

    def check(self, directed):
        work = h.Scratch(self).path
        data = [random_network(seed, directed) for seed in range(30)] + [complete(7, directed)]
        inputs, table = [], []
        for i, g in enumerate(data):
            inputs.append(f"net{i}.tsv")
            table += write_network(work, inputs[-1], g)
        with open(os.path.join(work, "labels.tsv"), "w") as f:
            f.writelines(f"{name}\t{label}\n" for name, label in sorted(set(table)))
        flag = ["--directed"] if directed else []
        r = h.run("network-to-graphs", inputs + ["-o", "data.txt", "--labels", "labels.tsv"] + flag,
                  work)
        self.assertEqual(r.returncode, 0, r.stderr)

        files, expected, capped = {}, {}, False
        matcher = isomorphism.DiGraphMatcher if directed else isomorphism.GraphMatcher
        same_label = isomorphism.categorical_node_match("label", None)
        for name, edges, labels in motifs(directed):
            q = nx.DiGraph() if directed else nx.Graph()
            q.add_nodes_from((v, {"label": labels[v]}) for v in range(len(labels)))
            q.add_edges_from(edges)
            with open(os.path.join(work, name + ".txt"), "w") as f:
                f.writelines(f"m{u} m{v}\n" for u, v in edges)
            with open(os.path.join(work, name + ".labels"), "w") as f:
                f.writelines(f"m{v} {labels[v]}\n" for v in range(len(labels)))
            r = h.run("network-to-graphs", [name + ".txt", "-o", f"{name}.query", "--labels",
                                            name + ".labels", "--names", "ignored.tsv"] + flag,
                      work)
            self.assertEqual(r.returncode, 0, r.stderr)
            with open(os.path.join(work, name + ".query")) as f:
                files[name] = f.read()
            expected[name] = [sum(1 for _ in matcher(g, q, node_match=same_label)
                                  .subgraph_monomorphisms_iter()) for g in data]
            capped |= max(expected[name]) > h.CAP
        self.assertTrue(capped, "no motif has more than 100 maps into a graph: -s is not tested")
        counts = h.FindCounts(self, work, "data.txt", files)
        # -l always loads the graphs undirected, where an arc pair a->b, b->a
        # is an edge listed twice: directed data is for -d alone.
        modes = [m + ["-d"] for m in h.MODES if "-l" not in m] if directed else h.MODES
        for switches in modes:
            got = counts.run(switches)
            for name, per_graph in expected.items():
                totals, answers, _ = got[name]
                self.assertEqual((totals, answers), h.expected_counts(per_graph, switches),
                                 f"{name} {switches}")

    def test_undirected(self):
        self.check(directed=False)

    def test_directed(self):
        self.check(directed=True)


if __name__ == "__main__":
    h.main()
