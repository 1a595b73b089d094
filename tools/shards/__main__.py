"""The commands scripts/shard.sh hands over:

  split DATASET K OUTDIR     the shards, their records and the manifest
  check MANIFEST             a manifest against its shards, before a run
  queries QUERIES_DIR OUTDIR the run's list of queries, OUTDIR/queries.tsv
  merge MANIFEST OUTDIR      the shards' reports into those of one run

A refusal is one line "shard: ..." on standard error and status 1."""

import os
import signal
import sys

# Run as a directory, Python puts this one first on the path: its modules
# are the package's, imported through the directory above.
sys.path[0] = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

from shards import files, graph_records, manifest, merge, names, queries, split  # noqa: E402
from shards.errors import ShardError  # noqa: E402


def check(manifest_arg):
    m = manifest.read_manifest(names.plain_path(manifest_arg))
    # Where the split left its record, the record is held against the row
    # and each shard's checksum against its file where it runs; a file
    # without one (shards cut by other means) is counted here.
    unrecorded = manifest.check_split_records(m)

    def count(path):
        try:
            return graph_records.count_records(path)
        except graph_records.GrammarError as e:
            raise ShardError(str(e))

    manifest.check_shard_files(m, unrecorded, count)


COMMANDS = {
    "split": (split.split, 3),
    "check": (check, 1),
    "queries": (lambda q, o: queries.write_queries(names.plain_path(q), names.plain_path(o)), 2),
    "merge": (merge.merge, 2),
}


def _stopped(number, frame):
    # Once: a second signal must not cut short the removal of temporaries
    # that the first one set going.
    for s in _STOPPING:
        signal.signal(s, signal.SIG_IGN)
    raise SystemExit(128 + number)


_STOPPING = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP)


def main(argv):
    if len(argv) < 1 or argv[0] not in COMMANDS or len(argv) - 1 != COMMANDS[argv[0]][1]:
        print(__doc__, file=sys.stderr)
        return 1
    for s in _STOPPING:
        # A signal ignored when the command started (a background job's
        # SIGINT) stays ignored.
        if signal.getsignal(s) is not signal.SIG_IGN:
            signal.signal(s, _stopped)
    try:
        COMMANDS[argv[0]][0](*argv[1:])
    except ShardError as e:
        print("shard: %s" % e, file=sys.stderr)
        return 1
    finally:
        # Whatever stopped the command, no temporary of its own stays.
        files.discard_all()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
