"""What edge labels cost and give, on molecules with bond orders.

The molecules of a SMILES file (default: RDKit's NCI sample) become two
datasets of the same graphs: elements as vertex labels, and either bond
orders as edge labels (- = # :) or no edge labels. Queries are drawn from
the labelled set by make-queries (which keeps the bond labels); the same
queries without the labels search the elements-only set. The table gives,
from one run:

- filtering precision, answers / candidates summed over the queries, of the
  bond-labelled queries on the labelled database against the elements-only
  queries on the elements-only database;
- the database size and the build time (wall time of the build run, median
  of the trials) of both, and their ratios.

Usage: python3 bench/edge_labels.py [--build-dir DIR] [--smiles FILE]
       [--replicate K] [--trials N] [--sizes 4,8,16] [--count N] [--keep DIR]
Needs RDKit (python3-rdkit)."""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

from rdkit import Chem, RDLogger

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BOND_TOKENS = {
    Chem.BondType.SINGLE: "-",
    Chem.BondType.DOUBLE: "=",
    Chem.BondType.TRIPLE: "#",
    Chem.BondType.AROMATIC: ":",
}


def molecules(path):
    RDLogger.DisableLog("rdApp.*")
    with open(path, encoding="utf-8") as f:
        for line in f:
            fields = line.split()
            if not fields:
                continue
            mol = Chem.MolFromSmiles(fields[0])
            if mol is not None and mol.GetNumBonds() > 0:
                yield mol


def record(index, mol, with_bonds):
    lines = [f"#{index}", str(mol.GetNumAtoms())]
    lines += [atom.GetSymbol() for atom in mol.GetAtoms()]
    lines.append(str(mol.GetNumBonds()))
    for bond in mol.GetBonds():
        edge = f"{bond.GetBeginAtomIdx()} {bond.GetEndAtomIdx()}"
        if with_bonds:
            edge += " " + BOND_TOKENS.get(bond.GetBondType(), "~")
        lines.append(edge)
    return "\n".join(lines) + "\n"


def strip_edge_labels(text):
    """The same graph list without the third token of its edge lines."""
    out, lines, i = [], text.split("\n"), 0
    while i < len(lines):
        line = lines[i]
        if line.startswith("#"):
            n = int(lines[i + 1])
            out += lines[i:i + 2 + n]
            m = int(lines[i + 2 + n])
            out.append(lines[i + 2 + n])
            out += [" ".join(e.split()[:2]) for e in lines[i + 3 + n:i + 3 + n + m]]
            i += 3 + n + m
        else:
            out.append(line)
            i += 1
    return "\n".join(out)


def run(args, cwd):
    done = subprocess.run(args, cwd=cwd, capture_output=True, text=True)
    if done.returncode != 0:
        sys.exit(f"{' '.join(args)} failed ({done.returncode}):\n{done.stdout}\n{done.stderr}")
    return done


def build(tool, work, name, switches, trials):
    """Median wall time of the build run (the report rounds to whole seconds)
    and the database size."""
    times = []
    for _ in range(trials):
        res = os.path.join(work, f"res_{name}")
        shutil.rmtree(res, ignore_errors=True)
        os.mkdir(res)
        start = time.perf_counter()
        run([tool, "-bb", *switches, f"--db={name}.data", f"{name}.txt", f"res_{name}/"], work)
        times.append(time.perf_counter() - start)
    return statistics.median(times), os.path.getsize(os.path.join(work, f"{name}.data"))


def find(tool, work, name, queries):
    """Summed candidates and answers, by query size and in all."""
    res = os.path.join(work, f"find_{name}")
    shutil.rmtree(res, ignore_errors=True)
    os.mkdir(res)
    run([tool, "-fb", "-s", f"--db={name}.data", f"{name}.txt", f"{queries}/", f"find_{name}/"], work)
    totals = {}
    with open(os.path.join(res, f"details_{name}.txt"), encoding="utf-8") as f:
        next(f)
        for line in f:
            fields = line.strip().split(",")
            size = fields[0].split("_")[0]
            for key in (size, "all"):
                c, a = totals.get(key, (0, 0))
                totals[key] = (c + int(fields[3]), a + int(fields[4]))
    return totals


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build-dir", default=os.path.join(ROOT, "build"))
    parser.add_argument("--smiles", default="/usr/share/RDKit/Data/NCI/first_5K.smi")
    parser.add_argument("--replicate", type=int, default=8)
    parser.add_argument("--trials", type=int, default=3)
    parser.add_argument("--sizes", default="4,8,16")
    parser.add_argument("--count", type=int, default=25)
    parser.add_argument("--keep", help="work in this directory and leave it")
    opts = parser.parse_args()
    build_dir = os.path.abspath(opts.build_dir)
    tool = os.path.join(build_dir, "tessera_console_1")
    make_queries = os.path.join(build_dir, "tools", "make-queries")

    work = opts.keep or tempfile.mkdtemp(prefix="edge-labels-bench-")
    os.makedirs(work, exist_ok=True)
    mols = list(molecules(opts.smiles))
    with open(os.path.join(work, "bonds.txt"), "w", encoding="utf-8") as bonds, \
            open(os.path.join(work, "elements.txt"), "w", encoding="utf-8") as elements:
        index = 0
        for _ in range(opts.replicate):
            for mol in mols:
                bonds.write(record(index, mol, True))
                elements.write(record(index, mol, False))
                index += 1
    graphs = index
    shutil.rmtree(os.path.join(work, "q_bonds"), ignore_errors=True)
    run([make_queries, "bonds.txt", "q_bonds", "--edges", opts.sizes, "--count", str(opts.count),
         "--seed", "7"], work)
    os.makedirs(os.path.join(work, "q_elements"), exist_ok=True)
    for name in os.listdir(os.path.join(work, "q_bonds")):
        with open(os.path.join(work, "q_bonds", name), encoding="utf-8") as f:
            text = strip_edge_labels(f.read())
        with open(os.path.join(work, "q_elements", name), "w", encoding="utf-8") as out:
            out.write(text)

    t_el, s_el = build(tool, work, "elements", [], opts.trials)
    t_bo, s_bo = build(tool, work, "bonds", ["--edge-labels"], opts.trials)
    f_el = find(tool, work, "elements", "q_elements")
    f_bo = find(tool, work, "bonds", "q_bonds")

    print(f"edge labels bench: {graphs} molecules ({len(mols)} of {opts.smiles} x {opts.replicate}),"
          f" {opts.count} queries per size {opts.sizes}, build median of {opts.trials}")
    print(f"{'':24}{'elements only':>16}{'bond labels':>16}{'ratio':>10}")
    print(f"{'database size (KB)':24}{s_el / 1024:16.0f}{s_bo / 1024:16.0f}{s_bo / s_el:10.2f}")
    print(f"{'build time (s)':24}{t_el:16.3f}{t_bo:16.3f}{t_bo / t_el if t_el else 0:10.2f}")
    for key in sorted(f_el, key=lambda k: (k == "all", k)):
        ce, ae = f_el[key]
        cb, ab = f_bo[key]
        pe = ae / ce if ce else 1.0
        pb = ab / cb if cb else 1.0
        label = f"precision {key}" if key != "all" else "precision, all queries"
        print(f"{label:24}{pe:16.3f}{pb:16.3f}{pb / pe if pe else 0:10.2f}"
              f"   (answers/candidates {ae}/{ce} and {ab}/{cb})")
    ce, ae = f_el["all"]
    cb, ab = f_bo["all"]
    met = (ab / cb if cb else 1) >= (ae / ce if ce else 1) and s_bo <= 2 * s_el and t_bo <= 2 * t_el
    print(f"targets (precision at least elements-only, size and time at most 2x): "
          f"{'met' if met else 'NOT met'}")
    if not opts.keep:
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
