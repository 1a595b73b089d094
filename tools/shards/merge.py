"""merge MANIFEST OUTDIR: OUTDIR/details_<dataset>, OUTDIR/results_<dataset>
(and answers_<dataset>, mappings_<dataset>/ when the shards wrote them) from
the shards' reports, as one run over the whole dataset writes them.

A merge holds an exclusive lock on OUTDIR, writes every output under a
fresh name of its own beside the final one and renames them into place only
once all are complete: a merge that fails (a full disk, a shard's report
refused) leaves the earlier reports as they were and nothing of its own."""

import glob
import os
import re
import sys
import time

import reports

from . import files, manifest as manifests, names, queries
from .errors import ShardError


_GRAPH_PREFIX = reports.GRAPH_LINE_PREFIX.encode()
# After a line break, so the engine can look for the literal: every block
# is handed over behind one.
_GRAPH_LINE = re.compile(rb"\n" + re.escape(_GRAPH_PREFIX) + rb"([0-9]+)(?=\n)")


class Shard:
    """A finished shard of the run: its manifest row and working directory."""

    def __init__(self, row, directory, file):
        self.row = row
        self.dir = directory
        self.results = os.path.join(directory, "results")
        self.details = os.path.join(self.results, reports.DETAILS_PREFIX + file)
        self.answers = os.path.join(self.results, reports.ANSWERS_PREFIX + file)
        self.mappings = os.path.join(self.results, reports.MAPPINGS_PREFIX + file)
        # Per query, the MatchingGraphs of this shard's details row: the
        # number of answer rows it must have written.
        self.matching = {}


def _lines(path):
    with open(path, encoding="utf-8", errors="surrogateescape", newline="") as f:
        return f.read().split("\n")


def _finished_shards(manifest, outdir, file):
    shards = []
    for row in manifest.rows:
        d = os.path.join(outdir, names.shard_dir_name(row.shard))
        done = os.path.join(d, "done")
        if not os.path.isfile(done):
            raise ShardError("shard %d has not finished ('%s' is missing)" % (row.shard, done))
        lines = _lines(done)
        if len(lines) < 2 or lines[1] != row.done_line():
            raise ShardError("the results in '%s' are not those of shard %d of '%s' (another split?)"
                             % (d, row.shard, manifest.path))
        shard = Shard(row, d, file)
        if not os.path.isfile(shard.details):
            raise ShardError("shard %d wrote no details file ('%s')" % (row.shard, shard.details))
        shard.switches = lines[0]
        shards.append(shard)
    switches = sorted({s.switches for s in shards})
    if len(switches) != 1:
        raise ShardError("the shards were run with different find switches: %s"
                         % "".join(s + ";" for s in switches))
    return shards


# ---------------------------------------------------------------- details


def merge_details(shards, listed, sizes, details_out, results_out, by_vertices=False):
    """Per query, the counts summed over the shards and the times summed as
    fixed-point integers (a sum of three-decimal figures stays exact); the
    results' means over the merged rows as written, per size (sizes: a
    query's name to its edge or, by_vertices, vertex count)."""
    wanted = {name for name in listed}
    header = None
    digits = {}
    sums = {}
    seen = {}
    for index, shard in enumerate(shards):
        path = shard.details
        with reports.open_text(path) as f:
            text = f.read()
        first = text.split("\n", 1)[0]
        if header is None:
            if first not in (reports.details_header(False), reports.details_header(True)):
                raise ShardError("%s: the first line is not a details header" % path)
            header = first
        elif first != header:
            raise ShardError("%s: its header differs from the first shard's" % path)
        try:
            details = reports.parse_details(text, path)
        except reports.ReportError as e:
            raise ShardError(str(e))
        columns = details.columns[1:]
        for row in details.rows:
            q = row.name
            if q not in wanted:
                raise ShardError("%s: query %s is not in the queries directory of the run" % (path, q))
            if (q, index) in seen:
                raise ShardError("%s: query %s appears twice" % (path, q))
            seen[(q, index)] = True
            total = sums.setdefault(q, {})
            for column in columns:
                cell = row[column]
                kind = reports.column_kind(column)
                if kind == reports.TIME:
                    d = reports.decimals(cell)
                    if digits.setdefault(column, d) != d:
                        raise ShardError("%s, line %d: %s has another number of decimals" % (path, row.line, column))
                    total[column] = total.get(column, 0) + reports.fixed_point(cell)
                elif kind == reports.FLAG:
                    total[column] = max(total.get(column, 0), int(cell))
                else:
                    total[column] = total.get(column, 0) + int(cell)
            shard.matching[q] = int(row[reports.MATCHING_GRAPHS])
    for name in listed:
        count = sum(1 for i in range(len(shards)) if (name, i) in seen)
        if count != len(shards):
            raise ShardError("query %s is in %d of %d shard reports: the shards did not run the same queries"
                             % (name, count, len(shards)))

    columns = tuple(header.split(","))[1:]
    merged = []
    out = [header]
    for name in listed:
        cells = {}
        for column in columns:
            value = sums[name][column]
            if reports.column_kind(column) == reports.TIME:
                cells[column] = reports.show_fixed(value, digits[column])
            else:
                cells[column] = str(value)
        out.append(",".join([name] + [cells[c] for c in columns]))
        merged.append(reports.DetailsRow(name, cells, 0))
    details_out.write("\n".join(out))
    time_digits = next((digits[c] for c in columns if c in digits), 3)
    results_out.write(reports.size_means(merged, sizes.get, time_digits, reports.TIMED_OUT in columns,
                                         by_vertices))


def sizes_by_vertices(switches):
    """Whether the find switches of the shards (as the done mark holds them,
    space-separated) group the results by vertex count: the last --size-by
    decides, as the tool reads its switches."""
    by_vertices = False
    for switch in switches.split(" "):
        if switch.startswith("--size-by="):
            by_vertices = switch == "--size-by=vertices"
    return by_vertices


def _query_sizes(run, by_vertices):
    if by_vertices and any(q.vertices is None for q in run):
        raise ShardError("'%s' gives no vertex counts (written by an older run): repeat the run to merge "
                         "with --size-by=vertices" % queries.QUERIES_NAME)
    return {q.name: (q.vertices if by_vertices else q.edges) for q in run}


# ---------------------------------------------------------------- answers


class _AnswersStream:
    """One shard's answers, a record ahead, with global graph ids."""

    def __init__(self, shard):
        self.shard = shard
        self.path = shard.answers
        self.file = reports.open_text(self.path)
        self.line = 1
        self.counts = {}
        try:
            try:
                self.header = reports.read_answers_header(self.file, self.path)
            except reports.ReportError as e:
                raise ShardError(str(e))
            self.advance()
        except BaseException:
            self.file.close()
            raise

    def advance(self):
        line = self.file.readline()
        if not line:
            self.query = None
            self.live = False
            return
        self.line += 1
        first = self.line
        text = line[:-1] if line.endswith("\n") else line
        if '"' in text:
            try:
                record, self.line = reports.csv_record(text, self.file, self.path, self.line)
            except reports.ReportError as e:
                raise ShardError(str(e))
            fields = record.fields
        else:
            # Nearly every row quotes nothing: the query, the id and the rest
            # as they were written.
            record = None
            fields = text.split(",", 2)
        if len(fields) < 2:
            raise ShardError("%s, line %d: not a row of answers" % (self.path, first))
        if not (fields[1].isdigit() and fields[1].isascii()):
            raise ShardError("%s, line %d: the graph id is not a number" % (self.path, first))
        graph = int(fields[1])
        if graph >= self.shard.row.graphs:
            raise ShardError("%s, line %d: graph id %d is past the shard's %d graphs"
                             % (self.path, first, graph, self.shard.row.graphs))
        self.query = fields[0]
        self.counts[self.query] = self.counts.get(self.query, 0) + 1
        global_id = str(graph + self.shard.row.first_id)
        if record is not None:
            self.row = record.with_field(1, global_id)
        else:
            fields[1] = global_id
            self.row = ",".join(fields)
        self.live = True

    def close(self):
        self.file.close()


def _open_streams(shards):
    streams = []
    try:
        for shard in shards:
            streams.append(_AnswersStream(shard))
            if streams[-1].header != streams[0].header:
                raise ShardError("%s: its header differs from the first shard's" % streams[-1].path)
    except BaseException:
        for s in streams:
            s.close()
        raise
    return streams


def _answers_in_order(shards, listed, out):
    """Shards that met the queries in the run's order merge as streams,
    whatever the answers' size: query by query, and within a query shard by
    shard (ascending ids). False when a shard's rows come in another order."""
    streams = _open_streams(shards)
    out.write(streams[0].header + "\n")
    try:
        for name in listed:
            for stream in streams:
                while stream.live and stream.query == name:
                    out.write(stream.row + "\n")
                    stream.advance()
        if any(s.live for s in streams):
            return False
        _check_counts(shards, streams, listed)
        return True
    finally:
        for s in streams:
            s.close()


def _answers_in_memory(shards, listed, out):
    """Copies of the queries directory list their files in another order:
    the rows are gathered per query first."""
    rows = {}
    streams = _open_streams(shards)
    out.write(streams[0].header + "\n")
    try:
        for stream in streams:
            while stream.live:
                rows.setdefault(stream.query, []).append(stream.row)
                stream.advance()
        _check_counts(shards, streams, listed)
    finally:
        for s in streams:
            s.close()
    for name in listed:
        for row in rows.get(name, ()):
            out.write(row + "\n")


def _check_counts(shards, streams, listed):
    """Each shard's answer rows for a query are its MatchingGraphs: a file cut
    short, or one of another run, is refused."""
    listed_names = {name for name in listed}
    for shard, stream in zip(shards, streams):
        for name in stream.counts:
            if name not in listed_names:
                raise ShardError("%s: query %s is not in the queries directory of the run" % (stream.path, name))
        for name in listed:
            have = stream.counts.get(name, 0)
            want = shard.matching.get(name, 0)
            if have != want:
                raise ShardError("%s holds %d rows for query %s where shard %d's details count %d matching graphs"
                                 % (stream.path, have, name, shard.row.shard, want))


def merge_answers(shards, listed, out):
    if _answers_in_order(shards, listed, out):
        return
    out.file.seek(0)
    out.file.truncate()
    _answers_in_memory(shards, listed, out)


# ---------------------------------------------------------------- vertex maps


def merge_maps(shards, listed, directory):
    """One file per query, the shards' sections one after the other with
    their "Graph:<id>" lines made global; the directory marked as the tool
    marks its own, so a later run of the tool into OUTDIR takes it for one."""
    with files.Staged(os.path.join(directory, reports.MAPPINGS_MARKER)) as marker:
        marker.write(reports.MAPPINGS_MARKER_TEXT)
        marker.commit()
    for name in listed:
        with files.Staged(os.path.join(directory, name), binary=True) as out:
            for shard in shards:
                path = os.path.join(shard.mappings, name)
                if not os.path.isfile(path):
                    raise ShardError("shard %d wrote no vertex maps for %s ('%s')" % (shard.row.shard, name, path))
                _copy_maps(path, shard.row, out.file)
            out.commit()


_BLOCK = 1 << 20


def _copy_maps(path, row, out):
    """A shard's maps file with its graph ids made global, a block of whole
    lines at a time: only the graph lines are rewritten, and a last line
    without its line break gets one."""
    line_base = 1
    prefix = b"\n" + _GRAPH_PREFIX
    with open(path, "rb") as f:
        carry = b""
        while True:
            data = f.read(_BLOCK)
            if not data:
                if carry:
                    data, carry = carry + b"\n", b""
                else:
                    break
            else:
                data = carry + data
                cut = data.rfind(b"\n") + 1
                data, carry = data[:cut], data[cut:]
                if not data:
                    continue
            # Split at the graph lines: the text between them, then each
            # one's id, in turn.
            parts = _GRAPH_LINE.split(b"\n" + data)
            ids = [int(i) for i in parts[1::2]]
            if ids and max(ids) >= row.graphs:
                k = next(k for k, i in enumerate(ids) if i >= row.graphs)
                line = line_base + sum(p.count(b"\n") for p in parts[: 2 * k + 1])
                raise ShardError("%s, line %d: graph id %d is past the shard's %d graphs"
                                 % (path, line + k, ids[k], row.graphs))
            parts[1::2] = [prefix + b"%d" % (i + row.first_id) for i in ids]
            out.write(b"".join(parts)[1:])
            line_base += data.count(b"\n")


# ---------------------------------------------------------------- merge


def _wall(shards):
    """From the first shard that started to the last one that finished; the
    slowest shard is the one that kept the run longest."""
    start = end = slow = None
    slowest = 0
    for i, shard in enumerate(shards):
        try:
            began, ended = (float(_lines(os.path.join(shard.dir, mark))[0]) for mark in ("started", "finished"))
        except (OSError, ValueError):
            # The marks only time the run: the merge stands without them.
            return "wall time unknown (shard %d kept no start and end times)" % shard.row.shard
        if start is None or began < start:
            start = began
        if end is None or ended > end:
            end = ended
        if slow is None or ended - began > slow:
            slow = ended - began
            slowest = i
    return "wall %.1f s, slowest shard %d (%.1f s)" % (end - start, slowest, slow)


def _unknown_switches(outdir):
    """What the tool said of a switch it does not know went to every shard's
    log: said once here, so a misspelt find switch is seen."""
    said = set()
    for log in sorted(glob.glob(os.path.join(glob.escape(outdir), "shard_*", "log"))):
        try:
            with open(log, "rb") as f:
                said.update(l.rstrip(b"\n") for l in f if l.startswith(b"tessera_console_1: unknown switch"))
        except OSError:
            pass
    for line in sorted(said):
        sys.stderr.buffer.write(line + b"\n")
    sys.stderr.flush()


def merge(manifest_arg, outdir_arg):
    manifest_path = names.plain_path(manifest_arg)
    outdir = names.plain_path(outdir_arg)
    manifest = manifests.read_manifest(manifest_path)
    manifests.check_split_records(manifest)
    name = manifest.dataset
    file = names.tool_file_name(name)
    if not os.path.isfile(os.path.join(outdir, queries.QUERIES_NAME)):
        raise ShardError("'%s' is missing: merge works on the output directory of a run"
                         % os.path.join(outdir, queries.QUERIES_NAME))
    with files.locked_directory(outdir):
        try:
            _merge_locked(manifest, outdir, name, file)
        except OSError as e:
            where = " ('%s')" % e.filename if e.filename else ""
            raise ShardError("the merge into '%s' failed: %s%s; the earlier reports are left as they were"
                             % (outdir, e.strerror, where))


def _merge_locked(manifest, outdir, name, file):
    _unknown_switches(outdir)
    started = time.time()
    shards = _finished_shards(manifest, outdir, file)
    run = queries.read_queries(outdir)
    listed = [q.name for q in run]
    by_vertices = sizes_by_vertices(shards[0].switches)
    sizes = _query_sizes(run, by_vertices)

    target = lambda prefix: os.path.join(outdir, prefix + name)
    # Each output is made with the stops held and bound to a name the
    # finally block removes, so a stop at any point leaves none behind.
    details = results = answers = maps = None
    try:
        with files.signals_held():
            details = files.Staged(target(reports.DETAILS_PREFIX))
            results = files.Staged(target(reports.RESULTS_PREFIX))
        merge_details(shards, listed, sizes, details, results, by_vertices)

        have = sum(1 for s in shards if os.path.isfile(s.answers))
        if have:
            if have != len(shards):
                raise ShardError("only %d of %d shards wrote answers" % (have, len(shards)))
            with files.signals_held():
                answers = files.Staged(target(reports.ANSWERS_PREFIX))
            merge_answers(shards, listed, answers)
        have = sum(1 for s in shards if os.path.isdir(s.mappings))
        if have:
            if have != len(shards):
                raise ShardError("only %d of %d shards wrote vertex maps" % (have, len(shards)))
            with files.signals_held():
                maps = files.StagedDirectory(target(reports.MAPPINGS_PREFIX))
            merge_maps(shards, listed, maps.path)
        summary = _wall(shards)
        # Every output is complete: put in place, the maps last, with no
        # stop between the first rename and the last.
        with files.signals_held():
            details.commit()
            results.commit()
            if answers:
                answers.commit()
            if maps:
                maps.commit()
    finally:
        for staged in (details, results, answers, maps):
            if staged:
                staged.discard()
    print("shard: merged %d shards of %s (%d queries) into '%s': %s, merge %.2f s"
          % (len(shards), name, len(listed), target(reports.DETAILS_PREFIX), summary, time.time() - started))
