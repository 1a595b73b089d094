#!/usr/bin/python3
"""The bench's bookkeeping, called by bench/run.sh: it records each timed
run (its time report, the tool's details file or a peer's log), checks
counts, writes the CSV rows and makes the tables. Every failure is one line
on standard error, "bench: ...", and exit status 1."""

import argparse
import csv
import os
import statistics
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import checks  # noqa: E402
import datasets  # noqa: E402
import paper  # noqa: E402
import run_records  # noqa: E402
import run_state  # noqa: E402
import tables  # noqa: E402
from report_files import ReportError, read_build_seconds, read_details  # noqa: E402

RUN_COLUMNS = ["tool", "step", "mode", "threads", "dataset", "graphs", "queries", "trial",
               "wall_s", "peak_kb", "candidates", "matching_graphs", "matches", "timed_out",
               "status"]

# A run's status in runs.csv: it finished, or some of its queries reached
# the limit (its time is then a lower bound), or it was not made: it failed,
# or the harness was told to leave it out. A run not made has "-" for every
# figure, so that nothing reads it as a time of 0.
OK, TIMED_OUT, FAILED, SKIPPED = "ok", "timed-out", "failed", "skipped"
NOT_RUN = (FAILED, SKIPPED)


def _write_row(csv_path, fields, values):
    if len(fields) != 8:
        raise ReportError("--row needs 8 fields (tool to trial), got %d" % len(fields))
    new = not os.path.exists(csv_path) or os.path.getsize(csv_path) == 0
    with open(csv_path, "a", newline="") as f:
        w = csv.writer(f, lineterminator="\n")
        if new:
            w.writerow(RUN_COLUMNS)
        w.writerow(list(fields) + values)


def append_row(csv_path, fields, record, counts):
    if csv_path is None or fields is None:
        return
    late = counts[-1] not in ("-", None) and int(counts[-1]) > 0
    _write_row(csv_path, fields, ["%.2f" % record["wall"], record["peak_kb"]] + counts +
               [TIMED_OUT if late else OK])


def cmd_record_missing(a):
    """A run that was not made, so the tables and charts can say so."""
    if a.row is None:
        raise ReportError("record-missing needs the row's fields after --")
    _write_row(a.csv, a.row, ["-"] * 6 + [a.status])


def timed(path):
    wall, peak = run_records.read_time_report(path)
    return {"wall": wall, "peak_kb": peak}


def cmd_repeat(a):
    print(datasets.replicate(a.input, a.times, a.output))


def cmd_record_build(a):
    record = timed(a.time)
    record.update(kind="build", paper=a.paper, row=a.row)
    if a.database:
        record["database_bytes"] = os.path.getsize(a.database)
    if a.report:
        record["tool_seconds"] = read_build_seconds(a.report)
    run_state.save(a.state, a.name, record)
    append_row(a.csv, a.row, record, ["-", "-", "-", "-"])


def cmd_record_find(a):
    rows = read_details(a.details)
    try:
        s = checks.details_sums(rows, a.queries)
    except ReportError as e:
        raise ReportError("%s is incomplete: %s" % (a.details, e)) from None
    if a.same_as:
        first = read_details(run_state.load(a.state, a.same_as)["details"])
        diff = checks.row_differences(first, rows)
        if diff:
            raise ReportError("%s: details rows differ (%s against %s)\n%s"
                              % (a.what or a.name, a.same_as, a.name, "\n".join(diff[:10])))
    record = timed(a.time)
    record.update(kind="find", details=os.path.abspath(a.details), paper=a.paper, row=a.row,
                  sums=[s.candidates, s.graphs, s.matches, s.seconds, s.timed_out])
    run_state.save(a.state, a.name, record)
    append_row(a.csv, a.row, record, [s.candidates, s.graphs, s.matches, s.timed_out])
    print("%d\t%d\t%d\t%.3f\t%d" % (s.candidates, s.graphs, s.matches, s.seconds, s.timed_out))


def cmd_record_peer(a):
    run = run_records.read_peer_log(a.log)
    record = timed(a.time)
    per_graph = all(q.graphs is not None for q in run.queries.values())
    graphs = sum(q.graphs for q in run.queries.values()) if per_graph else None
    counted = all(q.matches is not None for q in run.queries.values())
    matches = sum(q.matches for q in run.queries.values()) if counted else None
    late = sum(q.timed_out for q in run.queries.values())
    record.update(kind="peer", log=os.path.abspath(a.log), paper=a.paper, row=a.row,
                  read_seconds=run.read_seconds, total_seconds=run.total_seconds,
                  sums=[a.pairs, graphs, matches, run.total_seconds, late])
    run_state.save(a.state, a.name, record)
    append_row(a.csv, a.row, record, [a.pairs if a.pairs is not None else "-",
                                      graphs if graphs is not None else "-",
                                      matches if matches is not None else "-", late])


def cmd_compare(a):
    tool = read_details(run_state.load(a.state, a.tool)["details"])
    peer = run_records.read_peer_log(run_state.load(a.state, a.peer)["log"])
    result = checks.compare_counts(a.label, tool, peer, a.peer_title,
                                   None if a.mode == "graphs" else a.mode)
    if a.left_file:
        with open(a.left_file, "w") as f:
            f.write("%d\n" % result.left_out)
    for line in result.disagreements:
        print(line)
    return 1 if result.disagreements else 0


def cmd_compare_tool(a):
    first = read_details(run_state.load(a.state, a.first)["details"])
    other = read_details(run_state.load(a.state, a.other)["details"])
    bad = 0
    theirs = {r.name: r for r in other}
    for r in first:
        o = theirs.get(r.name)
        if o is None:
            print("%s: query %s: no row in %s" % (a.label, r.name, a.other))
            bad += 1
        elif not r.timed_out and not o.timed_out and r.graphs != o.graphs:
            print("%s: query %s: %s %d, %s %d matching graphs"
                  % (a.label, r.name, a.first, r.graphs, a.other, o.graphs))
            bad += 1
    return 1 if bad else 0


def cmd_ratio(a):
    print(tables.ratio(a.a, a.b))


def cmd_mb(a):
    print("%.1f" % (os.path.getsize(a.file) / 1048576))


def cmd_get(a):
    runs = run_state.trials(a.state, a.name) or [run_state.load(a.state, a.name)]
    walls = [r["wall"] for r in runs]
    if a.what == "spread":
        print(tables.spread(walls))
    elif a.what == "median":
        print(statistics.median(walls))
    elif a.what == "peak_mb":
        print("%.1f" % (max(r["peak_kb"] for r in runs) / 1024))
    elif a.what == "late":
        print(" ".join(r.name for r in read_details(runs[0]["details"]) if r.timed_out))
    elif a.what == "sums":
        print("\t".join("-" if v is None else str(v) for v in runs[0]["sums"]))


def cmd_sample(a):
    import environment
    try:
        environment.sample(a.out, a.interval)
    except KeyboardInterrupt:
        pass


def cmd_environment(a):
    import json
    import environment
    env = environment.collect(a.root, a.build_dir, a.row or [], a.dataset, a.queries, a.seeds,
                              dict(s.split("=", 1) for s in a.set))
    samples = environment.summarize_samples(a.samples) if a.samples else None
    if samples:
        env["through_the_run"] = samples
    with open(a.out, "w") as f:
        f.write(environment.text(env, samples))
    if a.json:
        with open(a.json, "w") as f:
            json.dump(env, f, indent=1, sort_keys=True)
            f.write("\n")


def cmd_align(a):
    sys.stdout.write(tables.align([line.rstrip("\n").split("\t") for line in sys.stdin]))


def cmd_table(a):
    import bench_table
    settings = dict(s.split("=", 1) for s in a.set)
    sys.stdout.write(bench_table.molecular(a.state, settings))


def cmd_paper(a):
    import paper_files
    paper_files.write(a.state, a.queries, a.size_by, a.time_digits, a.out)


def parser():
    p = argparse.ArgumentParser(prog="bench/harness/commands.py")
    sub = p.add_subparsers(dest="command", required=True)

    s = sub.add_parser("repeat", help="replicate a dataset, print its graph count")
    s.add_argument("input")
    s.add_argument("times", type=int)
    s.add_argument("output")
    s.set_defaults(run=cmd_repeat)

    def run_options(s):
        s.add_argument("state")
        s.add_argument("name")
        s.add_argument("--time", required=True, help="the run's GNU time report")
        s.add_argument("--csv", help="runs.csv to append the run's row to")
        s.add_argument("--paper", action="store_true", help="the run goes into the paper table")

    s = sub.add_parser("record-build")
    run_options(s)
    s.add_argument("--database", help="the database file it wrote")
    s.add_argument("--report", help="its build report (resbuild.txt): the tool's own time")
    s.set_defaults(run=cmd_record_build)

    s = sub.add_parser("record-find")
    run_options(s)
    s.add_argument("--details", required=True)
    s.add_argument("--queries", type=int, required=True)
    s.add_argument("--same-as", help="a run whose rows (without times) these must equal")
    s.add_argument("--what", help="what the run is, for a message")
    s.set_defaults(run=cmd_record_find)

    s = sub.add_parser("record-peer")
    run_options(s)
    s.add_argument("--log", required=True)
    s.add_argument("--pairs", type=int, help="candidates: every graph for every query")
    s.set_defaults(run=cmd_record_peer)

    s = sub.add_parser("record-missing", help="a runs.csv row for a run that was not made")
    s.add_argument("--csv", required=True)
    s.add_argument("--status", choices=NOT_RUN, required=True)
    s.set_defaults(run=cmd_record_missing)

    s = sub.add_parser("compare")
    s.add_argument("state")
    s.add_argument("tool")
    s.add_argument("peer")
    s.add_argument("--label", required=True)
    s.add_argument("--mode", choices=checks.MODES + ("graphs",), default="graphs")
    s.add_argument("--peer-title", default="the baseline")
    s.add_argument("--left-file")
    s.set_defaults(run=cmd_compare)

    s = sub.add_parser("get")
    s.add_argument("state")
    s.add_argument("what", choices=("spread", "median", "peak_mb", "sums", "late"))
    s.add_argument("name")
    s.set_defaults(run=cmd_get)

    s = sub.add_parser("compare-tool", help="matching graphs of two tool runs, query by query")
    s.add_argument("state")
    s.add_argument("first")
    s.add_argument("other")
    s.add_argument("--label", required=True)
    s.set_defaults(run=cmd_compare_tool)

    s = sub.add_parser("ratio")
    s.add_argument("a", type=float)
    s.add_argument("b", type=float)
    s.set_defaults(run=cmd_ratio)

    s = sub.add_parser("mb", help="a file's size in MB")
    s.add_argument("file")
    s.set_defaults(run=cmd_mb)

    s = sub.add_parser("sample", help="load and CPU steal every INTERVAL seconds, until ended")
    s.add_argument("out")
    s.add_argument("--interval", type=float, default=2.0)
    s.set_defaults(run=cmd_sample)

    s = sub.add_parser("environment", help="environment.txt (and JSON); the harness command "
                                           "line follows a --")
    s.add_argument("--root", required=True)
    s.add_argument("--build-dir")
    s.add_argument("--out", required=True)
    s.add_argument("--json")
    s.add_argument("--samples", help="the sampler's file")
    s.add_argument("--dataset")
    s.add_argument("--queries")
    s.add_argument("--seeds")
    s.add_argument("--set", action="append", default=[], metavar="KEY=VALUE")
    s.set_defaults(run=cmd_environment)

    s = sub.add_parser("align", help="tab-separated rows on stdin as a padded table")
    s.set_defaults(run=cmd_align)

    s = sub.add_parser("table")
    s.add_argument("state")
    s.add_argument("--set", action="append", default=[], metavar="KEY=VALUE")
    s.set_defaults(run=cmd_table)

    s = sub.add_parser("paper")
    s.add_argument("state")
    s.add_argument("--queries", required=True, help="the query directory")
    s.add_argument("--size-by", choices=datasets.SIZE_KINDS, default="edges")
    s.add_argument("--time-digits", type=int, default=6)
    s.add_argument("--out", required=True, help="output directory")
    s.set_defaults(run=cmd_paper)
    return p


def main(argv=None):
    # The runs.csv row follows a "--" (its mode may be "-s"): tool step mode
    # threads dataset graphs queries trial.
    argv = list(sys.argv[1:] if argv is None else argv)
    row = None
    if "--" in argv:
        row = argv[argv.index("--") + 1:]
        argv = argv[:argv.index("--")]
    a = parser().parse_args(argv)
    a.row = row
    try:
        return a.run(a) or 0
    except ReportError as e:
        print("bench: %s" % e, file=sys.stderr)
        return 1


if __name__ == "__main__":
    sys.exit(main())
