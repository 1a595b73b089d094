// tessera_baseline [--timeout=SECONDS] MODE DATASET QUERY_DIR
//
// The no-index baseline of the bench: reads the dataset, then runs every
// regular file of QUERY_DIR (in name order) against every graph with
// Boost.Graph's VF2 monomorphism search. MODE is all, capped (at most 100
// matches per graph) or first (stop at the first match of a graph).
// --timeout limits each query's search over the whole dataset; a query that
// reaches it keeps the counts found until then and is marked.
//
// Output, tab separated, one record per line:
//   dataset  <graphs>  <seconds to read the dataset>
//   query    <file name>  <edges>  <matching graphs>  <matches>  <seconds>
//            [<timed out: 0 or 1>, only with --timeout]
//   total    <queries>  <seconds for all queries, dataset read excluded>
// A failure prints "tessera_baseline: <what>" on standard error and exits 1.

#include "bench/baseline/vf2_count.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

using tessera_bench::count_mode;
using tessera_bench::named_graph;

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::vector<named_graph> read_file(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot open '" + path + "'");
  return tessera_bench::read_graph_list(in, path);
}

std::vector<std::filesystem::path> query_files(const std::string& dir) {
  if (!std::filesystem::is_directory(dir)) {
    throw std::runtime_error("not a directory: '" + dir + "'");
  }
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// Decimal seconds above 0, as the tool takes them.
double parse_timeout(const std::string& text) {
  std::size_t used = 0;
  double value = 0;
  bool digits = !text.empty() && text.find_first_not_of("0123456789.") == std::string::npos;
  try {
    if (digits) value = std::stod(text, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  if (!digits || used != text.size() || !(value > 0) || value > 1e9) {
    throw std::runtime_error("--timeout needs decimal seconds above 0, got '" + text + "'");
  }
  return value;
}

int run(int argc, char** argv) {
  double timeout = 0;
  const std::string timeout_switch = "--timeout=";
  if (argc > 1 && std::string(argv[1]).rfind(timeout_switch, 0) == 0) {
    timeout = parse_timeout(std::string(argv[1]).substr(timeout_switch.size()));
    ++argv;
    --argc;
  }
  if (argc != 4) {
    std::cerr << "usage: tessera_baseline [--timeout=SECONDS] all|capped|first DATASET QUERY_DIR\n";
    return 2;
  }
  const std::string mode_name = argv[1];
  count_mode mode;
  if (mode_name == "all") {
    mode = count_mode::all;
  } else if (mode_name == "capped") {
    mode = count_mode::capped;
  } else if (mode_name == "first") {
    mode = count_mode::first;
  } else {
    throw std::runtime_error("unknown mode '" + mode_name + "' (all, capped or first)");
  }

  // Queries are read before the clock starts: only the dataset read is timed.
  std::vector<std::pair<std::string, named_graph>> queries;
  for (const auto& path : query_files(argv[3])) {
    std::vector<named_graph> records = read_file(path.string());
    if (records.size() != 1) {
      throw std::runtime_error("query file '" + path.string() + "' holds " +
                               std::to_string(records.size()) + " graphs, expected one");
    }
    queries.emplace_back(path.filename().string(), std::move(records.front()));
  }

  const auto read_start = std::chrono::steady_clock::now();
  const std::vector<named_graph> dataset = read_file(argv[2]);
  const double read_seconds = seconds_since(read_start);
  std::printf("dataset\t%zu\t%.6f\n", dataset.size(), read_seconds);
  std::fflush(stdout);

  const auto search_start = std::chrono::steady_clock::now();
  for (const auto& [name, query] : queries) {
    const auto query_start = std::chrono::steady_clock::now();
    const tessera_bench::query_counts counts =
        tessera_bench::count_in_dataset(query.graph, dataset, mode, timeout);
    std::printf("query\t%s\t%zu\t%llu\t%llu\t%.6f", name.c_str(),
                static_cast<std::size_t>(boost::num_edges(query.graph)),
                static_cast<unsigned long long>(counts.matching_graphs),
                static_cast<unsigned long long>(counts.matches), seconds_since(query_start));
    if (timeout > 0) std::printf("\t%d", counts.timed_out ? 1 : 0);
    std::printf("\n");
    std::fflush(stdout);
  }
  std::printf("total\t%zu\t%.6f\n", queries.size(), seconds_since(search_start));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::exception& error) {
    std::cerr << "tessera_baseline: " << error.what() << "\n";
    return 1;
  }
}
