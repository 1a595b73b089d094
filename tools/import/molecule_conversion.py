"""From molecule records to the text of graph list records: the part of
molecules-to-graphs that any front end (the command, several processes, a
Python caller) shares, so that each writes the same bytes."""

from graph_list import MAX_VERTICES, record_body
from molecule_labels import molecule_graph


def convert(record, options):
    """(body, None) for a record that becomes a graph, (None, why) for one
    that is skipped. The body is the record without its header line, since
    the header holds the graph's index, known only once the records before
    it are counted."""
    if record.mol is None:
        return None, record.problem
    try:
        graph = molecule_graph(record.mol, options)
    except (RuntimeError, ValueError) as error:  # RDKit's own failures
        return None, f"RDKit could not add its hydrogens: {error}"
    if not graph.labels:
        return None, "no atoms to write" + (" (hydrogens only, and --hydrogens implicit)"
                                            if record.mol.GetNumAtoms() else "")
    if len(graph.labels) > MAX_VERTICES:
        return None, (f"{len(graph.labels)} atoms, more than the {MAX_VERTICES} the "
                      "matcher holds")
    return record_body(graph), None


def converted(records, options):
    """(record number, name, body, why) per record, in order."""
    for record in records:
        body, why = convert(record, options)
        yield record.record, record.name, body, why
