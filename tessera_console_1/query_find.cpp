/*
 * Takes one query from its bytes to its reported results. The work is split in two: query_run
 * computes features, filters the graphs into candidates, verifies them and leaves its figures in a
 * query_turn, then query_commit writes the row and adds the record to the results. Matches go
 * through the sink of the query's lane, and the same lane must be passed to both halves.
 * query_find joins the two on lane 0 for a query worked alone.
 */
#include "tessera_console_1/query_find.h"

#include <boost/filesystem.hpp>

#include <iomanip>
#include <iostream>
#include <memory>
#include <sstream>

#include "TesseraLibrary/all_path_visitor.h"
#include "TesseraLibrary/path_table.h"
#include "argedit.h"
#include "database/dataset_graphs.h"
#include "database/db_query_mapping.h"
#include "tessera_console_1/peak_memory.h"
#include "tessera_console_1/query_pipeline.h"
#include "tessera_console_1/timing.h"
#include "verification/automorphisms.h"
#include "verification/candidate_verifier.h"
#include "verification/verify_candidates.h"
#include "verification/vf_readers.h"

using namespace TesseraLibrary;

bool db_query_load(const std::string& path, graph_t& graph) {
  return parse_query_graph(load_query_file(path), graph);
}

bool db_query_build(const graph_t& graph, feature_set& query_set,
                    std::vector<feature_set>& vertex_sets) {
  // Fills both the set for the whole query and the sets per vertex; the result is true whatever
  // the graph holds.
  find_query_path(graph, query_set, vertex_sets, edge_labelled_paths);
  return true;
}

void db_query_run(feature_map& db_map, const feature_set& query_set,
                  std::vector<unsigned int>& candidates, unsigned int threads) {
  db_map.match_query(query_set, candidates, threads);
}

namespace {

// The row begins with its line break rather than ending in one. With 2 digits a row may read
// "q.txt,0.01,0.20,5,3,12,0.25,40": fixed notation and precision stay set on the stream, so they
// hold for the total time as well, while the counts print as plain integers.
std::string details_row(const std::string& query_path, int digits, double filtering_time,
                        double matching_time, unsigned int candidates, int matching_graphs,
                        uint64_t matches, double total_time, uint32_t comparisons, bool limited,
                        bool timed_out) {
  const std::string leaf = boost::filesystem::path(query_path).filename().string();
  std::ostringstream row;
  row << "\n"
      << leaf << "," << std::fixed << std::setprecision(digits) << filtering_time << ","
      << matching_time << "," << candidates << "," << matching_graphs << "," << matches << ","
      << total_time << "," << comparisons;
  if (limited) row << "," << (timed_out ? 1 : 0);
  return row.str();
}

}  // namespace

bool query_find(const std::string& query_path, feature_map& db_map, graph_map& g_map,
                argedit_map& graphs, find_outputs& outputs, query_res_map& results,
                const run_options& opts) {
  // A list for this call alone; callers that run many queries pass their own to the other
  // overload, so that its buffers are reused.
  TesseraLibrary::candidate_list candidates;
  return query_find(load_query_file(query_path), db_map, g_map, graphs, outputs, results, opts,
                    make_verify_plan(opts), candidates);
}

bool query_find(const query_file& query, feature_map& db_map, graph_map& g_map,
                argedit_map& graphs, find_outputs& outputs, query_res_map& results,
                const run_options& opts, const verify_plan& plan,
                TesseraLibrary::candidate_list& candidates, query_record* record) {
  query_turn turn;
  // The result can be dropped here because turn carries it: query_commit sees ok still false and
  // reports the failure.
  query_run(query, db_map, g_map, graphs, outputs, 0, opts, plan, candidates, std::cout, false,
            turn, record);
  return query_commit(query, outputs, 0, turn, results, std::cout);
}

bool query_run(const query_file& query, feature_map& db_map, graph_map& g_map,
               argedit_map& graphs, find_outputs& outputs, unsigned int lane,
               const run_options& opts, const verify_plan& plan,
               TesseraLibrary::candidate_list& candidates, std::ostream& console,
               bool beside_others, query_turn& turn, query_record* record) {
  // Starts from ok = false, which is set to true only at the very end, so each early return below
  // leaves a turn that query_commit treats as failed.
  turn = query_turn();
  if (!outputs.begin_query(lane, query.path)) return false;
  timeval total_stamp = start_time();
  // Declared at function level so that the scope lasts through features, filters and verification,
  // not just the branch that creates it.
  std::unique_ptr<TesseraLibrary::local_paths_scope> own_paths;
  if (beside_others) own_paths.reset(new TesseraLibrary::local_paths_scope);

  query_features features;
  // Every query was read before the run began; one that could not be is no
  // row of zeros but a failed run.
  const timeval features_stamp = start_time();
  if (!compute_features(query, features, &console))
    return outputs.fail_query(lane, "Impossibile leggere il file della query: '" + query.path + "'");
  const double features_time = end_time(features_stamp);

  timeval filter_stamp = start_time();
  filter_times filters;
  // Without an index every graph is a candidate, with every pair allowed.
  if (opts.no_index) {
    // The list may still hold the previous query's candidates. Without a graph it stays empty, and
    // the verification below is skipped.
    candidates.clear();
    if (features.has_graph) every_graph(graphs, boost::num_vertices(features.graph), candidates);
  } else {
    filter_candidates(features, db_map, g_map, opts.threads, candidates, &filters);
  }
  const double filtering_time = end_time(filter_stamp);

  timeval match_stamp = start_time();
  // The matcher's graph outlives the verification: the answers count the
  // query's automorphisms on it once the times are taken.
  ARGEdit matcher_query;
  // Declared after matcher_query, so it is destroyed first, while the graph it refers to still
  // exists.
  node_attribute_owner attributes(matcher_query, plan.method);
  verify_outcome verified;
  query_sink& sink = outputs.sink(lane);
  // With no candidates the matcher's graph is never read and verified keeps its defaults, but the
  // lane is still flushed and ended below, so the query gets its row with zero matches.
  if (!candidates.empty()) {
    const bool read =
        beside_others
            ? read_matcher_query_held(query, plan, graphs, matcher_query, turn.reader_said,
                                      turn.reader_error)
            : read_matcher_query(query, plan, graphs, matcher_query);
    // Only the held read fills reader_error. An ended reader returns without fail_query, since
    // query_commit prints the saved text instead of a lane failure.
    turn.reader_ended = !read && !turn.reader_error.empty();
    if (turn.reader_ended) return false;
    if (!read)
      return outputs.fail_query(lane,
                                "Impossibile leggere il file della query: '" + query.path + "'");
    verified = verify_candidates(graphs, matcher_query, candidates, plan, sink);
    if (!verified.sink_ok) return outputs.end_query(lane);
  }
  // Flushed before the clock is read, so matching time includes writing the matches out.
  if (!outputs.flush_matches(lane)) return false;
  const double matching_time = end_time(match_stamp);
  // Covers features, filtering and matching, but not the file's reading, which read_seconds holds.
  // It can therefore exceed the sum of the two times in the row: 0.02 filtering and 0.20 matching
  // after 0.03 of features give about 0.25.
  const double total_time = end_time(total_stamp);
  const unsigned int candidate_count = static_cast<unsigned int>(candidates.size());
  const int matching_graphs = sink.matching_graphs();
  const uint64_t matches = sink.matches();
  // The comparisons column reports the work of this query alone, in the
  // column's 32 bits.
  const uint32_t comparisons = static_cast<uint32_t>(sink.comparisons());

  if (plan.write_matches) console << query.path << " " << matching_graphs << std::endl;

  // Kept in this scope because end_query receives a pointer to its counter. It is built after the
  // times are taken, so its cost appears in none of them.
  std::unique_ptr<answer_occurrences> occurrences;
  if (!candidates.empty() && outputs.wants_occurrences())
    occurrences.reset(new answer_occurrences(graphs, matcher_query, plan, features));
  if (!outputs.end_query(lane, occurrences ? &occurrences->counter : nullptr, verified.timed_out))
    return false;

  const uint32_t vertices = static_cast<uint32_t>(boost::num_vertices(features.graph));
  const uint32_t edges = static_cast<uint32_t>(boost::num_edges(features.graph));
  if (record) {
    record->name = boost::filesystem::path(query.path).filename().string();
    record->vertices = vertices;
    record->edges = edges;
    record->candidates = candidate_count;
    record->matching_graphs = matching_graphs;
    record->matches = matches;
    record->comparisons = comparisons;
    record->timed_out = verified.timed_out;
    record->times = {query.read_seconds, features_time, filters.first, filters.second,
                     filtering_time,     matching_time, total_time};
    record->peak_rss_kib = peak_rss_kib();
  }

  // The time-out column depends on the limit being set, not on this query reaching it, so all rows
  // under one plan have the same number of columns.
  turn.details_row = details_row(query.path, opts.time_digits, filtering_time, matching_time,
                                 candidate_count, matching_graphs, matches, total_time, comparisons,
                                 plan.timeout_seconds > 0, verified.timed_out);
  turn.size = opts.size_by_vertices ? vertices : edges;
  turn.timed_out = verified.timed_out;
  turn.record = query_res(filtering_time, candidate_count, matching_time, matching_graphs, matches,
                          total_time, comparisons);
  // Set last, once the lane has ended without error and the row, size and record are filled in.
  turn.ok = true;
  return true;
}

bool query_commit(const query_file& query, find_outputs& outputs, unsigned int lane,
                  const query_turn& turn, query_res_map& results, std::ostream& console) {
  // Tested before ok, which is false in this case too; otherwise the reader's own text would be
  // lost to a lane failure. Standard output is flushed first so that its lines precede the error.
  if (turn.reader_ended) {
    console << turn.reader_said << std::flush;
    std::cerr << turn.reader_error << std::endl;
    return false;
  }
  // The lane's failure becomes the failure of the whole outputs only here, in the query's turn, so
  // with several lanes the order of the run decides which one is reported.
  if (!turn.ok) return outputs.fail(outputs.query_failure(lane));
  // The results are updated only after the row is committed, so a query whose output failed does
  // not enter the statistics.
  if (!outputs.commit_query(lane, turn.details_row)) return false;
  // A query stopped by the limit is counted apart, out of the means.
  if (turn.timed_out) {
    results.add_timed_out(turn.size);
    console << "Query timed out: " << query.path << std::endl;
  } else {
    results.add_query_res(turn.size, turn.record);
  }
  return true;
}
