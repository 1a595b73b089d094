"""The chemistry path end to end: molecules converted with bond orders,
built with -bb --edge-labels and searched with SMILES queries give the hits
and match counts of RDKit's ordinary substructure search; the hits come back
as molecules with the atoms of their maps."""

import csv
import os
import sys
import unittest

from rdkit import Chem

import import_harness as h

# Everyday groups as a chemist writes them: neutral SMILES, no explicit
# hydrogens, no isotopes. Stereo is in the table on purpose: RDKit's default
# search ignores it, and so do the graphs.
FUNCTIONAL_GROUPS = [
    ("nitrile", "C#N"), ("carbonyl", "C=O"), ("ketone", "CC(=O)C"),
    ("carboxyl or ester", "C(=O)O"), ("ester", "C(=O)OC"), ("amide", "C(=O)N"),
    ("urea", "NC(=O)N"), ("amine", "CN"), ("alcohol", "CO"), ("ether", "COC"),
    ("alkene", "C=C"), ("alkyne", "C#C"), ("imine", "C=N"), ("thioether", "CSC"),
    ("sulfonyl", "S(=O)(=O)"), ("sulfonamide", "S(=O)(=O)N"), ("aryl chloride", "Clc1ccccc1"),
    ("benzene", "c1ccccc1"), ("benzene, Kekule", "C1=CC=CC=C1"), ("cyclohexane", "C1CCCCC1"),
    ("pyridine", "c1ccncc1"), ("phenol", "c1ccccc1O"), ("naphthalene", "c1ccc2ccccc2c1"),
    ("trifluoromethyl", "C(F)(F)F"), ("thiophene", "c1ccsc1"), ("pyrrole", "c1cc[nH]c1"),
    ("indole", "c1ccc2[nH]ccc2c1"), ("piperidine", "C1CCNCC1"), ("cyclopropane", "C1CC1"),
    ("sulfonic acid or ester", "S(=O)(=O)O"), ("phosphate", "P(=O)(O)O"), ("azo", "N=N"), ("trans double bond", "C/C=C/C"),
    ("stereocentre", "C[C@H](N)C(=O)O"), ("nitroso", "N=O"), ("aromatic c-n", "c1ccncc1C"),
]


def data_files():
    files = [os.path.join(h.DATA, name) for name in ("nci_first30.sdf", "rdkit_sample.smi",
                                                     "molecules.smi")]
    return files + [os.path.join(h.ROOT, "examples", "own_data", "drugs.sdf")]


def read_as_the_importer(paths):
    """The molecules of the files in dataset order, as the importer reads
    them (records RDKit cannot read are left out, as it skips them)."""
    sys.path.insert(0, h.IMPORTERS)
    from molecule_records import read_records
    mols = []
    for path in paths:
        mols += [r.mol for r in read_records(path) if r.mol is not None and r.mol.GetNumAtoms()]
    return mols


def supports_edge_labels(workdir):
    with open(os.path.join(workdir, "probe.txt"), "w") as f:
        f.write("#0\n2\nC\nO\n1\n0 1 =\n")
    r = h.run(h.TOOL, ["-bb", "--edge-labels", "probe.txt", "./"], workdir)
    return r.returncode == 0 and "--edge-labels" not in r.stderr


class AgreementWithRDKit(unittest.TestCase):
    """Hits and counts of the default encoding against HasSubstructMatch and
    GetSubstructMatches(uniquify=False) with MolFromSmiles(query)."""

    def test_functional_groups(self):
        work = h.Scratch(self).path
        if not supports_edge_labels(work):
            self.skipTest("the tool has no -bb --edge-labels yet: bond-labelled datasets "
                          "cannot be built")
        files = data_files()
        r = h.run("molecules-to-graphs", files + ["-o", "data.txt"], work)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn("-bb --edge-labels", r.stdout)
        mols = read_as_the_importer(files)
        self.assertIn(f"{len(mols)} molecules", r.stdout)
        os.makedirs(os.path.join(work, "queries"))
        expected = {}
        for i, (group, smiles) in enumerate(FUNCTIONAL_GROUPS):
            name = f"q{i:02d}.txt"
            r = h.run("query-from-smiles", [smiles, "-o", os.path.join("queries", name),
                                            "--like", "data.txt"], work)
            self.assertEqual(r.returncode, 0, r.stderr)
            query = Chem.MolFromSmiles(smiles)
            expected[name] = [len(m.GetSubstructMatches(query, uniquify=False,
                                                        maxMatches=10 ** 7)) for m in mols]
        for name, per_graph in expected.items():
            self.assertTrue(any(per_graph), f"{name}: the molecules hold no such group")
        # The sample must tell bond orders from any-bonds, or a tool that
        # ignored the labels would pass: a nitrile is no C-N, cyclohexane no
        # benzene, an amide no aminal.
        hits = {smiles: sum(map(bool, expected[f"q{i:02d}.txt"]))
                for i, (_, smiles) in enumerate(FUNCTIONAL_GROUPS)}
        for smiles, any_bonds in (("C#N", "C~N"), ("C1CCCCC1", "C1~C~C~C~C~C~1"),
                                  ("C(=O)N", "C(~O)~N")):
            loose = Chem.MolFromSmarts(any_bonds)
            self.assertLess(hits[smiles], sum(1 for m in mols if m.HasSubstructMatch(loose)),
                            smiles)

        os.makedirs(os.path.join(work, "res"))
        built = h.run(h.TOOL, ["-bb", "--edge-labels", "data.txt", "res/"], work)
        self.assertEqual(built.returncode, 0, built.stdout + built.stderr)
        for switches in ([], ["-n"]):
            found = h.run(h.TOOL, ["-fb", "--answers"] + switches +
                          ["data.txt", "queries/", "res/"], work)
            self.assertEqual(found.returncode, 0, found.stdout + found.stderr)
            got = {name: {} for name in expected}
            with open(os.path.join(work, "res", "answers_data.txt"), newline="") as f:
                for row in csv.DictReader(f):
                    got[row["QueryName"]][int(row["GraphId"])] = int(row["Matches"])
            for i, (group, smiles) in enumerate(FUNCTIONAL_GROUPS):
                name = f"q{i:02d}.txt"
                want = {g: (1 if switches else n) for g, n in enumerate(expected[name]) if n}
                with self.subTest(group=group, smiles=smiles, switches=switches):
                    self.assertEqual(got[name], want)


def maps_of(path):
    """{graph id: [[graph vertex per query vertex], ...]} of a mappings file."""
    maps, current = {}, None
    with open(path) as f:
        for line in f.read().split():
            if line.startswith("Graph:"):
                current = maps.setdefault(int(line[6:]), [])
            else:
                current.append([int(p.split(",")[1]) for p in line.strip("()").split(")(")])
    return maps


class HitsBackAsMolecules(unittest.TestCase):
    def setUp(self):
        self.dir = h.Scratch(self)

    def search(self, inputs, data_options, queries):
        """Converts, builds and finds with answers and maps; queries:
        {file: (SMILES, options)}."""
        work = self.dir.path
        r = h.run("molecules-to-graphs", inputs + ["-o", "data.txt"] + data_options, work)
        self.assertEqual(r.returncode, 0, r.stderr)
        os.makedirs(os.path.join(work, "queries"), exist_ok=True)
        os.makedirs(os.path.join(work, "res"), exist_ok=True)
        for name, (smiles, options) in queries.items():
            r = h.run("query-from-smiles", [smiles, "-o", f"queries/{name}", "--like",
                                            "data.txt"] + options, work)
            self.assertEqual(r.returncode, 0, r.stderr)
        build = ["-bb"] + (["--edge-labels"] if "--elements-only" not in data_options else [])
        for args in (build + ["data.txt", "res/"],
                     ["-fb", "--answers", "--mappings", "data.txt", "queries/", "res/"]):
            r = h.run(h.TOOL, args, work)
            self.assertEqual(r.returncode, 0, r.stdout + r.stderr)

    def test_highlighted_atoms_are_those_of_the_maps(self):
        def hydrogens_first(smiles):
            mol = Chem.AddHs(Chem.MolFromSmiles(smiles))
            return Chem.RenumberAtoms(mol, list(reversed(range(mol.GetNumAtoms()))))

        # Hydrogens before the heavy atoms, so that a vertex number is no atom number.
        with_hydrogens = "".join(
            Chem.MolToMolBlock(hydrogens_first(smiles), kekulize=True)
            .replace("\n", f"{name}\n", 1) + "$$$$\n"
            for smiles, name in (("OC(=O)CC(=O)O", "malonic acid"), ("CCO", "ethanol"),
                                 ("OC(=O)c1ccccc1O", "salicylic acid")))
        # (case, input file, data options, queries {file: (SMILES, options)})
        cases = [
            # The record's hydrogens are atoms, but no vertices: vertex i is
            # the i-th heavy atom.
            ("hydrogens of the record left out", ("h.sdf", with_hydrogens),
             ["--hydrogens", "implicit", "--elements-only"],
             {"acid.txt": ("C(=O)O", []), "ring.txt": ("c1ccccc1", [])}),
            # Bond orders and the record's hydrogens as vertices: the acid's two
            # oxygens no longer swap.
            ("bond orders", ("h.sdf", with_hydrogens), [],
             {"acid.txt": ("C(=O)O", []), "phenol.txt": ("c1ccccc1O", [])}),
            # Maps onto hydrogens the importer added: the hit is the
            # molecule with its hydrogens.
            ("hydrogens added", ("m.smi", "CO methanol\nCOC dimethyl ether\nOCCO glycol\n"),
             ["--elements-only"], {"hydroxyl.txt": ("CO", ["--hydrogens", "explicit"])}),
        ]
        for case, (file, text), data_options, queries in cases:
            with self.subTest(case):
                self.dir = h.Scratch(self)
                work = self.dir.path
                source = self.dir.file(file, text)
                self.search([source], data_options, queries)
                r = h.run("hits-to-molecules", ["data.txt", "res/answers_data.txt",
                                                "--mappings", "res/mappings_data.txt",
                                                "-o", "hits"], work)
                self.assertEqual(r.returncode, 0, r.stderr)
                with open(os.path.join(work, "res", "answers_data.txt"), newline="") as f:
                    answers = list(csv.DictReader(f))
                implicit = "implicit" in data_options
                originals = read_as_the_importer([source])
                for query in queries:
                    rows = [a for a in answers if a["QueryName"] == query]
                    self.assertTrue(rows, f"{query}: no hits to check")
                    maps = maps_of(os.path.join(work, "res", "mappings_data.txt", query))
                    with open(os.path.join(work, "queries", query)) as f:
                        lines = f.read().splitlines()
                    query_labels = lines[2:2 + int(lines[1])]
                    hits = list(Chem.SDMolSupplier(os.path.join(work, "hits", query + ".sdf"),
                                                   removeHs=False, sanitize=False))
                    self.assertEqual([(m.GetProp("_Name"), m.GetProp("matches")) for m in hits],
                                     [(row["GraphName"].split(" ", 1)[1], row["Matches"])
                                      for row in rows])
                    for row, hit in zip(rows, hits):
                        graph = int(row["GraphId"])
                        original = originals[graph]
                        atom_of_vertex = ([a.GetIdx() for a in original.GetAtoms()
                                           if a.GetAtomicNum() != 1] if implicit
                                          else list(range(Chem.AddHs(original).GetNumAtoms())))
                        want = sorted({atom_of_vertex[v] for m in maps[graph] for v in m})
                        got = [int(a) - 1 for a in hit.GetProp("matched_atoms").split()]
                        self.assertEqual(got, want, f"{query} graph {graph}")
                        for m in maps[graph]:
                            self.assertEqual([hit.GetAtomWithIdx(atom_of_vertex[v]).GetSymbol()
                                              for v in m], query_labels)
                    with open(os.path.join(work, "hits", query + ".png"), "rb") as f:
                        self.assertEqual(f.read(8), b"\x89PNG\r\n\x1a\n")

    def test_refusals(self):
        self.search([self.dir.file("m.smi", "CCO ethanol\nCC ethane\n")], ["--elements-only"],
                    {"co.txt": ("CO", [])})
        os.rename(os.path.join(self.dir.path, "res", "mappings_data.txt"),
                  os.path.join(self.dir.path, "maps"))
        os.makedirs(os.path.join(self.dir.path, "empty"))
        self.dir.file("bad_answers.csv", "Query,Graph\nco.txt,0\n")
        self.dir.file("changed.smi", "CCO something else\n")
        self.dir.file("changed.txt.names.tsv", "index\tname\tsource\trecord\n"
                                               "0\tethanol\tchanged.smi\t1\n")
        self.dir.file("short.txt.names.tsv", "index\tname\tsource\trecord\n"
                                             "0\tethanol\tm.smi\t7\n")
        answers = "res/answers_data.txt"
        # (arguments, words of the message)
        cases = [
            (["data.txt", "bad_answers.csv"], "bad_answers.csv: the first line is not the answers"),
            (["data.txt", answers, "--mappings", "empty"], "empty/co.txt"),
            (["data.txt", answers, "--mappings", "nowhere"], "no such directory"),
            (["data.txt", answers, "--names", "changed.txt.names.tsv"], "has changed"),
            (["data.txt", answers, "--names", "short.txt.names.tsv"], "holds no record 7"),
            (["data.txt", answers, "--names", "m.smi"], "not a names table"),
            (["m.smi", answers, "--mappings", "maps"], "'m.smi' has no settings"),
            (["data.txt", answers, "--grid", "0"], "--grid 0"),
        ]
        for args, words in cases:
            with self.subTest(args=args):
                r = h.run("hits-to-molecules", args + ["-o", "hits"], self.dir.path)
                self.assertEqual(r.returncode, 1, r.stderr)
                self.assertIn(words, r.stderr)
                self.assertFalse(os.listdir(os.path.join(self.dir.path, "hits"))
                                 if os.path.isdir(os.path.join(self.dir.path, "hits")) else [])


if __name__ == "__main__":
    h.main()
