#include "tessera_console_1/query_find.h"

#include <boost/filesystem.hpp>

#include <cstdio>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <memory>
#include <sstream>

#include "TesseraLibrary/all_path_visitor.h"
#include "argedit.h"
#include "database/db_query_mapping.h"
#include "tessera_console_1/timing.h"
#include "verification/automorphisms.h"
#include "verification/candidate_verifier.h"
#include "verification/comparators.h"
#include "verification/vf_readers.h"

using namespace TesseraLibrary;

bool db_query_load(const std::string& path, graph_t& graph) {
  std::ifstream in(path.c_str());
  if (!in.is_open()) {
    std::cout << "Impossibile aprire il file della query: '" << path << "'" << std::endl;
    return false;
  }
  reader_source_scope source(path);
  read_graph_cirro(in, graph);
  return true;
}

bool db_query_build(const graph_t& graph, feature_set& query_set,
                    std::vector<feature_set>& vertex_sets) {
  find_query_path(graph, query_set, vertex_sets);
  return true;
}

void db_query_run(feature_map& db_map, const feature_set& query_set,
                  std::vector<unsigned int>& candidates, unsigned int threads) {
  db_map.match_query(query_set, candidates, threads);
}

namespace {

// Query vertices with equal feature sets have equal rows in every candidate
// matrix: the class of a vertex is the first vertex with its set.
std::vector<int> row_classes(const std::vector<feature_set>& vertex_sets) {
  std::vector<int> classes(vertex_sets.size());
  for (std::size_t i = 0; i < vertex_sets.size(); ++i) {
    std::size_t first = 0;
    while (!(vertex_sets[first] == vertex_sets[i])) ++first;
    classes[i] = static_cast<int>(first);
  }
  return classes;
}

// How many vertices each query vertex could take, summed over candidates
// spread evenly through the map: enough to tell rare from common, at a
// cost that stays small on a map of many thousands of graphs.
std::vector<uint64_t> order_weights(candidate_verifier& verify, const candidate_list& candidates,
                                    bool use_labels) {
  const std::size_t most = 256;
  const std::size_t stride = (candidates.size() + most - 1) / most;
  std::vector<uint64_t> weights;
  for (std::size_t i = 0; i < candidates.size(); i += stride) {
    const TesseraLibrary::matrix_view matrix = candidates.matrix(i);
    verify.add_weights(candidates.id(i), use_labels ? nullptr : &matrix, weights);
  }
  return weights;
}

}  // namespace

bool query_find(const std::string& query_path, feature_map& db_map, graph_map& g_map,
                argedit_map& graphs, find_outputs& outputs, query_res_map& results,
                const run_options& opts) {
  matrix_list passed;
  return query_find(query_path, db_map, g_map, graphs, outputs, results, opts, passed);
}

bool query_find(const std::string& query_path, feature_map& db_map, graph_map& g_map,
                argedit_map& graphs, find_outputs& outputs, query_res_map& results,
                const run_options& opts, matrix_list& passed) {
  const verify_settings settings = opts.verification();
  if (!outputs.begin_query(query_path)) return false;
  // The comparisons column reports the work of this query alone.
  pc_counter = 0;

  timeval total_stamp = start_time();

  graph_t query;
  // Every query was read before the run began: one that cannot be read now
  // (its directory removed meanwhile) fails the run rather than give a row
  // of zeros.
  if (!db_query_load(query_path, query))
    return outputs.fail("Impossibile leggere il file della query: '" + query_path + "'");
  const bool has_graph = boost::num_vertices(query) > 0;
  if (!has_graph)
    std::cout << "Nessun grafo nel file della query: '" << query_path << "'" << std::endl;

  feature_set query_set;
  std::vector<feature_set> vertex_sets;
  db_query_build(query, query_set, vertex_sets);

  timeval filter_stamp = start_time();
  // Ascending graph ids, as the set of the first filter holds them, without
  // a tree node per candidate.
  std::vector<unsigned int> candidates;
  // The candidates that pass both filters, ascending, with their matrices.
  passed.clear();
  if (has_graph) {
    db_query_run(db_map, query_set, candidates, opts.threads);
    db_query_mapping_list(candidates, g_map, vertex_sets, passed, opts.threads);
  }
  const double filtering_time = end_time(filter_stamp);

  timeval match_stamp = start_time();
  // The limit covers the whole verification, every candidate and worker.
  std::unique_ptr<SearchStop> stop;
  if (settings.timeout_seconds > 0) stop.reset(new SearchStop(settings.timeout_seconds));
  query_sink& sink = outputs.sink();
  // The verifier outlives the loop: the answers count the query's
  // automorphisms on its graph once the times are taken.
  ARGEdit q_graph;
  const Method method = settings.use_labels ? method_label : method_center_multi;
  node_attribute_owner q_attributes(q_graph, method);
  std::unique_ptr<candidate_verifier> verify;
  if (!passed.empty()) {
    if (!read_query_vf(query_path, q_graph, method,
                       settings.use_labels ? kind_undirected : settings.kind))
      return outputs.fail("Impossibile leggere il file della query: '" + query_path + "'");
    verify.reset(new candidate_verifier(graphs, q_graph, method));
    verify->set_stop(stop.get());
    std::vector<uint64_t> weights;
    if (settings.order) {
      weights = order_weights(*verify, passed, settings.use_labels);
      verify->use_order(weights);
    }
    if (opts.threads > 1) {
      if (!verify_in_graph_order(graphs, q_graph, method, passed, settings, opts.mappings, sink,
                                 opts.threads, stop.get(), settings.order ? &weights : nullptr))
        return outputs.end_query("");
    } else {
      for (std::size_t i = 0; i < passed.size(); ++i) {
        if (stop && stop->Raised()) break;
        verify->verify(passed.id(i), passed.matrix(i), settings, opts.mappings, sink);
        if (!sink.ok()) return outputs.end_query("");
      }
    }
  }
  const bool timed_out = stop && stop->Raised();
  if (!outputs.flush_matches()) return false;
  const double matching_time = end_time(match_stamp);
  const double total_time = end_time(total_stamp);
  const unsigned int candidate_count = static_cast<unsigned int>(passed.size());
  const int matching_graphs = sink.matching_graphs();
  const int matches = sink.matches();
  pc_counter += static_cast<uint32_t>(sink.comparisons());

  if (settings.write_matches) std::cout << query_path << " " << matching_graphs << std::endl;

  std::vector<int> classes;
  std::unique_ptr<occurrence_counter> occurrences;
  if (verify && outputs.wants_occurrences()) {
    if (!settings.use_labels) classes = row_classes(vertex_sets);
    occurrences.reset(new occurrence_counter(verify->query_graph(), verify->query_labels(),
                                             settings.use_labels ? nullptr : classes.data()));
  }

  const std::string leaf = boost::filesystem::path(query_path).filename().string();
  std::ostringstream row;
  row << "\n"
      << leaf << "," << std::fixed << std::setprecision(opts.time_digits) << filtering_time << ","
      << matching_time << "," << candidate_count << "," << matching_graphs << "," << matches << ","
      << total_time << "," << pc_counter;
  if (stop) row << "," << (timed_out ? 1 : 0);
  if (!outputs.end_query(row.str(), occurrences.get(), timed_out)) return false;

  // A query stopped by the limit is counted apart, out of the means.
  const uint32_t size = static_cast<uint32_t>(boost::num_edges(query));
  if (timed_out) {
    results.add_timed_out(size);
    std::cout << "Query timed out: " << query_path << std::endl;
  } else {
    results.add_query_res(size, query_res(filtering_time, candidate_count, matching_time,
                                          matching_graphs, matches, total_time, pc_counter));
  }
  return true;
}

namespace TesseraLibrary {

int verified_candidates_calc(const std::string& path) {
  std::ifstream in(path.c_str());
  if (!in.is_open()) {
    std::cout << "Impossibile aprire il file database: '" << path << "'" << std::endl;
    return 0;
  }
  int count = 0;
  bool pending = false;
  std::string line;
  while (std::getline(in, line)) {
    if (line.find("Graph:") != std::string::npos) {
      pending = true;
    } else if (pending && line.find('(') != std::string::npos) {
      ++count;
      pending = false;
    }
  }
  return count;
}

int matches_calc(const std::string& path) {
  std::ifstream in(path.c_str());
  if (!in.is_open()) {
    std::cout << "Impossibile aprire il file database: '" << path << "'" << std::endl;
    return 0;
  }
  int count = 0;
  std::string line;
  while (std::getline(in, line))
    if (line.find("Graph:") == std::string::npos) ++count;
  return count;
}

}  // namespace TesseraLibrary
