#include "tessera_console_1/find_outputs.h"

#include <boost/filesystem.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tessera_console_1/csv.h"
#include "database/graph_names.h"
#include "tessera_console_1/report_columns.h"
#include "tessera_console_1/mappings_dir.h"
#include "tessera_console_1/signal_cleanup.h"
#include "verification/matches_file.h"

namespace fs = boost::filesystem;

namespace {


std::string open_failed(const std::string& name) {
  return "Impossibile aprire il file di output: '" + name + "'";
}

// A file made under a name of the run's own (create_unique): the message
// names the file the user knows, then what stopped the system from making
// the run's own one beside it.
std::string unique_failed(const std::string& name, int error) {
  return open_failed(name) + "\nImpossibile creare il file temporaneo per '" + name +
         "': " + std::strerror(error);
}

// A file of the run's own that a signal removes: made and held in one step,
// so no signal, nor an end of the process on another thread, can come
// between and leave it behind.
bool create_held(output_file& file, const std::string& prefix, cleanup_on_signal::slot slot,
                 unsigned int lane = 0) {
  cleanup_on_signal::making made_and_held;
  if (made_and_held.ending() || !file.create_unique(prefix)) return false;
  cleanup_on_signal::hold(slot, lane, file.name());
  return true;
}

bool same_file(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

std::string directory_of(const std::string& path) {
  const std::string parent = fs::path(path).parent_path().string();
  return parent.empty() ? "." : parent;
}

}  // namespace

// ---------------------------------------------------------------- query_sink

void query_sink::start(const std::string& query_name) {
  m_query_field = csv_field(query_name);
  m_matching_graphs = 0;
  m_matches = 0;
  m_comparisons = 0;
  m_uses = 0;
  m_matches_text.clear();
  m_maps_text.clear();
  m_answers.clear();
  m_answer_sets.clear();
}

void query_sink::candidate_begin(unsigned int graph_id) {
  m_graph = graph_id;
  m_sets.clear();
}

void query_sink::section(unsigned int uses) {
  m_uses = 0;
  if ((uses & use_matches) && m_lane->m_matches.is_open()) {
    m_uses |= use_matches;
    m_matches_text.graph(m_graph);
  }
  if ((uses & use_maps) && m_lane->m_mapping.is_open()) {
    m_uses |= use_maps;
    m_maps_untitled = true;
  }
  if (uses & use_sets) m_uses |= use_sets;
}

bool query_sink::map(int n, const node_id* query_ids, const node_id* graph_ids) {
  const std::size_t line_start = m_matches_text.size();
  if (m_uses & use_matches) m_matches_text.line(n, query_ids, graph_ids);
  if (m_uses & use_maps) {
    if (m_maps_untitled) m_maps_text.graph(m_graph);
    m_maps_untitled = false;
    // A map for both files is formatted once.
    if (m_uses & use_matches)
      m_maps_text.append(m_matches_text.data() + line_start, m_matches_text.size() - line_start);
    else
      m_maps_text.line(n, query_ids, graph_ids);
  }
  if (m_uses & use_sets) {
    m_set_scratch.assign(graph_ids, graph_ids + n);
    std::sort(m_set_scratch.begin(), m_set_scratch.end());
    m_set_key.assign(reinterpret_cast<const char*>(m_set_scratch.data()),
                     m_set_scratch.size() * sizeof(node_id));
    m_sets.insert(m_set_key);
  }
  if (m_matches_text.full() || m_maps_text.full()) return hand_over();
  return true;
}

bool query_sink::hand_over() {
  if (m_matches_text.size()) m_lane->m_matches.write(m_matches_text.data(), m_matches_text.size());
  if (m_maps_text.size()) m_lane->m_mapping.write(m_maps_text.data(), m_maps_text.size());
  m_matches_text.clear();
  m_maps_text.clear();
  return ok();
}

void query_sink::candidate_end(const candidate_result& result) {
  m_uses = 0;
  m_comparisons += result.comparisons;
  if (!result.matched) return;
  ++m_matching_graphs;
  if (m_counts_maps) m_matches += result.matches;
  if (m_outputs->m_opts.answers) {
    m_answers.push_back(result);
    m_answer_sets.push_back(m_sets.size());
  }
  m_sets.clear();
}

bool query_sink::ok() const { return m_lane->m_matches.ok() && m_lane->m_mapping.ok(); }

// ---------------------------------------------------------------- find_outputs

find_outputs::find_outputs(const run_options& opts) : m_opts(opts) {
  m_leaf = fs::path(opts.dataset).filename().string();
  m_details_name = opts.results_dir + "details_" + m_leaf;
  m_results_name = opts.results_dir + "results_" + m_leaf;
  m_answers_name = opts.results_dir + "answers_" + m_leaf;
  m_mappings_dir = opts.results_dir + "mappings_" + m_leaf;
  set_lanes(1);
}

void find_outputs::set_lanes(unsigned int lanes) {
  const bool counts_maps = make_verify_plan(m_opts).mode != verify_mode::first_match;
  m_lanes.clear();
  for (unsigned int i = 0; i < std::max(1u, lanes); ++i) {
    m_lanes.emplace_back(new query_lane);
    query_lane& lane = *m_lanes.back();
    lane.m_index = i;
    lane.m_sink.m_outputs = this;
    lane.m_sink.m_lane = &lane;
    lane.m_sink.m_counts_maps = counts_maps;
  }
}

find_outputs::~find_outputs() {
  if (!m_finished) {
    m_details.discard();
    m_answers.discard();
    for (const std::unique_ptr<query_lane>& lane : m_lanes) {
      lane->m_matches.discard();
      // A query's maps cut short are no answer; the earlier queries' stay.
      if (lane->m_mapping.is_open()) lane->m_mapping.discard();
      // Whatever closed it, a query's file that was never put in place goes.
      if (!lane->m_mapping_temp.empty()) ::unlink(lane->m_mapping_temp.c_str());
    }
  }
  for (int slot = 0; slot < cleanup_on_signal::report; ++slot)
    cleanup_on_signal::hold(static_cast<cleanup_on_signal::slot>(slot), "");
  for (unsigned int lane = 1; lane < m_lanes.size(); ++lane) {
    cleanup_on_signal::hold(cleanup_on_signal::matches, lane, "");
    cleanup_on_signal::hold(cleanup_on_signal::mapping, lane, "");
  }
}

bool find_outputs::failed(const output_file& file) { return failed(file.error()); }

bool find_outputs::failed(const std::string& message) {
  if (m_message.empty()) m_message = message;
  return false;
}

bool find_outputs::details_writable() const {
  // The details file is written beside its name and renamed over it: the
  // name may hold anything but a directory, and the directory must take a
  // new file.
  struct stat info;
  if (::lstat(m_details_name.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return false;
  return ::access(directory_of(m_details_name).c_str(), W_OK | X_OK) == 0;
}

bool find_outputs::check(const std::string& queries_dir, std::string& why) const {
  // The next run would read the reports as queries.
  if (same_file(directory_of(m_details_name), queries_dir)) {
    why = "La cartella dei risultati è la cartella delle query: '" + m_opts.results_dir_as_given +
          "'";
    return false;
  }
  for (const std::string& name : {m_details_name, m_results_name, m_answers_name}) {
    if (same_file(name, m_opts.dataset)) {
      why = "Impossibile aprire il file di output: '" + name + "': it is the dataset file";
      return false;
    }
  }
  return !m_opts.mappings || mappings_dir(m_mappings_dir).check(queries_dir, m_opts.dataset, why);
}

bool find_outputs::open() {
  m_guard.reset(new cleanup_on_signal);
  cleanup_on_signal::reserve_lanes(lanes());
  for (const std::unique_ptr<query_lane>& lane : m_lanes)
    if (m_opts.write_matches &&
        !create_held(lane->m_matches,
                     std::string(matches_file::name) + "." + std::to_string(getpid()) + ".",
                     cleanup_on_signal::matches, lane->m_index))
      return failed(unique_failed(matches_file::name, errno));

  if (m_opts.answers) {
    if (!m_image_names && !read_graph_names(m_opts.dataset, m_graph_names))
      return failed("Impossibile leggere i nomi dei grafi del dataset: '" + m_opts.dataset + "'");
    if (!create_held(m_answers, m_answers_name + ".", cleanup_on_signal::answers))
      return failed(unique_failed(m_answers_name, errno));
    const std::string header =
        report_columns::header(report_columns::answers) +
        (m_opts.vertex_sets ? std::string(",") + report_columns::vertex_sets : std::string()) +
        (m_opts.timeout_seconds > 0 ? std::string(",") + report_columns::timed_out : std::string()) +
        "\n";
    if (!m_answers.write(header)) return failed(m_answers);
  }

  if (m_opts.mappings) {
    std::string why;
    if (!mappings_dir(m_mappings_dir).prepare(why)) return failed(why);
  }

  // Rows go to a file of the run's own, put over the details name when the
  // run ends: a run that fails or is stopped leaves the earlier details.
  if (!create_held(m_details, m_details_name + ".", cleanup_on_signal::details))
    return failed(open_failed(m_details_name));
  const std::string header =
      report_columns::header(report_columns::details, m_opts.timeout_seconds > 0);
  // Flushed now: a details file that cannot take its header fails the run
  // before any query runs.
  if (!m_details.write(header) || !m_details.flush()) return failed(m_details);
  return true;
}

bool find_outputs::begin_query(unsigned int lane_index, const std::string& query_path) {
  query_lane& lane = *m_lanes[lane_index];
  lane.m_message.clear();
  lane.m_answer_rows.clear();
  const std::string leaf = fs::path(query_path).filename().string();
  if (lane.m_matches.is_open() && !lane.m_matches.truncate()) return lane.failed(lane.m_matches);
  if (m_opts.mappings) {
    lane.m_mapping_name = m_mappings_dir + "/" + leaf;
    if (!create_held(lane.m_mapping, m_mappings_dir + "/.maps.", cleanup_on_signal::mapping,
                     lane.m_index))
      return lane.failed(unique_failed(lane.m_mapping_name, errno));
    lane.m_mapping_temp = lane.m_mapping.name();
  }
  lane.m_sink.start(leaf);
  return true;
}

bool find_outputs::flush_matches(unsigned int lane_index) {
  query_lane& lane = *m_lanes[lane_index];
  lane.m_sink.hand_over();
  if (lane.m_matches.is_open() && !lane.m_matches.flush()) return lane.failed(lane.m_matches);
  return true;
}

bool find_outputs::end_query(unsigned int lane_index, occurrence_counter* occurrences,
                             bool timed_out) {
  query_lane& lane = *m_lanes[lane_index];
  query_sink& sink = lane.m_sink;
  sink.hand_over();
  if (!sink.ok()) {
    if (!lane.m_matches.ok()) return lane.failed(lane.m_matches);
    return lane.failed(lane.m_mapping);
  }
  if (lane.m_matches.is_open() && !lane.m_matches.flush()) return lane.failed(lane.m_matches);

  std::string& rows = lane.m_answer_rows;
  std::string row;
  for (std::size_t i = 0; i < sink.m_answers.size(); ++i) {
    const candidate_result& r = sink.m_answers[i];
    row = sink.m_query_field;
    row += ',';
    row += std::to_string(r.graph_id);
    row += ',';
    if (m_image_names) {
      if (r.graph_id < m_image_names->graph_count())
        row += csv_field(m_image_names->graph_name(r.graph_id));
    } else if (r.graph_id < m_graph_names.size()) {
      row += csv_field(m_graph_names[r.graph_id]);
    }
    row += ',';
    row += std::to_string(r.matches);
    row += ',';
    uint64_t subgraphs = 0;
    if (r.complete && occurrences && occurrences->subgraphs(r.matches, subgraphs))
      row += std::to_string(subgraphs);
    // As Occurrences, only where the maps counted are all of them.
    if (m_opts.vertex_sets) {
      row += ',';
      if (r.complete && sink.m_counts_maps) row += std::to_string(sink.m_answer_sets[i]);
    }
    // Every row of a stopped query says that its list of graphs may be
    // incomplete, as its details row does.
    if (m_opts.timeout_seconds > 0) row += timed_out ? ",1" : ",0";
    row += '\n';
    rows += row;
  }
  return true;
}

bool find_outputs::commit_query(unsigned int lane_index, const std::string& details_row) {
  query_lane& lane = *m_lanes[lane_index];
  if (lane.m_mapping.is_open()) {
    const bool placed = lane.m_mapping.put_in_place(lane.m_mapping_name);
    lane.m_mapping_temp.clear();
    cleanup_on_signal::hold(cleanup_on_signal::mapping, lane.m_index, "");
    if (!placed) return failed(lane.m_mapping);
  }
  if (!lane.m_answer_rows.empty() && !m_answers.write(lane.m_answer_rows)) return failed(m_answers);
  lane.m_answer_rows.clear();
  if (!m_details.write(details_row)) return failed(m_details);
  return true;
}

bool find_outputs::finish(const std::string& results_text) {
  if (!m_details.close()) return failed(m_details);
  // All files are complete before any is put in place: a failed run leaves
  // the earlier details, results and answers together.
  if (m_answers.is_open() && !m_answers.close()) return failed(m_answers);
  output_file results;
  if (!create_held(results, m_results_name + ".", cleanup_on_signal::results)) {
    // The details stand on their own: they are complete.
    failed(open_failed(m_results_name));
    if (m_details.put_in_place(m_details_name)) cleanup_on_signal::hold(cleanup_on_signal::details, "");
    return false;
  }
  // Memory that runs out before the results are in place (the file's
  // buffer is allocated by its first write) must not leave the temporary.
  struct discard_on_throw {
    output_file& file;
    bool armed = true;
    ~discard_on_throw() {
      if (armed) file.discard();
    }
  } unplaced{results};
  if (!results.write(results_text) || !results.close()) {
    failed(results);
    return false;
  }
  // The reports change together: a signal now waits for the last rename.
  cleanup_on_signal::deferred together;
  if (m_opts.answers && !m_answers.put_in_place(m_answers_name)) return failed(m_answers);
  cleanup_on_signal::hold(cleanup_on_signal::answers, "");
  if (!m_details.put_in_place(m_details_name)) return failed(m_details);
  cleanup_on_signal::hold(cleanup_on_signal::details, "");
  if (!results.put_in_place(m_results_name)) return failed(results);
  unplaced.armed = false;
  cleanup_on_signal::hold(cleanup_on_signal::results, "");
  for (const std::unique_ptr<query_lane>& lane : m_lanes) {
    lane->m_matches.discard();
    cleanup_on_signal::hold(cleanup_on_signal::matches, lane->m_index, "");
  }
  m_finished = true;
  return true;
}
