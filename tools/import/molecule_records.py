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
it skips."""

import csv
import gzip
import io
import os
import re
import shutil
import tempfile
from dataclasses import dataclass
from typing import Optional

from rdkit import Chem

import rdkit_messages
from cli import Failure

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


def _open_binary(path):
    return gzip.open(path, "rb") if path.lower().endswith(".gz") else open(path, "rb")


def _open_text(path):
    # Input that is not UTF-8 still reads, its bytes passing through to the
    # names; a byte order mark (spreadsheet exports) is not part of the text.
    return io.TextIOWrapper(_open_binary(path), encoding="utf-8-sig", errors="surrogateescape",
                            newline="")


def _problem(default):
    return rdkit_messages.take() or default


def _plain_stream(path):
    """The file, decompressed first into a scratch file when it is gzipped:
    RDKit's reader cannot tell a damaged gzip stream from a damaged record
    and would go on reading one forever, so the damage must show here."""
    if not path.lower().endswith(".gz"):
        return open(path, "rb")
    plain = tempfile.TemporaryFile()
    try:
        with gzip.open(path, "rb") as packed:
            shutil.copyfileobj(packed, plain)
    except (OSError, EOFError) as error:
        plain.close()
        raise Failure(f"{path}: not a whole gzip file: {error}") from None
    plain.seek(0)
    return plain


def _named_record(number, mol):
    """The record of a block RDKit read (mol) or could not (None), named by its _Name."""
    if mol is None:
        return MoleculeRecord(number, "", None, _problem("RDKit could not read it"))
    rdkit_messages.take()
    name = mol.GetProp("_Name") if mol.HasProp("_Name") else ""
    return MoleculeRecord(number, name, mol)


def _sdf(path, _column):
    with _plain_stream(path) as stream:
        rdkit_messages.take()
        supplier = Chem.ForwardSDMolSupplier(stream, sanitize=True, removeHs=False)
        for number, mol in enumerate(supplier, start=1):
            yield _named_record(number, mol)


def _from_smiles(line_number, smiles, name):
    rdkit_messages.take()
    mol = Chem.MolFromSmiles(smiles)
    if mol is None:
        return MoleculeRecord(line_number, name, None,
                              _problem(f"RDKit could not read the SMILES '{smiles}'"))
    rdkit_messages.take()
    return MoleculeRecord(line_number, name, mol)


_SMILES_LINE = re.compile(r"[ \t]*(\S+)(?:[ \t]+(.*?))?[ \t\r\n]*\Z", re.S)


def _smiles(path, column):
    if column is not None and not (column.isdigit() and int(column) >= 1):
        raise Failure(f"'{path}': a SMILES file has no titles: --smiles-column takes a number")
    field = int(column) - 1 if column else 0
    with _open_text(path) as text:
        for number, line in enumerate(text, start=1):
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
    with _open_text(path) as text:
        rows = csv.reader(text, delimiter=delimiter)
        header = next(rows, None)
        if header is None:
            return
        smiles_at = _column_index(header, column, path)
        lower = [t.strip().lower() for t in header]
        others = [i for i in range(len(header)) if i != smiles_at]
        name_at = lower.index("name") if "name" in lower and lower.index("name") != smiles_at \
            else (others[0] if others else None)
        line = rows.line_num
        for row in rows:
            first_line, line = line + 1, rows.line_num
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
    with _open_text(path) as text:
        blocks, current = [], None
        for line in text:
            if line.startswith("@<TRIPOS>MOLECULE"):
                current = [line]
                blocks.append(current)
            elif current is not None:
                current.append(line)
    for number, block in enumerate(blocks, start=1):
        rdkit_messages.take()
        mol = Chem.MolFromMol2Block("".join(block), sanitize=True, removeHs=False)
        yield _named_record(number, mol)


_READERS = {"sdf": _sdf, "smiles": _smiles, "csv": _csv, "tsv": _tsv, "mol2": _mol2}


def read_records(path, smiles_column=None):
    """The records of one file, in file order."""
    return _READERS[format_of(path)](path, smiles_column)
