#!/usr/bin/python3
"""The bench charts that scripts/plot.sh draws from runs.csv files.

    bench_charts.py [--log] [--speedup] WORKDIR NAME CSV [NAME CSV]...

For each chart it writes WORKDIR/<chart>.gp (the gnuplot commands after the
terminal and output, with the data files beside it) and prints the chart's
file name; plot.sh runs gnuplot on them. A row that is not in the CSV's
format is one line "plot: FILE:LINE: ..." on standard error and status 1.

Every (tool, step, mode) at a thread count is one cell: the median, min and
max wall time of its trials. A cell whose runs were not made (a run that
failed or that the harness left out) is never drawn as a time: the charts
mark it where its bar or point would be, with a key entry, and so they mark
a thread count that a series lacks where the others have it. A time of 0 is
below GNU time's resolution (0.01 s) and marked as such, and a run some of
whose queries reached the time limit is marked too: its time is a lower
bound."""

import csv
import math
import os
import statistics
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from commands import FAILED, NOT_RUN, OK, RUN_COLUMNS, SKIPPED, TIMED_OUT  # noqa: E402

# A cell's state besides the runs' own statuses: made, but 0.00 s.
TINY = "tiny"
RESOLUTION = 0.01

# How the legends name the systems; others go by their CSV name.
SYSTEM_NAMES = {"tessera": "tool", "baseline": "Boost baseline", "rdkit": "RDKit",
                "networkx": "networkx", "external": "external matcher"}
COLOURS = ("#0060ad", "#dd181f", "#009e40", "#9400d3", "#e69f00", "#56b4e9", "#8c564b",
           "#606060")
POINTS = (7, 5, 9, 11, 13, 15, 6, 4, 8, 10)
MARK = "rgb '#000000'"
# The not-run mark, the time-limit mark and the below-resolution mark.
NOT_RUN_POINT, LIMIT_POINT, TINY_POINT = 2, 8, 1


class ChartError(Exception):
    pass


class Cell:
    """A (tool, step, mode) at one thread count."""

    __slots__ = ("median", "low", "high", "status")

    def __init__(self, walls, statuses):
        made = [w for w, s in zip(walls, statuses) if s not in NOT_RUN]
        if made:
            made.sort()
            self.median = statistics.median(made)
            self.low, self.high = made[0], made[-1]
            late = any(s == TIMED_OUT for s in statuses)
            self.status = TIMED_OUT if late else TINY if self.median == 0 else OK
        else:
            self.median = self.low = self.high = None
            self.status = FAILED if FAILED in statuses else SKIPPED

    @property
    def made(self):
        return self.status not in NOT_RUN


def read_runs(path):
    """[(tool, step, mode, threads, wall or None, status)] of the CSV's
    headline: the runs of the dataset with the most graphs (the scale
    series is not in the CSV). A CSV written before the status column
    counts a run with timed-out queries as timed out."""
    with open(path, newline="") as f:
        reader = csv.reader(f)
        header = next(reader, None)
        if header not in (RUN_COLUMNS, RUN_COLUMNS[:-1]):
            raise ChartError("plot: %s:1: not a bench CSV header" % path)
        rows = []
        for record in reader:
            line = reader.line_num
            if not record or record == [""]:
                continue
            if len(record) != len(header):
                raise ChartError("plot: %s:%d: expected %d comma-separated values, found %d"
                                 % (path, line, len(header), len(record)))
            r = dict(zip(header, record))
            if not r["threads"].isdigit():
                raise ChartError('plot: %s:%d: thread count "%s" is not a whole number'
                                 % (path, line, r["threads"]))
            if not r["graphs"].isdigit():
                raise ChartError('plot: %s:%d: graph count "%s" is not a whole number'
                                 % (path, line, r["graphs"]))
            status = r.get("status")
            if status is None:
                late = r["timed_out"].isdigit() and int(r["timed_out"]) > 0
                status = TIMED_OUT if late else OK
            if status not in (OK, TIMED_OUT) + NOT_RUN:
                raise ChartError('plot: %s:%d: status "%s" is none of %s'
                                 % (path, line, status, ", ".join((OK, TIMED_OUT) + NOT_RUN)))
            wall = None
            if status not in NOT_RUN:
                try:
                    wall = float(r["wall_s"])
                except ValueError:
                    raise ChartError('plot: %s:%d: wall time "%s" is not a number'
                                     % (path, line, r["wall_s"])) from None
            rows.append((int(r["graphs"]), r["tool"], r["step"], r["mode"], int(r["threads"]),
                         wall, status))
    # A run not made names the dataset it would have read, as the others do.
    most = max((g for g, *_ in rows), default=0)
    return [row[1:] for row in rows if row[0] == most]


def cells(runs):
    """{(tool, step, mode): {threads: Cell}}, keys in the order first met."""
    trials = {}
    for tool, step, mode, threads, wall, status in runs:
        walls, statuses = trials.setdefault((tool, step, mode), {}).setdefault(threads, ([], []))
        walls.append(wall)
        statuses.append(status)
    return {key: {t: Cell(*trials[key][t]) for t in sorted(trials[key])} for key in trials}


def label(key):
    tool, step, mode = key
    words = [SYSTEM_NAMES["tessera"] if tool == "tessera" else tool, step]
    if mode != step:
        words.append(mode)
    return " ".join(words)


def system_name(tool):
    return SYSTEM_NAMES.get(tool, tool)


def quoted(text):
    return "'" + text.replace("'", "''") + "'"


def log_range(axis, values):
    """The axis fitted to the values above 0 (half a step beyond them), with
    tics at 1, 2 and 5 times the powers of ten inside."""
    values = [v for v in values if v and v > 0]
    if not values:
        return []
    lo, hi = min(values) / 1.5, max(values) * 1.5
    tics = []
    # Within a decade or so, 1, 2 and 5 leave too few labels: every digit.
    for steps in ((1, 2, 5), range(1, 10)):
        tics = ["%g" % (m * 10.0 ** k) for k in range(math.floor(math.log10(lo)) - 1, math.ceil(math.log10(hi)) + 1)
                for m in steps if lo <= m * 10.0 ** k <= hi]
        if len(tics) >= 3:
            break
    lines = ["set %srange [%g:%g]" % (axis, lo, hi)]
    if tics:
        lines.append("set %stics (%s)" % (axis, ", ".join(tics)))
    return lines


def value_axis(log, values, title):
    if log:
        return ["set logscale y", "set format y '%g'", "set ylabel '%s (log scale)'" % title] + \
            log_range("y", values)
    return ["set yrange [0:*]", "set ylabel '%s'" % title]


class Charts:
    def __init__(self, workdir, series, log):
        self.workdir = workdir
        self.series = series  # [(name, {key: {threads: Cell}})]
        self.log = log
        self.files = 0
        systems = []
        for _, table in series:
            for tool, _, _ in table:
                if tool not in systems:
                    systems.append(tool)
        self.systems = systems

    def data(self, rows):
        """A data file of the rows, for a plot command."""
        self.files += 1
        path = os.path.join(self.workdir, "d%d.dat" % self.files)
        with open(path, "w") as f:
            for row in rows:
                f.write(" ".join("%.6g" % v if isinstance(v, float) else str(v) for v in row) + "\n")
        return quoted(path)

    def drawable(self, cell):
        return cell.made and (cell.median > 0 or not self.log)

    def mark(self, x, text, point):
        """A label at the foot of the chart, above x: what stands there in
        place of a value."""
        return ("set label %s at %s, graph 0.03 left rotate by 90 front point pt %d ps 1.5 lc %s "
                "offset 0,0.9 tc %s" % (quoted(text), x, point, MARK, MARK))

    def key_entry(self, title, point, colour):
        return "NaN with points pt %d ps 1.5 lc %s title %s" % (point, colour, quoted(title))

    def marks_for(self, cell, x):
        """The label of a cell that has no value to draw and its kind;
        (None, None) if it has one."""
        if not cell.made:
            return self.mark(x, "not run (%s)" % cell.status, NOT_RUN_POINT), "not run"
        if cell.status == TINY or (self.log and cell.median <= 0):
            return self.mark(x, "< %g s" % RESOLUTION, TINY_POINT), "tiny"
        return None, None

    # ------------------------------------------------------------ one thread

    def find_chart(self):
        """Every run on one thread, a bar per (series, key), coloured by
        system: the tool, the baseline and each peer apart."""
        categories = []
        for _, table in self.series:
            for key, by_threads in table.items():
                if 1 in by_threads and key not in categories:
                    categories.append(key)
        if not categories:
            return None
        k = len(self.series)
        width = 0.8 / k
        setup, plots, keys, values = [], [], set(), []
        for i, (name, table) in enumerate(self.series):
            offset = (i - (k - 1) / 2) * width
            for s, tool in enumerate(self.systems):
                rows, late = [], []
                for x, key in enumerate(categories):
                    cell = table.get(key, {}).get(1)
                    if key[0] != tool or cell is None:
                        continue
                    where = "%.3f" % (x + offset)
                    text, kind = self.marks_for(cell, where)
                    if text:
                        setup.append(text)
                        keys.add(kind)
                        if kind == "tiny" and not self.log:
                            rows.append((x + offset, cell.median, cell.low, cell.high))
                        continue
                    rows.append((x + offset, cell.median, cell.low, cell.high))
                    values += [cell.median, cell.low, cell.high]
                    if cell.status == TIMED_OUT:
                        late.append((x + offset, cell.high))
                if not rows and not late:
                    continue
                title = system_name(tool) if k == 1 else "%s: %s" % (name, system_name(tool))
                colour = "rgb '%s'" % COLOURS[s % len(COLOURS)]
                fill = "fs solid 0.5" if i == 0 else "fs pattern %d" % (i % 7 + 1)
                if rows:
                    data = self.data(rows)
                    plots.append("%s using 1:2 with boxes %s lc %s title %s" % (data, fill, colour, quoted(title)))
                    plots.append("%s using 1:2:3:4 with yerrorbars pt %d lc %s notitle"
                                 % (data, POINTS[s % len(POINTS)], colour))
                if late:
                    plots.append("%s using 1:2 with points pt %d ps 2 lc %s notitle" % (self.data(late), LIMIT_POINT, MARK))
                    keys.add("limit")
        if not any(" with boxes " in p for p in plots):
            return None
        plots += self.mark_keys(keys)
        tics = ", ".join("%s %d" % (quoted(label(key)), x) for x, key in enumerate(categories))
        lines = ["set title 'Bench runs on one thread: median wall time of the whole process "
                 "(bars: min to max)'",
                 "set style fill solid 0.5", "set boxwidth %.3f" % width,
                 "set xrange [-0.6:%d.6]" % (len(categories) - 1),
                 "set xtics (%s) rotate by -30 nomirror" % tics]
        lines += value_axis(self.log, values, "wall seconds")
        lines += setup
        lines.append("plot " + ", ".join(plots))
        return lines

    def mark_keys(self, keys):
        out = []
        if "not run" in keys:
            out.append(self.key_entry("not run (failed or left out)", NOT_RUN_POINT, MARK))
        if "tiny" in keys:
            out.append(self.key_entry("below the timer (%g s)" % RESOLUTION, TINY_POINT, MARK))
        if "limit" in keys:
            out.append(self.key_entry("queries reached the time limit (a lower bound)", LIMIT_POINT, MARK))
        return out

    # ------------------------------------------------------------ thread series

    def thread_series(self):
        """[(title, {threads: Cell}, thread counts of its CSV)] of every key
        that ran at more than one thread count, or only at counts above one
        (so it has no place in the one-thread chart)."""
        out = []
        k = len(self.series)
        for name, table in self.series:
            def in_series(by_threads):
                return len(by_threads) > 1 or 1 not in by_threads
            counts = sorted({t for by_threads in table.values() if in_series(by_threads) for t in by_threads})
            for key in sorted(table, key=label):
                by_threads = table[key]
                if in_series(by_threads):
                    title = label(key) if k == 1 else "%s: %s" % (name, label(key))
                    out.append((title, by_threads, counts))
        return out

    def series_marks(self, title, by_threads, counts, colour, level):
        """Marks of a series' thread counts without a value, and its key
        entry when it has any."""
        # Points only, in the series' colour and a row of its own: words of
        # several series at one thread count would cover each other.
        setup = []
        for t in counts:
            cell = by_threads.get(t)
            if cell is None or not self.drawable(cell) or cell.median <= 0:
                setup.append("set label '' at %s, graph %.3f front point pt %d ps 1.5 lc %s"
                             % (t, 0.02 + 0.025 * level, NOT_RUN_POINT, colour))
        if setup:
            return setup, [self.key_entry(title + ": not run (or below the timer)", NOT_RUN_POINT, colour)]
        return [], []

    def threads_chart(self, speedup):
        series = self.thread_series()
        if not series:
            return None
        all_counts = sorted({t for _, _, counts in series for t in counts})
        setup, plots, values, most = [], [], [], 1.0
        first = all_counts[0]
        for j, (title, by_threads, counts) in enumerate(series):
            colour = "rgb '%s'" % COLOURS[j % len(COLOURS)]
            made = [(t, c) for t, c in by_threads.items() if self.drawable(c) and c.median > 0]
            if speedup and (not made or made[0][0] != first):
                # Without a run at the fewest threads there is nothing to
                # be a speed-up over.
                continue
            marks, key = self.series_marks(title, by_threads, counts, colour, j % 6)
            setup += marks
            style = "pt %d lc %s dt %d" % (POINTS[j % len(POINTS)], colour, j % 5 + 1)
            if speedup:
                base_t, base = made[0]
                rows = [(t, base.median / c.median) for t, c in made]
                values += [v for _, v in rows]
                most = max(most, max(t for t, _ in rows) / base_t)
                plots.append("%s using 1:2 with linespoints %s title %s" % (self.data(rows), style, quoted(title)))
            else:
                rows = [(t, c.median, c.low, c.high) for t, c in made]
                values += [v for row in rows for v in row[1:]]
                if rows:
                    plots.append("%s using 1:2:3:4 with yerrorlines %s title %s"
                                 % (self.data(rows), style, quoted(title)))
            plots += key
        if not any(" title " in p and not p.startswith("NaN") for p in plots):
            return None
        tics = "set xtics (%s) nomirror" % ", ".join(str(t) for t in all_counts)
        lines = ["set logscale x 2", "set xlabel 'threads (log2 scale)'", tics,
                 "set xrange [%g:%g]" % (first / 1.15, all_counts[-1] * 1.15)]
        if speedup:
            # The ideal line: n times the speed with n times the threads of
            # the fewest.
            low = min(values + [1.0]) / 1.3
            high = max(values + [all_counts[-1] / first, most]) * 1.3
            lines = ["set title 'Thread series: speed-up over the fewest threads (medians of the "
                     "whole process)'"] + lines + [
                "set logscale y 2", "set ylabel 'speed-up (log2 scale)'", "set format y '%g'",
                "set yrange [%g:%g]" % (low, high),
                "set ytics (%s)" % ", ".join("%g" % 2.0 ** e for e in
                                             range(math.floor(math.log2(low)), math.ceil(math.log2(high)) + 1)
                                             if low <= 2.0 ** e <= high)]
            plots.insert(0, "(x >= %g ? x / %g : NaN) with lines dt 2 lc rgb 'gray40' title 'ideal'"
                         % (first, first))
        else:
            lines = ["set title 'Thread series: median wall time of the whole process (bars: min "
                     "to max)'"] + lines + value_axis(self.log, values, "wall seconds")
        return lines + setup + ["plot " + ", ".join(plots)]


def write_charts(workdir, series, log, speedup):
    """{chart file: gnuplot lines} of the bench charts that have a value to
    draw; the others are named on standard error."""
    charts = Charts(workdir, series, log)
    out = {}
    for name, lines in (("bench_find.png", charts.find_chart()),
                        ("bench_threads.png", charts.threads_chart(False)),
                        ("bench_speedup.png", charts.threads_chart(True) if speedup else None)):
        if lines is not None:
            out[name] = lines
        elif name != "bench_speedup.png" or speedup:
            if name == "bench_find.png" or charts.thread_series():
                print("plot: %s left out: no run with a time to draw" % name, file=sys.stderr)
    return out


def main(argv):
    log = "--log" in argv
    speedup = "--speedup" in argv
    args = [a for a in argv if a not in ("--log", "--speedup")]
    if len(args) < 3 or len(args) % 2 == 0:
        print(__doc__, file=sys.stderr)
        return 1
    workdir = args[0]
    series = []
    try:
        for name, path in zip(args[1::2], args[2::2]):
            series.append((name, cells(read_runs(path))))
    except ChartError as e:
        print(e, file=sys.stderr)
        return 1
    except OSError as e:
        print("plot: %s: %s" % (e.filename, e.strerror), file=sys.stderr)
        return 1
    for name, lines in write_charts(workdir, series, log, speedup).items():
        with open(os.path.join(workdir, name + ".gp"), "w") as f:
            f.write("\n".join(lines) + "\n")
        print(name)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
