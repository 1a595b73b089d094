#ifndef TESSERA_CONSOLE_QUERY_FIND_H
#define TESSERA_CONSOLE_QUERY_FIND_H

#include <set>
#include <string>
#include <vector>

#include "TesseraLibrary/feature.h"
#include "TesseraLibrary/graph_search_utility.h"
#include "database/graph_map.h"
#include "tessera_console_1/find_outputs.h"
#include "tessera_console_1/matches_counts.h"
#include "tessera_console_1/query_file.h"
#include "tessera_console_1/query_record.h"
#include "tessera_console_1/query_res.h"
#include "tessera_console_1/run_options.h"
#include "verification/argedit_map.h"
#include "TesseraLibrary/candidate_list.h"
#include "verification/verify_plan.h"

// Runs one query through both filters and the verification, hands what it
// found to the run's outputs, appends its row to the details file and files
// its record under its edge count. The candidates and their matrices are
// kept in `candidates`, whose buffers a run hands from query to query. A
// record, when given, takes the query's figures and step times for the run
// report. False when an output fails (outputs.message() says which and why).
bool query_find(const query_file& query, TesseraLibrary::feature_map& db_map, graph_map& g_map,
                argedit_map& graphs, find_outputs& outputs, query_res_map& results,
                const run_options& opts, const verify_plan& plan,
                TesseraLibrary::candidate_list& candidates, query_record* record = nullptr);
// The same for a query file not read before, with the plan of opts.
bool query_find(const std::string& query_path, TesseraLibrary::feature_map& db_map,
                graph_map& g_map, argedit_map& graphs, find_outputs& outputs, query_res_map& results,
                const run_options& opts);

bool db_query_load(const std::string& path, TesseraLibrary::graph_t& graph);
bool db_query_build(const TesseraLibrary::graph_t& graph, TesseraLibrary::feature_set& query_set,
                    std::vector<TesseraLibrary::feature_set>& vertex_sets);
// The first filter: the ids of the graphs that hold every query feature at
// least as often as the query, ascending; by `threads` workers when there
// are several.
void db_query_run(TesseraLibrary::feature_map& db_map, const TesseraLibrary::feature_set& query_set,
                  std::vector<unsigned int>& candidates, unsigned int threads = 1);


#endif
