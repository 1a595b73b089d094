#!/usr/bin/python3
"""Runs one peer adapter on a dataset and a query directory and prints the
bench's line protocol (see adapters.py).

Usage: run_peer.py networkx [--timeout S] DATASET QUERY_DIR SCRATCH
       run_peer.py external --binary PATH [--args TEMPLATE] [--count-pattern RE]
                   [--timeout S] DATASET QUERY_DIR SCRATCH"""

import argparse
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import adapters  # noqa: E402


def main(argv=None):
    p = argparse.ArgumentParser(prog="run_peer.py")
    p.add_argument("peer", choices=("networkx", "external"))
    p.add_argument("--binary")
    p.add_argument("--args")
    p.add_argument("--count-pattern")
    p.add_argument("--timeout", type=float)
    p.add_argument("dataset")
    p.add_argument("query_dir")
    p.add_argument("scratch")
    a = p.parse_args(argv)
    if a.peer == "networkx":
        peer = adapters.NetworkxPeer(a.timeout)
    else:
        if not a.binary:
            p.error("the external peer needs --binary PATH")
        peer = adapters.ExternalMatcher(a.binary, a.args, a.count_pattern, a.timeout)
    os.makedirs(a.scratch, exist_ok=True)
    try:
        peer.run(a.dataset, a.query_dir, a.scratch, sys.stdout)
    except (RuntimeError, OSError, adapters.datasets.ReportError) as e:
        print("peer %s: %s" % (peer.NAME, e), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
