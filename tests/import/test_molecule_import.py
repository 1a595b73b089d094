"""molecules-to-graphs and query-from-smiles: the graphs they write, the
names kept beside them, what they refuse, and counts of the search tool on
converted molecules against RDKit's own substructure search."""

import gzip
import json
import os
import unittest

from rdkit import Chem

import import_harness as h

ETHANOL = """#0 ethanol
9
C
C
O
H
H
H
H
H
H
8
0 1 -
1 2 -
0 3 -
0 4 -
0 5 -
1 6 -
1 7 -
2 8 -
"""


def molblock(smiles, name, v3000=False):
    mol = Chem.MolFromSmiles(smiles)
    mol.SetProp("_Name", name)
    return Chem.MolToMolBlock(mol, forceV3000=v3000)


def sdf(*records):
    return "".join(block + "$$$$\n" for block in records)


def first_graph(text):
    """The labels and edges (a, b) of a file's first record."""
    lines = text.splitlines()
    n = int(lines[1])
    labels = lines[2:2 + n]
    m = int(lines[2 + n])
    edges = [tuple(map(int, l.split()[:2])) for l in lines[3 + n:3 + n + m]]
    return labels, edges


class Conversion(unittest.TestCase):
    def setUp(self):
        self.dir = h.Scratch(self)

    def convert(self, inputs, *options, status=0):
        r = h.run("molecules-to-graphs", list(inputs) + ["-o", "out.txt"] + list(options),
                  self.dir.path)
        self.assertEqual(r.returncode, status, r.stderr)
        return r

    def test_every_format_gives_the_same_graph(self):
        ethanol_sdf = sdf(molblock("CCO", "ethanol"))
        with gzip.open(os.path.join(self.dir.path, "e.sdf.gz"), "wt") as gz:
            gz.write(ethanol_sdf)
        inputs = {
            "SMILES": self.dir.file("e.smi", "CCO ethanol\n"),
            "SDF V2000": self.dir.file("e.sdf", ethanol_sdf),
            "SDF V3000": self.dir.file("e3.sdf", sdf(molblock("CCO", "ethanol", v3000=True))),
            "MOL": self.dir.file("e.mol", molblock("CCO", "ethanol")),
            "gzipped SDF": os.path.join(self.dir.path, "e.sdf.gz"),
            "CSV": self.dir.file("e.csv", "id,name,SMILES\n7,ethanol,CCO\n"),
            "TSV": self.dir.file("e.tsv", "smiles\tname\nCCO\tethanol\n"),
        }
        inputs = {kind: (path, []) for kind, path in inputs.items()}
        inputs["SMILES in field 2"] = (self.dir.file("f.smi", "ethanol CCO\n"),
                                       ["--smiles-column", "2"])
        for kind, (path, options) in inputs.items():
            with self.subTest(kind):
                self.convert([path], *options)
                self.assertEqual(self.dir.read("out.txt"), ETHANOL)
        with self.subTest("MOL2"):
            self.convert([os.path.join(h.DATA, "two.mol2")])
            self.assertEqual(self.dir.read("out.txt").split("#1 ")[0], ETHANOL)

    def test_csv_smiles_column_by_number_and_title(self):
        # As a spreadsheet exports it: a byte order mark and CR LF.
        path = self.dir.file("t.csv", '\ufeff"structure, canonical",code,label\r\n'
                                      'CCO,17,"ethanol, dry"\r\nC,18,methane\r\n')
        for column in ("1", "structure, canonical"):
            with self.subTest(column):
                self.convert([path], "--smiles-column", column)
                names = h.names_table(os.path.join(self.dir.path, "out.txt.names.tsv"))
                # No 'name' column: the first column other than the SMILES one.
                self.assertEqual(names[1:], [["0", "17", path, "2"], ["1", "18", path, "3"]])
                self.assertEqual(first_graph(self.dir.read("out.txt"))[0][:3], ["C", "C", "O"])

    def test_label_options(self):
        # (SMILES, options, labels, edge count)
        cases = [
            ("CC(=O)[O-]", [], ["C", "C", "O", "O", "H", "H", "H"], 6),
            ("CC(=O)[O-]", ["--charge-labels"], ["C", "C", "O", "O-", "H", "H", "H"], 6),
            ("CC(=O)[O-]", ["--hydrogens", "implicit"], ["C", "C", "O", "O"], 3),
            ("c1ccncc1", ["--hydrogens", "implicit"], ["C", "C", "C", "N", "C", "C"], 6),
            ("c1ccncc1", ["--hydrogens", "implicit", "--aromatic-labels"],
             ["c", "c", "c", "n", "c", "c"], 6),
            ("C1=CC=C[NH+]=C1", ["--hydrogens", "implicit", "--aromatic-labels",
                                 "--charge-labels"], ["c", "c", "c", "c", "n+", "c"], 6),
            ("C[N+](C)(C)C.[Fe+2].[Cl-]", ["--hydrogens", "implicit", "--charge-labels"],
             ["C", "N+", "C", "C", "C", "Fe+2", "Cl-"], 4),
            ("[2H]OC", ["--hydrogens", "implicit"], ["O", "C"], 1),
            ("[2H]OC", [], ["H", "O", "C", "H", "H", "H"], 5),
        ]
        for smiles, options, labels, edges in cases:
            with self.subTest(smiles=smiles, options=options):
                self.convert([self.dir.file("m.smi", smiles + " m\n")], *options)
                got_labels, got_edges = first_graph(self.dir.read("out.txt"))
                self.assertEqual(got_labels, labels)
                self.assertEqual(len(got_edges), edges)

    def test_names_are_kept_exactly_and_headers_stay_one_line(self):
        long_name = "polymer " + "x" * 5000
        smi = self.dir.file("n.smi", f"C\tmethane, the\tgas  \nCC #2 ethane\nCCC\nCCCCC {long_name}\n")
        csv_in = self.dir.file("n.csv", 'smiles,name\nCCCC,"butane\nsecond line, quoted ""x"""\n')
        self.convert([smi, csv_in])
        headers = [l for l in self.dir.read("out.txt").splitlines() if l.startswith("#")]
        # The tool reads lines of at most 1 MiB: a header shows the first 1000
        # characters of a name.
        self.assertEqual(headers, ["#0 methane, the gas", "#1 #2 ethane", "#2",
                                   "#3 " + long_name[:1000] + "...",
                                   '#4 butane second line, quoted "x"'])
        names = h.names_table(os.path.join(self.dir.path, "out.txt.names.tsv"))
        self.assertEqual(names, [
            ["index", "name", "source", "record"],
            ["0", "methane, the\tgas", smi, "1"],
            ["1", "#2 ethane", smi, "2"],
            ["2", "", smi, "3"],
            ["3", long_name, smi, "4"],
            ["4", 'butane\nsecond line, quoted "x"', csv_in, "2"],
        ])
        # The tool reads the dataset as it is.
        built = h.run(h.TOOL, ["-bb", "out.txt", "./"], self.dir.path)
        self.assertEqual(built.returncode, 0, built.stdout)

    def test_unreadable_records_are_skipped_and_named(self):
        broken = molblock("CCO", "broken").replace("  1  2  1", "  1  9  1")
        path = self.dir.file("s.sdf", sdf(molblock("CCO", "first"), broken,
                                          molblock("c1ccccc1", "third")))
        smi = self.dir.file("s.smi", "C1CC unclosed\n[H][H] hydrogen\nN ammonia\n")
        r = self.convert([path, smi], "--hydrogens", "implicit")
        self.assertIn(f"{path}: record 2: skipped:", r.stderr)
        self.assertIn(f"{smi}: line 1: skipped:", r.stderr)
        self.assertIn("unclosed ring", r.stderr)
        self.assertIn(f"{smi}: line 2: skipped: no atoms to write", r.stderr)
        self.assertIn("3 molecules from 2 files", r.stdout)
        self.assertIn("(3 records skipped)", r.stdout)
        names = h.names_table(os.path.join(self.dir.path, "out.txt.names.tsv"))
        self.assertEqual([row[:2] + row[3:] for row in names[1:]],
                         [["0", "first", "1"], ["1", "third", "3"], ["2", "ammonia", "3"]])
        self.assertEqual([l for l in self.dir.read("out.txt").splitlines() if l.startswith("#")],
                         ["#0 first", "#1 third", "#2 ammonia"])

        with self.subTest("--strict"):
            self.dir.file("out.txt", "earlier\n")
            r = self.convert([path], "--strict", status=1)
            self.assertIn(f"{path}: record 2:", r.stderr)
            self.assertEqual(self.dir.read("out.txt"), "earlier\n")
            self.assertNotIn("out.txt.names.tsv.", " ".join(self.dir.listing()))
            self.assertEqual([f for f in self.dir.listing() if f.endswith(".tmp")], [])

    def test_failures_write_nothing(self):
        good = self.dir.file("good.smi", "CCO ethanol\n")
        empty = self.dir.file("empty.sdf", "")
        self.dir.file("two.csv", "smiles,name\nCCO,ethanol\n")
        whole = gzip.compress(sdf(molblock("CCO", "ethanol")).encode())
        for name, data in (("cut.sdf.gz", whole[:40]), ("cut.smi.gz", gzip.compress(b"CCO x\n")[:20]),
                           ("plain.sdf.gz", b"CCO x\n")):
            with open(os.path.join(self.dir.path, name), "wb") as f:
                f.write(data)
        # (arguments, words of the message)
        cases = [
            ([empty, "-o", "out.txt"], "holds no molecule records"),
            ([empty, "-o", "out.txt"], "nothing written"),
            ([good, empty, "-o", "out.txt", "--strict"], "holds no molecule records"),
            (["nothere.smi", "-o", "out.txt"], "cannot read 'nothere.smi'"),
            ([good, "-o", "missing/out.txt"], "directory 'missing' does not exist"),
            ([self.dir.file("m.pdf", "x"), "-o", "out.txt"], "cannot tell the format"),
            (["two.csv", "-o", "out.txt", "--smiles-column", "9"], "no column 9"),
            (["two.csv", "-o", "out.txt", "--smiles-column", "inchi"], "no column titled 'inchi'"),
            ([good, "-o", "out.txt", "--hydrogens", "both"], "invalid choice"),
            ([good, "-o", "out.txt", "--hydro", "implicit"], "unrecognized arguments"),
            ([good], "-o"),
            ([good, "-o", good], "is an input"),
            (["cut.sdf.gz", "-o", "out.txt"], "cut.sdf.gz: not a whole gzip file"),
            (["plain.sdf.gz", "-o", "out.txt"], "plain.sdf.gz: not a whole gzip file"),
            (["cut.smi.gz", "-o", "out.txt"], "cut.smi.gz: cannot be read to the end"),
        ]
        before = self.dir.listing()
        for args, words in cases:
            with self.subTest(args=args):
                r = h.run("molecules-to-graphs", args, self.dir.path)
                self.assertEqual(r.returncode, 1, r.stderr)
                self.assertIn(words, r.stderr)
                self.assertEqual(r.stdout, "")
                self.assertEqual(self.dir.listing(), before)

    def test_bond_labels(self):
        # (SMILES, options, edge lines)
        cases = [
            ("CC=CC#N", [], ["0 1 -", "1 2 =", "2 3 -", "3 4 #"]),
            ("c1ccoc1", [], ["0 1 :", "1 2 :", "2 3 :", "3 4 :", "4 0 :"]),
            ("C1=CC=CC=C1", [], [f"{a} {(a + 1) % 6} :" for a in range(6)]),
            ("C1CCCCC1", [], [f"{a} {(a + 1) % 6} -" for a in range(6)]),
            ("C[N+](=O)[O-]", [], ["0 1 -", "1 2 =", "1 3 -"]),
            ("N->[Pt]", [], ["0 1 >"]),
            ("C=O", ["--hydrogens", "explicit"], ["0 1 =", "0 2 -", "0 3 -"]),
            ("CC=CC#N", ["--elements-only", "--hydrogens", "implicit"],
             ["0 1", "1 2", "2 3", "3 4"]),
        ]
        for smiles, options, edges in cases:
            with self.subTest(smiles=smiles, options=options):
                self.convert([self.dir.file("m.smi", smiles + " m\n")],
                             *(options or ["--hydrogens", "implicit"]))
                lines = self.dir.read("out.txt").splitlines()
                start = 3 + int(lines[1])
                self.assertEqual(lines[start:], edges)

    def test_elements_only_is_the_earlier_encoding(self):
        r = self.convert([self.dir.file("e.smi", "CCO ethanol\n")], "--elements-only")
        self.assertEqual(self.dir.read("out.txt"), ETHANOL.replace(" -\n", "\n"))
        self.assertNotIn("--edge-labels", r.stdout)

    def test_settings_beside_the_dataset(self):
        # (options, what the settings record)
        cases = [
            ([], {"hydrogens": "explicit", "bond_labels": True, "aromatic_labels": False,
                  "charge_labels": False, "names_table": "out.txt.names.tsv",
                  "build": "-bb --edge-labels"}),
            (["--elements-only", "--hydrogens", "implicit", "--aromatic-labels",
              "--charge-labels", "--names", "elsewhere.tsv"],
             {"hydrogens": "implicit", "bond_labels": False, "aromatic_labels": True,
              "charge_labels": True, "names_table": "elsewhere.tsv", "build": "-bb"}),
        ]
        for options, recorded in cases:
            with self.subTest(options=options):
                r = self.convert([self.dir.file("e.smi", "CCO ethanol\n")], *options)
                with open(os.path.join(self.dir.path, "out.txt.settings.json")) as f:
                    settings = json.load(f)
                self.assertEqual({k: settings[k] for k in recorded}, recorded)
                self.assertEqual("-bb --edge-labels" in r.stdout, recorded["bond_labels"])

    def test_processes_write_what_one_writes(self):
        # Large enough to be cut into ranges, with unreadable records and
        # comment lines among them, and a CSV file read whole.
        smiles_lines, blocks = [], []
        for i in range(9000):
            smiles_lines.append(["CCO", "c1ccccc1C(=O)O", "C1CC", "# comment", "N#CC=C"][i % 5] +
                                f" m{i} " + "x" * 70)
        for i in range(500):
            block = molblock(["CC(=O)N", "c1ccncc1"][i % 2], f"r{i}") + \
                "> <note>\n" + "y" * 1200 + "\n\n"
            blocks.append(block.replace("  1  2  1", "  1  9  1") if i % 97 == 5 else block)
        inputs = [self.dir.file("big.smi", "\n".join(smiles_lines) + "\n"),
                  self.dir.file("big.sdf", sdf(*blocks)),
                  self.dir.file("t.csv", "smiles,name\nCCO,e\nC1CC,bad\n")]
        with gzip.open(os.path.join(self.dir.path, "big.sdf.gz"), "wt") as gz:
            gz.write(sdf(*blocks))
        inputs.append(os.path.join(self.dir.path, "big.sdf.gz"))
        for path in inputs[:2]:
            self.assertGreater(os.path.getsize(path), 512 * 1024, "not cut into ranges")
        results = {}
        for jobs in ("1", "3", "0"):
            r = self.convert(inputs, "-j", jobs)
            results[jobs] = (r.stdout.replace("out.txt", ""), r.stderr,
                             self.dir.read("out.txt"), self.dir.read("out.txt.names.tsv"))
        self.assertIn("skipped", results["1"][1])
        self.assertEqual(results["3"], results["1"])
        self.assertEqual(results["0"], results["1"])

    def test_help(self):
        for command in ("molecules-to-graphs", "query-from-smiles"):
            with self.subTest(command):
                r = h.run(command, ["--help"], self.dir.path)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertTrue(r.stdout.startswith(f"usage: {command} "), r.stdout)
                self.assertIn("--hydrogens", r.stdout)

    def test_an_empty_file_among_others_is_a_warning(self):
        r = self.convert([self.dir.file("a.smi", "CCO ethanol\n"), self.dir.file("b.smi", "\n")])
        self.assertIn("b.smi: holds no molecule records", r.stderr)
        self.assertIn("1 molecule from 2 files", r.stdout)


class Queries(unittest.TestCase):
    def setUp(self):
        self.dir = h.Scratch(self)

    def query(self, text, *options):
        return h.run("query-from-smiles", [text, "-o", "q.txt"] + list(options), self.dir.path)

    def test_written_queries(self):
        # (string, options, file)
        elements = ["--elements-only"]
        cases = [
            ("C(=O)O", elements, "#C(=O)O\n3\nC\nO\nO\n2\n0 1\n0 2\n"),
            ("c1ccncc1", elements + ["--aromatic-labels"],
             "#c1ccncc1\n6\nc\nc\nc\nn\nc\nc\n6\n0 1\n1 2\n2 3\n3 4\n4 5\n5 0\n"),
            ("CO", elements + ["--hydrogens", "explicit"],
             "#CO\n6\nC\nO\nH\nH\nH\nH\n5\n0 1\n0 2\n0 3\n0 4\n1 5\n"),
            ("[#6]~[#7]", elements, "#[#6]~[#7]\n2\nC\nN\n1\n0 1\n"),
            # SMARTS, since RDKit's SMILES reader refuses them.
            ("[c]~[n;a]~[#6;A]", elements + ["--aromatic-labels"],
             "#[c]~[n;a]~[#6;A]\n3\nc\nn\nC\n2\n0 1\n1 2\n"),
            ("[#7;+]~[#6;+0]~[#8-]", elements + ["--charge-labels"],
             "#[#7;+]~[#6;+0]~[#8-]\n3\nN+\nC\nO-\n2\n0 1\n1 2\n"),
            ("CC name", elements, "#CC name\n2\nC\nC\n1\n0 1\n"),
            # Bond orders, the default: as SMILES writes them, '~' (any) without a label.
            ("C(=O)O", [], "#C(=O)O\n3\nC\nO\nO\n2\n0 1 =\n0 2 -\n"),
            ("N#CC=C", [], "#N#CC=C\n4\nN\nC\nC\nC\n3\n0 1 #\n1 2 -\n2 3 =\n"),
            ("c1ccncc1", [], "#c1ccncc1\n6\nC\nC\nC\nN\nC\nC\n6\n"
                             "0 1 :\n1 2 :\n2 3 :\n3 4 :\n4 5 :\n5 0 :\n"),
            ("CO", ["--hydrogens", "explicit"],
             "#CO\n6\nC\nO\nH\nH\nH\nH\n5\n0 1 -\n0 2 -\n0 3 -\n0 4 -\n1 5 -\n"),
            ("C~N=C", [], "#C~N=C\n3\nC\nN\nC\n2\n0 1\n1 2 =\n"),
            ("[#6]-[#7]=[#6]#[#7]:[#6]~[#8]", [],
             "#[#6]-[#7]=[#6]#[#7]:[#6]~[#8]\n6\nC\nN\nC\nN\nC\nO\n5\n"
             "0 1 -\n1 2 =\n2 3 #\n3 4 :\n4 5\n"),
            ("[c]:[n;a]-[#6;A]", ["--aromatic-labels"],
             "#[c]:[n;a]-[#6;A]\n3\nc\nn\nC\n2\n0 1 :\n1 2 -\n"),
        ]
        for text, options, expected in cases:
            with self.subTest(text=text, options=options):
                r = self.query(text, *options)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(self.dir.read("q.txt"), expected)

    def test_what_a_smiles_loses_is_noted(self):
        cases = [
            ("C(=O)O", ["--elements-only"], "1 double bond"),
            ("c1ccccc1", ["--elements-only"], "aromaticity (--aromatic-labels keeps it)"),
            ("[NH4+]", [], "the charge of 1 atom"),
            ("[H]OC", [], "1 hydrogen atom written in it"),
            ("C[C@H](N)O", [], "stereo"),
        ]
        for text, options, note in cases:
            with self.subTest(text=text):
                r = self.query(text, *options)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertIn(note, r.stderr)
        for quiet in ("CC", "C(=O)O", "c1ccccc1"):
            self.assertEqual(self.query(quiet).stderr, "", quiet)

    def test_like_takes_the_datasets_labels(self):
        smi = self.dir.file("m.smi", "c1ccccc1C#N benzonitrile\n")
        for data_options, query_options, expected in [
            ([], [], "#C#N\n2\nC\nN\n1\n0 1 #\n"),
            (["--elements-only", "--aromatic-labels"], [], "#c1ccoc1\n5\nc\nc\nc\no\nc\n5\n"
             "0 1\n1 2\n2 3\n3 4\n4 0\n"),
            (["--charge-labels"], ["--charge-labels", "--hydrogens", "explicit"],
             "#[NH4+]\n5\nN+\nH\nH\nH\nH\n4\n0 1 -\n0 2 -\n0 3 -\n0 4 -\n"),
        ]:
            with self.subTest(data_options=data_options):
                r = h.run("molecules-to-graphs", [smi, "-o", "data.txt"] + data_options,
                          self.dir.path)
                self.assertEqual(r.returncode, 0, r.stderr)
                text = expected.splitlines()[0][1:]
                r = self.query(text, "--like", "data.txt", *query_options)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(self.dir.read("q.txt"), expected)

    def test_like_refuses_other_labels(self):
        smi = self.dir.file("m.smi", "CCO ethanol\n")
        # (data options, query options, words of the message)
        cases = [
            ([], ["--aromatic-labels"], "(--aromatic-labels) are not those of 'data.txt' "
                                        "(bond orders, as 'data.txt.settings.json' records)"),
            ([], ["--elements-only"], "(--elements-only) are not those of 'data.txt'"),
            (["--elements-only", "--charge-labels"], ["--aromatic-labels"],
             "(--elements-only, --charge-labels, as"),
            (["--hydrogens", "implicit"], ["--hydrogens", "explicit"],
             "but 'data.txt' has none"),
        ]
        for data_options, query_options, words in cases:
            with self.subTest(data_options=data_options, query_options=query_options):
                r = h.run("molecules-to-graphs", [smi, "-o", "data.txt"] + data_options,
                          self.dir.path)
                self.assertEqual(r.returncode, 0, r.stderr)
                r = self.query("CO", "--like", "data.txt", *query_options)
                self.assertEqual(r.returncode, 1, r.stderr)
                self.assertIn(words, r.stderr)
                self.assertFalse(os.path.exists(os.path.join(self.dir.path, "q.txt")))
        with self.subTest("no settings"):
            self.dir.file("plain.txt", "#0\n1\nC\n0\n")
            r = self.query("CO", "--like", "plain.txt")
            self.assertEqual(r.returncode, 1)
            self.assertIn("'plain.txt' has no settings beside it", r.stderr)
        with self.subTest("damaged settings"):
            self.dir.file("data.txt.settings.json", '{"kind": "molecule dataset settings"}')
            r = self.query("CO", "--like", "data.txt")
            self.assertEqual(r.returncode, 1)
            self.assertIn("data.txt.settings.json", r.stderr)

    def test_refused(self):
        # (string, options, the feature the message names)
        cases = [
            ("[C;R]~[#6]", [], "ring primitive"),
            ("[#6]@[#6]", [], "ring primitive ('@')"),
            ("[C;H3]~[#6]", [], "H-count primitive"),
            ("[$(CO)]~[#6]", [], "recursive SMARTS"),
            ("[C,N]~[#6]", [], "logical operator (',')"),
            ("[!#6]~[#6]", [], "logical operator ('!')"),
            ("[#6]=,#[#6]", [], "logical operator (',')"),
            ("[#6;X4]~[#6]", [], "degree primitive"),
            ("[#6;a]~[#6]", [], "--aromatic-labels"),
            ("[C;A]~[#6]", [], "aliphatic atom"),
            ("[#7;+0]~[O-]", ["--charge-labels"], "aliphatic atom"),
            ("[#6;+]~[#6]", [], "--charge-labels"),
            ("[#6]~[#7]~[#6;a]", ["--aromatic-labels"], "matches aromatic and aliphatic"),
            ("[#7;+]~[#6]", ["--charge-labels"], "matches any charge"),
            ("[#6;+0][#6;+0]", ["--charge-labels"], "single or aromatic: write '-' or ':'"),
            ("[#6;+0][#6;+0]", ["--charge-labels", "--elements-only"], "single or aromatic"),
            ("[#6;+0]=[#6;+0]", ["--charge-labels", "--elements-only"], "bond order"),
            ("[#6]-@[#6]", [], "more than one primitive"),
            ("[#6;+0]/[#6;+0]=[#6;+0]/[#6;+0]", ["--charge-labels"], "stereo"),
            ("[#1;+0]~[#6;+0]", ["--charge-labels"], "--hydrogens explicit"),
            ("*", [], "any-atom"),
            ("[#6;+0]~*", ["--charge-labels"], "any-atom"),
            ("", [], "no atoms"),
            ("C1CC", [], "neither SMILES nor SMARTS"),
            ("c1ccnc1", ["--aromatic-labels"], "no SMILES RDKit accepts (Can't kekulize"),
        ]
        for text, options, feature in cases:
            with self.subTest(text=text, options=options):
                r = self.query(text, *options)
                self.assertEqual(r.returncode, 1, r.stderr)
                self.assertIn(feature, r.stderr)
                self.assertEqual(self.dir.listing(), [])


def reference_query(mol, aromatic, charge):
    """RDKit query of the same atoms and bonds: atoms compared by element
    (and aromaticity, charge when labelled so), bonds of any order."""
    query = Chem.RWMol(mol)
    for atom in mol.GetAtoms():
        smarts = f"[#{atom.GetAtomicNum()}"
        if aromatic:
            smarts += ";a" if atom.GetIsAromatic() else ";A"
        if charge:
            smarts += f";{atom.GetFormalCharge():+d}"
        query.ReplaceAtom(atom.GetIdx(), Chem.AtomFromSmarts(smarts + "]"))
    for bond in mol.GetBonds():
        query.ReplaceBond(bond.GetIdx(), Chem.BondFromSmarts("~"))
    return query


def reference_counts(mols, query):
    return [len(mol.GetSubstructMatches(query, uniquify=False, useChirality=False,
                                        maxMatches=10 ** 7)) for mol in mols]


def data_molecules():
    mols = []
    with open(os.path.join(h.DATA, "molecules.smi")) as f:
        for line in f:
            if line.strip() and not line.startswith("#"):
                mols.append(Chem.MolFromSmiles(line.split()[0]))
    with open(os.path.join(h.DATA, "two.mol2")) as f:
        blocks = f.read().split("@<TRIPOS>MOLECULE")[1:]
    mols += [Chem.MolFromMol2Block("@<TRIPOS>MOLECULE" + b, removeHs=False) for b in blocks]
    return mols


QUERIES = ["c1ccccc1", "C(=O)O", "CCO", "CN", "CC", "CCC", "C1CCCCC1", "c1ccncc1", "C(C)(C)C",
           "CC(=O)N", "O", "[#6]~[#7]~[#6]", "C~C~C~C~C~C~C~C", "c1ccc2ccccc2c1", "FC(F)F",
           "C1CC1", "P(O)(O)(O)O", "C.C"]
HYDROGEN_QUERIES = ["C", "CO", "c1ccccc1", "CC", "O"]


class CrossCheckWithRDKit(unittest.TestCase):
    """The tool's counts on molecules converted without bond labels equal
    RDKit's substructure counts (uniquify=False) of the same atoms joined by
    any-bonds, in every find mode."""

    SETTINGS = [
        # (name, data options, query options, queries)
        ("explicit hydrogens, element labels", ["--elements-only"], ["--elements-only"],
         QUERIES),
        ("implicit hydrogens, aromatic and charge labels",
         ["--hydrogens", "implicit", "--aromatic-labels", "--charge-labels", "--elements-only"],
         ["--aromatic-labels", "--charge-labels", "--elements-only"], QUERIES),
        ("hydrogens in the queries", ["--elements-only"],
         ["--hydrogens", "explicit", "--elements-only"], HYDROGEN_QUERIES),
    ]

    def test_counts_equal_rdkit(self):
        mols = data_molecules()
        inputs = [os.path.join(h.DATA, "molecules.smi"), os.path.join(h.DATA, "two.mol2")]
        capped = False
        for name, data_options, query_options, queries in self.SETTINGS:
            with self.subTest(name):
                work = h.Scratch(self).path
                r = h.run("molecules-to-graphs", inputs + ["-o", "data.txt"] + data_options,
                          work)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertIn(f"{len(mols)} molecules", r.stdout)
                aromatic = "--aromatic-labels" in query_options
                charge = "--charge-labels" in query_options
                data = [Chem.AddHs(m) for m in mols]
                files, expected = {}, {}
                for i, text in enumerate(queries):
                    file = f"q{i}.txt"
                    r = h.run("query-from-smiles", [text, "-o", file] + query_options, work)
                    self.assertEqual(r.returncode, 0, r.stderr)
                    with open(os.path.join(work, file)) as f:
                        files[file] = f.read()
                    mol = Chem.MolFromSmiles(text)
                    if "--hydrogens" in query_options:
                        mol = Chem.AddHs(mol)
                    expected[file] = reference_counts(data, reference_query(mol, aromatic, charge))
                    capped |= max(expected[file]) > h.CAP
                with open(os.path.join(work, "data.txt")) as f:
                    headers = [l[1:] for l in f.read().splitlines() if l.startswith("#")]
                counts = h.FindCounts(self, work, "data.txt", files)
                for switches in h.MODES:
                    got = counts.run(switches)
                    for file, per_graph in expected.items():
                        totals, answers, names = got[file]
                        self.assertEqual((totals, answers), h.expected_counts(per_graph, switches),
                                         f"{queries[int(file[1:-4])]} {switches}")
                        self.assertEqual(names, {g: headers[g] for g in answers})
        self.assertTrue(capped, "no query has more than 100 maps into a graph: -s is not tested")


if __name__ == "__main__":
    h.main()
