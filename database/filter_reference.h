#ifndef DATABASE_FILTER_REFERENCE_H
#define DATABASE_FILTER_REFERENCE_H

// The reference filters: the two filters the plain way, to hold the fast
// routes against (the tests and the filter bench's check do): the first
// filter as one count comparison per (graph, query feature), the second as
// the one-vertex step on a fresh bit array per query vertex with the index's
// get_filter_set / prune_filter_set copies, read back bit by bit. Slow on
// purpose and sharing no code with the routes they check; the find command
// never runs them.

#include <set>
#include <vector>

#include "TesseraLibrary/feature.h"
#include "database/graph_map.h"

namespace filter_reference {

// The graphs that hold every query feature at least as often as the query.
inline std::set<unsigned int> reference_first_filter(const TesseraLibrary::feature_map& db,
                                                     const TesseraLibrary::feature_set& query) {
  std::set<unsigned int> out;
  if (query.empty()) return out;
  const TesseraLibrary::feature_occurrence* first = db.find(query.begin()->first);
  if (!first) return out;
  for (const auto& entry : *first) {
    bool keep = true;
    for (const auto& f : query) {
      const TesseraLibrary::feature_occurrence* occ = db.find(f.first);
      if (!occ || occ->count(entry.first) < f.second) {
        keep = false;
        break;
      }
    }
    if (keep) out.insert(entry.first);
  }
  return out;
}

inline candidate_map reference_second_filter(const std::set<unsigned int>& candidates,
                                             const graph_map& graphs,
                                             const std::vector<TesseraLibrary::feature_set>& sets) {
  candidate_map out;
  for (unsigned int id : candidates) {
    auto record = graphs.find(id);
    if (record == graphs.end()) continue;
    const TesseraLibrary::feature_map_bitarray& index = record->second.info();
    const int width = index.get_max_size() > 0 ? index.get_max_size() : 0;
    // Rows of length 0 refuse the graph; a query without vertices has no row.
    if (width == 0 && !sets.empty()) continue;
    candidate_matrix matrix(sets.size(), std::vector<bool>(static_cast<std::size_t>(width), false));
    for (std::size_t u = 0; u < sets.size(); ++u) {
      TesseraLibrary::feature_occurrence_bitarray row;
      row.resize(static_cast<unsigned int>(width));
      bool first = true;
      for (const auto& f : sets[u]) {
        if (first)
          index.get_filter_set(f.first, f.second, row);
        else
          index.prune_filter_set(f.first, row);
        first = false;
      }
      for (int v = 0; v < width; ++v)
        if (row.read(v)) matrix[u][static_cast<std::size_t>(v)] = true;
    }
    out.emplace(id, matrix);
  }
  return out;
}

}  // namespace filter_reference

#endif
