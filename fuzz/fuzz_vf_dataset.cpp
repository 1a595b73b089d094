// The matcher's dataset readers on an arbitrary file. The first byte picks
// how many graphs the map is sized for, the reader (label or label and
// vertex index) and the edge direction; the rest is the file. Every graph
// read must be one the compact matcher graph can be built from.

#include <cstdint>
#include <string>

#include "argraph.h"
#include "fuzz/fuzz_support.h"
#include "verification/argedit_map.h"
#include "verification/vf_readers.h"

namespace {

// Nodes 0 .. n-1, every edge between two of them, ascending destinations:
// what the loader interface promises the compact graph.
void check_loader(ARGEdit& g) {
  const int n = g.NodeCount();
  for (int i = 0; i < n; ++i) {
    const node_id id = static_cast<node_id>(i);
    int previous = -1;
    for (int k = 0; k < g.OutEdgeCount(id); ++k) {
      void* attr = nullptr;
      const int to = g.GetOutEdge(id, k, &attr);
      if (to >= n) tessera_fuzz::fail("edge %d->%d in a graph of %d nodes", i, to, n);
      if (to <= previous) tessera_fuzz::fail("edges of node %d not strictly ascending", i);
      previous = to;
    }
  }
  ARGraph_impl compact(&g);
  if (compact.NodeCount() != n) tessera_fuzz::fail("compact graph of %d nodes from %d", compact.NodeCount(), n);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tessera_fuzz::init();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const unsigned graphs_expected = data[0] & 0x0F;
  const bool by_label = (data[0] & 0x10) != 0;
  const TesseraLibrary::Kind kind =
      (data[0] & 0x20) ? TesseraLibrary::kind_directed : TesseraLibrary::kind_undirected;
  tessera_fuzz::write_file("dataset.txt", data + 1, size - 1);

  argedit_map map;
  map.init(graphs_expected);
  try {
    if (by_label)
      read_graphs_vf_by_label(map, "dataset.txt", kind);
    else
      read_graphs_vf_by_center_multi(map, "dataset.txt", kind);
  } catch (const tessera_fuzz::engine_failed&) {
    return 0;
  }
  if (map.size() != graphs_expected) tessera_fuzz::fail("the reader changed the number of entries");
  for (unsigned g = 0; g < graphs_expected; ++g) check_loader(map.get_argedit(g));
  return 0;
}
