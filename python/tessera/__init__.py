"""Subgraph search in a database of small labelled graphs, from Python.

    import tessera
    tessera.build("molecules.txt", "molecules.db")
    db = tessera.open("molecules.db", "molecules.txt")
    result = db.find("queries/q1.txt")          # a file, a graph list text, or a graph
    for hit in result:
        print(hit.graph_id, hit.name, hit.matches)

The counts, maps and times are the command-line tool's own: the same code
path makes them, so a Python search and a find run on the same inputs give
the same rows. Errors are raised as tessera.Error with the tool's message
(file, line, rule); a failed query leaves the database usable.
"""

import builtins as _builtins
import os as _os

from . import _tessera
from ._tessera import Error, Hit, Result

__all__ = ["build", "open", "Database", "Result", "Hit", "Error"]

_MODES = ("all", "first", "capped")


def __getattr__(name):
    # The converters load RDKit or networkx: only when asked for.
    if name in ("chem", "nx"):
        import importlib
        return importlib.import_module(f".{name}", __name__)
    raise AttributeError(f"module 'tessera' has no attribute {name!r}")


def build(dataset_path, db_path, threads=1, edge_labels=False, image=True):
    """Indexes the dataset file into db_path (and its sum file beside it), as
    `-bb` does, with the image that open() reads in place beside them
    (db_path + ".image"; image=False is -bb --no-image). Returns the database
    file's size in bytes."""
    return _tessera.build(_os.fspath(dataset_path), _os.fspath(db_path), int(threads),
                          bool(edge_labels), bool(image))


def open(db_path, dataset_path, threads=1):  # noqa: A001 - the module's verb
    """Loads the database built from dataset_path for searching."""
    return Database(_tessera.Database(_os.fspath(db_path), _os.fspath(dataset_path),
                                      int(threads)))


def _query_text(query):
    """A query as graph list text and a name for it: a path, a text, an
    RDKit molecule or a networkx graph."""
    if isinstance(query, (bytes, bytearray)):
        return bytes(query), "<text>"
    if isinstance(query, _os.PathLike) or (isinstance(query, str) and "\n" not in query):
        path = _os.fspath(query)
        with _builtins.open(path, "rb") as handle:
            return handle.read(), path
    if isinstance(query, str):
        return query.encode("utf-8", "surrogateescape"), "<text>"
    kind = type(query).__module__.split(".")[0]
    if kind == "networkx":
        from . import nx as _nx
        return _nx.to_graph_list(query).encode("utf-8"), "<networkx graph>"
    if kind == "rdkit":
        from . import chem as _chem
        return _chem.to_graph_list(query).encode("utf-8"), "<molecule>"
    raise TypeError(f"a query is a path, a graph list text, an RDKit Mol or a networkx "
                    f"graph, not {type(query).__name__}")


class Database:
    """A loaded database: its index, the dataset's graphs in matcher form and
    their names. Searches may run from several Python threads at once."""

    def __init__(self, handle):
        self._handle = handle

    @property
    def image_unused(self):
        """Why the database's image is not read in place ("absent" when there
        is none), or "" when it is."""
        return self._handle.image_unused

    @property
    def graphs(self):
        """How many graphs the dataset holds."""
        return self._handle.graph_count

    def names(self):
        """The graphs' names by graph id, as the answers file gives them."""
        return self._handle.names()

    def find(self, query, mode="all", cap=100, order=False, timeout=None, labels=False,
             directed=False, maps=False, occurrences=False):
        """Searches one query. mode: "all" (every map counted, as the default
        find), "capped" (counted up to cap per graph, as -s; cap=0: no cap),
        "first" (a first match per graph, as -n). labels: the label matcher
        (-l); directed: -d; order: --order; timeout: seconds (--timeout);
        maps: keep every map of each matching graph (all of them, at most cap
        when capped, the witness of a first match). occurrences: count the
        distinct subgraphs behind each complete count, as the answers file's
        Occurrences column (a search of the query in itself; None where the
        count cannot tell them)."""
        if mode not in _MODES:
            raise ValueError(f"mode is one of {', '.join(_MODES)}, not {mode!r}")
        if timeout is not None and not timeout > 0:
            raise ValueError("timeout is a number of seconds above 0")
        text, source = _query_text(query)
        return self._handle.find(text, source, mode, int(cap), bool(order),
                                 float(timeout or 0), bool(labels), bool(directed), bool(maps),
                                 bool(occurrences))

    def find_many(self, queries, concurrent=1, mode="all", cap=100, order=False, timeout=None,
                  labels=False, directed=False, maps=False, occurrences=False):
        """find() for every query, up to `concurrent` searched at once as tasks
        of the library's workers (each query's candidates still spread over
        idle ones); the results in the order of the queries. Each query's
        time limit starts with its own search."""
        if mode not in _MODES:
            raise ValueError(f"mode is one of {', '.join(_MODES)}, not {mode!r}")
        if timeout is not None and not timeout > 0:
            raise ValueError("timeout is a number of seconds above 0")
        if int(concurrent) < 1:
            raise ValueError("concurrent is at least 1")
        queries = list(queries)
        texts, sources = zip(*(_query_text(q) for q in queries)) if queries else ((), ())
        return self._handle.find_many(list(texts), list(sources), mode, int(cap), bool(order),
                                      float(timeout or 0), bool(labels), bool(directed),
                                      bool(maps), bool(occurrences), int(concurrent))
