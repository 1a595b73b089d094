"""What the bench knows about each timed run, kept as one JSON file per run
name in a state directory, so that the tables are made from the records of
the runs and never from a column number of some file."""

import json
import os
import time

from report_files import ReportError


def path_of(state, name):
    if not name or "/" in name or name.startswith("."):
        raise ReportError("bad run name '%s'" % name)
    return os.path.join(state, name + ".json")


def save(state, name, record):
    """Records carry the time they were made: tables list runs in the order
    the bench made them."""
    record = dict(record, made=time.time())
    os.makedirs(state, exist_ok=True)
    tmp = path_of(state, name) + ".tmp"
    with open(tmp, "w") as f:
        json.dump(record, f, sort_keys=True)
    os.replace(tmp, path_of(state, name))


def load(state, name):
    try:
        with open(path_of(state, name)) as f:
            return json.load(f)
    except FileNotFoundError:
        raise ReportError("no record of the run %s" % name) from None


def exists(state, name):
    return os.path.exists(path_of(state, name))


def trials(state, name):
    """The records NAME_t1, NAME_t2, ... that exist, in order."""
    out = []
    while exists(state, "%s_t%d" % (name, len(out) + 1)):
        out.append(load(state, "%s_t%d" % (name, len(out) + 1)))
    return out


def all_records(state):
    out = []
    for entry in sorted(os.listdir(state)):
        if entry.endswith(".json"):
            record = load(state, entry[:-5])
            record["name"] = entry[:-5]
            out.append(record)
    return out
