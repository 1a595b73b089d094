#!/usr/bin/python3
"""The bench's peer: RDKit's SubstructLibrary (pattern fingerprint screen,
then substructure match) on the same graph list dataset and query files.

Usage: rdkit_peer.py THREADS DATASET QUERY_DIR

Molecules are built from the graph list directly, so that its counts are the
tool's: one atom per vertex with the element its label names, one single
bond per edge, no sanitization (no hydrogens added or removed, no
aromaticity). Query atoms match the element only, query bonds match any
bond. A label that is no element symbol stops the run.

Output, tab separated, one record per line (the baseline's layout):
  library  <molecules>  <seconds to read the dataset and build the library>
  query    <file name>  <edges>  <matching graphs>  -  <seconds>
  total    <queries>  <seconds for all queries>
"""

import os
import sys
import time

from rdkit import Chem, RDLogger
from rdkit.Chem import rdSubstructLibrary

PERIODIC = Chem.GetPeriodicTable()


class FormatError(Exception):
    pass


def records(path):
    """(header, labels, edges) of every record of a graph list file."""
    with open(path) as f:
        lines = f.read().split("\n")
    i = 0

    def take(what):
        nonlocal i
        if i >= len(lines):
            raise FormatError("%s: input ends inside a record, expected %s" % (path, what))
        i += 1
        return lines[i - 1].strip()

    while i < len(lines):
        header = take("a header")
        if not header:
            continue
        if not header.startswith("#"):
            raise FormatError("%s:%d: expected a header '#...'" % (path, i))
        n = int(take("the vertex count").split()[0])
        labels = [(take("a label").split() or [""])[0] for _ in range(n)]
        m = int(take("the edge count").split()[0])
        edges = []
        for _ in range(m):
            a, b = take("an edge").split()[:2]
            edges.append((int(a), int(b)))
        yield header, labels, edges


def atomic_number(label, where):
    try:
        number = PERIODIC.GetAtomicNumber(label)
    except Exception:
        number = 0
    if number <= 0:
        raise FormatError("%s: label '%s' is no element symbol" % (where, label))
    return number


def molecule(labels, edges, where):
    mol = Chem.RWMol()
    for label in labels:
        atom = Chem.Atom(atomic_number(label, where))
        atom.SetNoImplicit(True)
        mol.AddAtom(atom)
    for a, b in edges:
        mol.AddBond(a, b, Chem.BondType.SINGLE)
    mol = mol.GetMol()
    mol.UpdatePropertyCache(strict=False)
    Chem.FastFindRings(mol)
    return mol


ANY_BOND = Chem.BondFromSmarts("~")


def query_molecule(labels, edges, where):
    query = Chem.RWMol()
    for label in labels:
        query.AddAtom(Chem.AtomFromSmarts("[#%d]" % atomic_number(label, where)))
    for a, b in edges:
        query.AddBond(a, b, Chem.BondType.SINGLE)
        query.ReplaceBond(query.GetNumBonds() - 1, ANY_BOND)
    query = query.GetMol()
    query.UpdatePropertyCache(strict=False)
    Chem.FastFindRings(query)
    return query


def main():
    if len(sys.argv) != 4:
        sys.exit("usage: rdkit_peer.py THREADS DATASET QUERY_DIR")
    threads = int(sys.argv[1])
    dataset, query_dir = sys.argv[2], sys.argv[3]
    RDLogger.DisableLog("rdApp.*")

    # Queries first, outside the clock, as the baseline reads them.
    queries = []
    for name in sorted(os.listdir(query_dir)):
        path = os.path.join(query_dir, name)
        if not os.path.isfile(path):
            continue
        found = list(records(path))
        if len(found) != 1:
            raise FormatError("%s holds %d graphs, expected one" % (path, len(found)))
        _, labels, edges = found[0]
        queries.append((name, len(edges), query_molecule(labels, edges, path)))

    start = time.perf_counter()
    holder = rdSubstructLibrary.CachedMolHolder()
    patterns = rdSubstructLibrary.PatternHolder()
    library = rdSubstructLibrary.SubstructLibrary(holder, patterns)
    count = 0
    for header, labels, edges in records(dataset):
        library.AddMol(molecule(labels, edges, "%s %s" % (dataset, header)))
        count += 1
    print("library\t%d\t%.6f" % (count, time.perf_counter() - start), flush=True)

    search_start = time.perf_counter()
    for name, edge_count, query in queries:
        query_start = time.perf_counter()
        hits = library.GetMatches(query, numThreads=threads, maxResults=count + 1)
        print("query\t%s\t%d\t%d\t-\t%.6f" % (name, edge_count, len(hits),
                                              time.perf_counter() - query_start), flush=True)
    print("total\t%d\t%.6f" % (len(queries), time.perf_counter() - search_start))


if __name__ == "__main__":
    try:
        main()
    except (FormatError, ValueError, OSError) as error:
        sys.exit("rdkit_peer: %s" % error)
