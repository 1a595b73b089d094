/*
 * Runs the VF2 monomorphism search of a query in one database graph and either writes, counts or
 * merely detects the matches. Each entry point wraps the two graphs, installs the comparators on
 * the query side and starts the search from a fresh state. The visitor handed to match() then
 * decides what happens per match and, through its return value, whether the search goes on;
 * usr_data carries the open file or the counter to it.
 */
#include "verification/nardo_match.h"

#include <cassert>
#include <cstdio>
#include <iostream>

#include "argraph.h"
#include "flat_graph.h"
#include "match.h"
#include "verification/comparators.h"
#include "verification/matches_file.h"
#include "verification/point.h"
#include "vf2_mono_state.h"

namespace {


// The comparator reads row = query vertex, column = database vertex, so the
// matrix must cover both graphs.
[[maybe_unused]] bool matrix_covers(const std::vector<std::vector<bool>>& matrix, int query_nodes,
                   int graph_nodes) {
  // The row count is tested first, so the loop never indexes past the matrix. Surplus rows or
  // columns are accepted.
  if (matrix.size() < static_cast<size_t>(query_nodes)) return false;
  for (int u = 0; u < query_nodes; ++u)
    if (matrix[static_cast<size_t>(u)].size() < static_cast<size_t>(graph_nodes)) return false;
  return true;
}

}  // namespace

bool my_visitor(int n, node_id* c1, node_id* c2, void* usr_data) {
  std::FILE* out = static_cast<std::FILE*>(usr_data);
  // Lines are assembled in a small buffer and handed over in pieces, so a
  // match costs no allocation and no per-character stdio call.
  char buffer[4096];
  char* at = buffer;
  for (int i = 0; i < n; ++i) {
    // Flushing above 4080 bytes leaves at least 16 free: a pair of five-digit ids takes 13, and
    // the closing newline one more.
    if (at - buffer > static_cast<std::ptrdiff_t>(sizeof(buffer)) - 16) {
      std::fwrite(buffer, 1, static_cast<size_t>(at - buffer), out);
      at = buffer;
    }
    *at++ = '(';
    at = matches_file::put_uint(at, c1[i]);
    *at++ = ',';
    at = matches_file::put_uint(at, c2[i]);
    *at++ = ')';
  }
  *at++ = '\n';
  std::fwrite(buffer, 1, static_cast<size_t>(at - buffer), out);
  // False keeps the search running, so every match gets its line.
  return false;
}

bool my_visitor_count(int, node_id*, node_id*, void* usr_data) {
  unsigned int* count = static_cast<unsigned int*>(usr_data);
  ++*count;
  // With max_counted at 100, the 99th match compares 99 > 99 and continues; the 100th compares 100
  // > 99 and stops.
  return *count > matches_file::max_counted - 1;
}

bool light_visitor(int, node_id*, node_id*, void*) { return true; }

int nardo_match_by_center_multi(unsigned int graph_id, ARGEdit& graph,
                                std::vector<std::vector<bool>>& matrix, ARGEdit& query,
                                bool all_matches, unsigned int /*unused*/, bool write) {
  ARGraph<Point<int>, void> g1(&query);
  ARGraph<Point<int>, void> g2(&graph);
  // This check vanishes when NDEBUG is defined, and the comparator then indexes the matrix
  // unchecked.
  assert(matrix_covers(matrix, g1.NodeCount(), g2.NodeCount()) &&
         "the candidate matrix needs a row per query vertex and a column per graph vertex");
  g1.SetNodeComparator(new multi_point_comparator(matrix));
  // Edges read without labels carry none, which fits every edge.
  g1.SetEdgeComparator(new EdgeLabelComparator);
  VF2MonoState s0(&g1, &g2, false);
  unsigned int count = 0;

  std::FILE* out = nullptr;
  if (write) {
    // Append mode keeps the sections that earlier calls wrote for other graphs.
    out = std::fopen(matches_file::name, "a");
    if (!out) {
      std::cout << "Impossibile salvare il file di output di nardo." << std::endl;
      return 0;
    }
  }

  int result = 0;
  if (all_matches && write) {
    // Written before the search, so a graph without matches still gets its heading.
    std::fprintf(out, "Graph:%u\n", graph_id);
    match(&s0, my_visitor, out);
  } else if (all_matches) {
    match(&s0, my_visitor_count, &count);
    result = static_cast<int>(count);
  } else {
    result = match(&s0, light_visitor, nullptr) > 0 ? 1 : 0;
  }
  if (out) std::fclose(out);
  return result;
}

int nardo_match_by_label(unsigned int graph_id, ARGEdit& graph, ARGEdit& query, bool write) {
  ARGraph<Point<std::string>, void> g1(&query);
  ARGraph<Point<std::string>, void> g2(&graph);
  g1.SetNodeComparator(new string_point_comparator());
  g1.SetEdgeComparator(new EdgeLabelComparator);
  VF2MonoState s0(&g1, &g2, false);
  unsigned int count = 0;

  if (write) {
    std::FILE* out = std::fopen(matches_file::name, "a");
    if (!out) {
      std::cout << "Impossibile salvare il file di output di nardo: '" << std::endl;
      return 0;
    }
    std::fprintf(out, "Graph:%u\n", graph_id);
    match(&s0, my_visitor, out);
    std::fclose(out);
    return 0;
  }
  // The visitor ends the search at the cap, so a result of 100 means at least 100 matches.
  match(&s0, my_visitor_count, &count);
  return static_cast<int>(count);
}
