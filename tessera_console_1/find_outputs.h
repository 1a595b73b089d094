#ifndef TESSERA_CONSOLE_FIND_OUTPUTS_H
#define TESSERA_CONSOLE_FIND_OUTPUTS_H

// Every file a find run writes, and the sink through which the verification
// of each query reaches them:
// - the details file, the results file and the answers file, written under
//   temporary names and renamed when complete, so a failed or stopped run
//   leaves the earlier ones;
// - the matches file, under a name no other run can have, emptied for every
//   query and removed at the end;
// - the vertex maps, one file per query, written as the maps are found
//   under a temporary name and renamed when the query is done.
// The counts of a query are the verification's own, whatever the files say.
//
// A query runs on a lane: its own matches file, maps file and sink, which
// its worker alone touches. A run of one query after another has one lane;
// with several queries in flight each has its own, so what a query finds
// goes to its files as it is found, and only its rows (details, answers)
// and the placing of its maps wait for its turn, which takes the queries in
// the order of the run.

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "database/db_image.h"
#include "tessera_console_1/output_file.h"
#include "tessera_console_1/run_options.h"
#include "tessera_console_1/signal_cleanup.h"
#include "verification/automorphisms.h"
#include "verification/map_lines.h"
#include "verification/map_sink.h"

class find_outputs;
class query_lane;

// What one query's verification hands on, and its counts. The maps become
// the text of the matches file and of the query's vertex maps here.
class query_sink : public map_sink {
 public:
  void candidate_begin(unsigned int graph_id) override;
  void section(unsigned int uses) override;
  bool map(int n, const node_id* query_ids, const node_id* graph_ids) override;
  void candidate_end(const candidate_result& result) override;
  bool ok() const override;

  int matching_graphs() const { return m_matching_graphs; }
  uint64_t matches() const { return m_matches; }
  uint64_t comparisons() const { return m_comparisons; }

 private:
  friend class find_outputs;
  void start(const std::string& query_name);
  // Hands the text formatted so far to the files.
  bool hand_over();

  find_outputs* m_outputs = nullptr;
  query_lane* m_lane = nullptr;
  // The Matches column sums the maps of each matching graph; a first match
  // counts the graph only.
  bool m_counts_maps = true;
  std::string m_query_field;  // the query's name as a CSV field
  unsigned int m_graph = 0;
  // The outputs of the current section, and whether the vertex maps still
  // wait for its "Graph:" line (a section without maps is not theirs).
  unsigned int m_uses = 0;
  bool m_maps_untitled = false;
  map_lines m_matches_text, m_maps_text;
  // The distinct vertex sets of the current candidate's maps, as their
  // sorted graph vertices packed in a string, when the answers count them.
  std::unordered_set<std::string> m_sets;
  std::string m_set_key;
  std::vector<node_id> m_set_scratch;
  int m_matching_graphs = 0;
  uint64_t m_matches = 0;
  uint64_t m_comparisons = 0;
  // The query's matching graphs, for its answers: a row each, written once
  // the query's times are taken.
  std::vector<candidate_result> m_answers;
  std::vector<uint64_t> m_answer_sets;  // beside m_answers, with vertex sets
};

// The files of the query that runs on it, and what its turn will write.
class query_lane {
 public:
  query_lane() = default;
  query_lane(const query_lane&) = delete;
  query_lane& operator=(const query_lane&) = delete;

 private:
  friend class find_outputs;
  friend class query_sink;
  bool failed(const output_file& file) { return failed(file.error()); }
  bool failed(const std::string& message) {
    if (m_message.empty()) m_message = message;
    return false;
  }

  unsigned int m_index = 0;
  output_file m_matches;
  output_file m_mapping;
  std::string m_mapping_name;  // the final name of the running query's maps
  // The query's maps under their temporary name, until they are put in
  // place.
  std::string m_mapping_temp;
  query_sink m_sink;
  // The query's answer rows, formatted once its times were taken.
  std::string m_answer_rows;
  // Why the query's outputs failed; empty while they stand.
  std::string m_message;
};

class find_outputs {
 public:
  explicit find_outputs(const run_options& opts);
  // A run that stops before finish() removes what it must not leave.
  ~find_outputs();
  find_outputs(const find_outputs&) = delete;
  find_outputs& operator=(const find_outputs&) = delete;

  const std::string& details_name() const { return m_details_name; }
  const std::string& results_name() const { return m_results_name; }
  // The matches file of the first lane.
  const std::string& matches_name() const { return m_lanes[0]->m_matches.name(); }

  // Whether the details file can be written, without touching it.
  bool details_writable() const;
  // Whether the run's outputs may go where they are named: not into the
  // queries directory, not over the dataset, and a maps directory that is
  // the run's own. False with the reason in why; touches nothing.
  bool check(const std::string& queries_dir, std::string& why) const;
  // Queries that may be in flight at once (1 unless set, before open()).
  void set_lanes(unsigned int lanes);
  unsigned int lanes() const { return static_cast<unsigned int>(m_lanes.size()); }

  // Creates the matches file of every lane, the answers' temporary file,
  // the mappings directory and the details file with its header, in that
  // order, and reads the graph names for the answers; false with the
  // message in message() when one of them fails (the details file is
  // touched last).
  bool open();

  // One query on a lane, whose verification reports to sink(lane) between
  // begin_query and end_query; any worker may run these, one query per
  // lane at a time. end_query formats the query's answers, their subgraphs
  // counted by occurrences when given. A query whose outputs failed ends
  // with end_query too, which then formats nothing. False when the lane's
  // files failed: query_failure(lane) says why.
  bool begin_query(unsigned int lane, const std::string& query_path);
  query_sink& sink(unsigned int lane) { return m_lanes[lane]->m_sink; }
  // Hands the query's matches to the file now, so that their writing counts
  // in the matching time as it always has.
  bool flush_matches(unsigned int lane);
  // timed_out: the time limit stopped the query (the answers' TimedOut).
  bool end_query(unsigned int lane, occurrence_counter* occurrences = nullptr,
                 bool timed_out = false);
  const std::string& query_failure(unsigned int lane) const { return m_lanes[lane]->m_message; }
  // Ends the lane's query for a reason outside the outputs (a query that
  // can no longer be read); always false.
  bool fail_query(unsigned int lane, const std::string& message) {
    return m_lanes[lane]->failed(message);
  }
  // The query's turn, in the order of the run: its maps put in place, its
  // answers written, then its details row. Queries take their turns one at
  // a time; false with the message in message().
  bool commit_query(unsigned int lane, const std::string& details_row);

  // Writes the results file and puts it and the answers in place.
  bool finish(const std::string& results_text);

  // Ends the query and the run for a reason outside the outputs (a query
  // that can no longer be read); always false.
  bool fail(const std::string& message) { return failed(message); }

  // Why the run cannot go on: the file and the system's reason.
  const std::string& message() const { return m_message; }
  bool wants_occurrences() const { return m_opts.answers; }
  // The answers take the graph names from a mapped image instead of the
  // dataset file, when it holds them; the image outlives this object.
  void use_image_names(const db_image& image) {
    if (image.has_names()) m_image_names = &image;
  }

 private:
  friend class query_sink;
  bool failed(const output_file& file);
  bool failed(const std::string& message);

  const run_options& m_opts;
  std::string m_leaf;
  std::string m_details_name, m_results_name, m_answers_name, m_mappings_dir;
  std::unique_ptr<cleanup_on_signal> m_guard;

  output_file m_details;
  output_file m_answers;
  std::vector<std::unique_ptr<query_lane>> m_lanes;
  std::vector<std::string> m_graph_names;
  const db_image* m_image_names = nullptr;
  bool m_finished = false;
  std::string m_message;
};

#endif
