// Times the build's indexing and saving on a dataset file: every graph read
// and indexed (paths, database map, bit index), then the database sections
// written to a file. Run it under /usr/bin/time -v for the peak memory.
//
//   index_bench DATASET [OUT_FILE] [--maps]
//
// The file is then loaded back as a find run does and saved again in memory,
// which must give the same bytes.
//
// --maps takes the route through one per-graph feature_map per graph
// instead of index_graph; both must write the same file.

#include <chrono>
#include <cstdio>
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

bool same_bytes(const std::string& a_name, const std::string& b_name) {
  std::ifstream a(a_name.c_str(), std::ios::binary), b(b_name.c_str(), std::ios::binary);
  char x[65536], y[65536];
  for (;;) {
    a.read(x, sizeof x);
    b.read(y, sizeof y);
    if (a.gcount() != b.gcount() || std::memcmp(x, y, static_cast<std::size_t>(a.gcount())) != 0)
      return false;
    if (a.gcount() == 0) return true;
  }
}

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

  std::size_t pairs = 0;
  for (const auto& r : db) pairs += r.second.size();
  const TesseraLibrary::feature_t features = TesseraLibrary::path_val;
  // Released before the load, so the peak memory is that of one run's maps.
  db = TesseraLibrary::feature_map();
  graph_map().swap(graphs);

  // A find run's load of the same file; saved again, it must give the same
  // bytes.
  const auto load_start = std::chrono::steady_clock::now();
  TesseraLibrary::label_map.clear();
  TesseraLibrary::label_val = 1;
  TesseraLibrary::path_map.clear();
  TesseraLibrary::path_val = 0;
  std::ifstream back(out_name.c_str(), std::ios::binary);
  const bool loaded = db.load(back) && graphs.load(back);
  const double load_seconds = seconds_since(load_start);
  const std::string again_name = out_name + ".again";
  std::ofstream again(again_name.c_str(), std::ios::binary | std::ios::trunc);
  std::cout.setstate(std::ios::badbit);
  bool same = loaded && db.save(again) && graphs.save(again);
  std::cout.clear();
  again.close();
  same = same && same_bytes(out_name, again_name);
  std::remove(again_name.c_str());

  std::cout << "route: " << (maps ? "per-graph maps" : "index_graph") << "\n"
            << "graphs: " << id << "\n"
            << "features: " << features << "\n"
            << "(feature, graph) pairs: " << pairs << "\n"
            << "read + index: " << index_seconds << " s (walk and index alone: " << walk_seconds
            << " s)\n"
            << "save: " << save_seconds << " s\n"
            << "total: " << index_seconds + save_seconds << " s\n"
            << "load: " << load_seconds << " s, " << (same ? "saves the same bytes" : "DIFFERENT bytes") << "\n";
  return same ? 0 : 1;
}
