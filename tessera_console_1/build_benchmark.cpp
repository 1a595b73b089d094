#include "tessera_console_1/build_benchmark.h"

#include <boost/filesystem.hpp>

#include <iomanip>
#include <iostream>
#include <sstream>

#include "TesseraLibrary/feature.h"
#include "database/database.h"
#include "database/db_image.h"
#include "database/graph_map.h"
#include "tessera_console_1/output_file.h"
#include "tessera_console_1/timing.h"

bool build_benchmark(const std::string& dataset_path, const std::string& results_dir,
                     const std::string& db_path, unsigned int threads, bool image) {
  const std::string leaf = boost::filesystem::path(dataset_path).filename().string();
  const std::string report_name = results_dir + "resbuild.txt";

  // Appended to by every build into one results directory, possibly by
  // several at once: each piece is one whole write at the file's end, and
  // the header is written by the one build that created the file.
  output_file report;
  bool created = false;
  if (!report.open_append(report_name, created)) {
    std::cout << "Impossibile aprire il file di output: '" << report_name << "'" << std::endl;
    return false;
  }
  // The header must survive a run that ends inside the reader; a report
  // whose header failed is removed, so a later build writes it again.
  if (created && !report.write_whole("Dataset,Size (KB),Time (sec)")) {
    std::cout << report.error() << std::endl;
    report.discard();
    return false;
  }

  std::cout << "Building..." << std::flush;

  TesseraLibrary::feature_map db_map;
  timeval stamp = start_time();
  graph_map g_map;

  if (!db_create(dataset_path, db_map, g_map, threads)) return false;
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
  if (!saved.image_why.empty())
    std::cerr << "tessera_console_1: image not written: " << saved.image_why << std::endl;

  // The size of the file this build wrote: by now another build may have
  // put its own under the same name.
  const long long kilobytes = static_cast<long long>(saved.bytes / 1024);

  std::ostringstream row;
  row << "\n" << leaf << "," << std::fixed << std::setprecision(0) << kilobytes << "," << seconds;
  if (!report.write_whole(row.str()) || !report.close()) {
    std::cout << report.error() << std::endl;
    return false;
  }
  std::cout << "Done!" << std::endl;
  return true;
}
