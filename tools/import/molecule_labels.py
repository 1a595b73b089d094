"""A molecule as a labelled graph: atoms are vertices labelled by element
symbol, bonds are edges labelled by bond order, written as in SMILES:
'-' single, '=' double, '#' triple, ':' aromatic ('$' quadruple, '>' dative,
any other kind by RDKit's name for it in lower case). Stereo and isotopes are
not kept; the options add hydrogens as vertices, mark aromatic atoms in
lower case (c, n), append a formal charge (N+, O-, Fe+2) or leave the bonds
unlabelled (--elements-only, the graphs of the earlier encoding).

This module holds the conversion itself, free of any command line, so that
every front end converts a molecule the same way."""

from dataclasses import dataclass

from rdkit import Chem

from graph_list import LabelledGraph

_BT = Chem.BondType
BOND_TOKENS = {_BT.SINGLE: "-", _BT.DOUBLE: "=", _BT.TRIPLE: "#", _BT.AROMATIC: ":",
               _BT.QUADRUPLE: "$", _BT.DATIVE: ">"}


def bond_token(kind):
    token = BOND_TOKENS.get(kind)
    return token if token is not None else str(kind).rsplit(".", 1)[-1].lower()


@dataclass(frozen=True)
class LabelOptions:
    explicit_hydrogens: bool = True
    aromatic: bool = False
    charge: bool = False
    bonds: bool = True

    def encoding(self):
        """What the labels tell, as the options that ask for it; the words of
        every message that compares two encodings."""
        parts = ["bond orders" if self.bonds else "--elements-only"]
        if self.aromatic:
            parts.append("--aromatic-labels")
        if self.charge:
            parts.append("--charge-labels")
        return ", ".join(parts)

    def same_labels(self, other):
        return (self.aromatic, self.charge, self.bonds) == (other.aromatic, other.charge,
                                                            other.bonds)


def add_label_arguments(parser, default_hydrogens):
    parser.add_argument(
        "--hydrogens", choices=("explicit", "implicit"), default=default_hydrogens,
        help="explicit: every hydrogen is a vertex (those the input implies too); "
             "implicit: no hydrogen is a vertex (default: %(default)s)")
    parser.add_argument(
        "--elements-only", action="store_true",
        help="no bond labels: every edge line is 'a b' and a bond matches any bond "
             "(the encoding of earlier versions; the atom label options still apply)")
    parser.add_argument(
        "--aromatic-labels", action="store_true",
        help="label aromatic atoms in lower case (c, n, o, s), the others as usual")
    parser.add_argument(
        "--charge-labels", action="store_true",
        help="append the formal charge to the label: N+, O-, Fe+2")


def options_from(args):
    return LabelOptions(explicit_hydrogens=args.hydrogens == "explicit",
                        aromatic=args.aromatic_labels, charge=args.charge_labels,
                        bonds=not args.elements_only)


def atom_label(symbol, is_aromatic, charge, options):
    label = symbol.lower() if options.aromatic and is_aromatic else symbol
    if options.charge and charge:
        label += ("+" if charge > 0 else "-") + (str(abs(charge)) if abs(charge) > 1 else "")
    return label


_SYMBOLS = [Chem.GetPeriodicTable().GetElementSymbol(z) if z else "*" for z in range(119)]


def _symbol(atom):
    z = atom.GetAtomicNum()
    return _SYMBOLS[z] if 0 < z < len(_SYMBOLS) else atom.GetSymbol()


def molecule_graph_and_atoms(mol, options, query=False):
    """The graph of a molecule and, per vertex, the index of its atom in the
    molecule the graph was made of: mol itself, or with --hydrogens explicit
    mol with its hydrogens added (RDKit adds them after the atoms it had, so
    the indices of mol's own atoms stay theirs). Vertices come in RDKit's
    atom order, edges in its bond order, each written from its begin atom to
    its end atom. In a query (query=True) a bond of unspecified order, '~'
    read as SMILES, is an edge without a label: it matches any bond.

    With explicit hydrogens the graph is the one of Chem.AddHs(mol), built
    without it (the copy costs as much as all the rest): the added hydrogens
    of each atom come after the atoms mol has, atom by atom, each bonded to
    its atom by a single bond that follows mol's own bonds."""
    aromatic, charge, bonds = options.aromatic, options.charge, options.bonds
    graph = LabelledGraph()
    atoms_of = mol.GetAtoms()
    if options.explicit_hydrogens:
        chosen = list(atoms_of)
        atoms = list(range(len(chosen)))
        vertex_of_atom = None
    else:
        chosen = [a for a in atoms_of if a.GetAtomicNum() != 1]
        atoms = [a.GetIdx() for a in chosen]
        vertex_of_atom = None if len(atoms) == mol.GetNumAtoms() else \
            {atom: vertex for vertex, atom in enumerate(atoms)}
    if aromatic or charge:
        graph.labels = [atom_label(_symbol(a), a.GetIsAromatic(), a.GetFormalCharge(), options)
                        for a in chosen]
    else:
        graph.labels = [_symbol(a) for a in chosen]
    edges, edge_labels = graph.edges, graph.edge_labels
    tokens = BOND_TOKENS
    for bond in mol.GetBonds():
        a, b = bond.GetBeginAtomIdx(), bond.GetEndAtomIdx()
        if vertex_of_atom is not None:
            a, b = vertex_of_atom.get(a), vertex_of_atom.get(b)
            if a is None or b is None:
                continue
        edges.append((a, b))
        if bonds:
            kind = bond.GetBondType()
            token = tokens.get(kind)
            if token is None:
                token = None if query and kind == Chem.BondType.UNSPECIFIED else bond_token(kind)
            edge_labels.append(token)
    if options.explicit_hydrogens:
        hydrogen = atom_label("H", False, 0, options)
        added = len(chosen)
        for atom in chosen:
            count = atom.GetTotalNumHs()
            for _ in range(count):
                graph.labels.append(hydrogen)
                edges.append((atom.GetIdx(), added))
                atoms.append(added)
                added += 1
            if bonds and count:
                edge_labels.extend("-" * count)
    return graph, atoms


def molecule_graph(mol, options, query=False):
    return molecule_graph_and_atoms(mol, options, query)[0]
