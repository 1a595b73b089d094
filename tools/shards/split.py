"""split DATASET K OUTDIR: K files of contiguous graphs, balanced by bytes,
each with the split's record of it, and OUTDIR/manifest.tsv."""

import hashlib
import os

from . import files, graph_records, manifest, names
from .errors import ShardError


def find_cuts(ends, k, total):
    """The byte offsets at which the shards after the first start, and the
    number of records read, from the records' end offsets (an iterable, read
    once).

    A shard ends after the record that takes it to its share of the bytes,
    or earlier when every later shard still needs a graph of its own. That
    second rule needs the graph count, known only at the end, and can act
    only within the last K records: their decisions are kept in a ring of K
    and made again at the end. Blank lines before a header travel with that
    header's record, so the shards laid end to end give the dataset back."""
    cuts = []
    state = {"s": 0}

    def decide(j, end, graphs):
        s = state["s"]
        if s < k - 1 and ((graphs > 0 and graphs - 1 - j == k - 1 - s) or end * k >= (s + 1) * total):
            cuts.append((end, j))
            state["s"] = s + 1

    ring_end = [0] * k
    ring_s = [0] * k
    ring_cuts = [0] * k
    n = 0
    for end in ends:
        slot = n % k
        ring_end[slot] = end
        ring_s[slot] = state["s"]
        ring_cuts[slot] = len(cuts)
        decide(n, end, 0)
        n += 1
    if n < k:
        return [], n
    j = n - k
    state["s"] = ring_s[j % k]
    del cuts[ring_cuts[j % k]:]
    for j in range(n - k, n):
        decide(j, ring_end[j % k], n)
    return cuts, n


def _copy_range(source, start, size, target):
    """size bytes of source from start into a file made at target; returns
    the copy's sha256."""
    digest = hashlib.sha256()
    with files.Staged(target, binary=True) as out:
        source.seek(start)
        left = size
        while left:
            block = source.read(min(left, 4 << 20))
            if not block:
                raise ShardError("'%s' changed while it was split" % source.name)
            digest.update(block)
            out.write(block)
            left -= len(block)
        out.commit()
    return digest.hexdigest()


def split(dataset_arg, k_arg, outdir_arg):
    dataset = names.plain_path(dataset_arg)
    outdir = names.plain_path(outdir_arg)
    if not (os.path.isfile(dataset) and os.access(dataset, os.R_OK)):
        raise ShardError("cannot read the dataset '%s'" % dataset)
    if not (k_arg.isdigit() and k_arg.isascii() and int(k_arg) >= 1):
        raise ShardError("the shard count must be a whole number >= 1, got '%s'" % k_arg)
    k = int(k_arg)
    try:
        os.makedirs(outdir, exist_ok=True)
    except OSError:
        raise ShardError("cannot create '%s'" % outdir)
    manifest_path = os.path.join(outdir, "manifest.tsv")
    if os.path.lexists(manifest_path):
        raise ShardError("'%s' already holds a manifest: split into an empty directory" % outdir)
    name = os.path.basename(dataset)
    file = names.tool_file_name(name)

    with open(dataset, "rb") as source:
        total = os.fstat(source.fileno()).st_size
        try:
            cuts, graphs = find_cuts((end for end, _ in graph_records.records(source, dataset)), k, total)
        except graph_records.GrammarError as e:
            raise ShardError(str(e))
        if graphs < k:
            raise ShardError("'%s' holds %d graphs, fewer than the %d shards asked for" % (dataset, graphs, k))
        starts = [0] + [at for at, _ in cuts] + [total]
        firsts = [0] + [after + 1 for _, after in cuts] + [graphs]
        rows = []
        for s in range(k):
            rel = os.path.join(names.shard_dir_name(s), file)
            directory = os.path.join(outdir, names.shard_dir_name(s))
            os.makedirs(directory, exist_ok=True)
            size = starts[s + 1] - starts[s]
            try:
                sha = _copy_range(source, starts[s], size, os.path.join(outdir, rel))
            except OSError as e:
                raise ShardError("cannot write '%s': %s" % (os.path.join(outdir, rel), e.strerror))
            row = manifest.Row(s, firsts[s], firsts[s + 1] - firsts[s], size, sha, rel)
            rows.append(row)
            with files.Staged(os.path.join(directory, manifest.RECORD_NAME)) as record:
                record.write(manifest.record_text(name, graphs, total, row))
                record.commit()

    staged = files.Staged(manifest_path)
    staged.write(manifest.manifest_text(name, graphs, total, rows))
    try:
        files.publish_new(staged)
    except FileExistsError:
        raise ShardError("'%s' already holds a manifest: split into an empty directory" % outdir)
    print("shard: %d graphs of '%s' in %d shards, manifest '%s'" % (graphs, dataset, k, manifest_path))
