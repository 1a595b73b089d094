"""hits-to-molecules: the answers of a find run on a molecule dataset back
as molecules: per query an SDF (or SMILES) file of its hits, named, with
their match counts and matched atoms, and a PNG grid of the first hits with
the matched atoms highlighted."""

import csv
import os

from rdkit import Chem
from rdkit.Chem import rdDepictor
from rdkit.Chem.Draw import rdMolDraw2D

import cli
import rdkit_messages
from atomic_files import OutputFiles
from dataset_settings import read_settings, settings_path
from find_reports import maps_file, read_answers, read_maps
from molecule_labels import molecule_graph_and_atoms
from molecule_records import read_records

PROGRAM = "hits-to-molecules"

DESCRIPTION = """\
Turns ANSWERS, the answers file of a find run with --answers on DATASET (a
dataset of molecules-to-graphs), back into the molecules that matched. Each
molecule is read again from where the names table says it came from (its
file and record); the table is DATASET.names.tsv, or the one the settings
beside DATASET name, or --names FILE. A source file named by a relative path
is looked for from the working directory, then from DATASET's directory.

For every query of ANSWERS, OUTDIR receives:
  <query>.sdf    every hit, in graph id order, with its name as title and
                 the properties query, graph_id, matches, occurrences,
                 source, record and (with --mappings) matched_atoms: the
                 atoms of the molecule any map of the query lies on, as atom
                 numbers of the record (from 1)
  <query>.smi    with --format smiles instead: SMILES, name, matches (tab
                 separated, a header line)
  <query>.png    the first --grid hits (default 12) drawn by RDKit, the
                 matched atoms and the bonds between atoms of one map
                 highlighted (with --mappings), each with its name and match
                 count; --no-pictures leaves them out
--mappings DIR is the find run's mappings directory (mappings_<dataset>/);
the atoms come from its maps, through the settings the dataset was
converted with (DATASET.settings.json), which must be there. Nothing is
written unless the whole run succeeds."""


def parse(argv=None):
    parser = cli.ArgumentParser(
        prog=PROGRAM, description=DESCRIPTION,
        usage="%(prog)s DATASET ANSWERS -o OUTDIR [--mappings DIR] [--names FILE]\n"
              "       [--format sdf|smiles] [--grid N] [--no-pictures]")
    parser.add_argument("dataset", metavar="DATASET", help="the dataset the answers are of")
    parser.add_argument("answers", metavar="ANSWERS", help="answers_<dataset> of the find run")
    parser.add_argument("-o", dest="output", metavar="OUTDIR", required=True,
                        help="the directory to write into (made if missing)")
    parser.add_argument("--mappings", metavar="DIR",
                        help="mappings_<dataset>/ of the same run: highlight the matched atoms")
    parser.add_argument("--names", metavar="FILE", help="the dataset's names table")
    parser.add_argument("--format", choices=("sdf", "smiles"), default="sdf",
                        help="the molecule file per query (default: %(default)s)")
    parser.add_argument("--grid", metavar="N", type=int, default=12,
                        help="hits drawn per query (default: %(default)s)")
    parser.add_argument("--no-pictures", action="store_true", help="write no PNG grids")
    args = parser.parse_args(argv)
    if args.grid < 1:
        raise cli.Failure(f"--grid {args.grid}: draw at least one hit")
    return args


def read_names(path):
    """{graph id: (name, source, record)} of a names table of molecules-to-graphs."""
    cli.check_input_file(path)
    table = {}
    with open(path, encoding="utf-8", errors="surrogateescape", newline="") as f:
        rows = csv.reader(f, delimiter="\t")
        header = next(rows, None)
        if header != ["index", "name", "source", "record"]:
            raise cli.Failure(f"{path}: line 1: not a names table of molecules-to-graphs "
                              "(index, name, source, record)")
        for row in rows:
            if len(row) != 4 or not row[0].isdigit() or not row[3].isdigit():
                raise cli.Failure(f"{path}: line {rows.line_num}: expected index, name, source "
                                  "and record")
            table[int(row[0])] = (row[1], row[2], int(row[3]))
    return table


def locate(source, dataset):
    if os.path.isabs(source) or os.path.exists(source):
        return source
    beside = os.path.join(os.path.dirname(dataset), source)
    return beside if os.path.exists(beside) else source


def source_molecules(wanted, names, dataset):
    """{graph id: mol} for the graph ids wanted, each file read once."""
    by_file = {}
    for graph in wanted:
        name, source, record = names[graph]
        by_file.setdefault(source, {})[record] = graph
    found = {}
    for source, records in by_file.items():
        path = locate(source, dataset)
        cli.check_input_file(path)
        left = dict(records)
        for rec in read_records(path):
            graph = left.pop(rec.record, None)
            if graph is None:
                continue
            expected = names[graph][0]
            if rec.mol is None or rec.name != expected:
                raise cli.Failure(f"{path}: {rec.record}: not the molecule '{expected}' of graph "
                                  f"{graph} (the file has changed since the dataset was written)")
            found[graph] = rec.mol
            if not left:
                break
        rdkit_messages.take()
        if left:
            record, graph = next(iter(left.items()))
            raise cli.Failure(f"{path}: holds no record {record} (graph {graph}): the file has "
                              "changed since the dataset was written")
    return found


def highlights(mol, maps, atom_of_vertex):
    """(atoms, bonds) to highlight: the atoms any map lies on, and the bonds
    joining two atoms of one map, as indices of mol. Maps onto the same
    atoms (a ring's rotations) give the same bonds, so each set is looked at
    once."""
    try:
        places = {frozenset([atom_of_vertex[v] for v in mapping]) for mapping in maps}
    except IndexError:
        reached = max(max(mapping) for mapping in maps)
        raise cli.Failure(f"a map reaches vertex {reached}, beyond the "
                          f"{len(atom_of_vertex)} of the molecule") from None
    atoms, bonds = set(), set()
    for inside in places:
        atoms.update(inside)
        for a in inside:
            for bond in mol.GetAtomWithIdx(a).GetBonds():
                if bond.GetOtherAtomIdx(a) in inside:
                    bonds.add(bond.GetIdx())
    return sorted(atoms), sorted(bonds)


def grid_png(mols, legends, atom_lists, bond_lists, per_row=4, size=300):
    rows = (len(mols) + per_row - 1) // per_row
    columns = min(per_row, len(mols))
    drawer = rdMolDraw2D.MolDraw2DCairo(columns * size, rows * size, size, size)
    drawn = []
    for mol in mols:
        # Drawn flat whatever the record's coordinates: a 3D conformer lies
        # on the page as a tangle.
        copy = Chem.Mol(mol)
        rdDepictor.Compute2DCoords(copy)
        drawn.append(copy)
    drawer.drawOptions().legendFontSize = 16
    drawer.DrawMolecules(drawn, legends=legends, highlightAtoms=atom_lists,
                         highlightBonds=bond_lists)
    drawer.FinishDrawing()
    return drawer.GetDrawingText()


def main(reporter):
    args = parse()
    cli.check_input_file(args.dataset)
    cli.check_input_file(args.answers)
    settings = read_settings(args.dataset) if args.mappings or \
        os.path.isfile(settings_path(args.dataset)) else None
    names_path = args.names or (settings.names_table if settings and settings.names_table
                                else args.dataset + ".names.tsv")
    names = read_names(names_path)
    answers = read_answers(args.answers)
    if args.mappings and not os.path.isdir(args.mappings):
        raise cli.Failure(f"--mappings '{args.mappings}': no such directory")
    for answer in answers:
        if answer.graph not in names:
            raise cli.Failure(f"{args.answers}: graph {answer.graph} is not in the names table "
                              f"'{names_path}'")
    if os.path.exists(args.output) and not os.path.isdir(args.output):
        raise cli.Failure(f"'{args.output}' is not a directory")
    os.makedirs(args.output, exist_ok=True)
    molecules = source_molecules(sorted({a.graph for a in answers}), names, args.dataset)

    # graph id -> atom per vertex, and the molecule with its added hydrogens
    # for the graphs whose maps reach one
    atoms_of_graph, with_hydrogens = {}, {}

    def atoms_of(graph):
        if graph not in atoms_of_graph:
            atoms_of_graph[graph] = molecule_graph_and_atoms(molecules[graph],
                                                             settings.options)[1]
        return atoms_of_graph[graph]

    def hydrogens_added(graph):
        if graph not in with_hydrogens:
            with_hydrogens[graph] = Chem.AddHs(molecules[graph])
        return with_hydrogens[graph]

    blocks = MolBlocks(names)
    queries = {}
    for answer in answers:
        queries.setdefault(answer.query, []).append(answer)
    with OutputFiles() as out:
        for query, hits in queries.items():
            maps = read_maps(maps_file(args.mappings, query)) if args.mappings else {}
            marked = []
            for hit in hits:
                mol = molecules[hit.graph]
                atoms = bonds = None
                if args.mappings:
                    atom_of_vertex = atoms_of(hit.graph)
                    hit_maps = maps.get(hit.graph, [])
                    # The molecule as read, unless a map lies on a hydrogen the
                    # importer added.
                    if any(atom_of_vertex[v] >= mol.GetNumAtoms() for m in hit_maps for v in m
                           if v < len(atom_of_vertex)):
                        mol = hydrogens_added(hit.graph)
                    try:
                        atoms, bonds = highlights(mol, hit_maps, atom_of_vertex)
                    except cli.Failure as failure:
                        raise cli.Failure(f"{maps_file(args.mappings, query)}: graph "
                                          f"{hit.graph}: {failure}") from None
                marked.append((hit, mol, atoms, bonds))
            write_molecules(out, args, query, marked, names, blocks)
            if not args.no_pictures:
                shown = marked[:args.grid]
                png = grid_png([m for _, m, _, _ in shown],
                               [f"{names[h.graph][0]} ({cli.plural(h.matches, 'match', 'matches')})"
                                for h, _, _, _ in shown],
                               [a or [] for _, _, a, _ in shown],
                               [b or [] for _, _, _, b in shown])
                picture = out.open(os.path.join(args.output, query + ".png"))
                picture.buffer.write(png)
        out.commit()
    print(f"{PROGRAM}: {cli.plural(len(answers), 'hit')} of "
          f"{cli.plural(len(queries), 'query', 'queries')} written to '{args.output}'")


def _one_line(value):
    return " ".join(str(value).splitlines())


class MolBlocks:
    """The record text of each hit molecule, made once per molecule however
    many queries it answers: RDKit's writing dominates a large run."""

    def __init__(self, names):
        self._names = names
        self._made = {}

    def of(self, graph, mol):
        key = (graph, mol.GetNumAtoms())
        if key not in self._made:
            copy = Chem.Mol(mol)
            copy.SetProp("_Name", _one_line(self._names[graph][0]))
            self._made[key] = Chem.MolToMolBlock(copy)
        return self._made[key]


def write_molecules(out, args, query, marked, names, blocks):
    if args.format == "smiles":
        table = csv.writer(out.open(os.path.join(args.output, query + ".smi")), delimiter="\t",
                           lineterminator="\n")
        table.writerow(["smiles", "name", "matches"])
        for hit, mol, _, _ in marked:
            table.writerow([Chem.MolToSmiles(mol), names[hit.graph][0], hit.matches])
        return
    sdf = out.open(os.path.join(args.output, query + ".sdf"))
    for hit, mol, atoms, _ in marked:
        _, source, record = names[hit.graph]
        fields = [("query", query), ("graph_id", hit.graph), ("matches", hit.matches),
                  ("occurrences", "" if hit.occurrences is None else hit.occurrences),
                  ("source", source), ("record", record)]
        if atoms is not None:
            fields.append(("matched_atoms", " ".join(str(a + 1) for a in atoms)))
        sdf.write(blocks.of(hit.graph, mol))
        sdf.write("".join(f"> <{key}>\n{_one_line(value)}\n\n" for key, value in fields))
        sdf.write("$$$$\n")


if __name__ == "__main__":
    cli.run(PROGRAM, main)
