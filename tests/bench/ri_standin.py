#!/usr/bin/python3
"""A stand-in for an external matcher that reads RI's text formats, for the
bench's external adapter: `ri_standin.py mono gfu TARGET QUERY` counts the
monomorphisms of the query's first graph into every graph of the target
file by plain backtracking and prints a few lines of figures, among them
"matches: N". With STANDIN_FAIL set it fails; with STANDIN_SLEEP it waits
that many seconds first."""

import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools",
                                "import"))

import standard_formats as sf  # noqa: E402


def maps(query, target):
    qadj = [set() for _ in query.labels]
    for a, b in query.edges:
        qadj[a].add(b)
        qadj[b].add(a)
    tadj = [set() for _ in target.labels]
    for a, b in target.edges:
        tadj[a].add(b)
        tadj[b].add(a)
    image = []

    def extend():
        i = len(image)
        if i == len(query.labels):
            return 1
        found = 0
        for v in range(len(target.labels)):
            if v in image or target.labels[v] != query.labels[i]:
                continue
            if all(image[j] in tadj[v] for j in qadj[i] if j < i):
                image.append(v)
                found += extend()
                image.pop()
        return found

    return extend()


def main():
    if len(sys.argv) != 5 or sys.argv[1:3] != ["mono", "gfu"]:
        print("usage: ri_standin.py mono gfu TARGET QUERY", file=sys.stderr)
        return 2
    if os.environ.get("STANDIN_FAIL"):
        print("stand-in failing on purpose", file=sys.stderr)
        return 3
    time.sleep(float(os.environ.get("STANDIN_SLEEP", "0")))
    start = time.perf_counter()
    [query] = sf.read_gf(sys.argv[4])[:1]
    total = sum(maps(query, t) for t in sf.read_gf(sys.argv[3]))
    print("reading time: 0.0\nmatching time: %.6f\nmatches: %d" % (time.perf_counter() - start,
                                                                 total))
    return 0


if __name__ == "__main__":
    sys.exit(main())
