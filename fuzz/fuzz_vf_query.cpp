// A query file as the query pipeline reads it: first the graph list reader
// (which ends the run on a malformed record), then, for a record it took,
// the matcher's query reader. Both must see the same graph, since the
// candidate matrix of the second filter is sized by the first and indexed by
// the vertex numbers of the second. The first byte picks the attribute form
// and the edge direction; the rest is the file.

#include <cstdint>
#include <set>
#include <string>
#include <utility>

#include "TesseraLibrary/graph_search_utility.h"
#include "argedit.h"
#include "fuzz/fuzz_support.h"
#include "tessera_console_1/query_find.h"
#include "verification/point.h"
#include "verification/vf_readers.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tessera_fuzz::init();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static const Method methods[] = {method_label, method_center, method_center_multi, method_center_multi};
  const Method method = methods[data[0] & 3];
  const bool directed = (data[0] & 4) != 0;
  const TesseraLibrary::Kind kind = directed ? TesseraLibrary::kind_directed : TesseraLibrary::kind_undirected;
  tessera_fuzz::reset_tables();
  tessera_fuzz::write_file("query.txt", data + 1, size - 1);

  TesseraLibrary::graph_t indexed;
  try {
    db_query_load("query.txt", indexed);
  } catch (const tessera_fuzz::run_ended&) {
    return 0;  // the run ends before the matcher reads the file
  }

  ARGEdit graph;
  node_attribute_owner attributes(graph, method);
  bool read = false;
  try {
    read = read_query_vf("query.txt", graph, method, kind);
  } catch (const tessera_fuzz::engine_failed&) {
    return 0;
  }
  const int n = static_cast<int>(boost::num_vertices(indexed));
  if (!read) {
    if (n != 0) tessera_fuzz::fail("the matcher refused a record of %d vertices", n);
    if (graph.NodeCount() != 0) tessera_fuzz::fail("a refused query left nodes");
    return 0;
  }
  if (graph.NodeCount() != n) tessera_fuzz::fail("%d nodes in the matcher, %d indexed", graph.NodeCount(), n);

  // Edge sets as the matcher stores them.
  std::set<std::pair<int, int>> expected, stored;
  for (auto range = boost::edges(indexed); range.first != range.second; ++range.first) {
    const int a = static_cast<int>(boost::source(*range.first, indexed));
    const int b = static_cast<int>(boost::target(*range.first, indexed));
    expected.emplace(a, b);
    if (!directed) expected.emplace(b, a);
  }
  for (int i = 0; i < n; ++i) {
    const node_id id = static_cast<node_id>(i);
    for (int k = 0; k < graph.OutEdgeCount(id); ++k) {
      void* attr = nullptr;
      stored.emplace(i, graph.GetOutEdge(id, k, &attr));
    }
    void* attr = graph.GetNodeAttr(id);
    if (method == method_center && static_cast<Point<int>*>(attr)->value() != i)
      tessera_fuzz::fail("node %d carries index %d", i, static_cast<Point<int>*>(attr)->value());
    if (method == method_center_multi && static_cast<multi_point_t*>(attr)->second.value() != i)
      tessera_fuzz::fail("node %d carries index %d", i, static_cast<multi_point_t*>(attr)->second.value());
  }
  if (stored != expected) tessera_fuzz::fail("the matcher's edges differ from the indexed ones");
  return 0;
}
