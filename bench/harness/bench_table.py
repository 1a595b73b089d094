"""The molecular case's plain-text table (table.txt) from the runs' records.
SETTINGS carries what only the script knows (the machine, the dataset and
which parts of the run were made)."""

import statistics

import paper
import paper_files
import run_state
import tables

MODES = (("default", "all"), ("-s", "capped"), ("-n", "first"))


def molecular(state, settings):
    g = settings.get
    out = []

    def trials(name):
        return run_state.trials(state, name)

    def wall_spread(name):
        return tables.spread([r["wall"] for r in trials(name)])

    def wall_median(name):
        runs = trials(name)
        return statistics.median([r["wall"] for r in runs]) if runs else None

    def peak_mb(name):
        runs = trials(name)
        return "%.1f" % (max(r["peak_kb"] for r in runs) / 1024) if runs else "-"

    def sums(name):
        return run_state.load(state, name)["sums"]

    def shown(v):
        return "-" if v is None else ("%.3f" % v if isinstance(v, float) else str(v))

    trial_count = int(g("trials", "1"))
    baseline = g("baseline", "1") == "1"
    out.append("Tessera bench, %s, commit %s, %s, %s cores" % (g("date"), g("commit"), g("cpu"),
                                                               g("cores")))
    out.append("dataset: %s x%s = %s graphs, %s KB; queries: %s files of %s"
               % (g("dataset"), g("replicate"), g("graphs"), g("dataset_kb"), g("queries"),
                  g("query_dir")))
    out.append("wall s: %s; peak MB: the largest of the trials; per-query limit: %s"
               % ("min / median / max of %d trials" % trial_count if trial_count > 1
                  else "one run", g("timeout") or "none"))
    out.append("")
    out.append("Build (-bb)")
    out.append(tables.align([["wall s", "peak MB", "database.data KB", "resbuild.txt row"],
                             [wall_spread("build"), peak_mb("build"), g("db_kb"),
                              g("resbuild_row")]]).rstrip("\n"))
    out.append("")
    def load_rows(prefix):
        rows = [["load from", "wall s", "peak MB"]]
        for name, what in ((prefix, "the image"),
                           (prefix + "_noimage", "database.data and the dataset")):
            if trials(name):
                rows.append([what, wall_spread(name), peak_mb(name)])
        return tables.align(rows).rstrip("\n")

    if trials("load"):
        out.append("Load (-fb on an empty queries directory, no query: from the image the build "
                   "wrote, and with it moved aside)")
        out.append(load_rows("load"))
        out.append("")
    if trials("big_build"):
        out.append("Large case (--scale): %s graphs; build wall s %s, peak MB %s"
                   % (g("big_graphs"), wall_spread("big_build"), peak_mb("big_build")))
        out.append(load_rows("big_load"))
        out.append("")
    if baseline:
        out.append("Find (-fb) and the no-index baseline; wall = whole process (tool: loading "
                   "database.data")
        out.append("and the dataset, then every query; baseline: reading the dataset, then every "
                   "query)")
    else:
        out.append("Find (-fb); wall = whole process (loading database.data and the dataset, then "
                   "every query)")
    rows = [["mode", "run", "wall s", "peak MB", "candidates", "matching graphs", "matches",
             "timed out", "query s"]]
    for mode, base_mode in MODES:
        name = "find_" + mode.lstrip("-")
        cand, graphs, matches, secs, late = sums(name + "_t1")
        rows.append([mode, "tool", wall_spread(name), peak_mb(name), cand, graphs, matches, late,
                     "%.3f" % secs])
        if baseline:
            bname = "base_" + base_mode
            cand, graphs, matches, secs, late = sums(bname + "_t1")
            rows.append([base_mode, "baseline", wall_spread(bname), peak_mb(bname), shown(cand),
                         graphs, shown(matches), late, "%.3f" % secs])
    out.append(tables.align(rows).rstrip("\n"))
    if baseline:
        out.append("  candidates: graphs verified (baseline: every graph for every query);")
        out.append("  query s: tool = sum of TotalTime of the details rows, baseline = its search "
                   "time (first trial)")
        out.append("")
        out.append("counts agree: %s queries x 3 modes (default = all matches, -s = capped at 100 "
                   "per graph," % g("queries"))
        out.append("-n = first match, matching graphs only)")
        if g("timeout"):
            out.append("left out as timed out in the tool's or the baseline's run: default %s, "
                       "-s %s, -n %s queries" % (g("left_all"), g("left_capped"), g("left_first")))
        out.append("")
        out.append("Ratios (tool / baseline, median wall time of the whole process)")
        read_s = min(r.get("read_seconds") or 0 for m in ("all", "capped", "first")
                     for r in trials("base_" + m))
        out.append(tables.align([
            ["find default / baseline all", tables.ratio(wall_median("find_default"),
                                                         wall_median("base_all"))],
            ["find -s / baseline capped", tables.ratio(wall_median("find_s"),
                                                       wall_median("base_capped"))],
            ["find -n / baseline first", tables.ratio(wall_median("find_n"),
                                                      wall_median("base_first"))],
            ["build / baseline dataset read", tables.ratio(wall_median("build"), read_s),
             "(read: %.3f s, fastest of the baseline runs)" % read_s]]).rstrip("\n"))
    out.append("")

    threads = g("threads", "").split()
    if g("has_j") == "1" and threads:
        one = threads[0]
        out.append("Thread series (-j): wall s, speed-up over -j%s (medians), peak MB; outputs "
                   "equal to -j%s" % (one, one))
        out.append("(database.data byte for byte, details rows without their times)")
        rows = [["threads", "build s", "x", "peak MB", "find -n -s s", "x", "peak MB",
                 "find -s s", "x", "peak MB"]]
        for t in threads:
            row = [t]
            for series in ("tbuild", "tfind_ns", "tfind_s"):
                row += [wall_spread("%s_%s" % (series, t)),
                        tables.ratio(wall_median("%s_%s" % (series, one)),
                                     wall_median("%s_%s" % (series, t))),
                        peak_mb("%s_%s" % (series, t))]
            rows.append(row)
        out.append(tables.align(rows).rstrip("\n"))
        last = threads[-1]

        def peak_ratio(series):
            return tables.ratio(float(peak_mb("%s_%s" % (series, last))),
                                float(peak_mb("%s_%s" % (series, one))))

        out.append("  peak memory -j%s / -j%s: build %s, find -n -s %s, find -s %s"
                   % (last, one, peak_ratio("tbuild"), peak_ratio("tfind_ns"), peak_ratio("tfind_s")))
        out.append("")
    if g("rdkit") == "1" and threads:
        out.append("Peer: RDKit SubstructLibrary (pattern fingerprint screen + match, atoms by "
                   "element, any bond),")
        out.append("whole run against the tool's find -n -s at the same thread count; matching "
                   "graphs equal per query")
        rows = [["threads", "RDKit wall s", "peak MB", "library s", "queries s", "tool wall s",
                 "tool / RDKit"]]
        for t in threads:
            tool_run = "tfind_ns_%s" % t if g("has_j") == "1" else "find_n"
            first = trials("rdkit_%s" % t)[0]
            rows.append([t, wall_spread("rdkit_%s" % t), peak_mb("rdkit_%s" % t),
                         "%.2f" % (first.get("read_seconds") or 0),
                         "%.2f" % (first.get("total_seconds") or 0), wall_spread(tool_run),
                         tables.ratio(wall_median(tool_run), wall_median("rdkit_%s" % t))])
        out.append(tables.align(rows).rstrip("\n"))
        if g("has_j") != "1":
            out.append("  (the tool without -j: its find -n run, one thread, against RDKit on one "
                       "thread)")
        out.append("")

    peers = g("peers", "").split()
    if peers:
        out.append("Peers (bench/peers adapters), against the tool's default mode; counts per query")
        rows = [["peer", "counts", "wall s", "peak MB", "queries s", "timed out", "disagree",
                 "tool wall s", "tool / peer"]]
        disagreements = {}
        for line in g("disagreements", "").split("\n"):
            if line:
                disagreements[line.split(":")[0]] = disagreements.get(line.split(":")[0], 0) + 1
        for p in peers:
            made = trials("peer_%s" % p)
            if not made:
                # Every trial failed: runs.csv and the notes say so.
                rows.append([p, "failed"] + ["-"] * 5 + [wall_spread("find_default"), "-"])
                continue
            first = made[0]
            rows.append([p, first["row"][2], wall_spread("peer_%s" % p), peak_mb("peer_%s" % p),
                         "%.2f" % (first.get("total_seconds") or 0), first["sums"][4],
                         disagreements.get(p, 0), wall_spread("find_default"),
                         tables.ratio(wall_median("find_default"), wall_median("peer_%s" % p))])
        out.append(tables.align(rows).rstrip("\n"))
        out.append("  counts: all = matching graphs and every map; matches = the total of maps "
                   "(no per-graph figures)")
        out.append("")

    size_by = g("size_by", "edges")
    digits = int(g("time_digits", "6"))
    sizes = paper_files.query_sizes(g("query_path"), size_by)
    out.append("Per query %s: mean per query, median over the trials (all systems, ranges: "
               "paper.md)" % ("edge count" if size_by == "edges" else "vertex count"))
    rows = [["system", "mode", size_by, "filtering s", "verification s", "total s", "candidates",
             "answers", "precision"]]
    series, _ = paper_files.collect(state)
    for s in series:
        for r in paper.size_rows(s, sizes):
            def med(p):
                t = r.times.get(p)
                return "-" if t is None else "%.*f" % (digits, t[1])
            rows.append([s.system, s.mode, r.size, med("filtering"), med("verification"),
                         med("total"), shown_count(r.candidates, 1), shown_count(r.answers, 1),
                         shown_count(r.precision, 3)])
    out.append(tables.align(rows).rstrip("\n"))
    out.append("")

    scale = g("scale", "").split()
    if scale:
        out.append("Scale series: the input replicated K times, build and find -s (one run each)")
        rows = [["K", "graphs", "build wall s", "build peak MB", "database.data KB",
                 "find -s wall s", "find -s peak MB", "matching graphs", "matches"]]
        for k in scale:
            b = run_state.load(state, "scale_build_%s" % k)
            f = run_state.load(state, "scale_find_%s" % k)
            rows.append([k, g("scale_graphs_%s" % k), "%.2f" % b["wall"],
                         "%.1f" % (b["peak_kb"] / 1024), b.get("database_bytes", 0) // 1024,
                         "%.2f" % f["wall"], "%.1f" % (f["peak_kb"] / 1024), f["sums"][1],
                         f["sums"][2]])
        out.append(tables.align(rows).rstrip("\n"))
    return "\n".join(out) + "\n"


def shown_count(v, digits):
    return "-" if v is None else "%.*f" % (digits, v)
