#include "tessera_console_1/find_benchmark.h"

#include <boost/filesystem.hpp>

#include <cstdio>
#include <fstream>
#include <iomanip>
#include <iostream>

#include "TesseraLibrary/feature.h"
#include "TesseraLibrary/progress.h"
#include "database/database.h"
#include "database/graph_map.h"
#include "tessera_console_1/query_find.h"
#include "tessera_console_1/query_res.h"
#include "verification/argedit_map.h"
#include "verification/matches_file.h"

namespace {

bool open_failed(const std::string& name) {
  std::cout << "Impossibile aprire il file di output: '" << name << "'" << std::endl;
  return false;
}

// Whether the file can be opened for writing, without changing an existing
// one and without leaving a new one behind.
bool can_write(const std::string& name) {
  boost::system::error_code ec;
  const bool existed = boost::filesystem::exists(name, ec);
  if (!std::ofstream(name.c_str(), std::ios::out | std::ios::app).is_open()) return false;
  if (!existed) std::remove(name.c_str());
  return true;
}

// Every query's matches pass through "output" in the working directory. A
// leftover from an earlier run would be counted into the first query, and a
// place where it cannot be written would turn every count into 0 with only
// the matchers' messages to tell, so both are settled before the first
// query: the file must be creatable, and the run starts without one.
bool reset_matches_file() {
  const char* const name = matches_file::name;
  boost::system::error_code ec;
  const boost::filesystem::file_status status = boost::filesystem::symlink_status(name, ec);
  if (boost::filesystem::exists(status) && !boost::filesystem::is_regular_file(status)) return false;
  if (!std::ofstream(name, std::ios::out | std::ios::trunc).is_open()) return false;
  return std::remove(name) == 0;
}

}  // namespace

bool find_benchmark(const run_options& opts) {
  const std::string& dataset_path = opts.dataset;
  const std::string& queries_dir = opts.queries_dir;
  const std::string& results_dir = opts.results_dir;
  const std::string leaf = boost::filesystem::path(dataset_path).filename().string();
  const std::string details_name = results_dir + "details_" + leaf;
  const std::string results_name = results_dir + "results_" + leaf;

  // A run that fails leaves the reports of the previous run as they were:
  // everything that can stop it is settled before the details file is
  // truncated.
  if (!can_write(details_name)) return open_failed(details_name);

  // A missing or non-directory queries path is a failed run, not an empty one.
  boost::system::error_code ec;
  if (!boost::filesystem::is_directory(queries_dir, ec)) {
    std::cout << "Impossibile aprire la cartella delle query: '" << queries_dir << "'" << std::endl;
    return false;
  }

  TesseraLibrary::feature_map db_map;
  graph_map g_map;
  argedit_map graphs;
  std::string why;
  const bool loaded =
      opts.use_labels
          ? db_load(db_map, g_map, graphs, dataset_path, method_label, TesseraLibrary::kind_undirected,
                    &why)
          : db_load(db_map, g_map, graphs, dataset_path, method_center, opts.kind, &why);
  // Without its index every query would report zero candidates: that is a
  // failure, not a result.
  if (!loaded) {
    std::cout << why << std::endl;
    return false;
  }

  if (opts.write_matches && !reset_matches_file()) return open_failed(matches_file::name);

  {
    std::ofstream details(details_name.c_str(), std::ios::out | std::ios::trunc);
    if (!details.is_open()) return open_failed(details_name);
    details << "QueryName," << "FilteringTime," << "MatchingTime," << "Candidates,"
            << "MatchingGraphs," << "Matches," << "TotalTime," << "Comparions";
    if (opts.timeout_seconds > 0) details << ",TimedOut";
  }

  query_res_map results;
  std::vector<std::string> queries;
  multi_query_reader(queries_dir, queries);

  TesseraLibrary::progress_meter progress;
  std::size_t done = 0;
  for (const std::string& query : queries) {
    if (opts.write_matches) std::cout << "Query: " << query << std::endl;
    query_find(query, db_map, g_map, graphs, details_name, results, opts);
    ++done;
    progress.step([&] {
      return "Query " + std::to_string(done) + "/" + std::to_string(queries.size());
    });
  }

  std::ofstream out(results_name.c_str(), std::ios::out | std::ios::trunc);
  if (!out.is_open()) return open_failed(results_name);
  out << "QuerySize," << "FilteringTime," << "MatchingTime," << "Candidates," << "MatchingGraphs,"
      << "Matches," << "TotalTime," << "Comparisons";
  const bool limited = opts.timeout_seconds > 0;
  out << (limited ? ",TimedOut\n" : "\n");
  // Times take the run's decimals, the mean counts always three.
  const int digits = opts.time_digits;
  out << std::fixed;
  for (const auto& entry : results) {
    query_res avg;
    // Means over the queries that finished; with none, empty fields.
    if (results.get_average_res(entry.first, avg)) {
      out << entry.first << "," << std::setprecision(digits) << avg.filtering_time << ","
          << avg.matching_time << "," << std::setprecision(3) << avg.candidates << ","
          << avg.matching_graphs << "," << avg.matches << "," << std::setprecision(digits)
          << avg.total_time << "," << std::setprecision(3) << avg.comparisons;
    } else {
      out << entry.first << ",,,,,,,";
    }
    if (limited) out << "," << results.timed_out(entry.first);
    out << "\n";
  }
  out.close();
  if (out.fail()) return open_failed(results_name);
  return true;
}

bool multi_query_reader(const std::string& dir, std::vector<std::string>& paths) {
  namespace fs = boost::filesystem;
  fs::path root(dir);
  boost::system::error_code ec;
  if (!fs::exists(root, ec)) return false;
  if (!fs::is_directory(root, ec)) return true;
  fs::directory_iterator it(root, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    boost::system::error_code sec;
    if (fs::is_directory(it->path(), sec)) continue;
    paths.push_back(it->path().string());
  }
  return true;
}
