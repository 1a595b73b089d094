#include "tessera_console_1/build_benchmark.h"

#include <boost/filesystem.hpp>

#include <sys/stat.h>

#include <algorithm>
#include <iomanip>
#include <iostream>
#include <sstream>

#include "TesseraLibrary/feature.h"
#include "TesseraLibrary/graph_search_utility.h"
#include "database/database.h"
#include "database/db_image.h"
#include "database/graph_map.h"
#include "tessera_console_1/appended_report.h"
#include "tessera_console_1/peak_memory.h"
#include "tessera_console_1/report_columns.h"
#include "tessera_console_1/run_report.h"
#include "tessera_console_1/timing.h"

bool build_benchmark(const std::string& dataset_path, const std::string& results_dir,
                     const std::string& db_path, unsigned int threads, int time_digits,
                     bool edge_labels, bool image, run_report* report) {
  const std::string leaf = boost::filesystem::path(dataset_path).filename().string();
  const std::string report_name = results_dir + "resbuild.txt";

  const std::string header = report_columns::header(report_columns::build);

  // Appended to by every build into one results directory, possibly by
  // several at once. A new report gets its header now, so that it survives
  // a build that ends inside the reader.
  std::string why;
  if (!report_usable(report_name, why)) {
    std::cout << why << std::endl;
    return false;
  }
  bool created = false;
  struct stat info;
  if (::lstat(report_name.c_str(), &info) != 0 &&
      !append_to_report(report_name, header, "", created, why)) {
    std::cout << why << std::endl;
    return false;
  }

  std::cout << "Building..." << std::flush;

  TesseraLibrary::feature_map db_map;
  timeval stamp = start_time();
  graph_map g_map;

  if (!db_create(dataset_path, db_map, g_map, threads, edge_labels)) return false;
  // The reader hands each graph to the indexer as it reads it: reading,
  // parsing and indexing are one pass, and one phase.
  if (report) report->phase("read_and_index", end_time(stamp));
  const timeval save_stamp = start_time();
  if (!edge_labels && TesseraLibrary::ignored_edge_tokens_seen())
    std::cerr << "tessera_console_1: edge lines of '" << dataset_path
              << "' carry a third token, ignored: build with --edge-labels to match on it as the "
                 "edge label"
              << std::endl;
  db_save_report saved;
  image_sources sources;
  sources.dataset_path = dataset_path;
  sources.threads = threads;
  if (!db_save(db_path, db_map, g_map, &saved, image ? &sources : nullptr)) {
    std::cout << "Impossibile salvare il db: '" << db_path << "'" << std::endl;
    if (!saved.why.empty()) std::cout << saved.why << std::endl;
    return false;
  }
  const double seconds = end_time(stamp);
  if (report) {
    // The image is written inside the save, after the database's sections.
    const long peak = peak_rss_kib();
    // Two clocks: a database written in no time must not come out below 0.
    report->phase("write_database", std::max(0.0, end_time(save_stamp) - saved.image_seconds),
                  peak);
    if (image) report->phase("write_image", saved.image_seconds, peak);
    report->database_written(saved.bytes, image && saved.image_why.empty());
  }
  if (!saved.image_why.empty())
    std::cerr << "tessera_console_1: image not written: " << saved.image_why << std::endl;

  // The size of the file this build wrote: by now another build may have
  // put its own under the same name.
  const long long kilobytes = static_cast<long long>(saved.bytes / 1024);

  std::ostringstream row;
  row << "\n" << leaf << "," << std::fixed << std::setprecision(0) << kilobytes << ","
      << std::setprecision(time_digits) << seconds;
  if (!append_to_report(report_name, header, row.str(), created, why)) {
    std::cout << why << std::endl;
    return false;
  }
  std::cout << "Done!" << std::endl;
  return true;
}
