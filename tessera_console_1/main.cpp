// tessera_console_1: build and find benchmarks of the path index.

#include <iostream>
#include <exception>
#include <string>

#include "TesseraLibrary/all_path_visitor.h"
#include "TesseraLibrary/graph_search_utility.h"
#include "tessera_console_1/build_benchmark.h"
#include "tessera_console_1/find_benchmark.h"

namespace {

// Exit statuses: 0 when a command ran and produced its results, 1 otherwise.
const int kSuccess = 0;
const int kFailure = 1;

// A benchmark that throws (the database size cannot be read back, a
// directory cannot be walked) has not produced its results: its reason is
// printed and the run fails like any other failed command, never by an
// uncaught exception.
template <typename Command>
bool run_reporting(Command command) {
  try {
    return command();
  } catch (const std::exception& e) {
    const std::string what = e.what();
    std::cout << what;
    if (what.empty() || what.back() != '\n') std::cout << std::endl;
    return false;
  }
}

int run_build(const options& opts) {
  std::string dataset, results_dir;
  opts.get_path(0, dataset);
  opts.get_path(1, results_dir);

  std::cout << "Database: " << dataset << std::endl;
  std::cout << "Results dir: " << results_dir << std::endl;
  std::cout << "--------------------------------" << std::endl;
  std::cout << "used parameters:" << std::endl;
  std::cout << "LP: " << TesseraLibrary::max_depth << std::endl;

  if (!run_reporting([&] { return build_benchmark(dataset, results_dir); })) {
    std::cout << "\nErrore irreversibile. Impossibile generare i risultati per il building\n"
              << std::endl;
    return kFailure;
  }
  return kSuccess;
}

int run_find(const options& opts) {
  std::string dataset, queries_dir, results_dir;
  opts.get_path(0, dataset);
  opts.get_path(1, queries_dir);
  opts.get_path(2, results_dir);

  std::cout << "Database: " << dataset << std::endl;
  std::cout << "Queries dir: " << queries_dir << std::endl;
  std::cout << "Results dir: " << results_dir << std::endl;
  std::cout << "--------------------------------" << std::endl;
  std::cout << "used parameters:" << std::endl;

  TesseraLibrary::Kind kind = TesseraLibrary::kind_undirected;
  bool find_all_matches = true;
  bool write_matches = true;
  bool use_labels = false;

  if (opts.is_param_enabled("-d")) {
    kind = TesseraLibrary::kind_directed;
    std::cout << "graph type: directed" << std::endl;
  } else {
    std::cout << "graph type: undirected" << std::endl;
  }
  if (opts.is_param_enabled("-n")) find_all_matches = false;
  if (opts.is_param_enabled("-s")) {
    std::cout << "Max matches number: " << 100 << std::endl;
    write_matches = false;
  }
  std::cout << "find all matches : " << (find_all_matches ? " true" : " false") << std::endl;
  if (opts.is_param_enabled("-l")) use_labels = true;
  std::cout << (use_labels ? "use labels matching algorithm" : "use center vector matching algorithm")
            << std::endl;

  if (!run_reporting([&] {
        return find_benchmark(dataset, queries_dir, results_dir, kind, find_all_matches,
                              use_labels, write_matches);
      })) {
    std::cout << "\nErrore irreversibile. Impossibile generare i risultati per il filter e match\n"
              << std::endl;
    return kFailure;
  }
  return kSuccess;
}

}  // namespace

int main(int argc, char** argv) {
  std::cout << "Brio 1.0" << std::endl;
  if (argc <= 2) {
    std::cout << "\nToo few parameters.\n" << std::endl;
    options::usage();
    return kFailure;
  }
  options opts(static_cast<unsigned>(argc), argv, 6, 3);
  if (opts.is_param_enabled("-bb")) return run_build(opts);
  if (opts.is_param_enabled("-fb")) return run_find(opts);
  options::usage();
  return kFailure;
}
