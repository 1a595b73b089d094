"""gf-to-graphs and tve-to-graphs: what they write from the RI datasets'
.gfu/.gfd files and from t/v/e files, what they drop and refuse, and round
trips through the format writers."""

import io
import os
import random
import sys
import unittest

import import_harness as h

sys.path.insert(0, h.IMPORTERS)

import standard_formats as sf  # noqa: E402

TRIANGLE_AND_EDGE = "#q1\n3\nC\nO\nN\n3\n0 1\n1 2\n2 0\n\n#q 2\n2\nA\nB\n1\n0 1\n"


class Conversion(unittest.TestCase):
    def setUp(self):
        self.dir = h.Scratch(self)

    def convert(self, program, args, status=0):
        r = h.run(program, args, self.dir.path)
        self.assertEqual(r.returncode, status, r.stderr)
        return r

    def test_grouped_queries_split_one_file_per_query(self):
        self.dir.file("set.gfu", TRIANGLE_AND_EDGE)
        os.mkdir(os.path.join(self.dir.path, "queries"))
        r = self.convert("gf-to-graphs", ["set.gfu", "--split", "queries"])
        self.assertEqual(self.dir.read("queries/set_0.txt"), "#q1\n3\nC\nO\nN\n3\n0 1\n1 2\n2 0\n")
        self.assertEqual(self.dir.read("queries/set_1.txt"), "#q 2\n2\nA\nB\n1\n0 1\n")
        self.assertEqual(r.stdout, "gf-to-graphs: 2 graphs (5 vertices, 4 edges) written to "
                                   "2 query files in queries\n")
        self.assertEqual(self.dir.listing(), ["queries/set_0.txt", "queries/set_1.txt", "set.gfu"])

    def test_dataset_and_direction(self):
        # (program, file name, text, options, dataset written, warning)
        cases = [
            ("gf-to-graphs", "g.gfu", "#a\n2\nX\nY\n3\n0 1\n1 0\n1 1\n", [],
             "#0 a\n2\nX\nY\n1\n0 1\n", "g.gfu: dropped 1 self loop and 1 repeated edge"),
            ("gf-to-graphs", "g.gfd", "#a\n2\nX\nY\n3\n0 1\n1 0\n0 1\n", [],
             "#0 a\n2\nX\nY\n2\n0 1\n1 0\n", "g.gfd: dropped 0 self loops and 1 repeated edge"),
            ("gf-to-graphs", "g.txt", "#a\n2\nX\nY\n2\n0 1\n1 0\n", ["--format", "gfd"],
             "#0 a\n2\nX\nY\n2\n0 1\n1 0\n", None),
            ("tve-to-graphs", "g.tve", "% a comment\nt # 7\nv 0 C\nv 1 O\ne 0 1 2\n\nt 8\nv 0 N\n"
             "t # -1\n", [], "#0 7\n2\nC\nO\n1\n0 1\n#1 8\n1\nN\n0\n",
             "dropped the labels of 1 edge: the search tool has no edge labels"),
            ("tve-to-graphs", "g.tve", "t # 0\r\nv 0 C\r\nv 1 C\r\ne 0 1\r\ne 1 0\r\n",
             ["--directed"], "#0 0\n2\nC\nC\n2\n0 1\n1 0\n", None),
        ]
        for program, name, text, options, written, warning in cases:
            with self.subTest(name=name, text=text):
                self.dir.file(name, text)
                r = self.convert(program, [name, "-o", "out.txt"] + options)
                self.assertEqual(self.dir.read("out.txt"), written)
                if warning:
                    self.assertIn(warning, r.stderr)
                else:
                    self.assertEqual(r.stderr, "")

    def test_faults_name_file_and_line_and_write_nothing(self):
        cases = [
            ("gf-to-graphs", "g.gfu", "3\nC\n", "g.gfu: line 1: expected a '#name' line"),
            ("gf-to-graphs", "g.gfu", "#a\n0\n0\n", "g.gfu: line 2: graph 'a' has no vertices"),
            ("gf-to-graphs", "g.gfu", "#a\n2\nC\nO\n1\n0 2\n", "g.gfu: line 6: vertex 2 out of range"),
            ("gf-to-graphs", "g.gfu", "#a\n2\nC\nO\n2\n0 1\n", "g.gfu: line 6: the file ends where "
                                                              "an edge of graph 'a' belongs"),
            ("gf-to-graphs", "g.gfu", "#a\nx\n", "g.gfu: line 2: expected the vertex count"),
            ("gf-to-graphs", "g.gfu", "#a\n1\nC c\n0\n", "g.gfu: line 3: label 'C c' holds a blank"),
            ("gf-to-graphs", "g.gfu", "#a\n2\nC\nO\n1\n0 1 5\n", "line 6: expected an edge 'a b'"),
            ("gf-to-graphs", "g.graph", "#a\n1\nC\n0\n", "neither .gfu nor .gfd"),
            ("gf-to-graphs", "g.gfu", "\n\n", "g.gfu: no graph in the file"),
            ("tve-to-graphs", "g.tve", "v 0 C\n", "g.tve: line 1: a 'v' line before the first"),
            ("tve-to-graphs", "g.tve", "t # 0\nv 1 C\n", "line 2: vertex 1 where vertex 0 comes next"),
            ("tve-to-graphs", "g.tve", "t # 0\nv 0 C\ne 0 1\n", "line 3: vertex 1 out of range"),
            ("tve-to-graphs", "g.tve", "t # 0\nv 0 C\nx 1\n", "line 3: unknown line kind 'x'"),
            ("tve-to-graphs", "g.tve", "t # 0\nt # 1\nv 0 C\n", "graph '0' has no vertices"),
            ("tve-to-graphs", "g.tve", "t # 0\nv 0 C\nt # -1\nt # 1\n", "line 4: a line after"),
        ]
        for program, name, text, message in cases:
            with self.subTest(text=text):
                self.dir.file(name, text)
                before = self.dir.listing()
                r = self.convert(program, [name, "-o", "out.txt"], status=1)
                self.assertEqual(r.stdout, "")
                self.assertIn(message, r.stderr)
                self.assertEqual(r.stderr.count("\n"), 1, r.stderr)
                self.assertEqual(self.dir.listing(), before)

    def test_command_line_faults(self):
        self.dir.file("g.gfu", "#a\n1\nC\n0\n")
        cases = [(["g.gfu"], "one of the arguments -o --split is required"),
                 (["g.gfu", "--split", "absent"], "--split 'absent': no such directory"),
                 (["g.gfu", "-o", "g.gfu"], "'g.gfu' is an input"),
                 (["missing.gfu", "-o", "x"], "cannot read 'missing.gfu': no such file")]
        for args, message in cases:
            with self.subTest(args=args):
                r = self.convert("gf-to-graphs", args, status=1)
                self.assertIn(message, r.stderr)


def random_graph(rng, name):
    n = rng.randint(1, 9)
    labels = [rng.choice(["C", "O", "N", "#x", "Cl"]) for _ in range(n)]
    pairs = [(a, b) for a in range(n) for b in range(a + 1, n)]
    edges = rng.sample(pairs, rng.randint(0, len(pairs)))
    return sf.NamedGraph(name, labels, edges, [rng.choice([None, "1", "2"]) for _ in edges])


class RoundTrips(unittest.TestCase):
    def setUp(self):
        self.dir = h.Scratch(self)

    def test_writers_and_readers_invert_each_other(self):
        rng = random.Random(7)
        graphs = [random_graph(rng, f"g{i}") for i in range(40)]
        self.assertTrue(any(g.edges for g in graphs) and any(not g.edges for g in graphs))
        for write, read, keeps_edge_labels in ((sf.write_gf, sf.read_gf, False),
                                               (sf.write_tve, sf.read_tve, True)):
            with self.subTest(write=write.__name__):
                out = io.StringIO()
                for g in graphs:
                    write(out, g)
                back = read(self.dir.file("set", out.getvalue()))
                for g, b in zip(graphs, back):
                    self.assertEqual((b.name, b.labels, b.edges), (g.name, g.labels, g.edges))
                    if keeps_edge_labels:
                        self.assertEqual(b.edge_labels, g.edge_labels)
                self.assertEqual(len(back), len(graphs))

    def test_dataset_through_both_formats_comes_back_byte_for_byte(self):
        # A dataset in the graph list format, written out as .gfu and as
        # t/v/e (headers '#<i>' so the names are the ids), imports back to
        # the same bytes.
        rng = random.Random(11)
        graphs = [random_graph(rng, str(i)) for i in range(25)]
        original = "".join("#%d %s\n%d\n%s%d\n%s" % (
            i, g.name, len(g.labels), "".join(l + "\n" for l in g.labels), len(g.edges),
            "".join("%d %d\n" % e for e in g.edges)) for i, g in enumerate(graphs))
        for program, name, write in (("gf-to-graphs", "set.gfu", sf.write_gf),
                                     ("tve-to-graphs", "set.tve", sf.write_tve)):
            with self.subTest(program=program):
                out = io.StringIO()
                for g in graphs:
                    write(out, sf.NamedGraph(g.name, g.labels, g.edges))
                self.dir.file(name, out.getvalue())
                r = h.run(program, [name, "-o", "back.txt"], self.dir.path)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(self.dir.read("back.txt"), original)


if __name__ == "__main__":
    h.main()
