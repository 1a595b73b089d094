// Times the build's indexing and saving on a dataset file: every graph read
// and indexed (paths, database map, bit index), then the database sections
// written to a file. Run it under /usr/bin/time -v for the peak memory.
//
//   index_bench DATASET [OUT_FILE] [--maps]
//
// --maps takes the route through one per-graph feature_map per graph
// instead of index_graph; both must write the same file.

#include <chrono>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

#include "TesseraLibrary/all_path_visitor.h"
#include "TesseraLibrary/feature.h"
#include "TesseraLibrary/graph_search_utility.h"
#include "database/graph_map.h"
#include "database/index_graph.h"

namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  std::string dataset, out_name = "index_bench.data";
  bool maps = false;
  int paths_given = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--maps") == 0)
      maps = true;
    else if (paths_given++ == 0)
      dataset = argv[i];
    else
      out_name = argv[i];
  }
  if (dataset.empty()) {
    std::cerr << "usage: index_bench DATASET [OUT_FILE] [--maps]\n";
    return 2;
  }
  std::ifstream in(dataset.c_str());
  if (!in) {
    std::cerr << "cannot open '" << dataset << "'\n";
    return 1;
  }

  TesseraLibrary::feature_map db;
  graph_map graphs;
  const auto start = std::chrono::steady_clock::now();
  GraphReaderStream<TesseraLibrary::graph_t> reader(in);
  unsigned int id = 0;
  double walk_seconds = 0;
  while (reader.ReadNextGraph()) {
    const auto walk_start = std::chrono::steady_clock::now();
    if (maps) {
      TesseraLibrary::feature_map per_graph;
      TesseraLibrary::find_all_path(reader.GetGraph(), per_graph);
      db.add_graph_features(per_graph, id);
      graphs[id] = graph_info<TesseraLibrary::feature_map_bitarray>(
          TesseraLibrary::feature_map_bitarray(per_graph));
    } else {
      index_graph(reader.GetGraph(), id, db, graphs);
    }
    walk_seconds += seconds_since(walk_start);
    reader.ReleaseGraph();
    ++id;
  }
  db.set_max_size(static_cast<int>(id));
  const double index_seconds = seconds_since(start);

  const auto save_start = std::chrono::steady_clock::now();
  std::ofstream out(out_name.c_str(), std::ios::binary | std::ios::trunc);
  std::cout.setstate(std::ios::badbit);  // the label listing is not timed output
  const bool ok = db.save(out) && graphs.save(out);
  std::cout.clear();
  out.close();
  const double save_seconds = seconds_since(save_start);
  if (!ok || out.fail()) {
    std::cerr << "cannot write '" << out_name << "'\n";
    return 1;
  }

  // A find run's load of the same file, checked against what was saved.
  const auto load_start = std::chrono::steady_clock::now();
  TesseraLibrary::label_map.clear();
  TesseraLibrary::label_val = 1;
  TesseraLibrary::path_map.clear();
  TesseraLibrary::path_val = 0;
  TesseraLibrary::feature_map loaded_db;
  graph_map loaded_graphs;
  std::ifstream back(out_name.c_str(), std::ios::binary);
  const bool loaded = loaded_db.load(back) && loaded_graphs.load(back);
  const double load_seconds = seconds_since(load_start);
  bool same = loaded && loaded_db == db && loaded_graphs.size() == graphs.size();
  for (auto it = graphs.begin(); same && it != graphs.end(); ++it)
    same = loaded_graphs.at(it->first).info() == it->second.info();

  std::size_t pairs = 0;
  for (const auto& r : db) pairs += r.second.size();
  std::cout << "route: " << (maps ? "per-graph maps" : "index_graph") << "\n"
            << "graphs: " << id << "\n"
            << "features: " << TesseraLibrary::path_val << "\n"
            << "(feature, graph) pairs: " << pairs << "\n"
            << "read + index: " << index_seconds << " s (walk and index alone: " << walk_seconds
            << " s)\n"
            << "save: " << save_seconds << " s\n"
            << "total: " << index_seconds + save_seconds << " s\n"
            << "load: " << load_seconds << " s, " << (same ? "same maps" : "DIFFERENT maps") << "\n";
  return same ? 0 : 1;
}
