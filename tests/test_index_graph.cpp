// The build's fast route (index_graph) against the route through per-graph
// maps: same feature ids, same database map, same bit indexes, same file.

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "TesseraLibrary/all_path_visitor.h"
#include "TesseraLibrary/feature.h"
#include "database/graph_map.h"
#include "database/index_graph.h"
#include "tests/index_fixtures.h"

using namespace TesseraLibrary;
using tessera_test::reset_tables;

namespace {

// What one route leaves behind, held by value so that the first route's results outlast the table
// reset that starts the second.
struct built {
  std::vector<std::pair<std::vector<char>, feature_t>> paths;
  feature_map db;
  graph_map graphs;
  std::string file;
};

template <typename Route>
built build_with(const std::vector<graph_t>& graphs, Route route) {
  // Both routes number paths through the global path_map; ids left from an earlier build would
  // make the comparison depend on which route ran first.
  reset_tables();
  built b;
  // A graph's id is its position in the vector, so both routes see the same ids in the same order.
  for (unsigned id = 0; id < graphs.size(); ++id) route(graphs[id], id, b.db, b.graphs);
  b.db.set_max_size(static_cast<int>(graphs.size()));
  b.paths = path_map.entries();
  std::ostringstream out;
  ::testing::internal::CaptureStdout();
  // Both saves go to one stream, database map first, so the final string comparison covers the two
  // together.
  EXPECT_TRUE(b.db.save(out) && b.graphs.save(out));
  ::testing::internal::GetCapturedStdout();
  b.file = out.str();
  return b;
}

// The reference route: collects one graph's features in a map of its own, then derives both the
// database entries and the bit index from it.
void through_per_graph_map(const graph_t& g, unsigned id, feature_map& db, graph_map& graphs) {
  feature_map per_graph;
  find_all_path(g, per_graph);
  db.add_graph_features(per_graph, id);
  graphs[id] = graph_info<feature_map_bitarray>(feature_map_bitarray(per_graph));
}

void expect_same(const std::vector<graph_t>& graphs, const char* what) {
  const built a = build_with(graphs, through_per_graph_map);
  const built b = build_with(graphs, index_graph);
  EXPECT_EQ(a.paths, b.paths) << what;
  EXPECT_TRUE(a.db == b.db) << what;
  ASSERT_EQ(a.graphs.size(), b.graphs.size()) << what;
  // With the sizes already equal, finding each id of a in b is enough to show the same set of ids.
  for (const auto& g : a.graphs)
    EXPECT_TRUE(g.second.info() == b.graphs.at(g.first).info()) << what << ": graph " << g.first;
  EXPECT_EQ(a.file, b.file) << what;
}

}  // namespace

TEST(IndexGraph, SameResultsOnMolecules) {
  reset_tables();
  const std::string text =
      tessera_test::read_file(std::string(TESSERA_SOURCE_DIR) + "/tests/data/molecules.txt");
  const auto graphs = tessera_test::read_graphs(text);
  // An empty or shortened read would let the comparison pass having checked little.
  ASSERT_EQ(graphs.size(), 775u);
  expect_same(graphs, "molecules");
}

TEST(IndexGraph, SameResultsOnRandomMultigraphs) {
  // The fixed seed repeats the same number sequence on each run, so a failing graph number can be
  // reproduced.
  std::mt19937 rng(3);
  std::vector<graph_t> graphs;
  // Wide graphs too (bit rows of several bytes), self-loops, repeated edges,
  // and codes above 127.
  for (int i = 0; i < 200; ++i) {
    auto g = tessera_test::random_graph(rng, 1 + rng() % 30, 5, rng() % 20, true);
    // A code of 3 becomes 150, which a signed char holds as -106.
    for (char& c : g.codes) c = static_cast<char>(c * 50);
    graphs.push_back(g.build());
  }
  expect_same(graphs, "random");
}
