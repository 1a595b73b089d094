#!/usr/bin/python3
"""Writes a set of graphs shaped like protein-interaction networks, in the
graph list format, for the bench's dense case.

Usage: make_network.py OUT_FILE [--graphs N] [--seed S]

Each graph has 5,000-13,000 vertices and 50,000-170,000 edges, a power-law
degree sequence whose largest hubs reach about 2,500 neighbours, and 32
labels (P0..P31) drawn with a skew, so some labels are rare. It is a
configuration model made simple: self loops and repeated edges are dropped,
since neither the tool nor the baseline can hold them. The same seed gives
the same bytes (Python's own generator, networkx seeded from it).

Prints one line per graph (vertices, edges, largest degree) on stderr.
"""

import argparse
import random
import sys

import networkx as nx

LABELS = 32
VERTICES = (5000, 13000)
EDGES = (50000, 170000)
HUB_DEGREE = 2500
EXPONENT = 2.2


def degree_sequence(rng, n, edges):
    """The number of hubs and n degrees: the hubs first, near HUB_DEGREE,
    then a power-law tail, summing to about 2 * edges (an even number)."""
    hubs = 1 + rng.randrange(3)
    fixed = [HUB_DEGREE - rng.randrange(200) for _ in range(hubs)]
    degrees = fixed + tail_sequence(rng, n - hubs, 2 * edges - sum(fixed))
    if sum(degrees) % 2:
        degrees[-1] += 1
    return hubs, degrees


def tail_sequence(rng, rest, want):
    # Pareto draws above a floor found by bisection, so the total fits the
    # wanted edge count; the cap keeps the tail below the hubs.
    draws = [rng.random() for _ in range(rest)]
    cap = HUB_DEGREE - 200

    def total(floor):
        return sum(min(cap, floor * (1.0 - u) ** (-1.0 / (EXPONENT - 1.0))) for u in draws)

    low, high = 1.0, 200.0
    for _ in range(60):
        mid = (low + high) / 2
        if total(mid) < want:
            low = mid
        else:
            high = mid
    floor = (low + high) / 2
    return [max(1, int(round(min(cap, floor * (1.0 - u) ** (-1.0 / (EXPONENT - 1.0))))))
            for u in draws]


def one_graph(rng):
    n = rng.randint(*VERTICES)
    # Simplification drops some edges between hubs: aim a little above.
    edges = rng.randint(EDGES[0] + 4000, EDGES[1] - 4000)
    edges = min(edges, n * 13)
    edges = max(edges, EDGES[0] + 4000)
    hubs, degrees = degree_sequence(rng, n, edges)
    multi = nx.configuration_model(degrees, seed=rng.randrange(2**32))
    g = nx.Graph(multi)
    g.remove_edges_from(list(nx.selfloop_edges(g)))
    # Simplifying takes most from the hubs (their stubs meet the same
    # neighbours twice): they are topped up again, to neighbours drawn by
    # degree, as preferential attachment would.
    nodes = list(range(n))
    weights = [max(1, g.degree(v)) for v in nodes]
    for hub in range(hubs):
        while g.degree(hub) < degrees[hub]:
            v = rng.choices(nodes, weights=weights)[0]
            if v != hub:
                g.add_edge(hub, v)
    # Skewed labels: weight 1/(i+1), so P0 is common and P31 rare.
    weights = [1.0 / (i + 1) for i in range(LABELS)]
    labels = rng.choices(range(LABELS), weights=weights, k=n)
    return g, labels


def write_graph(out, index, g, labels):
    out.write("#%d\n%d\n" % (index, g.number_of_nodes()))
    out.write("".join("P%d\n" % labels[v] for v in range(g.number_of_nodes())))
    edge_list = sorted((min(a, b), max(a, b)) for a, b in g.edges())
    out.write("%d\n" % len(edge_list))
    out.write("".join("%d %d\n" % e for e in edge_list))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("out_file")
    parser.add_argument("--graphs", type=int, default=10)
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()
    if args.graphs < 1:
        parser.error("--graphs needs at least 1")
    rng = random.Random(args.seed)
    with open(args.out_file, "w") as out:
        for index in range(args.graphs):
            g, labels = one_graph(rng)
            n, m = g.number_of_nodes(), g.number_of_edges()
            top = max(d for _, d in g.degree())
            if not (VERTICES[0] <= n <= VERTICES[1] and EDGES[0] <= m <= EDGES[1]):
                sys.exit("make_network: graph %d came out with %d vertices, %d edges" % (index, n, m))
            # An isolated vertex is allowed by the format, an edgeless graph is not.
            write_graph(out, index, g, labels)
            print("graph %d: %d vertices, %d edges, largest degree %d" % (index, n, m, top),
                  file=sys.stderr)


if __name__ == "__main__":
    main()
