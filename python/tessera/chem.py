"""RDKit molecules in, hits out: molecules become graphs with the
molecule importer's own conversion, a library of them is built and searched
by SMILES, and hits come back with their molecules and, for a notebook, as a
picture with the matched atoms highlighted.

    lib = tessera.chem.Library(mols)
    hits = lib.search("c1ccccc1O")
    hits.grid()          # shows inline in Jupyter
"""

import io
import os
import tempfile

from rdkit import Chem

from ._importers import graph_list
import molecule_labels  # noqa: E402  (on the path through _importers)

import tessera as _tessera


def options(**settings):
    """The importer's label settings (molecules-to-graphs): bonds (bond
    orders as edge labels, default True; False is --elements-only),
    explicit_hydrogens (default False here: a SMILES query carries none),
    aromatic (--aromatic-labels), charge (--charge-labels)."""
    settings.setdefault("explicit_hydrogens", False)
    return molecule_labels.LabelOptions(**settings)


def as_molecule(item):
    if isinstance(item, Chem.Mol):
        return item
    if isinstance(item, str):
        mol = Chem.MolFromSmiles(item)
        if mol is None:
            raise ValueError(f"not a SMILES RDKit can read: {item[:200]!r}")
        return mol
    raise TypeError(f"a molecule is an RDKit Mol or a SMILES, not {type(item).__name__}")


def _graph(mol, settings, query):
    graph, atoms = molecule_labels.molecule_graph_and_atoms(mol, settings, query=query)
    if not graph.labels:
        raise ValueError("a molecule without atoms cannot be searched")
    return graph, atoms


def to_graph_list(mol, settings=None, name=None, query=True):
    """The graph list record of one molecule (a Mol or a SMILES), as
    query-from-smiles writes it (header '#' and the SMILES, or '#name');
    query=False converts it as molecules-to-graphs converts data."""
    if name is None:
        name = mol if isinstance(mol, str) else Chem.MolToSmiles(mol)
    graph, _ = _graph(as_molecule(mol), settings or options(), query)
    out = io.StringIO()
    graph_list.write_record(out, graph_list.header_line(None, name), graph)
    return out.getvalue()


class Hits(list):
    """The hits of one search: (graph id, molecule, matches, atom maps)."""

    def __init__(self, query, hits, result):
        super().__init__(hits)
        self.query = query
        self.result = result

    def molecules(self):
        return [h.molecule for h in self]

    def grid(self, first=12, per_row=4, size=(250, 250)):
        """RDKit's grid of the first hits, the atoms of each hit's first map
        highlighted; an image that displays inline in Jupyter."""
        from rdkit.Chem import Draw
        shown = self[:first]
        # Hydrogens the conversion added lie beyond the molecule's own atoms.
        highlights = [sorted(a for a in set(h.atom_maps[0]) if a < h.molecule.GetNumAtoms())
                      if h.atom_maps else [] for h in shown]
        return Draw.MolsToGridImage([h.molecule for h in shown],
                                    molsPerRow=max(1, min(per_row, len(shown))),
                                    subImgSize=size, highlightAtomLists=highlights,
                                    legends=[f"{h.graph_id}: {h.matches} matches" for h in shown])


class Hit:
    __slots__ = ("graph_id", "molecule", "matches", "atom_maps")

    def __init__(self, graph_id, molecule, matches, atom_maps):
        self.graph_id = graph_id
        self.molecule = molecule
        self.matches = matches
        self.atom_maps = atom_maps

    def __repr__(self):
        return f"Hit(graph_id={self.graph_id}, matches={self.matches})"


class Library:
    """Molecules indexed for substructure search (the SubstructLibrary of a
    notebook): the molecules are converted with the importer's conversion,
    built into a database in a directory of the library's own and searched
    with a query molecule or SMILES."""

    def __init__(self, molecules, settings=None, threads=1, directory=None):
        self.settings = settings or options()
        self.molecules = [as_molecule(m) for m in molecules]
        self._scratch = None
        if directory is None:
            self._scratch = tempfile.TemporaryDirectory(prefix="tessera-chem-")
            directory = self._scratch.name
        self.dataset = os.path.join(directory, "molecules.txt")
        # Graph vertex -> atom index, per molecule: hydrogens added or left
        # out shift the numbering.
        self._atom_of = []
        with open(self.dataset, "w", encoding="utf-8") as out:
            for i, mol in enumerate(self.molecules):
                graph, atoms = _graph(mol, self.settings, query=False)
                out.write(graph_list.header_line(i, "") + "\n" + graph_list.record_body(graph))
                self._atom_of.append(atoms)
        self.database = os.path.join(directory, "molecules.db")
        _tessera.build(self.dataset, self.database, threads=threads,
                       edge_labels=self.settings.bonds)
        self.db = _tessera.open(self.database, self.dataset, threads=threads)

    def search(self, query, maps=True, **settings):
        """The molecules that hold the query as a substructure, by graph id."""
        query_mol = as_molecule(query)
        result = self.db.find(to_graph_list(query_mol, self.settings), maps=maps, **settings)
        hits = []
        for hit in result:
            atom_of = self._atom_of[hit.graph_id]
            atom_maps = [[atom_of[v] for v in m] for m in (hit.maps or [])]
            hits.append(Hit(hit.graph_id, self.molecules[hit.graph_id], hit.matches, atom_maps))
        return Hits(query_mol, hits, result)


def search(db, query, molecules=None, **settings):
    """Searches an opened database (a tessera.Database or a Library) with a
    SMILES or Mol. With a Library the hits carry their molecules."""
    if isinstance(db, Library):
        return db.search(query, **settings)
    return db.find(to_graph_list(as_molecule(query)), **settings)


