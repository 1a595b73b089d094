"""Molecule records of SDF/MOL, SMILES, CSV/TSV and MOL2 files, read by RDKit.

The format follows from the file name (a trailing .gz is read compressed):
  .sdf .sd .mol            SDF / MOL file, V2000 and V3000; name = title line
  .smi .smiles .ism .can   one 'SMILES name' per line; blank lines and lines
                           starting with '#' are skipped; name = the rest of
                           the line after the blanks behind the SMILES (with
                           the SMILES in field N of the blank-separated
                           fields: the other fields, one space apart)
  .csv .tsv                a table with a header row; the SMILES column is
                           chosen by number or title (default: the column
                           titled 'smiles' in any case, else the first); name =
                           the column titled 'name' in any case, else the
                           first other column
  .mol2                    Tripos MOL2, one or many molecules; name = the line
                           after @<TRIPOS>MOLECULE
Every record comes back, readable or not, so that the caller can name what
it skips. Records are read within the bounds of bounded_input: a line longer
than its bound, a record that is not UTF-8 or one of more atoms than the
matcher holds comes back unread, before RDKit sees it."""

import csv
import os
import re
from dataclasses import dataclass
from typing import Optional

from rdkit import Chem

import rdkit_messages
from bounded_input import (GZIP_ERRORS, MAX_LINE, MAX_RECORD, decoded, lines, open_binary,
                           shown, too_long, utf8_problem)
from cli import Failure
from graph_list import MAX_VERTICES

FORMATS = {
    ".sdf": "sdf", ".sd": "sdf", ".mol": "sdf",
    ".smi": "smiles", ".smiles": "smiles", ".ism": "smiles", ".can": "smiles",
    ".csv": "csv", ".tsv": "tsv",
    ".mol2": "mol2",
}


@dataclass
class MoleculeRecord:
    record: int            # 1-based: position in the file (SDF, MOL2) or line (SMILES, CSV)
    name: str
    mol: Optional[object]  # None when RDKit could not read the record
    problem: str = ""      # why, when mol is None


def format_of(path):
    base = path[:-3] if path.lower().endswith(".gz") else path
    kind = FORMATS.get(os.path.splitext(base)[1].lower())
    if kind is None:
        known = " ".join(sorted(FORMATS))
        raise Failure(f"'{path}': cannot tell the format from the file name (known: {known}, "
                      f"each optionally with .gz)")
    return kind


def record_unit(path):
    """What a record number counts in this file: 'record' or 'line'."""
    return "line" if format_of(path) in ("smiles", "csv", "tsv") else "record"


def _problem(default):
    return rdkit_messages.take() or default


def _too_many_atoms(count):
    return f"{count} atoms, more than the {MAX_VERTICES} the matcher holds"


def _named_record(number, mol):
    """The record of a block RDKit read (mol) or could not (None), named by its _Name."""
    if mol is None:
        return MoleculeRecord(number, "", None, _problem("RDKit could not read it"))
    rdkit_messages.take()
    name = mol.GetProp("_Name") if mol.HasProp("_Name") else ""
    return MoleculeRecord(number, name, mol)


def _blocks(path, starts_block, ends_block):
    """(record number, lines of the record, problem) for every record of a
    file of multi-line records, each at most MAX_RECORD bytes; a record over
    the bound, or with a line over MAX_LINE, comes with its problem and
    without its lines. A damaged gzip stream fails the run, naming the file."""
    number, block, size, problem = 0, [], 0, ""
    try:
        with open_binary(path) as stream:
            for line in lines(stream):
                if starts_block is not None and starts_block(line.data):
                    if number:
                        yield number, block, problem
                    number, block, size, problem = number + 1, [], 0, ""
                elif starts_block is not None and not number:
                    continue  # before the first record
                elif not number:
                    number = 1
                if line.too_long:
                    problem = problem or too_long(line)
                    continue
                size += line.size
                if size > MAX_RECORD:
                    problem = problem or f"the record holds more than the {MAX_RECORD} bytes a record may hold"
                    block = []
                elif not problem:
                    block.append(line.data)
                if ends_block is not None and ends_block(line.data):
                    yield number, block, problem
                    number, block, size, problem = number + 1, [], 0, ""
    except GZIP_ERRORS as error:
        raise Failure(f"{path}: not a whole gzip file: {error}") from None
    if problem or any(l.strip() for l in block):
        yield max(number, 1), block, problem


def _text_of(block):
    """The record's lines as text, or the reason they are not UTF-8."""
    for index, data in enumerate(block):
        problem = utf8_problem(data)
        if problem:
            return None, f"line {index + 1} of the record is {problem}"
    text = "\n".join(data.decode("utf-8") for data in block) + "\n"
    return (text[1:] if text.startswith("\ufeff") else text), ""


def _count(field):
    return int(field) if field.isdigit() else 0


def _molblock_atoms(block):
    """The atom count a mol block states (V2000 counts line, V3000 COUNTS)."""
    if len(block) < 4:
        return 0
    if b"V3000" in block[3]:
        for data in block[4:]:
            if data.startswith(b"M  V30 COUNTS"):
                fields = data.split()
                return _count(fields[3].decode("ascii", "replace")) if len(fields) > 3 else 0
        return 0
    return _count(block[3][:3].decode("ascii", "replace").strip())


def _sdf(path, _column):
    ends = (lambda data: data.rstrip() == b"$$$$")
    for number, block, problem in _blocks(path, None, ends):
        if problem:
            yield MoleculeRecord(number, "", None, problem)
            continue
        # What RDKit reads of a record ends at 'M  END'; the data fields
        # after it are not the importer's.
        molblock = []
        for data in block:
            molblock.append(data)
            if data.rstrip() == b"M  END":
                break
        atoms = _molblock_atoms(molblock)
        name = shown(molblock[0].rstrip(b"\r")) if molblock else ""
        if atoms > MAX_VERTICES:
            yield MoleculeRecord(number, name, None, _too_many_atoms(atoms))
            continue
        text, problem = _text_of(molblock)
        if problem:
            yield MoleculeRecord(number, name, None, problem)
            continue
        rdkit_messages.take()
        mol = Chem.MolFromMolBlock(text, sanitize=True, removeHs=False)
        yield _named_record(number, mol)


# Atoms of a SMILES: bracket atoms, the organic subset and the wildcard. A
# count above the matcher's bound needs no parse to be refused.
_SMILES_ATOM = re.compile(rb"\[[^\]]*\]|Br|Cl|[BCNOPSFI]|[bcnops]|\*")


def _without_echo(said, smiles):
    """RDKit's message, without the copies of the SMILES it holds."""
    for echo in (f" for input: '{smiles}'", f" '{smiles}'", f": {smiles}"):
        said = said.replace(echo, "")
    return said.replace(smiles, "it")


def _from_smiles(line_number, smiles, name):
    atoms = len(_SMILES_ATOM.findall(smiles.encode("utf-8")))
    if atoms > MAX_VERTICES:
        return MoleculeRecord(line_number, name, None, _too_many_atoms(atoms))
    rdkit_messages.take()
    mol = Chem.MolFromSmiles(smiles)
    if mol is None:
        said = _without_echo(rdkit_messages.take(), smiles)
        return MoleculeRecord(line_number, name, None,
                              f"RDKit could not read the SMILES '{shown(smiles)}'" +
                              (f": {said}" if said else ""))
    rdkit_messages.take()
    return MoleculeRecord(line_number, name, mol)


_SMILES_LINE = re.compile(r"[ \t]*(\S+)(?:[ \t]+(.*?))?[ \t\r\n]*\Z", re.S)


def _text_lines(path):
    """(line number, text, problem) of a line-based file: text None with the
    problem when the line is over MAX_LINE or not UTF-8."""
    with open_binary(path) as stream:
        for line in lines(stream):
            if line.too_long:
                yield line.number, None, too_long(line)
                continue
            text = decoded(line)
            if text is None:
                yield line.number, None, f"the line is {utf8_problem(line.data)}"
                continue
            yield line.number, text, ""


def _smiles(path, column):
    if column is not None and not (column.isdigit() and int(column) >= 1):
        raise Failure(f"'{path}': a SMILES file has no titles: --smiles-column takes a number")
    field = int(column) - 1 if column else 0
    for number, line, problem in _text_lines(path):
        if problem:
            yield MoleculeRecord(number, "", None, problem)
            continue
        if not line.strip() or line.lstrip().startswith("#"):
            continue
        if field == 0:
            smiles, name = _SMILES_LINE.match(line).groups()
            yield _from_smiles(number, smiles, name or "")
            continue
        fields = line.split()
        if field >= len(fields):
            yield MoleculeRecord(number, " ".join(fields), None,
                                 f"the line has no field {field + 1}")
            continue
        yield _from_smiles(number, fields[field], " ".join(fields[:field] + fields[field + 1:]))


def _column_index(header, column, path):
    titles = [t.strip() for t in header]
    if column is None:
        lower = [t.lower() for t in titles]
        return lower.index("smiles") if "smiles" in lower else 0
    if column.isdigit():
        index = int(column) - 1
        if not 0 <= index < len(titles):
            raise Failure(f"'{path}': no column {column}: the header row has {len(titles)}")
        return index
    for candidates in (titles, [t.lower() for t in titles]):
        wanted = column if candidates is titles else column.lower()
        if wanted in candidates:
            return candidates.index(wanted)
    raise Failure(f"'{path}': no column titled '{column}' (the header row holds: "
                  f"{', '.join(titles)})")


def _table(path, column, delimiter):
    # A line that cannot be read (over MAX_LINE, not UTF-8) reaches the
    # parser as an empty line, so the line numbers stay the file's; its
    # problem comes back in its place.
    problems = {}

    def text():
        for number, line, problem in _text_lines(path):
            if problem:
                problems[number] = problem
                line = ""
            yield line + "\n"

    csv.field_size_limit(MAX_LINE)
    # Strict: a quote that does not close, or stray text after a closing
    # quote, is an error at its row rather than rows swallowed in silence.
    rows = csv.reader(text(), delimiter=delimiter, strict=True)
    line = 0

    def failed(error):
        return Failure(f"{path}: line {line + 1}: {error}" +
                       (" (a quote opened there does not close)"
                        if "unexpected end of data" in str(error) else ""))

    try:
        header = next(rows, None)
    except csv.Error as error:
        raise failed(error) from None
    if header is None:
        return
    if 1 in problems:
        raise Failure(f"{path}: line 1: {problems[1]}")
    smiles_at = _column_index(header, column, path)
    lower = [t.strip().lower() for t in header]
    others = [i for i in range(len(header)) if i != smiles_at]
    name_at = lower.index("name") if "name" in lower and lower.index("name") != smiles_at \
        else (others[0] if others else None)
    line = rows.line_num
    while True:
        try:
            row = next(rows, None)
        except csv.Error as error:
            raise failed(error) from None
        if row is None:
            return
        first_line, line = line + 1, rows.line_num
        bad = [n for n in range(first_line, line + 1) if n in problems]
        if bad:
            yield MoleculeRecord(bad[0], "", None, problems.pop(bad[0]))
            continue
        if not any(cell.strip() for cell in row):
            continue
        name = row[name_at] if name_at is not None and name_at < len(row) else ""
        if smiles_at >= len(row):
            yield MoleculeRecord(first_line, name, None,
                                 f"the row has no column {smiles_at + 1}")
            continue
        yield _from_smiles(first_line, row[smiles_at].strip(), name)


def _csv(path, column):
    return _table(path, column, ",")


def _tsv(path, column):
    return _table(path, column, "\t")


def _mol2(path, _column):
    starts = (lambda data: data.startswith(b"@<TRIPOS>MOLECULE"))
    for number, block, problem in _blocks(path, starts, None):
        if problem:
            yield MoleculeRecord(number, "", None, problem)
            continue
        name = shown(block[1].strip()) if len(block) > 1 else ""
        counts = block[2].split() if len(block) > 2 else []
        atoms = _count(counts[0].decode("ascii", "replace")) if counts else 0
        if atoms > MAX_VERTICES:
            yield MoleculeRecord(number, name, None, _too_many_atoms(atoms))
            continue
        text, problem = _text_of(block)
        if problem:
            yield MoleculeRecord(number, name, None, problem)
            continue
        rdkit_messages.take()
        mol = Chem.MolFromMol2Block(text, sanitize=True, removeHs=False)
        yield _named_record(number, mol)


_READERS = {"sdf": _sdf, "smiles": _smiles, "csv": _csv, "tsv": _tsv, "mol2": _mol2}


def read_records(path, smiles_column=None):
    """The records of one file, in file order."""
    return _READERS[format_of(path)](path, smiles_column)
