"""The Python module against the command-line tool: the same inputs give the
same rows, in every mode; errors are exceptions that leave the database
usable; searches from several threads at once; a long search is stopped by
Ctrl-C; memory stays flat over many queries."""

import csv
import os
import re
import resource
import shutil
import signal
import subprocess
import threading
import time
from pathlib import Path

import pytest

import tessera

TOOL = os.environ["TESSERA_BINARY"]
SOURCE = Path(os.environ["TESSERA_SOURCE_DIR"])
MOLECULES = SOURCE / "examples" / "molecules40.txt"
QUERIES = SOURCE / "examples" / "molecules_queries"
TINY = SOURCE / "examples" / "tiny.txt"

# Python's settings and the find switches that ask the same.
MODES = [
    ({}, []),
    ({"mode": "capped"}, ["-s"]),
    ({"mode": "first"}, ["-n", "-s"]),
    ({"labels": True}, ["-l"]),
    ({"labels": True, "mode": "capped"}, ["-l", "-s"]),
    ({"labels": True, "mode": "first"}, ["-l", "-n", "-s"]),
    ({"directed": True}, ["-d"]),
    ({"order": True}, ["--order"]),
]


@pytest.fixture(scope="module")
def work(tmp_path_factory):
    root = tmp_path_factory.mktemp("tessera")
    shutil.copy(MOLECULES, root / "molecules40.txt")
    (root / "res").mkdir()
    subprocess.run([TOOL, "-bb", "molecules40.txt", "res/"], cwd=root, check=True,
                   capture_output=True)
    return root


@pytest.fixture(scope="module")
def db(work):
    return tessera.open(work / "database.data", work / "molecules40.txt")


def cli_run(work, switches):
    out = work / ("res_" + "_".join(s.strip("-") for s in switches))
    if out.exists():
        shutil.rmtree(out)
    out.mkdir()
    subprocess.run([TOOL, "-fb", *switches, "--answers", "--mappings", "molecules40.txt",
                    str(QUERIES) + "/", out.name + "/"], cwd=work, check=True,
                   capture_output=True)
    with open(out / "details_molecules40.txt", newline="") as f:
        details = {row["QueryName"]: row for row in csv.DictReader(f)}
    answers = {}
    with open(out / "answers_molecules40.txt", newline="") as f:
        for row in csv.DictReader(f):
            answers.setdefault(row["QueryName"], []).append(row)
    maps = {}
    for path in (out / "mappings_molecules40.txt").iterdir():
        if path.name.startswith("."):  # the directory's own marker
            continue
        per_graph = {}
        graph = None
        for line in path.read_text().splitlines():
            if line.startswith("Graph:"):
                graph = int(line[6:])
                per_graph[graph] = []
            elif line:
                pairs = dict((int(q), int(g)) for q, g in re.findall(r"\((\d+),(\d+)\)", line))
                per_graph[graph].append([pairs[q] for q in range(len(pairs))])
        maps[path.name] = per_graph
    return details, answers, maps


@pytest.mark.parametrize("settings,switches", MODES, ids=[" ".join(s) or "default" for _, s in MODES])
def test_rows_equal_the_find_command(work, db, settings, switches):
    details, answers, maps = cli_run(work, switches)
    for query in sorted(QUERIES.iterdir()):
        result = db.find(query, maps=True, occurrences=True, **settings)
        row = details[query.name]
        assert (result.candidates, result.matching_graphs, result.matches, result.comparisons) == \
            (int(row["Candidates"]), int(row["MatchingGraphs"]), int(row["Matches"]),
             int(row["Comparions"])), query.name
        expected = [(int(a["GraphId"]), a["GraphName"], int(a["Matches"]),
                     int(a["Occurrences"]) if a["Occurrences"] else None)
                    for a in answers.get(query.name, [])]
        got = [(h.graph_id, h.name, h.matches, h.occurrences) for h in result]
        assert got == expected, query.name
        assert {h.graph_id: h.maps for h in result} == maps.get(query.name, {}), query.name


def test_the_image_gives_the_same_results(work, tmp_path):
    # The find command's build leaves the image; a Python build without one
    # loads the files as the find command then does.
    with_image = tessera.open(work / "database.data", work / "molecules40.txt")
    assert with_image.image_unused == ""
    tessera.build(work / "molecules40.txt", tmp_path / "plain.db", image=False)
    plain = tessera.open(tmp_path / "plain.db", work / "molecules40.txt")
    assert plain.image_unused == "absent"
    assert with_image.names() == plain.names()
    for settings, _ in MODES:
        for query in sorted(QUERIES.iterdir()):
            a = with_image.find(query, maps=True, occurrences=True, **settings)
            b = plain.find(query, maps=True, occurrences=True, **settings)
            assert [(h.graph_id, h.matches, h.occurrences, h.maps) for h in a] == \
                [(h.graph_id, h.matches, h.occurrences, h.maps) for h in b]
            assert (a.candidates, a.comparisons) == (b.candidates, b.comparisons)


def test_threads_give_the_same_results(work):
    one = tessera.open(work / "database.data", work / "molecules40.txt")
    four = tessera.open(work / "database.data", work / "molecules40.txt", threads=4)
    for query in sorted(QUERIES.iterdir()):
        a, b = one.find(query, maps=True), four.find(query, maps=True)
        assert [(h.graph_id, h.matches, h.maps) for h in a] == \
            [(h.graph_id, h.matches, h.maps) for h in b]
        assert (a.candidates, a.comparisons) == (b.candidates, b.comparisons)


def test_query_as_text_path_and_graph_agree(db):
    import networkx as nx
    path = sorted(QUERIES.iterdir())[0]
    text = path.read_text()
    graph = tessera.nx.from_graph_list(text)
    rows = [[(h.graph_id, h.matches) for h in db.find(q)] for q in (path, str(path), text, graph)]
    assert rows[0] and all(r == rows[0] for r in rows)
    assert isinstance(graph, nx.Graph)


def test_errors_are_exceptions_and_leave_the_database_usable(work, db):
    before = [(h.graph_id, h.matches) for h in db.find(sorted(QUERIES.iterdir())[0])]
    cases = [
        ("#0\n2\nC\nC\n1\n0 5\n", "0 5"),             # an edge to a vertex that is not there
        ("#0\nx\n", "riga 2"),                          # no vertex count
        (work / "no such query.txt", "no such query"),  # a file that is not there
    ]
    for query, said in cases:
        with pytest.raises((tessera.Error, OSError)) as caught:
            db.find(query)
        assert said in str(caught.value)
    with pytest.raises(ValueError):
        db.find(sorted(QUERIES.iterdir())[0], mode="every")
    with pytest.raises(tessera.Error):
        tessera.open(work / "not a database", work / "molecules40.txt")
    assert [(h.graph_id, h.matches) for h in db.find(sorted(QUERIES.iterdir())[0])] == before


def test_several_threads_search_one_database(db):
    queries = sorted(QUERIES.iterdir())
    expected = {q.name: [(h.graph_id, h.matches) for h in db.find(q)] for q in queries}
    failures = []

    def search(seed):
        for i in range(20):
            q = queries[(seed + i) % len(queries)]
            got = [(h.graph_id, h.matches) for h in db.find(q)]
            if got != expected[q.name]:
                failures.append(q.name)

    workers = [threading.Thread(target=search, args=(s,)) for s in range(6)]
    for w in workers:
        w.start()
    for w in workers:
        w.join()
    assert failures == []
    for concurrent in (1, 3, 8):
        batch = db.find_many(queries * 3, concurrent=concurrent)
        assert [[(h.graph_id, h.matches) for h in r] for r in batch] == \
            [expected[q.name] for q in queries * 3]
        assert [r.query for r in batch] == [str(q) for q in queries * 3]
    with pytest.raises(tessera.Error):
        db.find_many([queries[0], "#0\n2\nC\nC\n1\n0 5\n"], concurrent=2)
    assert db.find_many([]) == []


def test_new_labels_of_a_query_do_not_disturb_another_database(tmp_path):
    # Each database keeps its own label codes, though the library's table is
    # one per process.
    (tmp_path / "a.txt").write_text("#0\n2\nC\nO\n1\n0 1\n")
    (tmp_path / "b.txt").write_text("#0\n2\nN\nS\n1\n0 1\n#1\n2\nS\nS\n1\n0 1\n")
    tessera.build(tmp_path / "a.txt", tmp_path / "a.db")
    tessera.build(tmp_path / "b.txt", tmp_path / "b.db")
    a = tessera.open(tmp_path / "a.db", tmp_path / "a.txt")
    b = tessera.open(tmp_path / "b.db", tmp_path / "b.txt")
    query = "#q\n2\nS\nS\n1\n0 1\n"
    assert [(h.graph_id, h.matches) for h in b.find(query)] == [(1, 2)]
    assert len(a.find(query)) == 0
    assert [(h.graph_id, h.matches) for h in a.find("#q\n2\nC\nO\n1\n0 1\n")] == [(0, 1)]
    assert [(h.graph_id, h.matches) for h in b.find(query)] == [(1, 2)]


def test_timeout_and_interrupt(tmp_path):
    # Every map of an unlabelled 12-path in K14: far too many to finish.
    n = 14
    edges = [(i, j) for i in range(n) for j in range(i + 1, n)]
    (tmp_path / "k.txt").write_text("#0\n%d\n%s\n%d\n%s\n" % (
        n, "\n".join("v" * 1 for _ in range(n)), len(edges),
        "\n".join(f"{a} {b}" for a, b in edges)))
    tessera.build(tmp_path / "k.txt", tmp_path / "k.db")
    db = tessera.open(tmp_path / "k.db", tmp_path / "k.txt")
    path = "#p\n12\n%s\n11\n%s\n" % ("\n".join("v" for _ in range(12)),
                                      "\n".join(f"{i} {i + 1}" for i in range(11)))
    started = time.monotonic()
    result = db.find(path, mode="capped", cap=0, timeout=0.5)
    assert result.timed_out and time.monotonic() - started < 5
    timer = threading.Timer(0.5, lambda: os.kill(os.getpid(), signal.SIGINT))
    started = time.monotonic()
    timer.start()
    with pytest.raises(KeyboardInterrupt):
        db.find(path, mode="capped", cap=0)
    assert time.monotonic() - started < 1.5
    timer = threading.Timer(0.5, lambda: os.kill(os.getpid(), signal.SIGINT))
    started = time.monotonic()
    timer.start()
    with pytest.raises(KeyboardInterrupt):
        db.find_many([path] * 4, concurrent=2, mode="capped", cap=0)
    assert time.monotonic() - started < 1.5
    batch = db.find_many([path] * 3, concurrent=3, mode="capped", cap=0, timeout=0.3)
    assert all(r.timed_out for r in batch)
    assert len(db.find("#e\n2\nv\nv\n1\n0 1\n")) == 1


def test_memory_stays_flat_over_many_queries(db):
    query = sorted(QUERIES.iterdir())[0].read_text()

    def peak_after(count):
        for _ in range(count):
            db.find(query, maps=True)
        return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss

    peak_after(500)
    settled = peak_after(1000)
    grown = peak_after(9000) - settled
    # ru_maxrss is in KiB: a leak of even 100 bytes a query would show.
    assert grown < 2048, f"peak grew by {grown} KiB over 9,000 queries"
