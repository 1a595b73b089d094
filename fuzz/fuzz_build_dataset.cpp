// The build on a whole dataset file: db_create indexes every record, then
// what a later find run does with it. An accepted dataset must save, load
// back in every way the find command loads it (its check that the
// database belongs to the dataset included) and save again to the same
// bytes; and the first graph of the dataset, asked as a query, must find
// itself. A dataset the matcher cannot hold (a repeated edge, a self-loop,
// too many vertices) may stop the find run through the engine's error,
// never through anything else. With worker threads, the build and the load
// must end the same way and give the same bytes as with one.

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "TesseraLibrary/feature.h"
#include "database/database.h"
#include "database/graph_map.h"
#include "fuzz/fuzz_support.h"
#include "tessera_console_1/query_find.h"
#include "tessera_console_1/query_res.h"
#include "verification/argedit_map.h"

namespace {

const char* const kDataset = "dataset.txt";
const char* const kDatabase = "database.data";
const char* const kDetails = "details_dataset.txt";

// Column `column` (0-based) of the last row of the details file.
long last_row_column(int column) {
  std::ifstream in(kDetails);
  std::string line, last;
  while (std::getline(in, line)) last = line;
  std::istringstream row(last);
  std::string cell;
  for (int i = 0; i <= column; ++i)
    if (!std::getline(row, cell, ',')) tessera_fuzz::fail("details row '%s' is short", last.c_str());
  return std::stol(cell);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tessera_fuzz::init();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tessera_fuzz::reset_tables();
  tessera_fuzz::write_file(kDataset, data, size);
  std::remove(kDatabase);

  {
    TesseraLibrary::feature_map db_map;
    graph_map g_map;
    try {
      if (!db_create(kDataset, db_map, g_map)) tessera_fuzz::fail("db_create refused a readable file");
    } catch (const tessera_fuzz::run_ended& e) {
      if (e.status != 1) tessera_fuzz::fail("a malformed dataset ended the run with status %d", e.status);
      tessera_fuzz::reset_tables();
      TesseraLibrary::feature_map db_j3;
      graph_map g_j3;
      bool ended = false;
      try {
        db_create(kDataset, db_j3, g_j3, 3);
      } catch (const tessera_fuzz::run_ended&) {
        ended = true;
      }
      if (!ended) tessera_fuzz::fail("db_create with workers accepted a dataset that one thread refuses");
      return 0;
    }
    if (db_map.get_max_size() < 0 || static_cast<size_t>(db_map.get_max_size()) != g_map.size())
      tessera_fuzz::fail("max size %d for %zu graphs", db_map.get_max_size(), g_map.size());
    if (!db_save(kDatabase, db_map, g_map)) tessera_fuzz::fail("db_save failed");
  }
  const std::string saved = tessera_fuzz::read_file(kDatabase);

  {
    tessera_fuzz::reset_tables();
    TesseraLibrary::feature_map db_map;
    graph_map g_map;
    try {
      if (!db_create(kDataset, db_map, g_map, 3)) tessera_fuzz::fail("db_create with workers refused the file");
    } catch (const tessera_fuzz::run_ended&) {
      tessera_fuzz::fail("db_create with workers refused a dataset that one thread accepts");
    }
    if (!db_save("database_j3.data", db_map, g_map)) tessera_fuzz::fail("db_save failed");
    if (tessera_fuzz::read_file("database_j3.data") != saved)
      tessera_fuzz::fail("db_create with workers saves other bytes than with one thread");
  }

  // The other ways a find run loads the graphs (-d, -l) accept the database
  // as well, unless the matcher cannot hold a graph.
  const std::pair<Method, TesseraLibrary::Kind> other_loads[] = {
      {method_center, TesseraLibrary::kind_directed}, {method_label, TesseraLibrary::kind_undirected}};
  for (const auto& load : other_loads) {
    tessera_fuzz::reset_tables();
    TesseraLibrary::feature_map db_map;
    graph_map g_map;
    argedit_map graphs;
    std::string why;
    try {
      if (!db_load(db_map, g_map, graphs, kDataset, load.first, load.second, &why))
        tessera_fuzz::fail("the database of an accepted dataset does not load (method %d, kind %d): %s",
                           static_cast<int>(load.first), static_cast<int>(load.second), why.c_str());
    } catch (const tessera_fuzz::engine_failed&) {
    }
  }

  // A find run starts from a fresh process.
  tessera_fuzz::reset_tables();
  TesseraLibrary::feature_map db_map;
  graph_map g_map;
  argedit_map graphs;
  std::string why;
  try {
    if (!db_load(db_map, g_map, graphs, kDataset, method_center, TesseraLibrary::kind_undirected, &why))
      tessera_fuzz::fail("the database of an accepted dataset does not load: %s", why.c_str());
  } catch (const tessera_fuzz::engine_failed&) {
    tessera_fuzz::reset_tables();
    TesseraLibrary::feature_map db_j3;
    graph_map g_j3;
    argedit_map graphs_j3;
    bool stopped = false;
    try {
      db_load(db_j3, g_j3, graphs_j3, kDataset, method_center, TesseraLibrary::kind_undirected, &why,
              default_database_file, 3);
    } catch (const tessera_fuzz::engine_failed&) {
      stopped = true;
    }
    if (!stopped) tessera_fuzz::fail("the load with workers took a graph that stops one thread's matcher");
    return 0;
  }
  if (!db_save("database2.data", db_map, g_map)) tessera_fuzz::fail("saving the loaded database failed");
  if (tessera_fuzz::read_file("database2.data") != saved)
    tessera_fuzz::fail("the loaded database saves to other bytes");
  {
    tessera_fuzz::reset_tables();
    TesseraLibrary::feature_map db_j3;
    graph_map g_j3;
    argedit_map graphs_j3;
    try {
      if (!db_load(db_j3, g_j3, graphs_j3, kDataset, method_center, TesseraLibrary::kind_undirected,
                   &why, default_database_file, 3))
        tessera_fuzz::fail("the load with workers refused what one thread loads: %s", why.c_str());
    } catch (const tessera_fuzz::engine_failed&) {
      tessera_fuzz::fail("the load with workers stopped the matcher on what one thread loads");
    }
    if (graphs_j3.size() != graphs.size()) tessera_fuzz::fail("the load with workers read other graphs");
    for (unsigned int id = 0; id < graphs.size(); ++id) {
      argedit_map::flat_entry a{}, b{};
      if (!graphs.get_flat(id, a) || !graphs_j3.get_flat(id, b) || a.graph.n != b.graph.n)
        tessera_fuzz::fail("graph %u differs when loaded with workers", id);
      for (int v = 0; v < a.graph.n; ++v)
        if (graphs.label_text(a.labels[v]) != graphs_j3.label_text(b.labels[v]) ||
            a.graph.out_start[v + 1] != b.graph.out_start[v + 1])
          tessera_fuzz::fail("graph %u differs when loaded with workers", id);
      for (uint32_t e = 0; e < a.graph.out_start[a.graph.n]; ++e)
        if (a.graph.out[e] != b.graph.out[e]) tessera_fuzz::fail("graph %u differs when loaded with workers", id);
    }
  }
  if (g_map.empty()) return 0;

  // The dataset file read as a query is its first record.
  run_options opts;
  opts.dataset = kDataset;  // the details file is kDetails
  opts.find_all_matches = false;
  opts.write_matches = false;
  find_outputs outputs(opts);
  if (!outputs.open()) tessera_fuzz::fail("the outputs cannot be opened: %s", outputs.message().c_str());
  query_res_map results;
  try {
    query_find(kDataset, db_map, g_map, graphs, outputs, results, opts);
  } catch (const tessera_fuzz::engine_failed&) {
    tessera_fuzz::fail("the first graph, asked as a query, stops the matcher");
  }
  // The details file is the run's own until the run ends and puts it in place.
  if (!outputs.finish("")) tessera_fuzz::fail("the outputs cannot be finished: %s", outputs.message().c_str());
  const long candidates = last_row_column(3);
  const long matching = last_row_column(4);
  if (candidates < 1 || matching < 1)
    tessera_fuzz::fail("the first graph does not find itself: %ld candidates, %ld matching", candidates,
                       matching);
  return 0;
}
