"""The bench's bookkeeping, in process: reading the tool's reports by column
name, the peers' line protocol and GNU time's report, the count checks, the
replicated datasets and the per-size table over trials."""

import contextlib
import csv
import io
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "bench",
                                "harness"))
sys.path.append(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "bench",
                             "peers"))

import checks  # noqa: E402
import commands  # noqa: E402
import datasets  # noqa: E402
import environment  # noqa: E402
import paper  # noqa: E402
import run_records  # noqa: E402
import tables  # noqa: E402
from report_files import ReportError, read_build_seconds, read_details  # noqa: E402

DETAILS_HEADER = ("QueryName,FilteringTime,MatchingTime,Candidates,MatchingGraphs,Matches,"
                  "TotalTime,Comparions")

TIME_REPORT = """\tCommand being timed: "tessera_console_1 -fb"
\tUser time (seconds): 0.10
\tElapsed (wall clock) time (h:mm:ss or m:ss): %s
\tMaximum resident set size (kbytes): 7196
\tExit status: 0
"""


class Scratch:
    def __init__(self, test):
        self._dir = tempfile.TemporaryDirectory()
        test.addCleanup(self._dir.cleanup)
        self.path = self._dir.name

    def file(self, name, text):
        path = os.path.join(self.path, name)
        with open(path, "w", newline="") as f:
            f.write(text)
        return path


class ReportReading(unittest.TestCase):
    def setUp(self):
        self.dir = Scratch(self)

    def test_columns_are_found_by_name(self):
        # Columns reordered, a trailing TimedOut, a name with a comma (the
        # tool writes names unquoted).
        path = self.dir.file("d.txt", "QueryName,Matches,Candidates,MatchingGraphs,TotalTime,"
                                      "FilteringTime,MatchingTime,Comparions,TimedOut\n"
                                      'q,1.txt,7,5,3,0.250,0.050,0.200,90,1\n')
        [row] = read_details(path)
        self.assertEqual((row.name, row.candidates, row.graphs, row.matches, row.comparisons,
                          row.timed_out), ("q,1.txt", 5, 3, 7, 90, True))
        self.assertEqual((row.filtering, row.matching, row.total), (0.05, 0.2, 0.25))

    def test_faults_name_file_and_place(self):
        cases = [
            (DETAILS_HEADER + "\nq.txt,0.1,0.2,x,1,1,0.3,4\n", "line 2: Candidates is not a number"),
            (DETAILS_HEADER + "\nq.txt,0.1,0.2\n", "line 2: 3 columns instead of 8"),
            ("QuerySize,FilteringTime\n4,0.1\n", "not a details header"),
            ("QueryName,FilteringTime\n", "no MatchingTime column"),
            ("", "not a details header"),
        ]
        for text, message in cases:
            with self.subTest(message=message):
                path = self.dir.file("d.txt", text)
                with self.assertRaises(ReportError) as e:
                    read_details(path)
                self.assertIn(message, str(e.exception))
                self.assertIn("d.txt", str(e.exception))

    def test_build_report_time(self):
        head = "Dataset,Size (KB),Time (sec)\n"
        cases = [(head + "a.txt,849,0\nb,c.txt,849,0.038564", 0.038564),
                 (head + "a.txt,849,3\n", 3.0)]
        for text, seconds in cases:
            with self.subTest(text=text):
                self.assertEqual(read_build_seconds(self.dir.file("resbuild.txt", text)), seconds)
        for text in (head, head + "a.txt,849,x\n", "Dataset\na\n"):
            with self.subTest(text=text):
                with self.assertRaises(ReportError):
                    read_build_seconds(self.dir.file("resbuild.txt", text))

    def test_time_report(self):
        for clock, wall in (("0:00.04", 0.04), ("1:02.50", 62.5), ("1:00:01", 3601.0)):
            with self.subTest(clock=clock):
                path = self.dir.file("t", TIME_REPORT % clock)
                self.assertEqual(run_records.read_time_report(path), (wall, 7196))
        with self.assertRaises(ReportError):
            run_records.read_time_report(self.dir.file("t", "\tExit status: 0\n"))

    def test_peer_log(self):
        path = self.dir.file("p.log", "dataset\t775\t0.020000\nquery\tq1.txt\t4\t3\t10\t0.5\n"
                                      "query\tq2.txt\t8\t1\t-\t0.25\t1\ntotal\t2\t0.75\n")
        run = run_records.read_peer_log(path)
        self.assertEqual((run.read_seconds, run.total_seconds), (0.02, 0.75))
        q1, q2 = run.queries["q1.txt"], run.queries["q2.txt"]
        self.assertEqual((q1.edges, q1.graphs, q1.matches, q1.timed_out), (4, 3, 10, False))
        self.assertEqual((q2.matches, q2.timed_out), (None, True))
        faults = [("query\tq\t4\t3\n", "p.log:1: unreadable query line"),
                  ("query\tq\t4\t3\t1\t0.1\nquery\tq\t4\t3\t1\t0.1\ntotal\t1\t1\n", "listed twice"),
                  ("query\tq\t4\t3\t1\t0.1\n", "no 'total' line")]
        for text, message in faults:
            with self.subTest(message=message):
                with self.assertRaises(ReportError) as e:
                    run_records.read_peer_log(self.dir.file("p.log", text))
                self.assertIn(message, str(e.exception))


def details(dir, name, rows, timed_out=False):
    """A details file from (query, filtering, matching, candidates, graphs,
    matches[, timed out]) rows; TotalTime is filtering + matching."""
    lines = [DETAILS_HEADER + (",TimedOut" if timed_out else "")]
    for r in rows:
        q, f, m, c, g, n = r[:6]
        line = "%s,%.6f,%.6f,%d,%d,%d,%.6f,%d" % (q, f, m, c, g, n, f + m, 10 * c)
        if timed_out:
            line += ",%d" % (r[6] if len(r) > 6 else 0)
        lines.append(line)
    return dir.file(name, "\n".join(lines) + "\n")


class Checks(unittest.TestCase):
    def setUp(self):
        self.dir = Scratch(self)

    def peer(self, lines):
        return run_records.read_peer_log(self.dir.file("p.log", lines + "total\t9\t1.0\n"))

    def test_counts_against_a_peer(self):
        tool = read_details(details(self.dir, "d", [("a", 0, 0, 5, 3, 7, 0), ("b", 0, 0, 5, 2, 4, 0),
                                                   ("c", 0, 0, 5, 1, 1, 1)], timed_out=True))
        # (mode, peer lines, disagreements expected, queries left out)
        cases = [
            ("all", "query\ta\t4\t3\t7\t0\nquery\tb\t4\t2\t4\t0\nquery\tc\t4\t9\t9\t0\n", [], 1),
            ("all", "query\ta\t4\t3\t6\t0\nquery\tb\t4\t2\t4\t0\nquery\tc\t4\t1\t1\t0\n",
             ["m: query a: tool matching graphs 3, matches 7; peer matching graphs 3, matches 6"], 1),
            # -n counts no matches; graphs alone are compared, and the tool's must be 0.
            ("first", "query\ta\t4\t3\t-\t0\nquery\tb\t4\t2\t-\t0\nquery\tc\t4\t1\t-\t0\n",
             ["m: query a: tool matching graphs 3, matches 7; peer matching graphs 3, matches 0 "
              "(not counted)", "m: query b: tool matching graphs 2, matches 4; peer matching "
              "graphs 2, matches 0 (not counted)"], 1),
            # A peer without per-graph figures: the total of maps alone.
            ("matches", "query\ta\t4\t-\t7\t0\nquery\tb\t4\t-\t5\t0\nquery\tc\t4\t-\t1\t0\n",
             ["m: query b: tool matches 4; peer matches 5"], 1),
            (None, "query\ta\t4\t3\t-\t0\nquery\tb\t4\t1\t-\t0\nquery\tz\t4\t1\t-\t0\n",
             ["m: query b: tool matching graphs 2; peer matching graphs 1",
              "m: query c: peer has no row", "m: query z: the tool has no row"], 0),
        ]
        for mode, lines, expected, left in cases:
            with self.subTest(mode=mode, lines=lines):
                result = checks.compare_counts("m", tool, self.peer(lines), "peer", mode)
                self.assertEqual(result.disagreements, expected)
                self.assertEqual(result.left_out, left)

    def test_rows_compared_without_times(self):
        first = read_details(details(self.dir, "1", [("a", 0.1, 0.2, 5, 3, 7), ("b", 0, 0, 4, 1, 1)]))
        slower = read_details(details(self.dir, "2", [("a", 9, 9, 5, 3, 7), ("b", 1, 1, 4, 1, 1)]))
        other = read_details(details(self.dir, "3", [("a", 0.1, 0.2, 5, 3, 8)]))
        self.assertEqual(checks.row_differences(first, slower), [])
        self.assertEqual(checks.row_differences(first, other),
                         ["line 2: a,5,3,7,50,False / a,5,3,8,50,False", "rows: 2 / 1"])
        with self.assertRaises(ReportError):
            checks.details_sums(other, 2)


class Datasets(unittest.TestCase):
    def setUp(self):
        self.dir = Scratch(self)

    def test_replicate_renumbers_and_keeps_labels(self):
        # A label that starts with '#', CR line ends, a blank line between
        # records and a graph without edges.
        src = self.dir.file("in.txt", "#7 first\r\n2\r\n#x\r\nC\r\n1\r\n0 1\r\n\n#8\n1\nO\n0\n")
        out = os.path.join(self.dir.path, "out.txt")
        self.assertEqual(datasets.replicate(src, 2, out), 4)
        with open(out) as f:
            self.assertEqual(f.read(), "#0\n2\n#x\nC\n1\n0 1\n#1\n1\nO\n0\n"
                                       "#2\n2\n#x\nC\n1\n0 1\n#3\n1\nO\n0\n")

    def test_faults(self):
        cases = [("2\nC\n", "in.txt:1: expected a header line"),
                 ("#0\n0\n0\n", "in.txt:2: expected a vertex count of at least 1"),
                 ("#0\n2\nC\nO\nx\n", "in.txt:5: expected a edge count"),
                 ("#0\n2\nC\nO\n3\n0 1\n", "input ends inside a record")]
        for text, message in cases:
            with self.subTest(text=text):
                with self.assertRaises(ReportError) as e:
                    datasets.records(self.dir.file("in.txt", text))
                self.assertIn(message, str(e.exception))

    def test_query_size(self):
        path = self.dir.file("q.txt", "#q\n3\nC\nC\nO\n2\n0 1\n1 2\n")
        self.assertEqual(datasets.query_size(path, "edges"), 2)
        self.assertEqual(datasets.query_size(path, "vertices"), 3)


def figures(total, candidates=4, answers=2):
    return paper.QueryFigures(total / 4, total * 3 / 4, total, candidates, answers)


class PaperTable(unittest.TestCase):
    def test_phases_over_trials(self):
        s = paper.Series("d", "tessera", "-s")
        # Three trials; per-size means 2, 6, 14 for size 1 (median 6, mean
        # 7.3) and 10, 30, 20 for size 2.
        for a, b, c in ((1, 3, 10), (5, 7, 30), (13, 15, 20)):
            s.trials.append({"a": figures(a), "b": figures(b, 0, 0), "c": figures(c, 8, 2)})
        rows = paper.size_rows(s, {"a": 1, "b": 1, "c": 2})
        self.assertEqual([(r.size, r.queries, r.trials) for r in rows], [(1, 2, 3), (2, 1, 3)])
        self.assertEqual(rows[0].times["total"], (2, 6, 14))
        self.assertEqual(rows[0].times["filtering"], (0.5, 1.5, 3.5))
        self.assertEqual(rows[1].times["verification"], (7.5, 15, 22.5))
        # Precision over the size's queries together: (2 + 0) / (4 + 0).
        self.assertEqual((rows[0].candidates, rows[0].answers, rows[0].precision), (2, 1, 0.5))
        self.assertEqual(paper.display_rows(rows, 2)[0][5:8],
                         ["1.50 [0.50, 3.50]", "4.50 [1.50, 10.50]", "6.00 [2.00, 14.00]"])

    def test_peer_without_phases_or_candidates(self):
        s = paper.Series("d", "rdkit", "screen+match")
        s.trials.append({"a": paper.QueryFigures(None, None, 0.5, None, 3)})
        [row] = paper.size_rows(s, {"a": 4})
        self.assertEqual((row.times, row.candidates, row.precision), ({"total": (0.5, 0.5, 0.5)},
                                                                      None, None))
        self.assertEqual(paper.csv_rows([row], "vertices", 3)[0],
                         ["d", "rdkit", "screen+match", "vertices", "4", "1", "1", "", "", "", "",
                          "", "", "0.500", "0.500", "0.500", "", "3.0", ""])
        with self.assertRaises(KeyError):
            paper.size_rows(s, {})

    def test_formats(self):
        self.assertEqual(tables.spread([3, 1, 2]), "1.00 / 2.00 / 3.00")
        self.assertEqual(tables.spread([]), "-")
        self.assertEqual(tables.align([["mode", "wall s"], ["-n -s", "0.5 / 1.0 / 2.0"]]),
                         "  mode   wall s\n  -n -s  0.5 / 1.0 / 2.0\n")
        self.assertEqual(tables.markdown(["a", "b"], [["x", "1"]], 1),
                         "| a | b |\n| --- | ---: |\n| x | 1 |\n")
        tex = tables.latex(["Query edges", "Total s"], [["q_1 & #2", "50%"]], 1, "x")
        self.assertIn("\\begin{tabular}{lr}", tex)
        self.assertIn("q\\_1 \\& \\#2 & 50\\% \\\\", tex)


class Environment(unittest.TestCase):
    def setUp(self):
        self.dir = Scratch(self)

    def test_query_set_digest_follows_names_and_bytes(self):
        q = os.path.join(self.dir.path, "q")
        os.mkdir(q)
        with open(os.path.join(q, "a.txt"), "w") as f:
            f.write("#a\n1\nC\n0\n")
        first = environment.sha256_queries(q)
        os.rename(os.path.join(q, "a.txt"), os.path.join(q, "b.txt"))
        renamed = environment.sha256_queries(q)
        with open(os.path.join(q, "b.txt"), "a") as f:
            f.write("\n")
        self.assertEqual(len({first, renamed, environment.sha256_queries(q)}), 3)

    def test_samples_summarized(self):
        path = self.dir.file("load.tsv", "1\t2.00\t-\n2\t4.00\t1.00\n3\t3.00\t3.00\ncut")
        self.assertEqual(environment.summarize_samples(path),
                         {"load1": {"min": 2.0, "mean": 3.0, "max": 4.0, "samples": 3},
                          "steal_percent": {"min": 1.0, "mean": 2.0, "max": 3.0, "samples": 2}})

    def test_text_names_what_a_citation_needs(self):
        data = self.dir.file("d.txt", "#0\n1\nC\n0\n")
        env = environment.collect(self.dir.path, None, ["bench/run.sh", "--out", "a b"],
                                  dataset=data, seeds="make-queries --seed 3")
        text = environment.text(env, {"load1": {"min": 1, "mean": 1.5, "max": 2, "samples": 2},
                                      "steal_percent": None})
        for wanted in ("cpu: ", "cpu flags: ", "kernel: ", "boost: ", "onetbb: ", "rdkit: ",
                       "networkx: ", "command line: bench/run.sh --out 'a b'",
                       "dataset: %s (sha256 %s)" % (data, environment.sha256_file(data)),
                       "make-queries seeds: make-queries --seed 3",
                       "load (1 min) through the run: min 1, mean 1.5, max 2 (2 samples)"):
            self.assertIn(wanted, text)


class CommandLine(unittest.TestCase):
    """The subcommands as bench/run.sh calls them, in process."""

    def setUp(self):
        self.dir = Scratch(self)
        self.state = os.path.join(self.dir.path, "state")
        self.csv = os.path.join(self.dir.path, "runs.csv")
        self.queries = os.path.join(self.dir.path, "queries")
        os.mkdir(self.queries)
        for name, vertices, edges in (("a", 3, 2), ("b", 2, 1)):
            with open(os.path.join(self.queries, name), "w") as f:
                f.write("#%s\n%d\n%s%d\n%s" % (name, vertices, "C\n" * vertices, edges,
                                                "0 1\n1 2\n"[:4 * edges]))

    def run_cli(self, *args):
        out, err = io.StringIO(), io.StringIO()
        with contextlib.redirect_stdout(out), contextlib.redirect_stderr(err):
            status = commands.main(list(args))
        return status, out.getvalue(), err.getvalue()

    def record_find(self, name, rows, trial, *extra):
        path = details(self.dir, name + ".csv", rows)
        time = self.dir.file(name + ".time", TIME_REPORT % "0:01.50")
        return self.run_cli("record-find", self.state, name, "--time", time, "--details", path,
                            "--queries", "2", "--csv", self.csv, "--paper", *extra, "--",
                            "tessera", "find", "-s", "1", "d.txt", "9", "2", str(trial))

    def test_trials_checked_recorded_and_tabled(self):
        self.assertEqual(self.record_find("f_t1", [("a", 1, 1, 4, 2, 5), ("b", 1, 3, 4, 1, 1)], 1),
                         (0, "8\t3\t6\t6.000\t0\n", ""))
        self.assertEqual(self.record_find("f_t2", [("a", 2, 2, 4, 2, 5), ("b", 1, 1, 4, 1, 1)], 2,
                                          "--same-as", "f_t1")[0], 0)
        status, _, err = self.record_find("f_t3", [("a", 2, 2, 4, 2, 6), ("b", 1, 1, 4, 1, 1)], 3,
                                          "--same-as", "f_t1", "--what", "find -s")
        self.assertEqual(status, 1)
        self.assertIn("bench: find -s: details rows differ (f_t1 against f_t3)", err)

        log = self.dir.file("p_t1.log", "query\ta\t2\t2\t5\t0.5\nquery\tb\t1\t0\t1\t0.1\n"
                                        "total\t2\t0.6\n")
        time = self.dir.file("p_t1.time", TIME_REPORT % "0:03.00")
        self.assertEqual(self.run_cli("record-peer", self.state, "p_t1", "--time", time, "--log",
                                      log, "--pairs", "18", "--csv", self.csv, "--paper", "--",
                                      "baseline", "find", "capped", "1", "d.txt", "9", "2",
                                      "1")[0], 0)
        status, out, _ = self.run_cli("compare", self.state, "f_t1", "p_t1", "--mode", "capped",
                                      "--label", "-s vs capped")
        self.assertEqual((status, out), (1, "-s vs capped: query b: tool matching graphs 1, "
                                            "matches 1; the baseline matching graphs 0, matches 1\n"))
        with open(self.csv) as f:
            runs = list(csv.DictReader(f))
        self.assertEqual([(r["tool"], r["trial"], r["wall_s"], r["candidates"], r["matches"])
                          for r in runs],
                         [("tessera", "1", "1.50", "8", "6"), ("tessera", "2", "1.50", "8", "6"),
                          ("baseline", "1", "3.00", "18", "6")])

        self.assertEqual(self.run_cli("paper", self.state, "--queries", self.queries, "--size-by",
                                      "vertices", "--out", self.dir.path)[0], 0)
        with open(os.path.join(self.dir.path, "paper.csv")) as f:
            table = [(r["system"], r["size"], r["trials"], r["total_min_s"], r["total_max_s"])
                     for r in csv.DictReader(f)]
        self.assertEqual(table, [("tessera", "2", "2", "2.000000", "4.000000"),
                                 ("tessera", "3", "2", "2.000000", "4.000000"),
                                 ("baseline", "2", "1", "0.100000", "0.100000"),
                                 ("baseline", "3", "1", "0.500000", "0.500000")])
        with open(os.path.join(self.dir.path, "paper.md")) as f:
            self.assertIn("| d.txt | tessera | -s | 3 | 1 | 1.500000 [1.000000, 2.000000] |",
                          f.read())


PETERSEN = [(0, 1), (1, 2), (2, 3), (3, 4), (4, 0), (0, 5), (1, 6), (2, 7), (3, 8), (4, 9),
            (5, 7), (7, 9), (9, 6), (6, 8), (8, 5)]


def graph_list(name, labels, edges):
    return "#%s\n%d\n%s%d\n%s" % (name, len(labels), "".join(l + "\n" for l in labels), len(edges),
                                 "".join("%d %d\n" % e for e in edges))


class Peers(unittest.TestCase):
    """The adapters on graphs with known counts: a 5-cycle into the Petersen
    graph has 120 maps, a triangle of equal labels into itself 6; labels
    must agree (an O-triangle maps nowhere)."""

    def setUp(self):
        self.dir = Scratch(self)
        self.dataset = self.dir.file("d.txt", graph_list("0", ["C"] * 10, PETERSEN)
                                     + graph_list("1", ["C"] * 3, [(0, 1), (1, 2), (2, 0)]))
        self.queries = os.path.join(self.dir.path, "q")
        os.mkdir(self.queries)
        for name, labels, edges in (("cycle5", ["C"] * 5, [(i, (i + 1) % 5) for i in range(5)]),
                                    ("tri", ["C"] * 3, [(0, 1), (1, 2), (2, 0)]),
                                    ("otri", ["O"] * 3, [(0, 1), (1, 2), (2, 0)])):
            with open(os.path.join(self.queries, name), "w") as f:
                f.write(graph_list(name, labels, edges))
        self.standin = os.path.join(os.path.dirname(os.path.abspath(__file__)), "ri_standin.py")

    def run_peer(self, peer):
        out = io.StringIO()
        peer.run(self.dataset, self.queries, os.path.join(self.dir.path, "work"), out)
        return run_records.read_peer_log(self.dir.file("peer.log", out.getvalue()))

    def test_counts_of_both_adapters(self):
        os.mkdir(os.path.join(self.dir.path, "work"))
        import adapters
        nx_run = self.run_peer(adapters.NetworkxPeer(timeout=60))
        self.assertEqual({n: (q.graphs, q.matches, q.edges) for n, q in nx_run.queries.items()},
                         {"cycle5": (1, 120, 5), "tri": (1, 6, 3), "otri": (0, 0, 3)})
        ext = self.run_peer(adapters.ExternalMatcher(self.standin))
        self.assertEqual({n: (q.graphs, q.matches) for n, q in ext.queries.items()},
                         {"cycle5": (None, 120), "tri": (None, 6), "otri": (None, 0)})
        self.assertEqual(nx_run.read_seconds is not None, True)

    def test_external_failures_and_limit(self):
        os.mkdir(os.path.join(self.dir.path, "work"))
        import adapters
        cases = [({"STANDIN_FAIL": "1"}, None, "exited with status 3 on query cycle5: stand-in "
                                               "failing on purpose"),
                 ({}, r"^never$", "printed no count of matches on query cycle5")]
        for env, pattern, message in cases:
            with self.subTest(message=message):
                os.environ.update(env)
                self.addCleanup(lambda keys=tuple(env): [os.environ.pop(k, None) for k in keys])
                with self.assertRaises(RuntimeError) as e:
                    self.run_peer(adapters.ExternalMatcher(self.standin, pattern=pattern))
                self.assertIn(message, str(e.exception))
                for k in env:
                    os.environ.pop(k)
        os.environ["STANDIN_SLEEP"] = "5"
        self.addCleanup(lambda: os.environ.pop("STANDIN_SLEEP", None))
        late = self.run_peer(adapters.ExternalMatcher(self.standin, timeout=0.5))
        self.assertTrue(all(q.timed_out for q in late.queries.values()))


if __name__ == "__main__":
    unittest.main()
