#include "database/db_query_mapping.h"

#include "TesseraLibrary/vertex_filter.h"

namespace {

// Candidates ascend, so the graph records are met in map order: a short gap
// is crossed by stepping, a long one by a search.
const unsigned int kMaxSteps = 8;

template <typename Ids>
void map_candidates(const Ids& candidates, const graph_map& graphs,
                    const std::vector<TesseraLibrary::feature_set>& vertex_sets,
                    candidate_map& result) {
  result.clear();
  if (candidates.empty()) return;
  TesseraLibrary::vertex_filter filter(vertex_sets);
  auto record = graphs.begin();
  for (unsigned int id : candidates) {
    for (unsigned int step = 0; step < kMaxSteps && record != graphs.end() && record->first < id;
         ++step)
      ++record;
    if (record != graphs.end() && record->first < id) record = graphs.lower_bound(id);
    if (record == graphs.end() || record->first != id) continue;
    candidate_matrix matrix;
    if (filter.match(record->second.info(), matrix))
      result.emplace_hint(result.end(), id, std::move(matrix));
  }
}

}  // namespace

int db_query_mapping(const std::set<unsigned int>& candidates, const graph_map& graphs,
                     std::vector<TesseraLibrary::feature_set>& vertex_sets, candidate_map& result,
                     const std::string& /*query_path*/) {
  map_candidates(candidates, graphs, vertex_sets, result);
  return 0;
}

int db_query_mapping_sorted(const std::vector<unsigned int>& candidates, const graph_map& graphs,
                            std::vector<TesseraLibrary::feature_set>& vertex_sets,
                            candidate_map& result, const std::string& /*query_path*/) {
  map_candidates(candidates, graphs, vertex_sets, result);
  return 0;
}
