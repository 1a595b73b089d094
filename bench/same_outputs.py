#!/usr/bin/env python3
"""The find command's outputs in every mode, as a record two builds can be
compared by: a change of structure must leave every one of them as it was.

  same_outputs.py capture TOOL OUT [--set NAME ...]
      runs TOOL on each data set (default: all below) in every mode of MODES
      and writes what it printed and wrote under OUT/<set>/<mode>/
  same_outputs.py compare A B
      compares two such records file by file; exit 1 on any difference
  same_outputs.py check TOOL EXPECTED [--set NAME ...]
      capture into a scratch directory, then compare with EXPECTED

What is recorded: standard output, standard error and the exit status of the
build and of every find run, and every report of the results directory
(details, results, answers, the build report, the vertex maps). Times are the
one thing two runs never share: the columns whose header names a time, and
the build report's seconds, are blanked. The queries directory is listed in
the file system's order, so the rows of each query (and its lines on standard
output) are kept together and the queries put in name order."""

import argparse
import csv
import difflib
import io
import os
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# name -> (dataset file, queries directory), relative to the source tree.
SETS = {
    "bench": ("bench/data/molecules.txt", "bench/data/queries"),
    "molecules40": ("examples/molecules40.txt", "examples/molecules_queries"),
    "tiny": ("examples/tiny.txt", "examples/tiny_queries"),
}

# name -> switches of the find run.
MODES = {
    "default": [],
    "n": ["-n"],
    "s": ["-s"],
    "l": ["-l"],
    "n_l": ["-n", "-l"],
    "s_l": ["-s", "-l"],
    "n_s": ["-n", "-s"],
    "d": ["-d"],
    "d_l": ["-d", "-l"],
    "order": ["--order"],
    "order_n": ["--order", "-n"],
    "timeout": ["--timeout=1000"],
    "j4": ["-j4"],
    "j4_s": ["-j4", "-s"],
    "j4_n_l": ["-j4", "-n", "-l"],
    "j4_order_maps": ["-j4", "--order", "--answers", "--mappings"],
    "answers_mappings": ["--answers", "--mappings"],
    "answers_mappings_n": ["--answers", "--mappings", "-n"],
    "answers_mappings_s": ["--answers", "--mappings", "-s"],
    "answers_mappings_l": ["--answers", "--mappings", "-l"],
    "answers_mappings_n_l": ["--answers", "--mappings", "-n", "-l"],
}


def run(tool, args, cwd):
    p = subprocess.run([tool] + args, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                       stdin=subprocess.DEVNULL)
    return p.returncode, p.stdout, p.stderr


def by_query(blocks):
    """Blocks in query name order, each block's own order kept."""
    return [b for _, b in sorted(blocks, key=lambda kb: kb[0])]


def normal_console(text):
    """The lines of each query (from its "Query: " line on) kept together,
    the queries in name order."""
    lines = text.decode("utf-8", "surrogateescape").split("\n")
    head, blocks = [], []
    for line in lines:
        if line.startswith("Query: "):
            blocks.append((line, [line]))
        elif blocks:
            blocks[-1][1].append(line)
        else:
            head.append(line)
    out = head + [line for b in by_query(blocks) for line in b]
    return "\n".join(out)


def normal_report(text):
    """A CSV report with its time columns blanked; rows grouped by their
    first field (the query) when the first column is the query's name."""
    rows = list(csv.reader(io.StringIO(text.decode("utf-8", "surrogateescape"), newline="")))
    if not rows:
        return ""
    header = rows[0]
    timed = [i for i, name in enumerate(header) if name.endswith("Time")]
    body = []
    for row in rows[1:]:
        body.append([("T" if i in timed else field) for i, field in enumerate(row)])
    if header and header[0] == "QueryName":
        groups = {}
        for row in body:
            groups.setdefault(row[0] if row else "", []).append(row)
        body = [row for key in sorted(groups) for row in groups[key]]
    out = io.StringIO()
    w = csv.writer(out, lineterminator="\n")
    w.writerow(header)
    w.writerows(body)
    # Whether the file ends with a line break is part of its format.
    return out.getvalue() + ("<ends with a line break>" if text.endswith(b"\n") else "")


def normal_build_report(text):
    """The build report's rows: dataset, kilobytes, seconds; the seconds blanked."""
    out = []
    for n, line in enumerate(text.decode("utf-8", "surrogateescape").split("\n")):
        fields = line.split(",")
        if n > 0 and len(fields) >= 3:
            fields[2] = "T"
        out.append(",".join(fields))
    return "\n".join(out)


def record(dest, name, text):
    with open(os.path.join(dest, name), "w", encoding="utf-8", errors="surrogateescape") as f:
        f.write(text)


def capture_set(tool, set_name, out):
    dataset, queries = SETS[set_name]
    with tempfile.TemporaryDirectory(prefix="same-outputs-") as work:
        data_name = os.path.basename(dataset)
        shutil.copy(os.path.join(ROOT, dataset), os.path.join(work, data_name))
        shutil.copytree(os.path.join(ROOT, queries), os.path.join(work, "q"))
        os.mkdir(os.path.join(work, "res"))
        dest = os.path.join(out, set_name, "build")
        os.makedirs(dest)
        status, stdout, stderr = run(tool, ["-bb", data_name, "res/"], work)
        record(dest, "status", str(status))
        record(dest, "stdout", normal_console(stdout))
        record(dest, "stderr", stderr.decode("utf-8", "surrogateescape"))
        for name in os.listdir(os.path.join(work, "res")):
            with open(os.path.join(work, "res", name), "rb") as f:
                record(dest, name, normal_build_report(f.read()))
        shutil.rmtree(os.path.join(work, "res"))
        for mode, switches in MODES.items():
            os.mkdir(os.path.join(work, "res"))
            dest = os.path.join(out, set_name, mode)
            os.makedirs(dest)
            status, stdout, stderr = run(tool, ["-fb"] + switches + [data_name, "q/", "res/"], work)
            record(dest, "status", str(status))
            record(dest, "stdout", normal_console(stdout))
            record(dest, "stderr", stderr.decode("utf-8", "surrogateescape"))
            for root, _, files in os.walk(os.path.join(work, "res")):
                for name in files:
                    path = os.path.join(root, name)
                    rel = os.path.relpath(path, os.path.join(work, "res")).replace(os.sep, "__")
                    with open(path, "rb") as f:
                        data = f.read()
                    if os.path.dirname(path) != os.path.join(work, "res"):
                        record(dest, rel, data.decode("utf-8", "surrogateescape"))
                    elif name.startswith("resbuild"):
                        record(dest, rel, normal_build_report(data))
                    else:
                        record(dest, rel, normal_report(data))
            # The matches file and the build's database stay behind in work;
            # the matches file must not.
            record(dest, "left_in_work_dir",
                   "\n".join(sorted(n for n in os.listdir(work) if n not in ("res", "q"))))
            shutil.rmtree(os.path.join(work, "res"))


def capture(tool, out, sets):
    tool = os.path.abspath(tool)
    if os.path.exists(out):
        sys.exit(f"same_outputs: '{out}' exists; give a new directory")
    for s in sets:
        capture_set(tool, s, out)


def files_under(top):
    found = set()
    for root, _, files in os.walk(top):
        for name in files:
            found.add(os.path.relpath(os.path.join(root, name), top))
    return found


def compare(a, b):
    fa, fb = files_under(a), files_under(b)
    differences = 0
    for name in sorted(fa ^ fb):
        print(f"only in {'A' if name in fa else 'B'}: {name}")
        differences += 1
    for name in sorted(fa & fb):
        with open(os.path.join(a, name), "rb") as f:
            ta = f.read()
        with open(os.path.join(b, name), "rb") as f:
            tb = f.read()
        if ta != tb:
            differences += 1
            print(f"differs: {name}")
            diff = difflib.unified_diff(ta.decode("utf-8", "replace").splitlines(),
                                        tb.decode("utf-8", "replace").splitlines(), "A", "B",
                                        lineterm="", n=1)
            for i, line in enumerate(diff):
                if i >= 20:
                    print("  ...")
                    break
                print("  " + line)
    print(f"{len(fa & fb)} files compared, {differences} differences")
    return differences == 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    sub = parser.add_subparsers(dest="command", required=True)
    c = sub.add_parser("capture")
    c.add_argument("tool")
    c.add_argument("out")
    c.add_argument("--set", action="append", choices=sorted(SETS))
    k = sub.add_parser("compare")
    k.add_argument("a")
    k.add_argument("b")
    h = sub.add_parser("check")
    h.add_argument("tool")
    h.add_argument("expected")
    h.add_argument("--set", action="append", choices=sorted(SETS))
    args = parser.parse_args()
    if args.command == "capture":
        capture(args.tool, args.out, args.set or list(SETS))
    elif args.command == "compare":
        sys.exit(0 if compare(args.a, args.b) else 1)
    else:
        with tempfile.TemporaryDirectory(prefix="same-outputs-check-") as scratch:
            got = os.path.join(scratch, "got")
            capture(args.tool, got, args.set or list(SETS))
            sys.exit(0 if compare(args.expected, got) else 1)


if __name__ == "__main__":
    main()
