"""query-from-smiles: one query file in the graph list format from a SMILES
(or element-only SMARTS), labelled as molecules-to-graphs labels the data."""

from rdkit import Chem

import cli
import rdkit_messages
from atomic_files import OutputFiles
from graph_list import header_line, write_record
from dataset_settings import read_settings
from molecule_labels import LabelOptions, add_label_arguments, molecule_graph, options_from
from smarts_subset import smarts_graph

PROGRAM = "query-from-smiles"

DESCRIPTION = """\
Writes OUTPUT, a query in the graph list format: atom = vertex labelled with
its element symbol (and, with the label options, aromaticity and charge), bond
= edge labelled with its bond order as molecules-to-graphs writes it ('-',
'=', '#', ':'), so C#N asks for a triple bond and c1ccccc1 for an aromatic
ring. --like DATASET takes the labels the dataset was converted with from
the settings beside it (DATASET.settings.json); a label option that
contradicts them is refused, naming both. Without --like, use the label
options the data was converted with (--elements-only: every query bond
matches any bond). A match maps every query atom onto a data atom of the
same label and every query bond onto a bond of the same order, so by
default (--hydrogens implicit) a query asks for its heavy atoms whatever
hydrogens they carry: C(=O)O is any carboxyl or ester group.
--hydrogens explicit also asks for every hydrogen the SMILES implies (it
finds them only in data converted with explicit hydrogens).

A string RDKit reads as SMILES is taken as SMILES: its charges (without
--charge-labels), isotopes and stereo are not part of the graph, and a note
on standard error says when it had any. Otherwise it is read as SMARTS, of
which atoms by element ([#6]; C, c, [N;A] with --aromatic-labels; [#7+] with
--charge-labels) joined by bonds '-', '=', '#', ':' or '~' (any bond; with
--elements-only the only one) can be expressed; any other SMARTS feature is
refused, naming it. The header line is '#' and the string."""


def parse(argv=None):
    parser = cli.ArgumentParser(prog=PROGRAM, description=DESCRIPTION,
                               usage="%(prog)s SMILES -o OUTPUT [--like DATASET] [--hydrogens explicit|implicit]\n       [--elements-only] [--aromatic-labels] [--charge-labels]")
    parser.add_argument("smiles", metavar="SMILES", help="the query molecule: SMILES or SMARTS")
    parser.add_argument("-o", dest="output", metavar="OUTPUT", required=True,
                        help="the query file to write")
    parser.add_argument("--like", metavar="DATASET",
                        help="label the query as molecules-to-graphs labelled DATASET (from "
                             "DATASET.settings.json)")
    add_label_arguments(parser, default_hydrogens="implicit")
    return parser.parse_args(argv)


def query_options(args):
    """The labels of the query: the command line's, or with --like the
    dataset's, which the command line may repeat but not contradict."""
    given = options_from(args)
    if not args.like:
        return given
    settings = read_settings(args.like)
    data = settings.options
    asked = [flag for flag, on, theirs in (
        ("--elements-only", args.elements_only, not data.bonds),
        ("--aromatic-labels", args.aromatic_labels, data.aromatic),
        ("--charge-labels", args.charge_labels, data.charge)) if on and not theirs]
    if asked:
        raise cli.Failure(f"the query's labels ({', '.join(asked)}) are not those of "
                          f"'{args.like}' ({data.encoding()}, as '{settings.path}' records): "
                          "a query must be labelled as its dataset; leave the label options "
                          "out with --like")
    if given.explicit_hydrogens and not data.explicit_hydrogens:
        raise cli.Failure(f"--hydrogens explicit asks for hydrogen vertices, but '{args.like}' "
                          f"has none (--hydrogens implicit, as '{settings.path}' records)")
    return LabelOptions(explicit_hydrogens=given.explicit_hydrogens, aromatic=data.aromatic,
                        charge=data.charge, bonds=data.bonds)


def not_kept(text, mol, options):
    """What of the SMILES the query graph does not hold, for the note."""
    parts = []
    orders = {}
    for bond in mol.GetBonds():
        kind = bond.GetBondType()
        if kind not in (Chem.BondType.SINGLE, Chem.BondType.UNSPECIFIED):
            name = str(kind).lower()
            orders[name] = orders.get(name, 0) + 1
    if orders and not options.bonds:
        parts.append(", ".join(cli.plural(n, f"{k} bond") for k, n in sorted(orders.items())) +
                     " (--elements-only: every query bond matches any bond)")
    atoms = list(mol.GetAtoms())
    charged = sum(1 for a in atoms if a.GetFormalCharge())
    if charged and not options.charge:
        parts.append(f"the charge of {cli.plural(charged, 'atom')} (--charge-labels keeps it)")
    if any(a.GetIsAromatic() for a in atoms) and not options.aromatic and not options.bonds:
        parts.append("aromaticity (--aromatic-labels keeps it)")
    if any(a.GetIsotope() for a in atoms):
        parts.append("isotopes")
    if any(a.GetChiralTag() != Chem.ChiralType.CHI_UNSPECIFIED for a in atoms) or \
            any(b.GetStereo() != Chem.BondStereo.STEREONONE for b in mol.GetBonds()):
        parts.append("stereo")
    if not options.explicit_hydrogens:
        raw = Chem.MolFromSmiles(text, sanitize=False)
        written = sum(1 for a in raw.GetAtoms() if a.GetAtomicNum() == 1) if raw else 0
        if written:
            parts.append(f"{cli.plural(written, 'hydrogen atom')} written in it "
                         "(--hydrogens explicit keeps them)")
    return parts


def query_graph(text, options, reporter):
    rdkit_messages.take()
    mol = Chem.MolFromSmiles(text)
    why_not_smiles = rdkit_messages.take()
    if mol is not None:
        if any(a.GetAtomicNum() == 0 for a in mol.GetAtoms()):
            raise cli.Failure(f"'{text}': the any-atom '*' cannot be asked: every query vertex "
                              "has one label")
        graph = molecule_graph(mol, options, query=True)
        parts = not_kept(text, mol, options)
        if parts:
            reporter.note("note: not part of the query graph: " + "; ".join(parts))
        return graph
    query = Chem.MolFromSmarts(text)
    rdkit_messages.take()
    if query is None:
        raise cli.Failure(f"'{text}' is neither SMILES nor SMARTS that RDKit can read "
                          f"({why_not_smiles or 'no reason given'})")
    try:
        return smarts_graph(query, options)
    except cli.Failure as refusal:
        # A SMILES that parsed but failed RDKit's checks (valence, kekulization)
        # was most likely meant as SMILES: its reason matters more than SMARTS'.
        if why_not_smiles and "Parse Error" not in why_not_smiles:
            raise cli.Failure(f"'{text}' is no SMILES RDKit accepts ({why_not_smiles}), and "
                              f"as SMARTS it cannot be a query: {refusal}") from None
        raise cli.Failure(f"'{text}' is SMARTS (not SMILES) and cannot be a query: "
                          f"{refusal}") from None


def main(reporter):
    args = parse()
    graph = query_graph(args.smiles, query_options(args), reporter)
    if not graph.labels:
        raise cli.Failure(f"'{args.smiles}' has no atoms to write")
    with OutputFiles() as out:
        header = header_line(None, args.smiles)
        write_record(out.open(args.output), header, graph)
        out.commit()
    print(f"{PROGRAM}: '{args.smiles}' written to '{args.output}' "
          f"({cli.plural(len(graph.labels), 'vertex', 'vertices')}, {cli.plural(len(graph.edges), 'edge')})")


if __name__ == "__main__":
    cli.run(PROGRAM, main)
