#include "database/db_query_mapping.h"

int db_query_mapping(const std::set<unsigned int>& candidates, const graph_map& graphs,
                     std::vector<TesseraLibrary::feature_set>& vertex_sets, candidate_map& result,
                     const std::string& /*query_path*/) {
  result.clear();
  for (unsigned int id : candidates) {
    auto record = graphs.find(id);
    if (record == graphs.end()) continue;
    const TesseraLibrary::feature_map_bitarray& index = record->second.info();
    const std::size_t width = static_cast<std::size_t>(index.get_max_size() > 0 ? index.get_max_size() : 0);
    candidate_matrix matrix(vertex_sets.size(), std::vector<bool>(width, false));
    if (index.match_query(vertex_sets, matrix)) result.emplace_hint(result.end(), id, std::move(matrix));
  }
  return 0;
}
