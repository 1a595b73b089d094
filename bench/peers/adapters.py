"""Peers under one protocol. An adapter says how a system is given the
bench's dataset and queries (input conversion), how it is started
(command) and how its output becomes per-query counts and times (parsing).
Whatever the system, the peer runner prints the bench's line protocol:

  dataset  <graphs>  <seconds to read or convert the dataset>
  query    <file name>  <edges>  <matching graphs or ->  <matches or ->  <seconds>  [<timed out 0/1>]
  total    <queries>  <seconds for all queries>

so that the bench records, checks and tables every peer the same way.

Adding a peer: a class with NAME, COUNTS (what its counts mean beside the
tool's: "all" every map, "first" matching graphs only, "matches" the total
of maps without per-graph figures) and run(dataset, query_dir, scratch,
out), which writes the protocol to out."""

import os
import re
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "harness"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools",
                                "import"))

import datasets  # noqa: E402


def graphs_of(path):
    """(name, labels, edges) of every record of a graph list file."""
    out = []
    for header, body, n, m in datasets.records(path):
        labels = body[1:1 + n]
        edges = [tuple(int(v) for v in line.split()[:2]) for line in body[2 + n:2 + n + m]]
        out.append((header[1:].strip(), labels, edges))
    return out


def query_files(query_dir):
    return [(e, os.path.join(query_dir, e)) for e in sorted(os.listdir(query_dir))
            if os.path.isfile(os.path.join(query_dir, e))]


def protocol_line(out, *fields):
    out.write("\t".join("-" if f is None else str(f) for f in fields) + "\n")
    out.flush()


class NetworkxPeer:
    """networkx's VF2 (GraphMatcher.subgraph_monomorphisms_iter) on every
    graph for every query, vertices equivalent when their labels are equal:
    every map counted. Meant for small sets; a query stops at the time limit
    and is marked."""

    NAME = "networkx"
    COUNTS = "all"

    def __init__(self, timeout):
        self.timeout = timeout

    def run(self, dataset, query_dir, scratch, out):
        import networkx as nx
        from networkx.algorithms import isomorphism

        def graph(labels, edges):
            g = nx.Graph()
            g.add_nodes_from((i, {"label": l}) for i, l in enumerate(labels))
            g.add_edges_from(edges)
            return g

        start = time.perf_counter()
        targets = [graph(labels, edges) for _, labels, edges in graphs_of(dataset)]
        protocol_line(out, "dataset", len(targets), "%.6f" % (time.perf_counter() - start))
        match = isomorphism.categorical_node_match("label", None)
        queries = query_files(query_dir)
        search_start = time.perf_counter()
        for name, path in queries:
            [(_, labels, edges)] = graphs_of(path)[:1]
            q = graph(labels, edges)
            begun = time.perf_counter()
            graphs = matches = 0
            late = False
            for t in targets:
                found = 0
                for _ in isomorphism.GraphMatcher(t, q, node_match=match) \
                        .subgraph_monomorphisms_iter():
                    found += 1
                    if self.timeout and time.perf_counter() - begun > self.timeout:
                        late = True
                        break
                graphs += found > 0
                matches += found
                if late or (self.timeout and time.perf_counter() - begun > self.timeout):
                    late = True
                    break
            protocol_line(out, "query", name, len(edges), graphs, matches,
                          "%.6f" % (time.perf_counter() - begun), int(late))
        protocol_line(out, "total", len(queries), "%.6f" % (time.perf_counter() - search_start))


class ExternalMatcher:
    """A matcher binary given by path that reads RI's text formats: the
    dataset and each query are written as .gfu files and the binary is
    started once per query with ARGS, where {target} and {query} stand for
    the two files (default "mono gfu {target} {query}"). Its standard output
    must hold the number of maps it found over the whole target file on a
    line matching COUNT_PATTERN (first group; the last such line counts). It
    gives no per-graph figures, so the counts checked are the total maps per
    query, against the tool's default mode. The time is the process's wall
    time; a query that runs past the limit is ended and marked."""

    NAME = "external"
    COUNTS = "matches"
    DEFAULT_ARGS = "mono gfu {target} {query}"
    COUNT_PATTERN = r"(?i)^\s*(?:number of )?(?:found )?matches\s*[:=]\s*([0-9]+)\s*$"

    def __init__(self, binary, args=None, pattern=None, timeout=None):
        self.binary = binary
        self.args = (args or self.DEFAULT_ARGS).split()
        self.pattern = re.compile(pattern or self.COUNT_PATTERN, re.M)
        self.timeout = timeout

    def run(self, dataset, query_dir, scratch, out):
        import standard_formats as sf

        start = time.perf_counter()
        target = os.path.join(scratch, "target.gfu")
        targets = graphs_of(dataset)
        with open(target, "w") as f:
            for name, labels, edges in targets:
                sf.write_gf(f, sf.NamedGraph(name, labels, edges))
        protocol_line(out, "dataset", len(targets), "%.6f" % (time.perf_counter() - start))
        queries = query_files(query_dir)
        search_start = time.perf_counter()
        for k, (name, path) in enumerate(queries):
            [(qname, labels, edges)] = graphs_of(path)[:1]
            query = os.path.join(scratch, "query_%d.gfu" % k)
            with open(query, "w") as f:
                sf.write_gf(f, sf.NamedGraph(qname, labels, edges))
            argv = [self.binary] + [a.replace("{target}", target).replace("{query}", query)
                                    for a in self.args]
            begun = time.perf_counter()
            try:
                r = subprocess.run(argv, capture_output=True, text=True, errors="replace",
                                   stdin=subprocess.DEVNULL, timeout=self.timeout)
            except subprocess.TimeoutExpired:
                protocol_line(out, "query", name, len(edges), None, 0,
                              "%.6f" % (time.perf_counter() - begun), 1)
                continue
            seconds = time.perf_counter() - begun
            if r.returncode != 0:
                raise RuntimeError("%s exited with status %d on query %s: %s"
                                   % (self.binary, r.returncode, name, r.stderr.strip()[-300:]))
            found = self.pattern.findall(r.stdout)
            if not found:
                raise RuntimeError("%s printed no count of matches on query %s (looked for "
                                   "/%s/)" % (self.binary, name, self.pattern.pattern))
            protocol_line(out, "query", name, len(edges), None, int(found[-1]),
                          "%.6f" % seconds, 0)
        protocol_line(out, "total", len(queries), "%.6f" % (time.perf_counter() - search_start))
