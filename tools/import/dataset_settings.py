"""The settings a molecule dataset was converted with, kept beside it in
<dataset>.settings.json, so that queries and the hits companion read the
dataset the way it was written instead of relying on the user to repeat the
options."""

import json
import os

from cli import Failure
from molecule_labels import BOND_TOKENS, LabelOptions

KIND = "molecule dataset settings"
VERSION = 1


def settings_path(dataset):
    return dataset + ".settings.json"


def settings_text(options, names_path, dataset):
    """The file's text; the names table is named relative to the dataset's
    directory when it lies there, so the pair can be moved together."""
    here = os.path.dirname(os.path.abspath(dataset))
    names = os.path.abspath(names_path)
    shown = os.path.relpath(names, here) if os.path.dirname(names) == here else names
    record = {
        "kind": KIND,
        "version": VERSION,
        "hydrogens": "explicit" if options.explicit_hydrogens else "implicit",
        "bond_labels": options.bonds,
        "aromatic_labels": options.aromatic,
        "charge_labels": options.charge,
        "bond_tokens": {str(kind).rsplit(".", 1)[-1].lower(): token
                        for kind, token in BOND_TOKENS.items()} if options.bonds else {},
        "names_table": shown,
        "build": "-bb --edge-labels" if options.bonds else "-bb",
    }
    return json.dumps(record, indent=2) + "\n"


class DatasetSettings:
    def __init__(self, path, options, names_table):
        self.path = path
        self.options = options
        self.names_table = names_table


def read_settings(dataset):
    """The settings recorded beside a dataset, or a Failure saying why not."""
    path = settings_path(dataset)
    if not os.path.isfile(path):
        raise Failure(f"'{dataset}' has no settings beside it ('{path}' is missing): it was "
                      "not written by molecules-to-graphs, or the file was not kept with it")
    try:
        with open(path, encoding="utf-8") as f:
            record = json.load(f)
    except (OSError, ValueError) as error:
        raise Failure(f"'{path}': not a settings file of molecules-to-graphs: {error}") from None
    if not isinstance(record, dict) or record.get("kind") != KIND:
        raise Failure(f"'{path}': not a settings file of molecules-to-graphs")
    if record.get("version") != VERSION:
        raise Failure(f"'{path}': settings version {record.get('version')!r}; this importer "
                      f"reads version {VERSION}")
    fields = {"hydrogens": ("explicit", "implicit"), "bond_labels": (True, False),
              "aromatic_labels": (True, False), "charge_labels": (True, False)}
    for name, allowed in fields.items():
        if record.get(name) not in allowed:
            raise Failure(f"'{path}': '{name}' is {record.get(name)!r}, not one of "
                          f"{', '.join(map(json.dumps, allowed))}")
    options = LabelOptions(explicit_hydrogens=record["hydrogens"] == "explicit",
                           aromatic=record["aromatic_labels"], charge=record["charge_labels"],
                           bonds=record["bond_labels"])
    names = record.get("names_table")
    if isinstance(names, str) and names and not os.path.isabs(names):
        names = os.path.join(os.path.dirname(dataset), names)
    return DatasetSettings(path, options, names if isinstance(names, str) and names else None)
