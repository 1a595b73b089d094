"""tools/shards, in process: the cuts of the split against a plain reading of
their rule, manifests held against the split's record and the shard files,
the merge's checks of the shards' answers and maps, and outputs that are
written under names of their own (planted links, a full disk, two merges at
once). The whole script, with the tool, is tested by tests/test_shard.cpp."""

import fcntl
import io
import os
import random
import resource
import signal
import subprocess
import sys
import time
import unittest

import harness as h

from shards import graph_records, manifest, merge, queries, split
from shards.__main__ import check
from shards.errors import ShardError

import reports

DETAILS = reports.details_header()
ANSWERS = reports.answers_header()


def graph(i, vertices=1, edges=0):
    text = "#%d\n%d\n" % (i, vertices) + "C\n" * vertices + "%d\n" % edges
    return text + "".join("%d %d\n" % (e, e + 1) for e in range(edges))


class Cuts(unittest.TestCase):
    def plain_cuts(self, ends, k, total):
        """The rule with the graph count known from the start."""
        n, s, cuts = len(ends), 0, []
        for j, end in enumerate(ends):
            if s < k - 1 and (n - 1 - j == k - 1 - s or end * k >= (s + 1) * total):
                cuts.append((end, j))
                s += 1
        return cuts

    def test_streaming_cuts_equal_the_rule_read_with_the_count_known(self):
        rng = random.Random(11)
        for case in range(400):
            n = rng.randint(1, 40)
            k = rng.randint(1, n)
            sizes = [rng.choice((1, 2, 3, 50, 400)) for _ in range(n)]
            ends = [sum(sizes[: j + 1]) for j in range(n)]
            with self.subTest(case=case, sizes=sizes, k=k):
                cuts, count = split.find_cuts(iter(ends), k, ends[-1])
                self.assertEqual(count, n)
                self.assertEqual(cuts, self.plain_cuts(ends, k, ends[-1]))
                # K shards, none empty.
                self.assertEqual(len(cuts), k - 1)
                self.assertEqual(len({j for _, j in cuts}), k - 1)
                self.assertTrue(all(j < n - 1 for _, j in cuts))

    def test_query_sizes_are_the_first_graphs_edges_and_vertices(self):
        d = h.Scratch(self)
        cases = [
            (graph(0, 3, 2) + graph(1, 2, 1), (2, 3)),
            ("\n\n" + graph(0, 4, 3), (3, 4)),
            ("#q\n2 vertices\nC\nO\n1 edge\n0 1\n", (1, 2)),
            (graph(0, 5, 0), (0, 5)),
            ("", (0, 0)),
            ("not a graph\n", (0, 0)),
            (graph(0, 3, 2) + "#1\n2\nC\n", (0, 0)),  # the file ends inside a record
        ]
        for text, sizes in cases:
            with self.subTest(text=text):
                path = d.write("q.txt", text)
                self.assertEqual(graph_records.query_sizes(path), sizes)
                self.assertEqual(graph_records.query_size(path), sizes[0])


class Blocks(unittest.TestCase):
    """The dataset reader and the maps copy work a block of lines at a time:
    wherever the blocks end, the result is the one of a single block."""

    def each_block_size(self, module, run):
        kept = module._BLOCK
        try:
            module._BLOCK = 1 << 20
            whole = run()
            for size in range(1, 24):
                module._BLOCK = size
                with self.subTest(block=size):
                    self.assertEqual(run(), whole)
        finally:
            module._BLOCK = kept
        return whole

    def test_records_and_their_errors(self):
        tricky = (b"#0\n2\n#x\nC\n1\n0 1\n\n#1\n3 vertices\n\nC\nO\n2 edges\n0 1\n1 2\n"
                  b"\r\n#3\r\n2\r\nC\r\n#4\r\n1\r\n0 1\r\n  \r\n#4\n1\nS\n0")

        def read(data):
            try:
                return list(graph_records.records(io.BytesIO(data), "d"))
            except graph_records.GrammarError as e:
                return str(e)

        self.assertEqual(self.each_block_size(graph_records, lambda: read(tricky)),
                         [(16, 1), (52, 2), (76, 1), (89, 0)])
        self.assertEqual(self.each_block_size(graph_records, lambda: read(tricky[:-12] + b"5\n")),
                         "d, line 23: expected a header line (#...)")
        self.assertEqual(self.each_block_size(graph_records, lambda: read(tricky[:60])),
                         "d, line 18: the file ends inside a record")

    def test_maps_copied_with_global_ids(self):
        d = h.Scratch(self)
        path = d.write("maps.txt", "Graph:0\n(0,1)\nGraph:12\n(0,3)(1,4)\nGraph:3\r\nxGraph:1\nGraph:4")
        def copy(graphs=13):
            out = io.BytesIO()
            try:
                merge._copy_maps(path, manifest.Row(1, 100, graphs, 0, "", ""), out)
            except ShardError as e:
                return str(e)
            return out.getvalue()

        self.assertEqual(self.each_block_size(merge, copy),
                         b"Graph:100\n(0,1)\nGraph:112\n(0,3)(1,4)\nGraph:3\r\nxGraph:1\nGraph:104\n")
        self.assertEqual(self.each_block_size(merge, lambda: copy(12)),
                         path + ", line 3: graph id 12 is past the shard's 12 graphs")


class Split(unittest.TestCase):
    def test_links_planted_at_the_names_split_writes_are_replaced_not_followed(self):
        d = h.Scratch(self)
        d.write("data.txt", "".join(graph(i) for i in range(6)))
        victim = d.write("victim.txt", "keep me\n")
        os.makedirs(d.join("out", "shard_000"))
        for name in ("out/manifest.tsv.part", "out/shard_000/data.txt", "out/shard_000/" + manifest.RECORD_NAME):
            os.symlink(victim, d.join(name))
        split.split(d.join("data.txt"), "2", d.join("out"))
        self.assertEqual(d.read("victim.txt"), "keep me\n")
        self.assertFalse(os.path.islink(d.join("out/shard_000/data.txt")))
        self.assertEqual(d.read("out/shard_000/data.txt") + d.read("out/shard_001/data.txt"), d.read("data.txt"))
        # Nothing of the split's own but its shards, their records and the manifest.
        left = sorted(os.listdir(d.join("out")))
        self.assertEqual(left, ["manifest.tsv", "manifest.tsv.part", "shard_000", "shard_001"])
        self.assertEqual(sorted(os.listdir(d.join("out/shard_001"))), sorted([manifest.RECORD_NAME, "data.txt"]))

    def test_a_manifest_already_there_is_never_replaced(self):
        d = h.Scratch(self)
        d.write("data.txt", graph(0) + graph(1))
        d.write("out/manifest.tsv", "mine\n")
        with self.assertRaises(ShardError) as caught:
            split.split(d.join("data.txt"), "1", d.join("out"))
        self.assertIn("already holds a manifest", str(caught.exception))
        self.assertEqual(d.read("out/manifest.tsv"), "mine\n")


class ManifestChecks(unittest.TestCase):
    """A split of 15 graphs into shards of 10 and 5, then the manifest
    edited as a hand would edit it."""

    def setUp(self):
        self.d = h.Scratch(self)
        self.d.write("data.txt", "".join(graph(i, 1 + i % 3, i % 3) for i in range(15)))
        split.split(self.d.join("data.txt"), "2", self.d.join("split"))
        self.path = self.d.join("split", "manifest.tsv")
        self.lines = self.d.read("split/manifest.tsv").rstrip("\n").split("\n")
        self.rows = [line.split("\t") for line in self.lines[2:]]

    def write(self, rows, head=None):
        self.d.write("split/manifest.tsv",
                     "\n".join([head or self.lines[0], self.lines[1]] + ["\t".join(r) for r in rows]) + "\n")

    def refusal(self, run):
        with self.assertRaises(ShardError) as caught:
            run()
        return str(caught.exception)

    def test_the_split_as_written_passes(self):
        check(self.path)
        rows = manifest.read_manifest(self.path).rows
        self.assertEqual([(r.first_id, r.graphs) for r in rows], [(0, 9), (9, 6)])

    def test_edited_rows_are_refused_naming_the_row(self):
        first, second = self.rows
        on = lambda row, **cells: [cells.get(k, v) for k, v in
                                    zip(("shard", "first", "graphs", "bytes", "sha", "file"), row)]
        cases = [
            ("another shard's file with its own checksum",
             [on(first, sha=second[4], file=second[5]), second],
             "row 3 (shard 0): its file 'shard_001/data.txt' is shard 1 of the split (graphs 9..14"),
            ("the cut moved by one graph",
             [on(first, graphs="8"), on(second, first="8", graphs="7")],
             "row 3 (shard 0): graphs 8, where the split's record"),
            ("a checksum of another file", [on(first, sha="0" * 64), second], "row 3 (shard 0): sha256 000"),
            ("a first id alone moved", [first, on(second, first="10")], "row 4 is not shard 1 starting at graph 9"),
            ("rows that do not add up to the dataset", [first, on(second, graphs="5")],
             "the rows hold 14 graphs in"),
        ]
        for what, rows, message in cases:
            with self.subTest(what):
                self.write(rows)
                self.assertIn(message, self.refusal(lambda: check(self.path)))
                self.assertIn(message, self.refusal(lambda: merge.merge(self.path, self.d.join("run"))))

    def test_shards_without_the_splits_record_are_counted(self):
        for s in (0, 1):
            os.remove(self.d.join("split", "shard_%03d" % s, manifest.RECORD_NAME))
        check(self.path)
        first, second = self.rows
        self.write([first[:2] + ["8"] + first[3:], second[:1] + ["8", "7"] + second[3:]])
        self.assertIn("row 3 (shard 0): its file", self.refusal(lambda: check(self.path)))
        self.assertIn("holds 9 graphs, not 8", self.refusal(lambda: check(self.path)))
        self.write([first[:3] + ["1"] + first[4:], second], head=self.lines[0].rsplit("\t", 1)[0] + "\t%d"
                   % (1 + int(second[3])))
        self.assertIn("bytes, not 1", self.refusal(lambda: check(self.path)))


class RunLayout:
    """Two shards' reports as a run leaves them: shard 0 holds graphs 0..9,
    shard 1 graphs 10..14; queries a (size 1) and b (size 2)."""

    def __init__(self, test, switches="--answers --mappings"):
        self.d = h.Scratch(test)
        d = self.d
        d.write("split/manifest.tsv", "dataset\tdata.txt\t15\t300\n" + manifest.TABLE_HEADER + "\n"
                "0\t0\t10\t200\t0\tshard_000/data.txt\n1\t10\t5\t100\t0\tshard_001/data.txt\n")
        d.write("out/queries.tsv", "a.txt\t1\nb.txt\t2\n")
        for s in (0, 1):
            base = "out/shard_00%d/" % s
            d.write(base + "done", "%s\n%s\t%s\t0\n" % ((switches,) + (("0", "10"), ("10", "5"))[s]))
            d.write(base + "started", "100.0\n")
            d.write(base + "finished", "101.0\n")
            d.write(base + "results/details_data.txt",
                    DETAILS + "\na.txt,0.001,0.001,2,2,3,0.002,5\nb.txt,0.001,0.001,1,1,1,0.002,1")
            d.write(base + "results/answers_data.txt",
                    ANSWERS + "\na.txt,1,#1,2,1\na.txt,4,#4,1,1\nb.txt,3,#3,1,1\n")
            maps = "Graph:1\n(0,1)\n(0,2)\nGraph:4\n(0,0)\n"
            d.write(base + "results/mappings_data.txt/a.txt", maps)
            d.write(base + "results/mappings_data.txt/b.txt", "Graph:3\n(0,0)")

    def merge(self):
        merge.merge(self.d.join("split/manifest.tsv"), self.d.join("out"))

    def listing(self):
        return sorted(os.listdir(self.d.join("out")))


class Merge(unittest.TestCase):
    def test_answers_and_maps_with_global_ids(self):
        run = RunLayout(self)
        run.merge()
        self.assertEqual(run.d.read("out/answers_data.txt"),
                         ANSWERS + "\na.txt,1,#1,2,1\na.txt,4,#4,1,1\na.txt,11,#1,2,1\na.txt,14,#4,1,1"
                                   "\nb.txt,3,#3,1,1\nb.txt,13,#3,1,1\n")
        self.assertEqual(run.d.read("out/mappings_data.txt/a.txt"),
                         "Graph:1\n(0,1)\n(0,2)\nGraph:4\n(0,0)\nGraph:11\n(0,1)\n(0,2)\nGraph:14\n(0,0)\n")
        self.assertEqual(run.d.read("out/mappings_data.txt/b.txt"), "Graph:3\n(0,0)\nGraph:13\n(0,0)\n")
        self.assertEqual(run.d.read("out/mappings_data.txt/" + reports.MAPPINGS_MARKER), reports.MAPPINGS_MARKER_TEXT)
        self.assertEqual(run.d.read("out/results_data.txt"),
                         reports.results_header() + "\n1,0.002,0.002,4.000,4.000,6.000,0.004,10.000"
                                                    "\n2,0.002,0.002,2.000,2.000,2.000,0.004,2.000\n")

    def test_results_group_by_the_size_kind_of_the_find_switches(self):
        # a has 2 edges and 3 vertices, b 1 edge and 3 vertices: by vertices
        # both make one size. The last --size-by decides, as for the tool.
        by_edges = ("\n1,0.002,0.002,2.000,2.000,2.000,0.004,2.000"
                    "\n2,0.002,0.002,4.000,4.000,6.000,0.004,10.000\n")
        by_vertices = "\n3,0.002,0.002,3.000,3.000,4.000,0.004,6.000\n"
        cases = [
            ("--answers", reports.results_header() + by_edges),
            ("--size-by=vertices --answers", reports.results_header(by_vertices=True) + by_vertices),
            ("--size-by=vertices --size-by=edges", reports.results_header() + by_edges),
            ("--size-by=edges -s --size-by=vertices", reports.results_header(by_vertices=True) + by_vertices),
        ]
        for switches, results in cases:
            with self.subTest(switches):
                run = RunLayout(self, switches)
                run.d.write("out/queries.tsv", queries.HEADER + "\na.txt\t2\t3\nb.txt\t1\t3\n")
                run.merge()
                self.assertEqual(run.d.read("out/results_data.txt"), results)

    def test_a_list_without_vertex_counts_cannot_merge_by_vertices(self):
        run = RunLayout(self, "--size-by=vertices")
        before = run.listing()
        with self.assertRaises(ShardError) as caught:
            run.merge()
        self.assertIn("gives no vertex counts", str(caught.exception))
        self.assertEqual(run.listing(), before)

    def test_shard_reports_that_do_not_add_up_are_refused(self):
        s1 = "out/shard_001/results/"
        cases = [
            ("answers cut short", s1 + "answers_data.txt", ANSWERS + "\na.txt,1,#1,2,1\nb.txt,3,#3,1,1\n",
             "holds 1 rows for query a.txt where shard 1's details count 2 matching graphs"),
            ("answers cut short in another query order", s1 + "answers_data.txt",
             ANSWERS + "\nb.txt,3,#3,1,1\na.txt,1,#1,2,1\n",
             "holds 1 rows for query a.txt where shard 1's details count 2 matching graphs"),
            ("an answer past the shard's graphs", s1 + "answers_data.txt",
             ANSWERS + "\na.txt,1,#1,2,1\na.txt,5,#5,1,1\nb.txt,3,#3,1,1\n",
             "line 3: graph id 5 is past the shard's 5 graphs"),
            ("a map past the shard's graphs", s1 + "mappings_data.txt/b.txt", "Graph:7\n(0,0)\n",
             "line 1: graph id 7 is past the shard's 5 graphs"),
            ("answers of a timed run among untimed ones", s1 + "answers_data.txt",
             reports.answers_header(True) + "\n", "its header differs from the first shard's"),
        ]
        for what, name, text, message in cases:
            with self.subTest(what):
                run = RunLayout(self)
                run.d.write("out/details_data.txt", "earlier\n")
                before = run.listing()
                run.d.write(name, text)
                with self.assertRaises(ShardError) as caught:
                    run.merge()
                self.assertIn(message, str(caught.exception))
                self.assertEqual(run.listing(), before)
                self.assertEqual(run.d.read("out/details_data.txt"), "earlier\n")

    def test_damaged_shard_files_are_refused_never_a_crash(self):
        # Bytes of the shards' files overwritten, cut or doubled at random
        # (fixed seed): each merge either succeeds or says what it refused.
        rng = random.Random(5)
        names = ["out/queries.tsv", "out/shard_001/done", "out/shard_001/started", "out/shard_000/finished",
                 "out/shard_001/results/details_data.txt", "out/shard_000/results/answers_data.txt",
                 "out/shard_001/results/mappings_data.txt/a.txt", "split/manifest.tsv"]
        refused = 0
        for case in range(150):
            run = RunLayout(self)
            name = rng.choice(names)
            with open(run.d.join(name), "rb") as f:
                data = bytearray(f.read())
            for _ in range(rng.randint(1, 3)):
                at = rng.randrange(len(data) + 1)
                kind = rng.randrange(3)
                if kind == 0 and data:
                    data[min(at, len(data) - 1)] = rng.choice(b'\x00\xff",\n\t-9aG:.')
                elif kind == 1:
                    del data[at:]
                else:
                    data[at:at] = data[at:]
            with open(run.d.join(name), "wb") as f:
                f.write(data)
            with self.subTest(case=case, name=name, data=bytes(data)):
                try:
                    run.merge()
                except ShardError:
                    refused += 1
        self.assertGreater(refused, 50)

    def test_links_at_the_merged_names_are_replaced_not_followed(self):
        run = RunLayout(self)
        victim = run.d.write("victim.txt", "keep me\n")
        os.makedirs(run.d.join("user"))
        run.d.write("user/precious.txt", "mine\n")
        os.symlink(victim, run.d.join("out/details_data.txt"))
        os.symlink(victim, run.d.join("out/answers_data.txt"))
        os.symlink(run.d.join("user"), run.d.join("out/mappings_data.txt"))
        run.merge()
        self.assertEqual(run.d.read("victim.txt"), "keep me\n")
        self.assertEqual(os.listdir(run.d.join("user")), ["precious.txt"])
        self.assertFalse(os.path.islink(run.d.join("out/mappings_data.txt")))
        self.assertEqual(sorted(os.listdir(run.d.join("out/mappings_data.txt"))),
                         [reports.MAPPINGS_MARKER, "a.txt", "b.txt"])

    def test_a_merge_that_runs_out_of_room_leaves_the_earlier_reports(self):
        run = RunLayout(self)
        run.merge()
        before = {name: run.d.read("out/" + name) for name in ("details_data.txt", "answers_data.txt")}
        earlier_maps = sorted(os.listdir(run.d.join("out/mappings_data.txt")))
        listing = run.listing()
        big = "Graph:1\n" + "(0,1)\n" * 20000
        run.d.write("out/shard_000/results/mappings_data.txt/a.txt", big)
        soft, hard = resource.getrlimit(resource.RLIMIT_FSIZE)
        resource.setrlimit(resource.RLIMIT_FSIZE, (64 * 1024, hard))
        try:
            with self.assertRaises(ShardError) as caught:
                run.merge()
        finally:
            resource.setrlimit(resource.RLIMIT_FSIZE, (soft, hard))
        self.assertIn("the earlier reports are left as they were", str(caught.exception))
        self.assertEqual(run.listing(), listing)
        self.assertEqual(sorted(os.listdir(run.d.join("out/mappings_data.txt"))), earlier_maps)
        self.assertEqual(run.d.read("out/mappings_data.txt/b.txt"), "Graph:3\n(0,0)\nGraph:13\n(0,0)\n")
        for name, text in before.items():
            self.assertEqual(run.d.read("out/" + name), text)

    def test_a_second_merge_waits_for_the_first(self):
        run = RunLayout(self)
        holder = os.open(run.d.join("out"), os.O_RDONLY | os.O_DIRECTORY)
        try:
            fcntl.flock(holder, fcntl.LOCK_EX)
            second = subprocess.Popen(
                [sys.executable, "-B", os.path.join(h.ROOT, "tools", "shards"), "merge",
                 run.d.join("split/manifest.tsv"), run.d.join("out")],
                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
            time.sleep(1.0)
            self.assertIsNone(second.poll(), "the merge did not wait for the lock")
            self.assertFalse(run.d.exists("out/details_data.txt"))
        finally:
            os.close(holder)
        out, err = second.communicate(timeout=60)
        self.assertEqual(second.returncode, 0, err)
        self.assertIn("merged 2 shards of data.txt (2 queries)", out)
        self.assertTrue(run.d.exists("out/mappings_data.txt/a.txt"))


class Stopped(unittest.TestCase):
    def test_a_merge_stopped_on_the_way_leaves_nothing_of_its_own(self):
        run = RunLayout(self)
        run.merge()
        earlier = run.d.read("out/answers_data.txt")
        listing = run.listing()
        run.d.write("out/shard_000/results/mappings_data.txt/a.txt", "Graph:1\n" + "(0,1)\n" * 8_000_000)
        for signal_number, status in ((signal.SIGTERM, 143), (signal.SIGINT, 130), (signal.SIGHUP, 129)):
            with self.subTest(signal=signal_number):
                merging = subprocess.Popen(
                    [sys.executable, "-B", os.path.join(h.ROOT, "tools", "shards"), "merge",
                     run.d.join("split/manifest.tsv"), run.d.join("out")],
                    stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
                # Stopped once its own maps directory is there, while it fills it.
                deadline = time.monotonic() + 60
                while not any(n.startswith(".mappings_data.txt.") for n in os.listdir(run.d.join("out"))):
                    self.assertIsNone(merging.poll(), "the merge ended before it was stopped")
                    self.assertLess(time.monotonic(), deadline)
                    time.sleep(0.001)
                merging.send_signal(signal_number)
                _, err = merging.communicate(timeout=60)
                self.assertEqual(merging.returncode, status, err)
                self.assertEqual(run.listing(), listing)
                self.assertEqual(run.d.read("out/answers_data.txt"), earlier)


class Queries(unittest.TestCase):
    def test_the_runs_list_is_written_beside_a_planted_link(self):
        d = h.Scratch(self)
        victim = d.write("victim.txt", "keep me\n")
        d.write("q/one.txt", graph(0, 3, 2))
        d.write("q/with\ttab.txt", graph(0, 2, 1))
        d.write("q/line\nbreak.txt", graph(0, 2, 1))
        os.mkfifo(d.join("q/fifo"))
        os.makedirs(d.join("out"))
        os.symlink(victim, d.join("out/queries.tsv.part"))
        os.symlink(victim, d.join("out/queries.tsv"))
        queries.write_queries(d.join("q"), d.join("out"))
        self.assertEqual(d.read("victim.txt"), "keep me\n")
        listed = [(q.name, q.edges, q.vertices) for q in queries.read_queries(d.join("out"))]
        self.assertEqual(sorted(listed), [("one.txt", 2, 3), ("with\ttab.txt", 1, 2)])

    def test_a_list_without_vertex_counts_still_reads(self):
        # As runs wrote it before the vertex counts were kept.
        d = h.Scratch(self)
        d.write("out/queries.tsv", "a\t3.txt\t1\nb.txt\t2\n")
        self.assertEqual([(q.name, q.edges, q.vertices) for q in queries.read_queries(d.join("out"))],
                         [("a\t3.txt", 1, None), ("b.txt", 2, None)])


if __name__ == "__main__":
    h.main()
