"""molecules-to-graphs: molecule files (SDF/MOL, SMILES, CSV, MOL2) to one
dataset in the graph list format, with a names table that ties every graph
back to its molecule."""

import os

import cli
from atomic_files import OutputFiles
from graph_list import MAX_VERTICES, header_line, write_record
from molecule_labels import add_label_arguments, molecule_graph, options_from
from molecule_records import format_of, read_records, record_unit
from names_table import NamesTable

PROGRAM = "molecules-to-graphs"

DESCRIPTION = """\
Converts every molecule of the INPUT files, in order, to one graph of OUTPUT:
atom = vertex labelled with its element symbol, bond = edge (bond orders,
stereo, isotopes and charges are not kept, unless a label option asks).
Graph i (0-based, the tool's graph id) has the header '#<i> <name>'.

Formats, from the file name (each also as .gz):
  .sdf .sd .mol            SDF/MOL, V2000 and V3000; name = title line
  .smi .smiles .ism .can   'SMILES name' per line ('name SMILES' and the like
                           with --smiles-column); '#' lines are comments
  .csv .tsv                header row, then one molecule per row; SMILES in
                           column --smiles-column, name in the column titled
                           'name' (else the first other column)
  .mol2                    Tripos MOL2

The names table (tab-separated: index, name, source, record) holds every
name exactly as read; record is the position in an SDF or MOL2 file, the
line in a SMILES or CSV file. A record RDKit cannot read, or one without
atoms, is skipped with a warning (an error with --strict). Nothing is
written unless the whole run succeeds."""


def parse(argv=None):
    parser = cli.ArgumentParser(prog=PROGRAM, description=DESCRIPTION,
                               usage="%(prog)s INPUT... -o OUTPUT [--hydrogens explicit|implicit] [--aromatic-labels]\n       [--charge-labels] [--smiles-column N] [--strict] [--names FILE]")
    parser.add_argument("inputs", nargs="+", metavar="INPUT", help="molecule files")
    parser.add_argument("-o", dest="output", metavar="OUTPUT", required=True,
                        help="the dataset to write (graph list format)")
    add_label_arguments(parser, default_hydrogens="explicit")
    parser.add_argument("--smiles-column", metavar="N",
                        help="CSV/TSV: the SMILES column, by number (1 = first) or title "
                             "(default: the column titled 'smiles', else the first); "
                             "SMILES files: the blank-separated field N (default 1), the "
                             "other fields making the name")
    parser.add_argument("--strict", action="store_true",
                        help="a record that cannot be converted is an error, not a warning")
    parser.add_argument("--names", metavar="FILE",
                        help="where the names table goes (default: OUTPUT.names.tsv)")
    return parser.parse_args(argv)


def check_paths(args):
    for path in args.inputs:
        format_of(path)
        cli.check_input_file(path)
    names = args.names or args.output + ".names.tsv"
    for target in (args.output, names):
        for path in args.inputs:
            if os.path.exists(target) and os.path.samefile(target, path):
                raise cli.Failure(f"'{target}' is an input; choose another output")
    return names


def _records_of(path, smiles_column):
    """read_records, with a damaged file (a gzip stream cut short or not gzip
    at all) named in the failure."""
    records = read_records(path, smiles_column)
    while True:
        try:
            yield next(records)
        except StopIteration:
            return
        except (EOFError, OSError) as error:
            raise cli.Failure(f"{path}: cannot be read to the end: {error}") from None


def main(reporter):
    args = parse()
    names_path = check_paths(args)
    options = options_from(args)
    written = skipped = 0

    def skip(path, record, why):
        nonlocal skipped
        where = f"{path}: {record_unit(path)} {record}"
        if args.strict:
            raise cli.Failure(f"{where}: {why} (--strict: nothing written)")
        reporter.warn(f"{where}: skipped: {why}")
        skipped += 1

    with OutputFiles() as out:
        graphs = out.open(args.output)
        names = NamesTable(out.open(names_path), ("index", "name", "source", "record"))
        for path in args.inputs:
            records = 0
            for rec in _records_of(path, args.smiles_column):
                records += 1
                if rec.mol is None:
                    skip(path, rec.record, rec.problem)
                    continue
                try:
                    graph = molecule_graph(rec.mol, options)
                except (RuntimeError, ValueError) as error:  # RDKit's own failures
                    skip(path, rec.record, f"RDKit could not add its hydrogens: {error}")
                    continue
                if not graph.labels:
                    skip(path, rec.record, "no atoms to write" +
                         (" (hydrogens only, and --hydrogens implicit)"
                          if rec.mol.GetNumAtoms() else ""))
                    continue
                if len(graph.labels) > MAX_VERTICES:
                    skip(path, rec.record, f"{len(graph.labels)} atoms, more than the "
                                           f"{MAX_VERTICES} the matcher holds")
                    continue
                write_record(graphs, header_line(written, rec.name), graph)
                names.row(written, rec.name, path, rec.record)
                written += 1
            if records == 0:
                message = f"{path}: holds no molecule records"
                if args.strict:
                    raise cli.Failure(message + " (--strict: nothing written)")
                reporter.warn(message)
        if written == 0:
            raise cli.Failure("no molecule could be converted; nothing written")
        out.commit()
    tail = f" ({cli.plural(skipped, 'record')} skipped)" if skipped else ""
    print(f"{PROGRAM}: {cli.plural(written, 'molecule')} from "
          f"{cli.plural(len(args.inputs), 'file')} written to '{args.output}', names in "
          f"'{names_path}'{tail}")


if __name__ == "__main__":
    cli.run(PROGRAM, main)
