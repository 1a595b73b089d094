#include "tessera_console_1/find_outputs.h"

#include <boost/filesystem.hpp>

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "tessera_console_1/csv.h"
#include "database/graph_names.h"
#include "verification/matches_file.h"

namespace fs = boost::filesystem;

namespace {

const char* const details_header =
    "QueryName,FilteringTime,MatchingTime,Candidates,MatchingGraphs,Matches,TotalTime,Comparions";
const char* const answers_header = "QueryName,GraphId,GraphName,Matches,Occurrences\n";

std::string open_failed(const std::string& name) {
  return "Impossibile aprire il file di output: '" + name + "'";
}

std::string open_failed(const std::string& name, int error) {
  return open_failed(name) + ": " + std::strerror(error);
}

// A file made under a name of the run's own (create_unique): the message
// names the file the user knows, then what stopped the system from making
// the run's own one beside it.
std::string unique_failed(const std::string& name, int error) {
  return open_failed(name) + "\nImpossibile creare il file temporaneo per '" + name +
         "': " + std::strerror(error);
}

// Moves a complete temporary file over its final name in one step.
bool put_in_place(const std::string& from, const std::string& to, std::string& message) {
  if (std::rename(from.c_str(), to.c_str()) == 0) return true;
  message = "Impossibile rinominare '" + from + "' in '" + to + "': " + std::strerror(errno);
  std::remove(from.c_str());
  return false;
}

}  // namespace

// ---------------------------------------------------------------- query_sink

void query_sink::start(const std::string& query_name) {
  m_query_field = csv_field(query_name);
  m_matching_graphs = 0;
  m_matches = 0;
  m_comparisons = 0;
  m_answers.clear();
}

void query_sink::section_text(const char* data, std::size_t size, bool to_matches_file,
                              bool to_mappings) {
  if (to_matches_file && m_outputs->m_matches.is_open()) m_outputs->m_matches.write(data, size);
  if (to_mappings && m_outputs->m_mapping.is_open()) m_outputs->m_mapping.write(data, size);
}

void query_sink::candidate_done(const candidate_result& result) {
  const run_options& opts = m_outputs->m_opts;
  m_comparisons += result.comparisons;
  if (!result.matched) return;
  ++m_matching_graphs;
  // A first match counts the graph, not its maps.
  if (opts.find_all_matches) m_matches += static_cast<int>(result.matches);
  if (m_outputs->m_answers.is_open()) m_answers.push_back(result);
}

bool query_sink::ok() const {
  return m_outputs->m_matches.ok() && m_outputs->m_mapping.ok() && m_outputs->m_answers.ok();
}

// ---------------------------------------------------------------- find_outputs

find_outputs::find_outputs(const run_options& opts) : m_opts(opts) {
  m_leaf = fs::path(opts.dataset).filename().string();
  m_details_name = opts.results_dir + "details_" + m_leaf;
  m_results_name = opts.results_dir + "results_" + m_leaf;
  m_answers_name = opts.results_dir + "answers_" + m_leaf;
  m_mappings_dir = opts.results_dir + "mappings_" + m_leaf;
  m_sink.m_outputs = this;
}

find_outputs::~find_outputs() {
  if (m_finished) return;
  m_matches.discard();
  m_answers.discard();
  // A query's maps cut short are no answer; the earlier queries' stay.
  if (m_mapping.is_open()) m_mapping.discard();
}

bool find_outputs::failed(const output_file& file) { return failed(file.error()); }

bool find_outputs::failed(const std::string& message) {
  if (m_message.empty()) m_message = message;
  return false;
}

bool find_outputs::details_writable() const {
  // Opened for appending, so an existing file is left as it is, and a new
  // one is not left behind.
  boost::system::error_code ec;
  const bool existed = fs::exists(m_details_name, ec);
  if (!std::ofstream(m_details_name.c_str(), std::ios::out | std::ios::app).is_open()) return false;
  if (!existed) std::remove(m_details_name.c_str());
  return true;
}

bool find_outputs::open() {
  if (m_opts.write_matches &&
      !m_matches.create_unique(std::string(matches_file::name) + "." + std::to_string(getpid()) +
                               "."))
    return failed(unique_failed(matches_file::name, errno));

  if (m_opts.answers) {
    if (!m_image_names && !read_graph_names(m_opts.dataset, m_graph_names))
      return failed("Impossibile leggere i nomi dei grafi del dataset: '" + m_opts.dataset + "'");
    if (!m_answers.create_unique(m_answers_name + "."))
      return failed(unique_failed(m_answers_name, errno));
    if (!m_answers.write(answers_header)) return failed(m_answers);
  }

  if (m_opts.mappings) {
    boost::system::error_code ec;
    fs::create_directory(m_mappings_dir, ec);
    boost::system::error_code is_dir_ec;
    if (!fs::is_directory(m_mappings_dir, is_dir_ec))
      return failed("Impossibile creare la cartella delle corrispondenze: '" + m_mappings_dir +
                    "': " + (ec ? ec.message() : std::string(std::strerror(ENOTDIR))));
    // The directory holds the maps of the last run only.
    for (fs::directory_iterator it(m_mappings_dir, ec), end; !ec && it != end; it.increment(ec)) {
      boost::system::error_code sec;
      if (fs::is_regular_file(it->symlink_status(sec))) fs::remove(it->path(), sec);
    }
  }

  if (!m_details.open(m_details_name)) return failed(open_failed(m_details_name));
  const std::string header =
      std::string(details_header) + (m_opts.timeout_seconds > 0 ? ",TimedOut" : "");
  if (!m_details.write_whole(header)) return failed(m_details);
  return true;
}

bool find_outputs::begin_query(const std::string& query_path) {
  const std::string leaf = fs::path(query_path).filename().string();
  if (m_matches.is_open() && !m_matches.truncate()) return failed(m_matches);
  if (m_opts.mappings) {
    const std::string name = m_mappings_dir + "/" + leaf;
    if (!m_mapping.open(name)) return failed(open_failed(name, errno));
  }
  m_sink.start(leaf);
  return true;
}

bool find_outputs::flush_matches() {
  if (m_matches.is_open() && !m_matches.flush()) return failed(m_matches);
  return true;
}

bool find_outputs::end_query(const std::string& details_row, occurrence_counter* occurrences) {
  if (!m_sink.ok()) {
    if (!m_matches.ok()) return failed(m_matches);
    if (!m_mapping.ok()) return failed(m_mapping);
    return failed(m_answers);
  }
  if (m_matches.is_open() && !m_matches.flush()) return failed(m_matches);
  if (m_mapping.is_open() && !m_mapping.close()) {
    failed(m_mapping);
    m_mapping.discard();
    return false;
  }

  std::string row;
  for (const candidate_result& r : m_sink.m_answers) {
    row = m_sink.m_query_field;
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
    row += '\n';
    if (!m_answers.write(row)) return failed(m_answers);
  }
  if (!m_details.write_whole(details_row)) return failed(m_details);
  return true;
}

bool find_outputs::finish(const std::string& results_text) {
  if (!m_details.close()) return failed(m_details);
  // Both files are complete before either is put in place: a failed run
  // leaves the earlier results and answers together.
  if (m_answers.is_open() && !m_answers.close()) return failed(m_answers);
  output_file results;
  if (!results.create_unique(m_results_name + "."))
    return failed(open_failed(m_results_name));
  if (!results.write(results_text) || !results.close()) {
    failed(results);
    results.discard();
    return false;
  }
  if (m_opts.answers && !put_in_place(m_answers.name(), m_answers_name, m_message)) {
    results.discard();
    return false;
  }
  if (!put_in_place(results.name(), m_results_name, m_message)) return false;
  m_matches.discard();
  m_finished = true;
  return true;
}
