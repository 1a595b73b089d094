"""The module's converters share the importers' conversion: a molecule or a
network given to Python becomes the bytes the command-line importers write
for it, and a chemist's search through the module agrees with RDKit's
ordinary substructure search."""

import os
import random
import re
import subprocess
from pathlib import Path

import networkx as nx
import pytest
from rdkit import Chem

import tessera
import tessera.chem
import tessera.nx

SOURCE = Path(os.environ["TESSERA_SOURCE_DIR"])
IMPORT = SOURCE / "tools" / "import"

SMILES = ["CC#N", "CCN", "c1ccccc1O", "C1CCCCC1O", "CC(=O)N", "CC(=O)O", "CC(=O)OC",
          "O=[N+]([O-])c1ccccc1", "NC(N)C", "c1ccncc1", "C1=CC=CC=C1C=O", "OCC(O)CO",
          # A six-ring with one double bond: no saturated ring, for the bonds
          # of a query edge must be the graph's.
          "O=C1CCCC(C)=C1"]


def body(record):
    """A record without its header line."""
    return record.split("\n", 1)[1]


def test_query_from_smiles_writes_the_same_bytes(tmp_path):
    for smiles in ["C#N", "c1ccccc1", "C(=O)N", "C1CCCCC1", "[O-][N+]=O"]:
        out = tmp_path / "q.txt"
        subprocess.run([str(IMPORT / "query-from-smiles"), smiles, "-o", str(out)], check=True,
                       capture_output=True)
        assert tessera.chem.to_graph_list(smiles) == out.read_text(), smiles


@pytest.mark.parametrize("flags,settings", [
    ([], {}),
    (["--elements-only"], {"bonds": False}),
    (["--aromatic-labels", "--charge-labels"], {"aromatic": True, "charge": True}),
    (["--hydrogens", "explicit"], {"explicit_hydrogens": True}),
])
def test_molecules_to_graphs_writes_the_same_records(tmp_path, flags, settings):
    smi = tmp_path / "in.smi"
    smi.write_text("".join(f"{s} m{i}\n" for i, s in enumerate(SMILES)))
    out = tmp_path / "out.txt"
    hydrogens = [] if "--hydrogens" in flags else ["--hydrogens", "implicit"]
    subprocess.run([str(IMPORT / "molecules-to-graphs"), str(smi), "-o", str(out),
                    *hydrogens, *flags], check=True, capture_output=True)
    bodies = re.split(r"(?m)^#.*\n", out.read_text())[1:]
    assert len(bodies) == len(SMILES)
    options = tessera.chem.options(**settings)
    for smiles, written in zip(SMILES, bodies):
        mine = tessera.chem.to_graph_list(smiles, options, query=False)
        assert body(mine) == written, smiles


def test_network_to_graphs_writes_the_same_record(tmp_path):
    rng = random.Random(5)
    graph = nx.gnm_random_graph(30, 70, seed=5)
    for v in graph.nodes:
        graph.nodes[v]["label"] = rng.choice("ABC")
    graph.remove_nodes_from(list(nx.isolates(graph)))
    # The importer numbers vertices in the order its file first names them
    # and keeps the file's edge order; networkx lists edges node by node.
    # Renumbered until the two agree, the file is the graph's own order.
    renamed = graph
    for _ in range(100):
        order = []
        for a, b in renamed.edges():
            order += [v for v in (a, b) if v not in order]
        if order == list(renamed.nodes):
            break
        again = nx.Graph()
        again.add_nodes_from((v, renamed.nodes[v]) for v in order)
        again.add_edges_from(renamed.edges())
        renamed = again
    assert order == list(renamed.nodes)
    edges = tmp_path / "net.tsv"
    edges.write_text("".join(f"n{a}\tn{b}\n" for a, b in renamed.edges()))
    labels = tmp_path / "labels.tsv"
    labels.write_text("".join(f"n{v}\t{graph.nodes[v]['label']}\n" for v in graph.nodes))
    out = tmp_path / "net.txt"
    subprocess.run([str(IMPORT / "network-to-graphs"), str(edges), "-o", str(out),
                    "--labels", str(labels)], check=True, capture_output=True)
    assert body(tessera.nx.to_graph_list(renamed)) == body(out.read_text())
    back = tessera.nx.from_graph_list(tessera.nx.to_graph_list(renamed))
    assert nx.is_isomorphic(back, renamed, node_match=lambda a, b: a["label"] == b["label"])


def test_library_search_equals_rdkit():
    # Neutral queries: charges are no part of the default labels.
    library = tessera.chem.Library(SMILES)
    for query in ["C#N", "CN", "c1ccccc1", "C1CCCCC1", "C(=O)N", "C=O", "C(=O)O",
                  "CC", "n1ccccc1", "OCCO"]:
        q = Chem.MolFromSmiles(query)
        expected = [(i, len(m.GetSubstructMatches(q, uniquify=False)))
                    for i, m in enumerate(library.molecules) if m.HasSubstructMatch(q)]
        hits = library.search(query)
        assert [(h.graph_id, h.matches) for h in hits] == expected, query
        # The atoms of every map are one of RDKit's matches.
        for h in hits:
            matches = set(library.molecules[h.graph_id].GetSubstructMatches(q, uniquify=False))
            assert {tuple(m) for m in h.atom_maps} == matches, query


def test_motif_counts_equal_networkx():
    graph = nx.karate_club_graph()
    for v in graph.nodes:
        graph.nodes[v]["label"] = "v"
    import tempfile
    with tempfile.TemporaryDirectory() as scratch:
        dataset = os.path.join(scratch, "karate.txt")
        tessera.nx.write_dataset([graph], dataset)
        tessera.build(dataset, os.path.join(scratch, "karate.db"))
        db = tessera.open(os.path.join(scratch, "karate.db"), dataset)
        motifs = {"triangle": nx.cycle_graph(3), "path3": nx.path_graph(3),
                  "square": nx.cycle_graph(4), "star3": nx.star_graph(3)}
        counts = tessera.nx.motif_counts(db, motifs)
    for name, motif in motifs.items():
        matcher = nx.algorithms.isomorphism.GraphMatcher(graph, motif)
        expected = sum(1 for _ in matcher.subgraph_monomorphisms_iter())
        assert counts[name] == expected, name
