"""The bench charts' data (bench/harness/bench_charts.py) and the runs.csv
rows the harness writes for them: runs that were not made are marked, never
drawn as a time, and every system is a series of its own."""

import contextlib
import csv
import io
import os
import re
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "bench",
                                "harness"))

import bench_charts  # noqa: E402
import commands  # noqa: E402
from test_harness import Scratch  # noqa: E402

HEADER = ",".join(commands.RUN_COLUMNS)
OLD_HEADER = ",".join(commands.RUN_COLUMNS[:-1])


def row(tool, mode, threads, wall, status="ok", trial=1, graphs=900, step="find", late="0"):
    return "%s,%s,%s,%d,d.txt,%d,40,%d,%s,100,-,-,-,%s,%s" % (
        tool, step, mode, threads, graphs, trial, wall, late, status)


def charts(scratch, text, log=False, speedup=True, name="runs"):
    path = scratch.file("runs.csv", text)
    series = [(name, bench_charts.cells(bench_charts.read_runs(path)))]
    err = io.StringIO()
    with contextlib.redirect_stderr(err):
        out = bench_charts.write_charts(scratch.path, series, log, speedup)
    return out, err.getvalue()


def plot_line(lines):
    return next(l for l in lines if l.startswith("plot "))


def labels(lines):
    """The marks of a chart: (x, text) of every label."""
    return [(m.group(2), m.group(1)) for m in
            (re.match(r"set label '([^']*)' at ([0-9.]+), graph", l) for l in lines) if m]


class Cells(unittest.TestCase):
    def test_trials_and_statuses_make_one_cell(self):
        cases = [
            # walls, statuses -> median, low, high, status
            (([1.0, 3.0, 2.0], ["ok"] * 3), (2.0, 1.0, 3.0, "ok")),
            (([1.0, None], ["ok", "failed"]), (1.0, 1.0, 1.0, "ok")),
            (([4.0, 5.0], ["ok", "timed-out"]), (4.5, 4.0, 5.0, "timed-out")),
            (([0.0], ["ok"]), (0.0, 0.0, 0.0, "tiny")),
            (([None, None], ["failed", "skipped"]), (None, None, None, "failed")),
            (([None], ["skipped"]), (None, None, None, "skipped")),
        ]
        for (walls, statuses), want in cases:
            with self.subTest(walls=walls, statuses=statuses):
                c = bench_charts.Cell(walls, statuses)
                self.assertEqual((c.median, c.low, c.high, c.status), want)

    def test_rows_refused_name_the_file_and_line(self):
        d = Scratch(self)
        cases = [
            (HEADER + "\n" + row("tessera", "-s", 1, "0.5").replace(",1,d.txt", ",two,d.txt"),
             'runs.csv:2: thread count "two" is not a whole number'),
            (HEADER + "\n" + row("tessera", "-s", 1, "-"), 'runs.csv:2: wall time "-" is not a number'),
            (HEADER + "\n" + row("tessera", "-s", 1, "0.5", status="lost"), 'runs.csv:2: status "lost"'),
            (HEADER + "\n" + row("tessera", "-s", 1, "0.5") + ",x", "runs.csv:2: expected 15"),
            ("a,b\n1,2\n", "runs.csv:1: not a bench CSV header"),
        ]
        for text, message in cases:
            with self.subTest(message):
                with self.assertRaises(bench_charts.ChartError) as caught:
                    bench_charts.read_runs(d.file("runs.csv", text + "\n"))
                self.assertIn(message, str(caught.exception))

    def test_a_csv_without_the_status_column_reads_its_timed_out_runs(self):
        d = Scratch(self)
        old = OLD_HEADER + "\n" + "\n".join(r.rsplit(",", 1)[0] for r in (
            row("baseline", "all", 1, "9.00", late="3"), row("tessera", "-s", 1, "0.50"),
            row("tessera", "-s", 1, "0.20", graphs=10)))
        table = bench_charts.cells(bench_charts.read_runs(d.file("runs.csv", old + "\n")))
        # The smaller dataset (a scale run) is not the headline.
        self.assertEqual({k: {t: (c.median, c.status) for t, c in v.items()} for k, v in table.items()},
                         {("baseline", "find", "all"): {1: (9.0, "timed-out")},
                          ("tessera", "find", "-s"): {1: (0.5, "ok")}})


class Charts(unittest.TestCase):
    CSV = "\n".join([
        HEADER,
        row("tessera", "-s", 1, "0.50"), row("tessera", "-s", 1, "0.70", trial=2),
        row("tessera", "-s", 2, "0.30"), row("tessera", "-s", 4, "0.20"),
        row("baseline", "all", 1, "-", status="skipped").replace(",100,", ",-,"),
        row("networkx", "all", 1, "-", status="failed").replace(",100,", ",-,"),
        row("external", "matches", 1, "3.00", status="timed-out", late="2"),
        row("tessera", "empty-queries", 1, "0.00", step="load"),
        row("rdkit", "screen+match", 1, "2.00"), row("rdkit", "screen+match", 2, "-", status="failed"),
    ]) + "\n"

    def test_runs_not_made_are_marked_where_their_bar_would_be(self):
        d = Scratch(self)
        out, _ = charts(d, self.CSV, log=True)
        find = out["bench_find.png"]
        # Categories in the order first met; the bars of each system a
        # series of its own, named in the key.
        tics = re.search(r"set xtics \((.*)\) rotate", "\n".join(find)).group(1)
        self.assertEqual(re.findall(r"'([^']*)' (\d+)", tics),
                         [("tool find -s", "0"), ("baseline find all", "1"), ("networkx find all", "2"),
                          ("external find matches", "3"), ("tool load empty-queries", "4"),
                          ("rdkit find screen+match", "5")])
        plot = plot_line(find)
        self.assertEqual(re.findall(r"with boxes [^,]* title '([^']*)'", plot),
                         ["tool", "external matcher", "RDKit"])
        self.assertEqual(sorted(labels(find)), [("1.000", "not run (skipped)"), ("2.000", "not run (failed)"),
                                        ("4.000", "< 0.01 s")])
        for title in ("not run (failed or left out)", "below the timer (0.01 s)",
                      "queries reached the time limit (a lower bound)"):
            self.assertIn("title '%s'" % title, plot)
        # Only values above 0 draw, and the log axis is fitted to them.
        self.assertIn("set yrange [0.333333:4.5]", find)
        data = [l.split() for f in sorted(os.listdir(d.path)) if f.endswith(".dat")
                for l in open(os.path.join(d.path, f))]
        self.assertNotIn("nan", " ".join(" ".join(r) for r in data).lower())
        self.assertIn(["0", "0.6", "0.5", "0.7"], data)

    def test_thread_series_mark_the_counts_they_lack(self):
        d = Scratch(self)
        out, _ = charts(d, self.CSV + row("tessera", "-n -s", 1, "0.8") + "\n" +
                        row("tessera", "-n -s", 4, "0.4") + "\n" + row("tessera", "-s -c", 4, "0.1") + "\n")
        threads = out["bench_threads.png"]
        self.assertIn("set xtics (1, 2, 4) nomirror", threads)
        # rdkit failed at 2 threads and has no 4; -n -s has no 2; -s -c ran
        # on 4 threads alone, so it is here with its other counts marked.
        self.assertEqual(sorted(labels(threads)), [("1", ""), ("2", ""), ("2", ""), ("2", ""), ("4", "")])
        plot = plot_line(threads)
        self.assertEqual(re.findall(r"title '([^']*)'", plot),
                         ["rdkit find screen+match", "rdkit find screen+match: not run (or below the timer)",
                          "tool find -n -s", "tool find -n -s: not run (or below the timer)", "tool find -s",
                          "tool find -s -c", "tool find -s -c: not run (or below the timer)"])
        speedup = out["bench_speedup.png"]
        plot = plot_line(speedup)
        self.assertTrue(plot.startswith("plot (x >= 1 ? x / 1 : NaN) with lines"))
        # -s -c has no run on 1 thread: no speed-up to draw.
        self.assertNotIn("-s -c", plot)
        # The range holds every speed-up and the ideal line's end: -s goes
        # from 0.6 s to 0.2 s (3x) on 4 threads.
        low, high = map(float, re.search(r"set yrange \[([0-9.]+):([0-9.]+)\]", "\n".join(speedup)).groups())
        self.assertLessEqual(low, 1.0)
        self.assertGreaterEqual(high, 4.0)

    def test_charts_with_nothing_to_draw_are_left_out_and_said_so(self):
        d = Scratch(self)
        text = HEADER + "\n" + row("baseline", "all", 1, "-", status="skipped") + "\n"
        out, err = charts(d, text)
        self.assertEqual(out, {})
        self.assertIn("plot: bench_find.png left out: no run with a time to draw", err)

    def test_several_csv_files_keep_their_names_in_the_key(self):
        d = Scratch(self)
        path = d.file("runs.csv", self.CSV)
        series = [(n, bench_charts.cells(bench_charts.read_runs(path))) for n in ("before", "after")]
        out = bench_charts.write_charts(d.path, series, False, False)
        plot = plot_line(out["bench_find.png"])
        self.assertEqual(re.findall(r"with boxes [^,]* title '([^']*)'", plot),
                         ["before: tool", "before: external matcher", "before: RDKit",
                          "after: tool", "after: external matcher", "after: RDKit"])
        self.assertNotIn("bench_speedup.png", out)


class MissingRows(unittest.TestCase):
    def test_runs_not_made_get_a_row_of_their_own(self):
        d = Scratch(self)
        path = os.path.join(d.path, "runs.csv")
        time = d.file("t.time", "\tElapsed (wall clock) time (h:mm:ss or m:ss): 0:01.50\n"
                                "\tMaximum resident set size (kbytes): 7196\n")
        log = d.file("p.log", "query\ta\t2\t2\t5\t0.5\t1\ntotal\t1\t0.5\n")
        with contextlib.redirect_stdout(io.StringIO()):
            self.assertEqual(commands.main(["record-missing", "--csv", path, "--status", "skipped", "--",
                                            "baseline", "find", "all", "1", "d.txt", "9", "2", "1"]), 0)
            self.assertEqual(commands.main(["record-peer", os.path.join(d.path, "state"), "p_t1", "--time",
                                            time, "--log", log, "--csv", path, "--",
                                            "networkx", "find", "all", "1", "d.txt", "9", "2", "1"]), 0)
        with open(path) as f:
            rows = list(csv.DictReader(f))
        self.assertEqual([(r["tool"], r["wall_s"], r["peak_kb"], r["timed_out"], r["status"]) for r in rows],
                         [("baseline", "-", "-", "-", "skipped"), ("networkx", "1.50", "7196", "1", "timed-out")])
        err = io.StringIO()
        with contextlib.redirect_stderr(err):
            self.assertEqual(commands.main(["record-missing", "--csv", path, "--status", "skipped", "--",
                                            "baseline", "find"]), 1)
        self.assertIn("--row needs 8 fields", err.getvalue())


if __name__ == "__main__":
    unittest.main()
