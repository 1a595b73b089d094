"""A molecule as a labelled graph: atoms are vertices labelled by element
symbol, bonds are edges. Bond orders, stereo and isotopes are not kept; the
options add hydrogens as vertices, mark aromatic atoms in lower case (c, n)
and append a formal charge (N+, O-, Fe+2)."""

from dataclasses import dataclass

from rdkit import Chem

from graph_list import LabelledGraph


@dataclass(frozen=True)
class LabelOptions:
    explicit_hydrogens: bool = True
    aromatic: bool = False
    charge: bool = False


def add_label_arguments(parser, default_hydrogens):
    parser.add_argument(
        "--hydrogens", choices=("explicit", "implicit"), default=default_hydrogens,
        help="explicit: every hydrogen is a vertex (those the input implies too); "
             "implicit: no hydrogen is a vertex (default: %(default)s)")
    parser.add_argument(
        "--aromatic-labels", action="store_true",
        help="label aromatic atoms in lower case (c, n, o, s), the others as usual")
    parser.add_argument(
        "--charge-labels", action="store_true",
        help="append the formal charge to the label: N+, O-, Fe+2")


def options_from(args):
    return LabelOptions(explicit_hydrogens=args.hydrogens == "explicit",
                        aromatic=args.aromatic_labels, charge=args.charge_labels)


def atom_label(symbol, is_aromatic, charge, options):
    label = symbol.lower() if options.aromatic and is_aromatic else symbol
    if options.charge and charge:
        label += ("+" if charge > 0 else "-") + (str(abs(charge)) if abs(charge) > 1 else "")
    return label


def molecule_graph(mol, options):
    """Vertices in RDKit's atom order (added hydrogens last), edges in its bond
    order, each written from its begin atom to its end atom."""
    if options.explicit_hydrogens:
        mol = Chem.AddHs(mol)
    vertex_of_atom = {}
    graph = LabelledGraph()
    for atom in mol.GetAtoms():
        if not options.explicit_hydrogens and atom.GetAtomicNum() == 1:
            continue
        vertex_of_atom[atom.GetIdx()] = len(graph.labels)
        graph.labels.append(atom_label(atom.GetSymbol(), atom.GetIsAromatic(),
                                       atom.GetFormalCharge(), options))
    for bond in mol.GetBonds():
        a = vertex_of_atom.get(bond.GetBeginAtomIdx())
        b = vertex_of_atom.get(bond.GetEndAtomIdx())
        if a is not None and b is not None:
            graph.edges.append((a, b))
    return graph
