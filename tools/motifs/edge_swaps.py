"""Randomised networks with the degrees of the real one: repeated swaps of
the ends of two edges, (a, b) and (c, d) becoming (a, d) and (c, b). Every
vertex keeps its degree (directed: its in- and out-degree) and its label,
since labels sit on vertices and a swap moves only edges. A swap that would
make a self loop or an edge that is already there is not made, so the
network stays simple, as the search tool needs it."""

import random


def randomised(edges, directed, swaps, seed):
    """The edges after `swaps` successful swaps drawn from random.Random(seed)
    (or after 100 attempts per swap asked for, when the network leaves too
    few swaps open). Returns (edges, swaps made)."""
    rng = random.Random(seed)
    edges = [tuple(e) for e in edges]
    if len(edges) < 2 or swaps <= 0:
        return edges, 0
    present = set(edges) if directed else {frozenset(e) for e in edges}

    def key(a, b):
        return (a, b) if directed else frozenset((a, b))

    made = tries = 0
    most = 100 * swaps
    m = len(edges)
    while made < swaps and tries < most:
        tries += 1
        i, j = rng.randrange(m), rng.randrange(m)
        if i == j:
            continue
        a, b = edges[i]
        c, d = edges[j]
        # Undirected, either end of the second edge may take either place:
        # without that, some degree-preserving networks are never reached.
        if not directed and rng.random() < 0.5:
            c, d = d, c
        if a == d or c == b or key(a, d) in present or key(c, b) in present:
            continue
        present.discard(key(a, b))
        present.discard(key(c, d))
        present.add(key(a, d))
        present.add(key(c, b))
        edges[i], edges[j] = (a, d), (c, b)
        made += 1
    return edges, made
