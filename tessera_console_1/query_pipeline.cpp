/*
 * Takes one query from its file to the counting of its occurrences, as thin steps that hand
 * results on through structs and output parameters. The features filled by the first step feed
 * both filters and, later, the row classes, so they have to be computed first. A query without
 * vertices is stopped at the filters by has_graph.
 */
#include "tessera_console_1/query_pipeline.h"

#include <ostream>

#include "database/db_query_mapping.h"
#include "tessera_console_1/query_find.h"
#include "tessera_console_1/timing.h"
#include "verification/vf_readers.h"

using namespace TesseraLibrary;

bool compute_features(const query_file& query, query_features& f, std::ostream* notes) {
  if (!parse_query_graph(query, f.graph)) return false;
  f.has_graph = boost::num_vertices(f.graph) > 0;
  if (!f.has_graph && notes)
    *notes << "Nessun grafo nel file della query: '" << query.path << "'" << std::endl;
  // Runs for a graph without vertices as well, so a true return says that the file was read, not
  // that there is something to search; has_graph tells the two apart.
  db_query_build(f.graph, f.whole, f.per_vertex);
  return true;
}

void filter_candidates(const query_features& f, feature_map& db_map, graph_map& g_map,
                       unsigned int threads, TesseraLibrary::candidate_list& candidates,
                       filter_times* times) {
  // Cleared before the early return, so that a query without a graph cannot leave candidates from
  // an earlier call behind.
  candidates.clear();
  if (!f.has_graph) return;
  // Ascending graph ids, as the set of the first filter holds them, without
  // a tree node per candidate.
  std::vector<unsigned int> first;
  const timeval first_stamp = start_time();
  db_query_run(db_map, f.whole, first, threads);
  if (times) times->first = end_time(first_stamp);
  const timeval second_stamp = start_time();
  db_query_mapping_list(first, g_map, f.per_vertex, candidates, threads);
  if (times) times->second = end_time(second_stamp);
}

bool read_matcher_query(const query_file& query, const verify_plan& plan, argedit_map& graphs,
                        ARGEdit& matcher_query) {
  return read_query_vf(query.path, query.bytes, matcher_query, plan.method, plan.kind, &graphs);
}

bool read_matcher_query_held(const query_file& query, const verify_plan& plan,
                             argedit_map& graphs, ARGEdit& matcher_query, std::string& said,
                             std::string& error_text) {
  return read_query_vf_held(query.path, query.bytes, matcher_query, plan.method, plan.kind,
                            &graphs, said, error_text);
}

std::vector<int> row_classes(const std::vector<feature_set>& vertex_sets) {
  std::vector<int> classes(vertex_sets.size());
  for (std::size_t i = 0; i < vertex_sets.size(); ++i) {
    // The scan needs no bound: it stops at i at the latest, where a set meets itself. Sets A, B, A
    // give the classes 0, 1, 0.
    std::size_t first = 0;
    while (!(vertex_sets[first] == vertex_sets[i])) ++first;
    classes[i] = static_cast<int>(first);
  }
  return classes;
}

// Members are built in declaration order, and counter reads both query and classes, so it must
// stay declared last.
answer_occurrences::answer_occurrences(argedit_map& graphs, ARGEdit& matcher_query,
                                       const verify_plan& plan, const query_features& f)
    : query(graphs, matcher_query, plan.method),
      classes(plan.label_matcher() ? std::vector<int>() : row_classes(f.per_vertex)),
      counter(query.query_graph(), query.query_labels(),
              plan.label_matcher() ? nullptr : classes.data()) {}
