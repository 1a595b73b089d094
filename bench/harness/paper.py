"""The paper table: per dataset, system, mode and query size, each phase's
time over the trials (min, median and max of the per-query mean), with
candidates, answers and precision beside it.

A trial of a series maps each query to its figures; the tool gives every
phase, a peer only the total. Counts are the same in every trial (the bench
checks them), so they come from the first."""

import statistics

import tables

PHASES = ("filtering", "verification", "total")


class QueryFigures:
    __slots__ = ("filtering", "verification", "total", "candidates", "answers")

    def __init__(self, filtering, verification, total, candidates, answers):
        self.filtering = filtering
        self.verification = verification
        self.total = total
        self.candidates = candidates
        self.answers = answers


class Series:
    def __init__(self, dataset, system, mode):
        self.dataset = dataset
        self.system = system
        self.mode = mode
        self.trials = []  # each a dict: query name -> QueryFigures


class SizeRow:
    """One line of the table; a phase a series does not time is None."""

    def __init__(self, series, size, queries):
        self.dataset = series.dataset
        self.system = series.system
        self.mode = series.mode
        self.size = size
        self.queries = queries
        self.trials = len(series.trials)
        self.times = {}  # phase -> (min, median, max)
        self.candidates = None
        self.answers = None
        self.precision = None


def _mean(values):
    return sum(values) / len(values)


def size_rows(series, sizes):
    """Rows of one series, by ascending size; SIZES maps query -> size. A
    query without a size is an error the caller names."""
    by_size = {}
    for name in series.trials[0]:
        if name not in sizes:
            raise KeyError(name)
        by_size.setdefault(sizes[name], []).append(name)
    rows = []
    for size in sorted(by_size):
        names = by_size[size]
        row = SizeRow(series, size, len(names))
        for phase in PHASES:
            per_trial = []
            for trial in series.trials:
                values = [getattr(trial[n], phase) for n in names if n in trial]
                if values and all(v is not None for v in values):
                    per_trial.append(_mean(values))
            if per_trial:
                row.times[phase] = (min(per_trial), statistics.median(per_trial), max(per_trial))
        first = series.trials[0]
        answers = [first[n].answers for n in names]
        candidates = [first[n].candidates for n in names]
        if all(a is not None for a in answers):
            row.answers = _mean(answers)
        if all(c is not None for c in candidates):
            row.candidates = _mean(candidates)
            # Over the size's queries together, so that a query without
            # candidates weighs nothing rather than dividing by zero.
            if row.answers is not None and sum(candidates):
                row.precision = sum(answers) / sum(candidates)
        rows.append(row)
    return rows


CSV_HEADER = (["dataset", "system", "mode", "size_by", "size", "queries", "trials"]
              + ["%s_%s_s" % (p, s) for p in PHASES for s in ("min", "median", "max")]
              + ["candidates", "answers", "precision"])


def csv_rows(rows, size_by, digits):
    def number(v, d):
        return "" if v is None else "%.*f" % (d, v)

    out = []
    for r in rows:
        cells = [r.dataset, r.system, r.mode, size_by, r.size, r.queries, r.trials]
        for p in PHASES:
            t = r.times.get(p)
            cells += [number(v, digits) for v in t] if t else ["", "", ""]
        cells += [number(r.candidates, 1), number(r.answers, 1), number(r.precision, 3)]
        out.append([str(c) for c in cells])
    return out


def display_header(size_by, trials):
    over = "median [min, max] of %d trials" % trials if trials > 1 else "one trial"
    return ["Dataset", "System", "Mode", "Query %s" % size_by, "Queries",
            "Filtering s", "Verification s", "Total s", "Candidates", "Answers", "Precision"], over


def display_rows(rows, digits):
    """Cells for Markdown and LaTeX: median with the range in brackets."""

    def time(t):
        if t is None:
            return "-"
        if t[0] == t[2]:
            return "%.*f" % (digits, t[1])
        return "%.*f [%.*f, %.*f]" % (digits, t[1], digits, t[0], digits, t[2])

    def count(v, d):
        return "-" if v is None else "%.*f" % (d, v)

    return [[r.dataset, r.system, r.mode, str(r.size), str(r.queries)]
            + [time(r.times.get(p)) for p in PHASES]
            + [count(r.candidates, 1), count(r.answers, 1), count(r.precision, 3)]
            for r in rows]
