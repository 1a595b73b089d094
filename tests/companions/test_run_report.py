"""The run report (--run-report=FILE) of both commands: it conforms to its
schema, its figures are those of the details, results and build reports,
its digests are those of the harness's record, query names of any bytes
survive it, and a run that fails or cannot write it leaves none."""

import hashlib
import json
import os
import stat
import subprocess
import sys
import time
import unittest

import harness
from harness import ROOT, Scratch, run_tool

import reports
import run_report

sys.path.insert(0, os.path.join(ROOT, "bench", "harness"))
import environment  # noqa: E402

TINY = os.path.join(ROOT, "examples", "tiny.txt")
TINY_QUERIES = os.path.join(ROOT, "examples", "tiny_queries") + "/"
MOLECULES = os.path.join(ROOT, "examples", "molecules40.txt")
MOLECULE_QUERIES = os.path.join(ROOT, "examples", "molecules_queries") + "/"


def load(path):
    with open(path, encoding="utf-8") as f:
        return json.load(f)


def write_clique_case(scratch):
    """A 12-clique and a 10-vertex path query: 12!/2 maps, a search that
    runs far longer than any limit or signal below waits."""
    ring = 12
    lines = ["#g", str(ring)] + ["C"] * ring + [str(ring * (ring - 1) // 2)]
    lines += ["%d %d" % (a, b) for a in range(ring) for b in range(a + 1, ring)]
    scratch.write("clique.txt", "\n".join(lines) + "\n")
    path = ["#q", "10"] + ["C"] * 10 + ["9"] + ["%d %d" % (i, i + 1) for i in range(9)]
    scratch.write("cq/path.txt", "\n".join(path) + "\n")
    scratch.write("cq/edge.txt", "#e\n2\nC\nC\n1\n0 1\n")


def tool(args, cwd):
    return subprocess.run([harness.TOOL] + list(args), cwd=cwd, capture_output=True, text=True,
                          errors="replace", timeout=300)


class ReportFigures(unittest.TestCase):
    """A report of each command, in the modes whose rows differ, against the
    files the same run wrote."""

    def build(self, scratch, dataset, extra=()):
        os.makedirs(scratch.join("res"), exist_ok=True)
        run_tool(["-bb", "--run-report=build.json"] + list(extra) + [dataset, "res/"],
                 scratch.path)
        return load(scratch.join("build.json"))

    def test_build_report(self):
        for extra, phases in (((), ["read_and_index", "write_database", "write_image"]),
                              (("--no-image", "-j2"), ["read_and_index", "write_database"])):
            with self.subTest(extra=extra):
                scratch = Scratch(self)
                doc = self.build(scratch, MOLECULES, extra)
                self.assertEqual(run_report.check_file(scratch.join("build.json")), [])
                self.assertEqual([p["name"] for p in doc["phases"]], phases)
                self.assertEqual(doc["database"]["bytes"],
                                 os.path.getsize(scratch.join("database.data")))
                self.assertEqual(doc["database"]["image_written"], "--no-image" not in extra)
                row = reports.parse_build(scratch.read("res/resbuild.txt"))[-1]
                self.assertEqual(int(row["Size (KB)"]), doc["database"]["bytes"] // 1024)
                self.assertEqual(doc["settings"]["threads"], 2 if "-j2" in extra else 1)
                self.assertEqual(doc["command_line"][1:], ["-bb", "--run-report=build.json"] +
                                 list(extra) + [MOLECULES, "res/"])
                self.assertEqual(doc["environment"]["dataset"]["sha256"],
                                 environment.sha256_file(MOLECULES))
                self.assertNotIn("queries", doc["environment"])

    def test_find_report_equals_the_files(self):
        modes = [
            ([], 3),
            (["-s", "--time-digits=6", "--timeout=30"], 6),
            (["-n", "--size-by=vertices"], 3),
            (["-s", "-l", "-j2", "--answers"], 3),
            (["-s", "-j3", "--concurrent-queries=3", "--time-digits=9"], 9),
            (["-j2", "--concurrent-queries", "--timeout=30"], 3),
            (["-s", "--no-index"], 3),
        ]
        for dataset, queries in ((TINY, TINY_QUERIES), (MOLECULES, MOLECULE_QUERIES)):
            scratch = Scratch(self)
            self.build(scratch, dataset)
            leaf = os.path.basename(dataset)
            for mode, digits in modes:
                with self.subTest(dataset=leaf, mode=mode):
                    run_tool(["-fb", "--run-report=find.json"] + mode + [dataset, queries, "res/"],
                             scratch.path)
                    self.assertEqual(run_report.check_file(scratch.join("find.json")), [])
                    doc = load(scratch.join("find.json"))
                    self.assert_details(doc, reports.read_details(scratch.join("res", "details_" + leaf)), digits)
                    self.assert_results(doc, reports.read_results(scratch.join("res", "results_" + leaf)), digits)
                    self.assertEqual(doc["load_source"], "dataset" if "--no-index" in mode else "image")
                    self.assertEqual(doc["environment"]["queries"]["sha256"],
                                     environment.sha256_queries(queries))
                    self.assertEqual(doc["settings"]["size_by"],
                                     "vertices" if "--size-by=vertices" in mode else "edges")
                    lanes = {"--concurrent-queries=3": 3, "--concurrent-queries": 2}
                    self.assertEqual(doc["settings"]["concurrent_queries"],
                                     max([1] + [lanes.get(m, 1) for m in mode]))

    def test_timed_out_queries(self):
        scratch = Scratch(self)
        write_clique_case(scratch)
        self.build(scratch, "clique.txt")
        run_tool(["-fb", "-s", "--cap=0", "--timeout=0.2", "--run-report=find.json", "clique.txt",
                  "cq/", "res/"], scratch.path)
        self.assertEqual(run_report.check_file(scratch.join("find.json")), [])
        doc = load(scratch.join("find.json"))
        self.assertEqual({q["name"]: q["timed_out"] for q in doc["queries"]},
                         {"path.txt": True, "edge.txt": False})
        self.assert_details(doc, reports.read_details(scratch.join("res", "details_clique.txt")), 3)
        self.assert_results(doc, reports.read_results(scratch.join("res", "results_clique.txt")), 3)
        self.assertEqual([(s["size"], s["queries"], s["timed_out"]) for s in doc["sizes"]],
                         [(1, 1, 0), (9, 0, 1)])

    def assert_details(self, doc, details, digits):
        self.assertEqual([q["name"] for q in doc["queries"]], [r.name for r in details.rows])
        for q, row in zip(doc["queries"], details.rows):
            s = q["seconds"]
            self.assertEqual("%.*f" % (digits, s["filtering"]), row["FilteringTime"])
            self.assertEqual("%.*f" % (digits, s["verification"]), row["MatchingTime"])
            self.assertEqual("%.*f" % (digits, s["total"]), row["TotalTime"])
            for key, column in (("candidates", "Candidates"), ("matching_graphs", "MatchingGraphs"),
                                ("matches", "Matches"), ("comparisons", "Comparions")):
                self.assertEqual(q[key], int(row[column]), (q["name"], key))
            self.assertEqual(q["timed_out"], row.timed_out())
            # The steps lie inside the query's total.
            self.assertLessEqual(s["first_filter"] + s["second_filter"], s["filtering"] + 1e-5)
            self.assertLessEqual(s["features"] + s["filtering"] + s["verification"], s["total"] + 1e-5)

    def assert_results(self, doc, results, digits):
        self.assertEqual([s["size"] for s in doc["sizes"]], sorted(results))
        for size in doc["sizes"]:
            cells = results[size["size"]]
            means = size["means"]
            for key, column in (("filtering_time", "FilteringTime"),
                                ("matching_time", "MatchingTime"), ("total_time", "TotalTime")):
                self.assertEqual("%.*f" % (digits, means[key]), cells[column])
            for key, column in (("candidates", "Candidates"), ("matching_graphs", "MatchingGraphs"),
                                ("matches", "Matches"), ("comparisons", "Comparisons")):
                self.assertEqual("%.3f" % means[key], cells[column])
            if "TimedOut" in cells:
                self.assertEqual(size["timed_out"], int(cells["TimedOut"]))
        by = "vertices" if doc["size_by"] == "vertices" else "edges"
        counted = {}
        for q in doc["queries"]:
            counted[q[by]] = counted.get(q[by], 0) + (not q["timed_out"])
        self.assertEqual({s["size"]: s["queries"] for s in doc["sizes"]}, counted)


class SchemaChecker(unittest.TestCase):
    """The checker refuses what breaks the schema, so that a conforming
    report above means something."""

    def test_broken_reports_are_refused(self):
        scratch = Scratch(self)
        os.makedirs(scratch.join("res"))
        run_tool(["-bb", TINY, "res/"], scratch.path)
        run_tool(["-fb", "-s", "--run-report=r.json", TINY, TINY_QUERIES, "res/"], scratch.path)
        good = load(scratch.join("r.json"))
        schema = run_report.load_schema()
        self.assertEqual(run_report.errors(good, schema), [])

        def drop(doc, *path):
            for key in path[:-1]:
                doc = doc[key]
            del doc[path[-1]]

        def put(value, *path):
            def change(doc):
                for key in path[:-1]:
                    doc = doc[key]
                doc[path[-1]] = value
            return change

        breaks = {
            "missing version": lambda d: drop(d, "version"),
            "version 2": put(2, "version"),
            "schema renamed": put("other", "schema"),
            "unknown field": put(1, "extra"),
            "unknown query field": put(1, "queries", 0, "extra"),
            "time as a boolean": put(True, "queries", 0, "seconds", "total"),
            "negative count": put(-1, "queries", 0, "matches"),
            "time as a string": put("0.1", "phases", 0, "seconds"),
            "count as a string": put("6", "queries", 0, "candidates"),
            "digest not hex": put("ABC", "environment", "dataset", "sha256"),
            "two load figures": put(["1.0", "2.0"], "environment", "load_at_end"),
            "unknown phase": put("think", "phases", 1, "name"),
            "missing step time": lambda d: drop(d, "queries", 0, "seconds", "reading"),
            "find without queries": lambda d: drop(d, "queries"),
            "build phases in a find": put("build", "command"),
            "size_by unknown": put("weight", "size_by"),
            "steal above 100": put(150.0, "environment", "steal_percent"),
        }
        for what, change in breaks.items():
            with self.subTest(what):
                doc = json.loads(json.dumps(good))
                change(doc)
                self.assertNotEqual(run_report.errors(doc, schema), [])
        with self.assertRaises(ValueError):
            run_report.errors(good, {"type": "object", "uniqueItems": True})
        # As a command: a line per report, status 1 when one does not conform.
        bad = dict(good, version=2)
        with open(scratch.join("bad.json"), "w") as f:
            json.dump(bad, f)
        checker = os.path.join(ROOT, "tools", "run_report.py")
        r = subprocess.run([sys.executable, checker, "r.json"], cwd=scratch.path,
                           capture_output=True, text=True)
        self.assertEqual((r.returncode, r.stdout), (0, "r.json: conforms\n"))
        r = subprocess.run([sys.executable, checker, "r.json", "bad.json"], cwd=scratch.path,
                           capture_output=True, text=True)
        self.assertEqual(r.returncode, 1)
        self.assertIn("bad.json: does not conform\n", r.stdout)
        self.assertIn("$.version", r.stdout)


class BuildVersion(unittest.TestCase):
    """The header the build makes for the report's commit and compiler."""

    def make(self, source_dir, scratch):
        out = scratch.join("build_version.h")
        # git looks no higher than the scratch directory for a tree.
        env = dict(os.environ, GIT_CEILING_DIRECTORIES=scratch.path)
        subprocess.run(["cmake", "-DSOURCE_DIR=" + source_dir, "-DOUTPUT=" + out,
                        "-DCOMPILER=/bin/true", '-DFLAGS=-O2 -DX="a\\b"', "-DBUILD_TYPE=Release",
                        "-P", os.path.join(ROOT, "cmake", "build_version.cmake")],
                       check=True, capture_output=True, timeout=60, env=env)
        with open(out) as f:
            return f.read()

    def test_commit_in_and_outside_a_git_tree(self):
        scratch = Scratch(self)
        os.makedirs(scratch.join("plain"))
        text = self.make(scratch.join("plain"), scratch)
        self.assertIn('#define TESSERA_COMMIT_DESCRIBE "unknown"\n', text)
        self.assertIn('#define TESSERA_COMMIT_SHA "unknown"\n', text)
        # Quotes and backslashes of the flags stay one C string.
        self.assertIn('#define TESSERA_CXX_FLAGS "-O2 -DX=\\"a\\\\b\\""\n', text)
        git = subprocess.run(["git", "-C", ROOT, "rev-parse", "HEAD"], capture_output=True,
                             text=True)
        if git.returncode == 0:
            text = self.make(ROOT, scratch)
            self.assertIn('#define TESSERA_COMMIT_SHA "%s"\n' % git.stdout.strip(), text)


class QueryNames(unittest.TestCase):
    def test_names_of_any_bytes(self):
        # Quotes, backslashes, a tab, UTF-8 and bytes that are no UTF-8: the
        # report parses, and each name is the file's, invalid bytes U+FFFD.
        names = [b'say "hi".txt', b"back\\slash.txt", b"tab\there.txt", "caf\u00e9.txt".encode(),
                 b"latin\xe9\xff.txt", b"{\"a\": [1]}.txt"]
        scratch = Scratch(self)
        os.makedirs(scratch.join("q"))
        os.makedirs(scratch.join("res"))
        for name in names:
            with open(os.path.join(scratch.join("q").encode(), name), "w") as f:
                f.write("#q\n2\nC\nC\n1\n0 1\n")
        run_tool(["-bb", TINY, "res/"], scratch.path)
        run_tool(["-fb", "-s", "--run-report=r.json", TINY, "q/", "res/"], scratch.path)
        with open(scratch.join("r.json"), "rb") as f:
            raw = f.read()
        doc = json.loads(raw.decode("utf-8"))
        self.assertEqual(run_report.check_file(scratch.join("r.json")), [])
        self.assertEqual(sorted(q["name"] for q in doc["queries"]),
                         sorted(n.decode("utf-8", "replace") for n in names))
        self.assertEqual({q["matching_graphs"] for q in doc["queries"]}, {6})


class FailedRuns(unittest.TestCase):
    """What is left when the report cannot be written or the run fails."""

    def setUp(self):
        self.scratch = Scratch(self)
        os.makedirs(self.scratch.join("res"))
        run_tool(["-bb", TINY, "res/"], self.scratch.path)
        run_tool(["-fb", "-s", TINY, TINY_QUERIES, "res/"], self.scratch.path)
        self.details = self.scratch.read("res/details_tiny.txt")

    def assert_no_temporaries(self, directory):
        left = [n for n in os.listdir(self.scratch.join(directory)) if ".json." in n]
        self.assertEqual(left, [])

    def test_unusable_paths_fail_before_the_run(self):
        os.makedirs(self.scratch.join("adir"))
        os.makedirs(self.scratch.join("locked"))
        os.chmod(self.scratch.join("locked"), stat.S_IRUSR | stat.S_IXUSR)
        self.addCleanup(os.chmod, self.scratch.join("locked"), stat.S_IRWXU)
        cases = [("missing/r.json", "missing/r.json"), ("adir", "adir"),
                 ("locked/r.json", "locked/r.json"), (TINY, TINY),
                 ("res/details_tiny.txt", "res/details_tiny.txt"),
                 (TINY_QUERIES + "r.json", TINY_QUERIES + "r.json")]
        if os.geteuid() == 0:
            cases = [c for c in cases if not c[0].startswith("locked")]
        for path, named in cases:
            with self.subTest(path=path):
                before = os.stat(TINY).st_mtime_ns
                r = tool(["-fb", "-s", "--run-report=" + path, TINY, TINY_QUERIES, "res/"],
                         self.scratch.path)
                self.assertEqual(r.returncode, 1, r.stdout)
                self.assertIn("'" + named + "'", r.stdout)
                # Refused before any query ran: the earlier details stand.
                self.assertNotIn("Query", r.stdout)
                self.assertEqual(self.scratch.read("res/details_tiny.txt"), self.details)
                self.assertEqual(os.stat(TINY).st_mtime_ns, before)
        self.assertFalse(os.path.exists(os.path.join(TINY_QUERIES, "r.json")))
        r = tool(["-bb", "--run-report=res/resbuild.txt", TINY, "res/"], self.scratch.path)
        self.assertEqual(r.returncode, 1, r.stdout)

    def test_failed_run_leaves_the_earlier_report(self):
        run_tool(["-fb", "-s", "--run-report=r.json", TINY, TINY_QUERIES, "res/"], self.scratch.path)
        earlier = self.scratch.read("r.json")
        bad = self.scratch.write("bad/q.txt", "#q\n2\nC\nC\n1\n0 7\n")
        for args in (["-fb", "-s", "--run-report=r.json", TINY, os.path.dirname(bad) + "/", "res/"],
                     ["-fb", "-s", "--run-report=r.json", TINY, "nowhere/", "res/"],
                     ["-bb", "--run-report=r.json", "nowhere.txt", "res/"]):
            with self.subTest(args=args):
                r = tool(args, self.scratch.path)
                self.assertEqual(r.returncode, 1, r.stdout)
                self.assertEqual(self.scratch.read("r.json"), earlier)
                self.assert_no_temporaries(".")

    def test_stopped_run_leaves_no_temporary(self):
        # A query whose verification runs long, ended by SIGTERM.
        scratch = self.scratch
        write_clique_case(scratch)
        run_tool(["-bb", "clique.txt", "res/"], scratch.path)
        p = subprocess.Popen([harness.TOOL, "-fb", "-s", "--cap=0", "--run-report=r.json",
                              "clique.txt", "cq/", "res/"], cwd=scratch.path,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            # Stopped once the run has made the report's temporary and its
            # details: inside the query's search.
            for _ in range(500):
                if any(".json." in n for n in os.listdir(scratch.path)) and any(
                        n.startswith("details_clique.txt.") for n in os.listdir(scratch.join("res"))):
                    break
                time.sleep(0.01)
            time.sleep(0.1)
            p.terminate()
            self.assertEqual(p.wait(timeout=30), -15)
        finally:
            if p.poll() is None:
                p.kill()
        self.assertFalse(os.path.exists(scratch.join("r.json")))
        self.assert_no_temporaries(".")


if __name__ == "__main__":
    harness.main()
