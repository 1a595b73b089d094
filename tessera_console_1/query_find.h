#ifndef TESSERA_CONSOLE_QUERY_FIND_H
#define TESSERA_CONSOLE_QUERY_FIND_H

#include <cstdint>
#include <iosfwd>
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

// What the run of one query leaves for its turn: its details row and its
// record, or why it failed.
struct query_turn {
  bool ok = false;  // false: query_failure of its lane, or a reader's end
  std::string details_row;
  uint32_t size = 0;  // edges or vertices, as results_ groups the queries
  bool timed_out = false;
  query_res record;
  // Set when the matcher could not read the query (a held read only): what
  // the reader would have printed before it ended the run, on standard
  // output and on standard error.
  bool reader_ended = false;
  std::string reader_said, reader_error;
};

// Runs one query on a lane of the outputs through both filters and the
// verification: its matches and maps go to the lane's files as they are
// found, its rows wait in the lane and in `turn`. Its lines (the "Query:"
// line is the caller's) go to `console`. beside_others: other queries run at
// the same time, on other lanes and workers; the query then writes none of
// the process's tables, and a query the matcher's reader cannot hold does
// not end the process there but leaves that to its turn.
// The candidates and their matrices are kept in `candidates`, whose buffers
// a lane hands from query to query. A record, when given, takes the query's
// figures and step times for the run report. False when it failed.
bool query_run(const query_file& query, TesseraLibrary::feature_map& db_map, graph_map& g_map,
               argedit_map& graphs, find_outputs& outputs, unsigned int lane,
               const run_options& opts, const verify_plan& plan,
               TesseraLibrary::candidate_list& candidates, std::ostream& console,
               bool beside_others, query_turn& turn, query_record* record = nullptr);
// The query's turn, in the order of the run: its maps put in place, its
// answers and details row written, its record filed under its size. False
// when the query or an output failed (outputs.message() says which and
// why); a query whose reader ended the run ends the process here as that
// reader would have.
bool query_commit(const query_file& query, find_outputs& outputs, unsigned int lane,
                  const query_turn& turn, query_res_map& results, std::ostream& console);

// query_run and query_commit one after the other, on the first lane, the
// lines on standard output. False when an output fails (outputs.message()
// says which and why).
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
