#include "tessera_console_1/query_find.h"

#include <boost/filesystem.hpp>

#include <cstdio>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <memory>

#include "TesseraLibrary/all_path_visitor.h"
#include "argedit.h"
#include "database/db_query_mapping.h"
#include "tessera_console_1/timing.h"
#include "verification/candidate_verifier.h"
#include "verification/comparators.h"
#include "verification/matches_file.h"
#include "verification/vf_readers.h"

using namespace TesseraLibrary;

namespace {

bool file_exists(const std::string& path) {
  boost::system::error_code ec;
  return boost::filesystem::exists(path, ec);
}

// How many vertices each query vertex could take, summed over candidates
// spread evenly through the map: enough to tell rare from common, at a
// cost that stays small on a map of many thousands of graphs.
std::vector<uint64_t> order_weights(const candidate_verifier& verify, candidate_map& cand_map,
                                    bool use_labels) {
  const std::size_t most = 256;
  const std::size_t stride = (cand_map.size() + most - 1) / most;
  std::vector<uint64_t> weights;
  std::size_t k = 0;
  for (auto& entry : cand_map)
    if (k++ % stride == 0) verify.add_weights(entry.first, use_labels ? nullptr : &entry.second, weights);
  return weights;
}

}  // namespace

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
                  std::vector<unsigned int>& candidates) {
  db_map.match_query(query_set, candidates);
}

bool query_find(const std::string& query_path, feature_map& db_map, graph_map& g_map,
                argedit_map& graphs, const std::string& details_name, query_res_map& results,
                const run_options& opts) {
  const verify_settings settings = opts.verification();
  const Kind kind = settings.kind;
  const bool find_all_matches = settings.find_all_matches;
  const bool use_labels = settings.use_labels;
  const bool write_matches = settings.write_matches;
  std::ofstream details(details_name.c_str(), std::ios::app);
  if (!details.is_open()) {
    std::cout << "Impossibile aprire il file di output: '" << details_name << "'" << std::endl;
    return false;
  }
  // The comparisons column reports the work of this query alone.
  pc_counter = 0;

  timeval total_stamp = start_time();

  graph_t query;
  const bool opened = db_query_load(query_path, query);
  const bool has_graph = boost::num_vertices(query) > 0;
  if (opened && !has_graph)
    std::cout << "Nessun grafo nel file della query: '" << query_path << "'" << std::endl;

  feature_set query_set;
  std::vector<feature_set> vertex_sets;
  db_query_build(query, query_set, vertex_sets);

  timeval filter_stamp = start_time();
  // Ascending graph ids, as the set of the first filter holds them, without
  // a tree node per candidate.
  std::vector<unsigned int> candidates;
  candidate_map cand_map;
  if (has_graph) {
    db_query_run(db_map, query_set, candidates);
    db_query_mapping_sorted(candidates, g_map, vertex_sets, cand_map, query_path);
  }
  const double filtering_time = end_time(filter_stamp);

  timeval match_stamp = start_time();
  // The limit covers the whole verification, every candidate and worker.
  std::unique_ptr<SearchStop> stop;
  if (settings.timeout_seconds > 0) stop.reset(new SearchStop(settings.timeout_seconds));
  int matching_graphs = 0;
  int matches = 0;
  if (!cand_map.empty()) {
    const Method method = use_labels ? method_label : method_center_multi;
    ARGEdit q_graph;
    node_attribute_owner q_attributes(q_graph, method);
    read_query_vf(query_path, q_graph, method, use_labels ? kind_undirected : kind);

    // The nardo_match routines' results, on graphs made flat once; the
    // matches file is closed when the verifier goes, before it is moved.
    candidate_verifier verify(graphs, q_graph, method);
    verify.set_stop(stop.get());
    if (settings.order) verify.use_order(order_weights(verify, cand_map, use_labels));
    for (auto& entry : cand_map) {
      if (stop && stop->Raised()) break;
      if (find_all_matches) {
        int r = use_labels ? verify.by_label(entry.first, write_matches)
                           : verify.by_center_multi(entry.first, entry.second, true, write_matches);
        matches += r;
        if (r != 0) ++matching_graphs;
      } else if (!use_labels) {
        if (verify.by_center_multi(entry.first, entry.second, false, write_matches) != 0)
          ++matching_graphs;
        else if (verify.by_label(entry.first, write_matches) != 0)
          ++matching_graphs;
      } else {
        // First-match mode with the label matcher: the count of the label
        // routine (without writing) tells whether the candidate matches.
        if (verify.by_label(entry.first, false) != 0) ++matching_graphs;
      }
    }
  }
  const bool timed_out = stop && stop->Raised();
  const double matching_time = end_time(match_stamp);
  const double total_time = end_time(total_stamp);
  const unsigned int candidate_count = static_cast<unsigned int>(cand_map.size());

  if (write_matches) {
    const std::string out_name = query_path + ".out";
    // A file already under the ".out" name is the user's (possibly another
    // query of the directory): never move the matches file over it, count
    // the matches file where it is instead.
    if (!file_exists(out_name) && std::rename(matches_file::name, out_name.c_str()) == 0) {
      if (find_all_matches) {
        matching_graphs = verified_candidates_calc(out_name);
        matches = matches_calc(out_name);
      }
      std::remove(out_name.c_str());
    } else if (file_exists(matches_file::name)) {
      // The file could not be moved (another file system, read-only query
      // directory): count it where it is and discard it, so the next query
      // starts from an empty matches file.
      if (find_all_matches) {
        matching_graphs = verified_candidates_calc(matches_file::name);
        matches = matches_calc(matches_file::name);
      }
      std::remove(matches_file::name);
    }
    std::cout << query_path << " " << matching_graphs << std::endl;
  }

  const std::string leaf = boost::filesystem::path(query_path).filename().string();
  details << "\n"
          << leaf << "," << std::fixed << std::setprecision(opts.time_digits) << filtering_time
          << "," << matching_time << "," << candidate_count << "," << matching_graphs << ","
          << matches << "," << total_time << "," << pc_counter;
  if (stop) details << "," << (timed_out ? 1 : 0);

  // A query stopped by the limit is counted apart, out of the means.
  const uint32_t size = static_cast<uint32_t>(boost::num_edges(query));
  if (timed_out) {
    results.add_timed_out(size);
    std::cout << "Query timed out: " << query_path << std::endl;
  } else {
    results.add_query_res(size, query_res(filtering_time, candidate_count, matching_time,
                                          matching_graphs, matches, total_time, pc_counter));
  }
  details.close();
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
