"""paper.csv, paper_build.csv, paper.md and paper.tex from the runs marked
for the paper: the series of each (dataset, system, mode) over its trials."""

import csv
import os
import statistics

import datasets
import paper
import run_records
import run_state
import tables
from report_files import ReportError, read_details


def query_sizes(query_dir, kind):
    sizes = {}
    for entry in sorted(os.listdir(query_dir)):
        path = os.path.join(query_dir, entry)
        if os.path.isfile(path):
            sizes[entry] = datasets.query_size(path, kind)
    return sizes


def trial_figures(record):
    """query name -> QueryFigures of one run."""
    if record["kind"] == "find":
        return {r.name: paper.QueryFigures(r.filtering, r.matching, r.total, r.candidates, r.graphs)
                for r in read_details(record["details"])}
    run = run_records.read_peer_log(record["log"])
    pairs = record["sums"][0]
    per_query = pairs / len(run.queries) if pairs is not None and run.queries else None
    return {q.name: paper.QueryFigures(None, None, q.seconds, per_query, q.graphs)
            for q in run.queries.values()}


def collect(state):
    """(series, build records) in the order the runs were made."""
    series = {}
    builds = {}
    records = [r for r in run_state.all_records(state) if r.get("paper")]
    # The tool first, then the others, each in the order the runs were made.
    records.sort(key=lambda r: (r["row"][0] != "tessera", r["made"]))
    for r in records:
        tool, step, mode, _, dataset, _, _, _ = r["row"]
        key = (dataset, tool, mode)
        if step == "build":
            builds.setdefault(key, []).append(r)
            continue
        if key not in series:
            series[key] = paper.Series(dataset, tool, mode)
        series[key].trials.append(trial_figures(r))
    return list(series.values()), builds


def write(state, query_dir, size_by, digits, out_dir):
    sizes = query_sizes(query_dir, size_by)
    all_series, builds = collect(state)
    if not all_series:
        raise ReportError("no runs recorded for the paper table")
    rows = []
    for s in all_series:
        try:
            rows += paper.size_rows(s, sizes)
        except KeyError as e:
            raise ReportError("%s %s: query %s is not a file of %s"
                              % (s.system, s.mode, e.args[0], query_dir)) from None
    with open(os.path.join(out_dir, "paper.csv"), "w", newline="") as f:
        w = csv.writer(f, lineterminator="\n")
        w.writerow(paper.CSV_HEADER)
        w.writerows(paper.csv_rows(rows, size_by, digits))

    build_header = ["Dataset", "System", "Trials", "Build s (whole process)",
                    "Build s (tool's report)", "Peak MB", "Database MB"]
    build_rows = []
    with open(os.path.join(out_dir, "paper_build.csv"), "w", newline="") as f:
        w = csv.writer(f, lineterminator="\n")
        w.writerow(["dataset", "system", "trials", "wall_min_s", "wall_median_s", "wall_max_s",
                    "report_min_s", "report_median_s", "report_max_s", "peak_kb",
                    "database_bytes"])
        for (dataset, tool, _), runs in sorted(builds.items()):
            walls = sorted(r["wall"] for r in runs)
            own = sorted(r["tool_seconds"] for r in runs if r.get("tool_seconds") is not None)
            peak = max(r["peak_kb"] for r in runs)
            size = runs[0].get("database_bytes", 0)
            own_cells = (["%.*f" % (digits, v) for v in (own[0], statistics.median(own), own[-1])]
                         if own else ["", "", ""])
            w.writerow([dataset, tool, len(runs), "%.2f" % walls[0],
                        "%.2f" % statistics.median(walls), "%.2f" % walls[-1]] + own_cells
                       + [peak, size])
            build_rows.append([dataset, tool, str(len(runs)), tables.spread(walls),
                               tables.spread(own, digits), "%.1f" % (peak / 1024),
                               "%.1f" % (size / 1048576)])

    trials = max(len(s.trials) for s in all_series)
    header, over = paper.display_header(size_by, trials)
    cells = paper.display_rows(rows, digits)
    caption = ("Per query size: mean time per query in seconds (%s), candidates and answers "
               "per query, precision = answers / candidates" % over)
    with open(os.path.join(out_dir, "paper.md"), "w") as f:
        if build_rows:
            f.write("Build (wall seconds of the whole process; min / median / max over the "
                    "trials)\n\n")
            f.write(tables.markdown(build_header, build_rows, text_columns=2))
            f.write("\n")
        f.write(caption + "\n\n")
        f.write(tables.markdown(header, cells, text_columns=3))
    with open(os.path.join(out_dir, "paper.tex"), "w") as f:
        if build_rows:
            f.write(tables.latex(build_header, build_rows, 2, "Build: wall seconds of the whole "
                                 "process (min / median / max over the trials)"))
            f.write("\n")
        f.write(tables.latex(header, cells, 3, caption))
