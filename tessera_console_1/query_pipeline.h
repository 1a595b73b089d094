#ifndef TESSERA_CONSOLE_QUERY_PIPELINE_H
#define TESSERA_CONSOLE_QUERY_PIPELINE_H

// The steps of one query's search, each named for what it does, shared by
// the find command and the Python module so that both count, filter and
// verify by the same code:
//   compute_features -> filter_candidates -> (read_query_vf) ->
//   verify_candidates -> answer_occurrences for the answers' subgraphs.

#include <iosfwd>
#include <string>
#include <vector>

#include "TesseraLibrary/feature.h"
#include "TesseraLibrary/graph_search_utility.h"
#include "argedit.h"
#include "database/graph_map.h"
#include "tessera_console_1/query_file.h"
#include "verification/argedit_map.h"
#include "verification/automorphisms.h"
#include "TesseraLibrary/candidate_list.h"
#include "verification/candidate_verifier.h"
#include "verification/verify_plan.h"

// The query's features, whole and per vertex.
struct query_features {
  TesseraLibrary::graph_t graph;
  bool has_graph = false;
  TesseraLibrary::feature_set whole;
  std::vector<TesseraLibrary::feature_set> per_vertex;
};

// False when the query's file could not be read. A file without a graph
// is said on `notes` (null: nowhere) and has no candidates.
bool compute_features(const query_file& query, query_features& f, std::ostream* notes);

// The wall time of each filter, seconds.
struct filter_times {
  double first = 0;
  double second = 0;
};

// Both filters: the candidates that pass, ascending, with their matrices;
// times, when given, takes how long each filter took.
void filter_candidates(const query_features& f, TesseraLibrary::feature_map& db_map,
                       graph_map& g_map, unsigned int threads,
                       TesseraLibrary::candidate_list& candidates, filter_times* times = nullptr);

// The query in the matcher's form, read with the plan's method and kind and
// with the edge labels of the dataset's graphs when they have them; false
// when its bytes cannot be read.
bool read_matcher_query(const query_file& query, const verify_plan& plan, argedit_map& graphs,
                        ARGEdit& matcher_query);
// The same for a query read beside others (read_query_vf_held): a query the
// matcher cannot hold gives false with what its reader would have printed,
// `error_text` not empty.
bool read_matcher_query_held(const query_file& query, const verify_plan& plan,
                             argedit_map& graphs, ARGEdit& matcher_query, std::string& said,
                             std::string& error_text);

// Query vertices with equal feature sets have equal rows in every candidate
// matrix: the class of a vertex is the first vertex with its set.
std::vector<int> row_classes(const std::vector<TesseraLibrary::feature_set>& vertex_sets);

// The distinct subgraphs behind the counts of the answers: the query as its
// matches were counted, and its automorphisms once they are asked for.
struct answer_occurrences {
  candidate_verifier query;
  std::vector<int> classes;
  occurrence_counter counter;

  answer_occurrences(argedit_map& graphs, ARGEdit& matcher_query, const verify_plan& plan,
                     const query_features& f);
};

#endif
