#include "tessera_console_1/build_benchmark.h"

#include <boost/filesystem.hpp>

#include <fstream>
#include <iomanip>
#include <iostream>

#include "TesseraLibrary/feature.h"
#include "TesseraLibrary/graph_search_utility.h"
#include "database/database.h"
#include "database/graph_map.h"
#include "tessera_console_1/timing.h"

bool build_benchmark(const std::string& dataset_path, const std::string& results_dir,
                     const std::string& db_path, unsigned int threads) {
  const std::string leaf = boost::filesystem::path(dataset_path).filename().string();
  const std::string report_name = results_dir + "resbuild.txt";
  boost::system::error_code ec;
  const bool report_existed = boost::filesystem::exists(report_name, ec);

  std::ofstream report(report_name.c_str(), std::ios::app);
  if (!report.is_open()) {
    std::cout << "Impossibile aprire il file di output: '" << report_name << "'" << std::endl;
    return false;
  }
  if (!report_existed) report << "Dataset," << "Size (KB)," << "Time (sec)";
  // The header must survive a run that ends inside the reader.
  report.flush();

  std::cout << "Building..." << std::flush;

  TesseraLibrary::feature_map db_map;
  timeval stamp = start_time();
  graph_map g_map;

  if (!db_create(dataset_path, db_map, g_map, threads)) return false;
  if (!db_save(db_path, db_map, g_map)) {
    std::cout << "Impossibile salvare il db: '" << db_path << "'" << std::endl;
    return false;
  }
  const double seconds = end_time(stamp);

  const long long bytes = static_cast<long long>(TesseraLibrary::get_file_size(db_path));
  const long long kilobytes = bytes / 1024;

  report << "\n" << leaf << "," << std::fixed << std::setprecision(0) << kilobytes << ","
         << seconds;
  report.close();
  if (report.fail()) {
    std::cout << "Impossibile aprire il file di output: '" << report_name << "'" << std::endl;
    return false;
  }
  std::cout << "Done!" << std::endl;
  return true;
}
