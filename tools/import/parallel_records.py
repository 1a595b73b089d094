"""Molecule files converted by several processes, with the result of one.

An SDF or SMILES file is cut into byte ranges of whole records (after a
'$$$$' line, after a line break); each worker reads its range as a file of
its own with the same reader, and the parent takes the ranges' results in
file order, numbering their records on from the ranges before. Files of the
other formats (a CSV row may span lines, a MOL2 file is read whole) go to a
worker as they are. A range whose worker meets any failure is read again in
the parent from the start of its file, so the failure is reported with the
file's own name and line, as one process reports it."""

import gzip
import mmap
import multiprocessing
import os
import re
import shutil
import tempfile

from molecule_conversion import converted
from molecule_records import format_of, read_records

_SPLIT = {"sdf", "smiles"}
_RDKIT_LINE = re.compile(r"(\bline )(\d+)")
# Below this a file is one task: cutting it costs more than it saves.
_MIN_CHUNK = 256 * 1024


def _line_count(data):
    # Lines as Python's text reader counts them (newline=''): \n, \r\n and a
    # lone \r each end one; a range ends after a \n, so it splits no \r\n.
    count = data.count(b"\n") + data.count(b"\r") - data.count(b"\r\n")
    if data and not data.endswith((b"\n", b"\r")):
        count += 1
    return count


def _boundaries(data, kind, pieces):
    size = len(data)
    step = max(_MIN_CHUNK, size // pieces + 1)
    cuts, at = [0], step
    while at < size:
        if kind == "sdf":
            mark = data.find(b"\n$$$$", at - 1)
            end = data.find(b"\n", mark + 5) if mark >= 0 else -1
        else:
            end = data.find(b"\n", at - 1)
        if end < 0:
            break
        cuts.append(end + 1)
        at = end + 1 + step
    if cuts[-1] != size:
        cuts.append(size)
    return list(zip(cuts, cuts[1:]))


_WORKER_OPTIONS = None


def _start_worker(options, scratch):
    global _WORKER_OPTIONS
    _WORKER_OPTIONS = (options, scratch)


def _run_task(task):
    options, scratch = _WORKER_OPTIONS
    path, column, plain, start, stop, extension = task
    try:
        if plain is None:
            return "ok", list(converted(read_records(path, column), options)), 0
        with open(plain, "rb") as source:
            source.seek(start)
            data = source.read(stop - start)
        fd, piece = tempfile.mkstemp(dir=scratch, suffix=extension)
        try:
            with os.fdopen(fd, "wb") as out:
                out.write(data)
            items = list(converted(read_records(piece, column), options))
        finally:
            os.unlink(piece)
        return "ok", items, _line_count(data)
    except Exception:  # told again by the parent, in its own words
        return "failed", None, 0


class ParallelConversion:
    """with ParallelConversion(jobs, options) as p: for each file,
    p.items(path, column, sequential) yields what converted() yields on the
    whole file; sequential(skip) reads the file in the parent, leaving out
    its first skip records, when a worker could not."""

    def __init__(self, jobs, options):
        self.jobs = jobs
        self.options = options

    def __enter__(self):
        self._scratch = tempfile.TemporaryDirectory(prefix="molecules-to-graphs-")
        context = multiprocessing.get_context("fork")
        self._pool = context.Pool(self.jobs, initializer=_start_worker,
                                  initargs=(self.options, self._scratch.name))
        return self

    def __exit__(self, *exc):
        self._pool.terminate()
        self._pool.join()
        self._scratch.cleanup()
        return False

    def _tasks(self, path, column):
        kind = format_of(path)
        if kind not in _SPLIT:
            return [(path, column, None, 0, 0, "")]
        plain = path
        base = path
        if path.lower().endswith(".gz"):
            base = path[:-3]
            fd, plain = tempfile.mkstemp(dir=self._scratch.name)
            try:
                with os.fdopen(fd, "wb") as out, gzip.open(path, "rb") as packed:
                    shutil.copyfileobj(packed, out)
            except (OSError, EOFError):
                return None
        if os.path.getsize(plain) < 2 * _MIN_CHUNK:
            return [(path, column, None, 0, 0, "")]
        with open(plain, "rb") as f, mmap.mmap(f.fileno(), 0, access=mmap.ACCESS_READ) as data:
            ranges = _boundaries(data, kind, self.jobs * 4)
        extension = os.path.splitext(base)[1]
        return [(path, column, plain, start, stop, extension) for start, stop in ranges]

    def items(self, path, column, sequential):
        tasks = self._tasks(path, column)
        if tasks is None:
            yield from sequential(0)
            return
        done = lines = 0
        smiles = format_of(path) not in ("sdf", "mol2")
        for status, items, task_lines in self._pool.imap(_run_task, tasks):
            if status != "ok":
                yield from sequential(done)
                return
            for record, name, body, why in items:
                if smiles:
                    yield record + lines, name, body, why
                else:
                    # RDKit names the line of the file where a record broke.
                    if why and lines:
                        why = _RDKIT_LINE.sub(lambda m: m.group(1) + str(int(m.group(2)) + lines),
                                              why)
                    yield record + done, name, body, why
            done += len(items)
            lines += task_lines
