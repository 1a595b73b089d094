"""molecules-to-graphs: molecule files (SDF/MOL, SMILES, CSV, MOL2) to one
dataset in the graph list format, with a names table that ties every graph
back to its molecule."""

import contextlib
import os

import cli
from atomic_files import OutputFiles
from dataset_settings import settings_path, settings_text
from graph_list import header_line
from molecule_conversion import converted
from molecule_labels import add_label_arguments, options_from
from molecule_records import format_of, read_records, record_unit
from names_table import NamesTable
from parallel_records import ParallelConversion
from progress_line import ProgressLine

PROGRAM = "molecules-to-graphs"

DESCRIPTION = """\
Converts every molecule of the INPUT files, in order, to one graph of OUTPUT:
atom = vertex labelled with its element symbol, bond = edge labelled with its
bond order as in SMILES: '-' single, '=' double, '#' triple, ':' aromatic
('$' quadruple, '>' dative, other kinds by RDKit's name). Build such a
dataset with the tool's -bb --edge-labels. Stereo, isotopes and charges are
not kept, unless a label option asks; --elements-only leaves the bonds
unlabelled, as earlier versions wrote them.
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
name exactly as read and where the molecule came from: record is the
position in an SDF or MOL2 file, the line in a SMILES or CSV file. The
settings (OUTPUT.settings.json) say how the graphs were labelled, for
query-from-smiles --like and hits-to-molecules. A record RDKit cannot read,
or one without atoms, is skipped with a warning (an error with --strict).
With -j the files are converted by several processes, with the same output
as one. Nothing is written unless the whole run succeeds."""


def parse(argv=None):
    parser = cli.ArgumentParser(prog=PROGRAM, description=DESCRIPTION,
                               usage="%(prog)s INPUT... -o OUTPUT [--hydrogens explicit|implicit] [--elements-only]\n       [--aromatic-labels] [--charge-labels] [--smiles-column N] [--strict] [--names FILE]\n       [-j [N]]")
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
    parser.add_argument("-j", dest="jobs", metavar="N", nargs="?", type=int, const=0,
                        default=1,
                        help="convert with N processes (-j alone or -j 0: one per core); the "
                             "output is the same as with one (default: 1)")
    args = parser.parse_args(argv)
    if args.jobs < 0:
        raise cli.Failure(f"-j {args.jobs}: the number of processes cannot be negative")
    if args.jobs == 0:
        args.jobs = len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") \
            else (os.cpu_count() or 1)
    return args


def check_paths(args):
    for path in args.inputs:
        format_of(path)
        cli.check_input_file(path)
    names = args.names or args.output + ".names.tsv"
    for target in (args.output, names, settings_path(args.output)):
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
    progress = ProgressLine(PROGRAM)

    def skip(path, record, why):
        nonlocal skipped
        where = f"{path}: {record_unit(path)} {record}"
        if args.strict:
            raise cli.Failure(f"{where}: {why} (--strict: nothing written)")
        progress.clear()
        reporter.warn(f"{where}: skipped: {why}")
        skipped += 1

    def in_this_process(path):
        def items(already):
            records = _records_of(path, args.smiles_column)
            for number, item in enumerate(converted(records, options)):
                if number >= already:
                    yield item
        return items

    parallel = ParallelConversion(args.jobs, options) if args.jobs > 1 else None
    with OutputFiles() as out, (parallel or contextlib.nullcontext()):
        graphs = out.open(args.output)
        names = NamesTable(out.open(names_path), ("index", "name", "source", "record"))
        settings = out.open(settings_path(args.output))
        for number, path in enumerate(args.inputs, start=1):
            sequential = in_this_process(path)
            items = parallel.items(path, args.smiles_column, sequential) if parallel \
                else sequential(0)
            records = 0
            for record, name, body, why in items:
                records += 1
                if body is None:
                    skip(path, record, why)
                    continue
                graphs.write(header_line(written, name))
                graphs.write("\n")
                graphs.write(body)
                names.row(written, name, path, record)
                written += 1
                if written % 256 == 0:
                    progress.show(f"{cli.plural(written, 'molecule')} written "
                                  f"(file {number} of {len(args.inputs)})")
            if records == 0:
                message = f"{path}: holds no molecule records"
                if args.strict:
                    raise cli.Failure(message + " (--strict: nothing written)")
                progress.clear()
                reporter.warn(message)
        progress.clear()
        if written == 0:
            raise cli.Failure("no molecule could be converted; nothing written")
        settings.write(settings_text(options, names_path, args.output))
        out.commit()
    tail = f" ({cli.plural(skipped, 'record')} skipped)" if skipped else ""
    build = "; build it with -bb --edge-labels" if options.bonds else ""
    print(f"{PROGRAM}: {cli.plural(written, 'molecule')} from "
          f"{cli.plural(len(args.inputs), 'file')} written to '{args.output}', names in "
          f"'{names_path}'{tail}{build}")


if __name__ == "__main__":
    cli.run(PROGRAM, main)
