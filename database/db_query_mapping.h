#ifndef DATABASE_DB_QUERY_MAPPING_H
#define DATABASE_DB_QUERY_MAPPING_H

#include <set>
#include <string>
#include <vector>

#include "TesseraLibrary/feature.h"
#include "database/graph_map.h"
#include "TesseraLibrary/candidate_list.h"

// The second filter: for every candidate of the first filter that has a bit
// index, the matrix of which query vertex may be paired with which graph
// vertex. Clears `result` first; a candidate without a record is dropped, one
// with a record passes even when some row is all false. The query path is
// not used. Returns 0.
int db_query_mapping(const std::set<unsigned int>& candidates, const graph_map& graphs,
                     std::vector<TesseraLibrary::feature_set>& vertex_sets, candidate_map& result,
                     const std::string& query_path);

// The same from ascending graph ids, as feature_map::match_query gives them
// in its vector form (no tree node per candidate).
int db_query_mapping_sorted(const std::vector<unsigned int>& candidates, const graph_map& graphs,
                            std::vector<TesseraLibrary::feature_set>& vertex_sets,
                            candidate_map& result, const std::string& query_path);

// The same into a list: the candidates that pass, with their matrices, in
// ascending id; with more than one thread, workers with a filter each. The
// list's earlier content goes, its buffers stay for these matrices.
void db_query_mapping_list(const std::vector<unsigned int>& candidates, const graph_map& graphs,
                               const std::vector<TesseraLibrary::feature_set>& vertex_sets,
                               TesseraLibrary::candidate_list& result, unsigned int threads);

#endif
