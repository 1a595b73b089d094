"""manifest.tsv and the split's own record of each shard.

The manifest is "dataset<TAB>name<TAB>graphs<TAB>bytes" first, then the table
header and one row per shard. Shard files are named relative to the
manifest, so a manifest and its shards can be copied anywhere together.

Beside each shard file the split leaves its record of that shard: a
manifest of one row, written when the file was cut. A manifest edited or
put together by hand is held against it, so a row that names another
shard's file (with that file's true checksum), or whose first id or graph
count has moved, is refused before any shard runs on it."""

import os

from .errors import ShardError

TABLE_HEADER = "shard\tfirst_id\tgraphs\tbytes\tsha256\tfile"
RECORD_NAME = "split_record.tsv"


class Row:
    __slots__ = ("shard", "first_id", "graphs", "bytes", "sha256", "file", "line")

    def __init__(self, shard, first_id, graphs, size, sha256, file, line=0):
        self.shard = shard
        self.first_id = first_id
        self.graphs = graphs
        self.bytes = size
        self.sha256 = sha256
        self.file = file
        self.line = line

    def text(self):
        return "%d\t%d\t%d\t%d\t%s\t%s" % (self.shard, self.first_id, self.graphs, self.bytes,
                                           self.sha256, self.file)

    def done_line(self):
        """What a finished shard's "done" file holds of the row."""
        return "%d\t%d\t%s" % (self.first_id, self.graphs, self.sha256)


class Manifest:
    def __init__(self, path, dataset, graphs, size, rows):
        self.path = path
        self.dataset = dataset
        self.graphs = graphs
        self.bytes = size
        self.rows = rows

    @property
    def directory(self):
        return os.path.dirname(self.path) or "."

    def shard_path(self, row):
        return os.path.join(self.directory, row.file)

    def record_path(self, row):
        return os.path.join(self.directory, os.path.dirname(row.file), RECORD_NAME)


def _whole(text):
    return int(text) if text.isdigit() and text.isascii() else None


def manifest_text(dataset, graphs, size, rows):
    lines = ["dataset\t%s\t%d\t%d" % (dataset, graphs, size), TABLE_HEADER]
    lines.extend(r.text() for r in rows)
    return "\n".join(lines) + "\n"


def _split_lines(text, path):
    lines = text.split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    head = lines[0].split("\t") if lines else []
    if len(head) != 4 or head[0] != "dataset":
        raise ShardError("manifest %s: first line is not the dataset line" % path)
    if len(lines) < 2 or lines[1] != TABLE_HEADER:
        raise ShardError("manifest %s: second line is not the table header" % path)
    return head, lines[2:]


def _row(line, number):
    cells = line.split("\t")
    if len(cells) != 6:
        return None
    values = [_whole(c) for c in cells[:4]]
    if None in values or values[2] < 1:
        return None
    return Row(values[0], values[1], values[2], values[3], cells[4], cells[5], number)


def parse_manifest(text, path):
    """The manifest's rows, checked: shards numbered from 0, each starting
    at the graph after the last one's, none empty, and the rows adding up
    to the dataset line's graphs and bytes."""
    head, lines = _split_lines(text, path)
    rows = []
    next_id = 0
    total_bytes = 0
    for number, line in enumerate(lines, start=3):
        row = _row(line, number)
        if row is None or row.shard != number - 3 or row.first_id != next_id:
            raise ShardError("manifest %s: row %d is not shard %d starting at graph %d"
                             % (path, number, number - 3, next_id))
        rows.append(row)
        next_id += row.graphs
        total_bytes += row.bytes
    if not rows:
        raise ShardError("manifest %s: no shard rows" % path)
    graphs, size = _whole(head[2]), _whole(head[3])
    if graphs != next_id or size != total_bytes:
        raise ShardError("manifest %s: the rows hold %d graphs in %d bytes, the dataset line %s graphs in %s bytes"
                         % (path, next_id, total_bytes, head[2], head[3]))
    return Manifest(path, head[1], graphs, size, rows)


def read_text(path, what):
    try:
        with open(path, encoding="utf-8", errors="surrogateescape", newline="") as f:
            return f.read()
    except OSError as e:
        raise ShardError("cannot read the %s '%s': %s" % (what, path, e.strerror))


def read_manifest(path):
    if not os.path.isfile(path):
        raise ShardError("no manifest '%s'" % path)
    return parse_manifest(read_text(path, "manifest"), path)


def record_text(dataset, graphs, size, row):
    """The split's record of one shard: the manifest's two first lines and
    the shard's row."""
    return manifest_text(dataset, graphs, size, [row])


def read_record(path):
    """(dataset name, row) of a split's record."""
    head, lines = _split_lines(read_text(path, "split's record"), path)
    row = _row(lines[0], 3) if len(lines) == 1 else None
    if row is None:
        raise ShardError("'%s' holds no row of a shard" % path)
    return head[1], row


def row_error(manifest, row, what):
    return ShardError("manifest %s, row %d (shard %d): %s" % (manifest.path, row.line, row.shard, what))


def check_split_records(manifest):
    """Every row against the split's record beside its file, where there is
    one. Returns the rows that had none."""
    unrecorded = []
    for row in manifest.rows:
        path = manifest.record_path(row)
        if not os.path.lexists(path):
            unrecorded.append(row)
            continue
        try:
            dataset, kept = read_record(path)
        except ShardError as e:
            raise row_error(manifest, row, "the split's record of its file is unreadable: %s" % e)
        if dataset != manifest.dataset:
            raise row_error(manifest, row, "'%s' records a shard of %s, not of %s"
                            % (path, dataset, manifest.dataset))
        if os.path.basename(kept.file) != os.path.basename(row.file):
            raise row_error(manifest, row, "'%s' records the file '%s', not '%s'"
                            % (path, kept.file, row.file))
        if kept.shard != row.shard:
            raise row_error(manifest, row, "its file '%s' is shard %d of the split (graphs %d..%d, '%s')"
                            % (row.file, kept.shard, kept.first_id, kept.first_id + kept.graphs - 1, path))
        differ = [(name, ours, theirs) for name, ours, theirs in (
            ("first_id", row.first_id, kept.first_id), ("graphs", row.graphs, kept.graphs),
            ("bytes", row.bytes, kept.bytes), ("sha256", row.sha256, kept.sha256)) if ours != theirs]
        if differ:
            raise row_error(manifest, row, "%s, where the split's record '%s' says %s" % (
                " and ".join("%s %s" % (name, ours) for name, ours, _ in differ), path,
                " and ".join("%s %s" % (name, theirs) for name, _, theirs in differ)))
    return unrecorded


def check_shard_files(manifest, rows, count_records):
    """The rows' files counted: as many graph records and bytes as each row
    says (count_records: a path to its record count, or a ShardError)."""
    for row in rows:
        path = manifest.shard_path(row)
        try:
            size = os.stat(path).st_size
        except OSError as e:
            raise row_error(manifest, row, "cannot read its file '%s': %s" % (path, e.strerror))
        if size != row.bytes:
            raise row_error(manifest, row, "its file '%s' is %d bytes, not %d" % (path, size, row.bytes))
        graphs = count_records(path)
        if graphs != row.graphs:
            raise row_error(manifest, row, "its file '%s' holds %d graphs, not %d" % (path, graphs, row.graphs))
