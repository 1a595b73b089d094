"""The part of SMARTS a graph of labelled vertices and labelled edges can ask:
atoms given by element (and, with the label options, by aromaticity and
charge) joined by bonds of one order ('-', '=', '#', ':', and '$', '->')
or of any order ('~', an edge without a label). Anything else would be
matched more loosely than it was written, so it is refused with the feature
named, never dropped: SMARTS' implicit single-or-aromatic bond, bond orders
on graphs without bond labels (--elements-only), ring and H-count
primitives, degrees, isotopes, stereo, recursive SMARTS, logical operators
and the any-atom '*'."""

import re

from rdkit import Chem

from cli import Failure
from graph_list import LabelledGraph
from molecule_labels import atom_label, bond_token

_LEAF = re.compile(r"^(\w+) (-?\d+) (=|!=) val$")

_FEATURES = {
    "AtomInNRings": "a ring primitive", "AtomIsInRing": "a ring primitive",
    "AtomMinRingSize": "a ring primitive", "AtomRingBondCount": "a ring primitive",
    "AtomInRing": "a ring primitive", "AtomRingSize": "a ring primitive",
    "AtomHCount": "an H-count primitive", "AtomImplicitHCount": "an H-count primitive",
    "AtomHasImplicitH": "an H-count primitive", "AtomTotalHCount": "an H-count primitive",
    "AtomExplicitDegree": "a degree primitive", "AtomTotalDegree": "a degree primitive",
    "AtomHeavyAtomDegree": "a degree primitive", "AtomTotalValence": "a valence primitive",
    "AtomExplicitValence": "a valence primitive", "AtomIsotope": "an isotope",
    "AtomMass": "an isotope", "RecursiveStructure": "recursive SMARTS $(...)",
    "AtomOr": "a logical operator (',')", "AtomXor": "a logical operator",
    "AtomNull": "the any-atom '*'", "AtomUnsaturated": "an unsaturation primitive",
    "AtomHybridization": "a hybridization primitive", "AtomNumRadicalElectrons": "a radical",
}


def _tree(description):
    """(depth, text) per line of RDKit's description of a query."""
    for line in description.splitlines():
        if line.strip():
            yield (len(line) - len(line.lstrip(" "))) // 2, line.strip()


class _Atom:
    def __init__(self):
        self.element = None
        self.aromatic = None
        self.charge = None

    def set(self, what, value, text):
        old = getattr(self, what)
        if old is not None and old != value:
            raise Failure(f"'{text}' contradicts itself")
        setattr(self, what, value)


def _atom_constraints(atom, text):
    constraints = _Atom()
    for _, node in _tree(atom.DescribeQuery()):
        if node == "AtomAnd":
            continue
        leaf = _LEAF.match(node)
        name = leaf.group(1) if leaf else node.split()[0]
        if leaf and leaf.group(3) == "!=":
            raise Failure(f"'{text}' uses a logical operator ('!')")
        if name == "AtomAtomicNum":
            constraints.set("element", int(leaf.group(2)), text)
        elif name == "AtomType":
            value = int(leaf.group(2))
            constraints.set("element", value % 1000, text)
            constraints.set("aromatic", value >= 1000, text)
        elif name in ("AtomIsAromatic", "AtomIsAliphatic"):
            constraints.set("aromatic", (name == "AtomIsAromatic") == (leaf.group(2) == "1"), text)
        elif name == "AtomFormalCharge":
            constraints.set("charge", int(leaf.group(2)), text)
        else:
            feature = _FEATURES.get(name, f"the SMARTS primitive {name}")
            raise Failure(f"'{text}' uses {feature}")
    if atom.GetChiralTag() != Chem.ChiralType.CHI_UNSPECIFIED:
        raise Failure(f"'{text}' asks for stereo")
    if constraints.element is None:
        raise Failure(f"'{text}' names no element")
    return constraints


def _label(constraints, text, options):
    symbol = Chem.GetPeriodicTable().GetElementSymbol(constraints.element)
    if constraints.element == 1 and not options.explicit_hydrogens:
        raise Failure(f"'{text}' is a hydrogen, a vertex only with --hydrogens explicit "
                      "(on the data too)")
    if constraints.aromatic is not None and not options.aromatic:
        kind = "an aromatic" if constraints.aromatic else "an aliphatic"
        raise Failure(f"'{text}' asks for {kind} atom, which the labels tell only with "
                      f"--aromatic-labels (on the data too); [#{constraints.element}] is "
                      f"any {symbol}")
    if constraints.aromatic is None and options.aromatic:
        raise Failure(f"'{text}' matches aromatic and aliphatic atoms alike; with "
                      f"--aromatic-labels a vertex is one or the other: write "
                      f"{symbol} or {symbol.lower()}")
    if constraints.charge is not None and not options.charge:
        raise Failure(f"'{text}' asks for a charge, which the labels tell only with "
                      "--charge-labels (on the data too)")
    if constraints.charge is None and options.charge:
        raise Failure(f"'{text}' matches any charge; with --charge-labels a vertex has one: "
                      f"write [#{constraints.element}+0] for an uncharged {symbol}")
    return atom_label(symbol, bool(constraints.aromatic), constraints.charge or 0, options)


_ORDER = re.compile(r"^BondOrder (\d+) = val$")


def _bond_label(bond, options):
    """(label, None) for a bond the graph can ask (label None: any bond), or
    (None, why not)."""
    description = bond.DescribeQuery().strip()
    if description == "BondNull":
        return None, None
    if "!=" in description:
        return None, "a logical operator ('!')"
    head = description.split()[0]
    if head in ("BondOr", "BondXor"):
        return None, "a logical operator (',')"
    if head == "SingleOrAromaticBond":
        if options.bonds:
            return None, ("SMARTS' implicit bond, single or aromatic: write '-' or ':', "
                          "or '~' for any bond")
        return None, ("SMARTS' implicit bond, single or aromatic; the graph keeps no bond "
                      "orders: write '~' for any bond")
    if head == "BondInRing":
        return None, "a ring primitive ('@')"
    order = _ORDER.match(description)
    if order and options.bonds:
        if bond.GetBondDir() != Chem.BondDir.NONE:
            return None, "a bond with a direction ('/' or '\\'): stereo"
        return bond_token(Chem.BondType.values[int(order.group(1))]), None
    if head in ("BondOrder", "BondAnd"):
        if head == "BondAnd" and options.bonds:
            return None, "a bond with more than one primitive"
        return None, ("a bond order; the graph keeps none (--elements-only): write '~' for "
                      "any bond")
    return None, f"the SMARTS bond primitive {head}"


def smarts_graph(query, options):
    """The query graph of a SMARTS, or a Failure naming what it cannot hold."""
    graph = LabelledGraph()
    for atom in query.GetAtoms():
        text = atom.GetSmarts()
        graph.labels.append(_label(_atom_constraints(atom, text), text, options))
    for bond in query.GetBonds():
        a, b = bond.GetBeginAtomIdx(), bond.GetEndAtomIdx()
        label, problem = _bond_label(bond, options)
        if problem:
            raise Failure(f"the bond between atoms {a + 1} and {b + 1} "
                          f"('{query.GetAtomWithIdx(a).GetSmarts()}', "
                          f"'{query.GetAtomWithIdx(b).GetSmarts()}') is {problem}")
        graph.edges.append((a, b))
        if options.bonds:
            graph.edge_labels.append(label)
    return graph
