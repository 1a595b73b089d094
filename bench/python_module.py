#!/usr/bin/python3
"""What a search costs from Python, measured in one run:

1. the same queries through the find command and through the module: the
   find command's TotalTime per query (its own clock, from parsing the query,
   read before the run, to the end of its verification) against the wall
   time of each db.find() call given the query's bytes, which adds the Python
   side (the call, the results made into objects);
2. a notebook's whole search on RDKit's Debian molecules (open + 16 SMILES
   queries) against RDKit's SubstructLibrary built from the same molecules,
   and the same for building the index.

Usage: bench/python_module.py BUILD_DIR [--rounds N]
(BUILD_DIR holds tessera_console_1 and python/tessera, a Release build.)"""

import argparse
import csv
import glob
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)

QUERIES = ["c1ccccc1", "C1CCCCC1", "C#N", "C(=O)N", "C(=O)O", "C=O", "CN", "CO", "c1ccncc1",
           "C(F)(F)F", "S(=O)(=O)N", "c1ccc2ccccc2c1", "C=C", "OC(=O)C", "c1ccccc1Cl", "N1CCNCC1"]

RDKIT_DATA = ["/usr/share/RDKit/Projects/DbCLI/testData/pubchem.200.sdf",
              "/usr/share/RDKit/Projects/DbCLI/testData/bzr.sdf",
              "/usr/share/RDKit/Contrib/PBF/testData/egfr.sdf",
              "/usr/share/RDKit/Contrib/FreeWilson/data/CHEMBL2321810.smi",
              "/usr/share/RDKit/Contrib/Fastcluster/cdk2.smi"]


def cli_against_module(build, rounds, scratch):
    import tessera
    tool = os.path.join(os.path.abspath(build), "tessera_console_1")
    dataset = os.path.join(SOURCE, "bench", "data", "molecules.txt")
    queries = sorted(glob.glob(os.path.join(SOURCE, "bench", "data", "queries", "*.txt")))
    work = os.path.join(scratch, "cli")
    os.makedirs(os.path.join(work, "res"))
    subprocess.run([tool, "-bb", dataset, "res/"], cwd=work, check=True, capture_output=True)
    texts = []
    for q in queries:
        with open(q, "rb") as f:
            texts.append((os.path.basename(q), f.read()))
    rows = []
    # Per query, the least time over the rounds, on both sides: the machine's
    # noise is of the size of one query's search.
    for mode, switches in (("capped", ["-s"]), ("first", ["-n", "-s"])):
        cli_best, py_best = {}, {}
        db = tessera.open(os.path.join(work, "database.data"), dataset)
        for _ in range(rounds):
            subprocess.run([tool, "-fb", *switches, "--time-digits=6", dataset,
                            os.path.join(SOURCE, "bench", "data", "queries") + "/", "res/"],
                           cwd=work, check=True, capture_output=True)
            with open(os.path.join(work, "res", "details_molecules.txt"), newline="") as f:
                for r in csv.DictReader(f):
                    t = float(r["TotalTime"])
                    cli_best[r["QueryName"]] = min(t, cli_best.get(r["QueryName"], t))
            # The find command reads every query before its run and its
            # TotalTime starts after that: the module is handed the bytes.
            for name, text in texts:
                started = time.perf_counter()
                db.find(text, mode=mode)
                t = time.perf_counter() - started
                py_best[name] = min(t, py_best.get(name, t))
        rows.append((mode, len(queries), sum(cli_best.values()), sum(py_best.values())))
    return rows


def molecules():
    from rdkit import Chem, RDLogger
    RDLogger.DisableLog("rdApp.*")
    mols = []
    for path in RDKIT_DATA:
        if not os.path.exists(path):
            continue
        if path.endswith(".sdf"):
            mols += [m for m in Chem.SDMolSupplier(path) if m is not None]
        else:
            with open(path) as f:
                for line in f:
                    parts = line.split()
                    if parts and not parts[0].lower().startswith("smiles"):
                        m = Chem.MolFromSmiles(parts[0])
                        if m is not None:
                            mols.append(m)
    return mols


def notebook_against_substruct_library(mols, rounds, scratch):
    from rdkit import Chem
    from rdkit.Chem import rdSubstructLibrary
    import tessera
    import tessera.chem
    patterns = [Chem.MolFromSmiles(q) for q in QUERIES]

    started = time.perf_counter()
    os.makedirs(os.path.join(scratch, "lib"))
    library = tessera.chem.Library(mols, directory=os.path.join(scratch, "lib"))
    build_ours = time.perf_counter() - started
    started = time.perf_counter()
    holder = rdSubstructLibrary.CachedTrustedSmilesMolHolder()
    fps = rdSubstructLibrary.PatternHolder()
    for m in mols:
        holder.AddSmiles(Chem.MolToSmiles(m))
        fps.AddFingerprint(fps.MakeFingerprint(m))
    rdlib = rdSubstructLibrary.SubstructLibrary(holder, fps)
    build_rdkit = time.perf_counter() - started

    ours, theirs, hits_ours, hits_theirs = [], [], 0, 0
    for _ in range(rounds):
        started = time.perf_counter()
        db = tessera.open(library.database, library.dataset)
        found = [len(db.find(tessera.chem.to_graph_list(q, library.settings), mode="first"))
                 for q in QUERIES]
        ours.append(time.perf_counter() - started)
        started = time.perf_counter()
        matched = [len(rdlib.GetMatches(p, maxResults=len(mols))) for p in patterns]
        theirs.append(time.perf_counter() - started)
        hits_ours, hits_theirs = sum(found), sum(matched)
    differ = [(q, a, b) for q, a, b in zip(QUERIES, found, matched) if a != b]
    for q, a, b in differ:
        print(f"  {q}: tessera {a} hits, SubstructLibrary {b}")
    return len(mols), build_ours, build_rdkit, min(ours), min(theirs), hits_ours, hits_theirs


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("build")
    parser.add_argument("--rounds", type=int, default=10)
    args = parser.parse_args()
    sys.path.insert(0, os.path.join(os.path.abspath(args.build), "python"))
    scratch = tempfile.mkdtemp(prefix="tessera-pybench-")
    try:
        print("search cost, find command against the module (bench/data: molecules, 40 queries)")
        print(f"{'mode':8} {'queries':>7} {'find TotalTime':>15} {'db.find wall':>13} {'ratio':>6}")
        for mode, count, cli, py in cli_against_module(args.build, args.rounds, scratch):
            print(f"{mode:8} {count:7} {cli:15.6f} {py:13.6f} {py / cli:6.3f}")
        mols = molecules()
        if mols:
            n, b_ours, b_rd, s_ours, s_rd, h_ours, h_rd = notebook_against_substruct_library(
                mols, args.rounds, scratch)
            print(f"\nnotebook search on RDKit's Debian molecules ({n} molecules, "
                  f"{len(QUERIES)} SMILES)")
            print(f"{'':28} {'tessera':>9} {'SubstructLibrary':>17} {'ratio':>6}")
            print(f"{'index (convert + build)':28} {b_ours:9.3f} {b_rd:17.3f} {b_ours / b_rd:6.2f}")
            print(f"{'open + 16 queries':28} {s_ours:9.3f} {s_rd:17.3f} {s_ours / s_rd:6.2f}")
            print(f"hits: tessera {h_ours}, SubstructLibrary {h_rd}")
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
