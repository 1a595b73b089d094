// The per-graph bit index and the second filter: the triangle worked example,
// the rules for features a graph lacks, and a randomized check that no pairing
// of a real embedding is ever ruled out.

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "TesseraLibrary/all_path_visitor.h"
#include "TesseraLibrary/feature.h"
#include "database/db_query_mapping.h"
#include "database/graph_map.h"
#include "tests/index_fixtures.h"

using namespace TesseraLibrary;
using tessera_test::read_graph;
using tessera_test::reset_tables;
using tessera_test::triangle;

namespace {

// Checks the second filter from the index up to the finished matrix. Data graphs go through
// index_of, which turns their path features into one bit array per feature, while find_query_path
// gives each query vertex its own feature set. db_query_mapping joins the two into a matrix per
// candidate graph, with a row for each query vertex and a column for each data vertex. The fixed
// cases pin exact bits on the triangle and on a hand-made index; the random case compares the
// matrix with match_query and with real embeddings.
typedef std::vector<std::vector<bool>> matrix_t;

// Positions come out in ascending order, so a result compares directly with a literal list. The
// array's length is lost here, which is why the tests check size() separately.
std::vector<int> set_bits(const bit_array& a) {
  std::vector<int> out;
  for (int i = 0; i < a.bits(); ++i)
    if (a.read(i)) out.push_back(i);
  return out;
}

// The feature map ends with this call, so the index must hold its own bits.
graph_info<feature_map_bitarray> index_of(const graph_t& g) {
  feature_map per_graph;
  find_all_path(g, per_graph);
  return graph_info<feature_map_bitarray>(feature_map_bitarray(per_graph));
}

// The triangle is both data graph 0 and the query. GoogleTest makes a fresh fixture for each test,
// so no test sees another's graphs.
struct triangle_db : ::testing::Test {
  void SetUp() override {
    // Must come before the indexing: the tests below name features by the literal numbers 0 to 7.
    reset_tables();
    graphs[0] = index_of(read_graph(triangle));
    find_query_path(read_graph(triangle), query, per_vertex);
  }
  graph_map graphs;
  feature_set query;
  std::vector<feature_set> per_vertex;
};

}  // namespace

TEST_F(triangle_db, BitIndex) {
  const feature_map_bitarray& index = graphs[0].info();
  EXPECT_EQ(index.get_max_size(), 3);
  ASSERT_EQ(index.size(), 8u);
  for (feature_t f = 0; f < 8; ++f) {
    feature_occurrence_bitarray a;
    ASSERT_TRUE(index.get_array(f, a));
    EXPECT_EQ(a.size(), 3u);
    // Features 0 to 4 occur at vertices 0 and 1, features 5 to 7 at vertex 2 alone.
    const std::vector<int> expected = f < 5 ? std::vector<int>{0, 1} : std::vector<int>{2};
    EXPECT_EQ(set_bits(a), expected) << "feature " << f;
  }
  EXPECT_FALSE(index.contains(8));
}

TEST_F(triangle_db, CandidateMatrix) {
  candidate_map result;
  result[7] = matrix_t{{true}};  // from an earlier query: must go
  db_query_mapping({0}, graphs, per_vertex, result, "unused");
  ASSERT_EQ(result.size(), 1u);
  // Query vertices 0 and 1 may each go to 0 or 1, and vertex 2 only to itself.
  EXPECT_EQ(result.at(0), (matrix_t{{true, true, false}, {true, true, false}, {false, false, true}}));

  db_query_mapping({}, graphs, per_vertex, result, "unused");
  EXPECT_TRUE(result.empty());

  db_query_mapping({0, 3}, graphs, per_vertex, result, "unused");
  EXPECT_EQ(result.size(), 1u) << "candidate 3 has no record";
  EXPECT_EQ(result.count(3), 0u);
}

TEST(SecondFilter, FeaturesTheGraphLacks) {
  // An index with features 3 (at vertices 0, 1) and 5 (at vertex 2) only.
  feature_map per_graph;
  // The highest vertex, 2, makes the arrays 3 long, hence the three columns in every expected row.
  per_graph.add_feature(3, 0);
  per_graph.add_feature(3, 1);
  per_graph.add_feature(5, 2);
  graph_map graphs;
  graphs[0] = graph_info<feature_map_bitarray>(feature_map_bitarray(per_graph));

  struct row {
    const char* what;
    std::vector<std::vector<feature_t>> sets;
    matrix_t expected;
  };
  // The first two rows depend on the set giving 1 before 3 and 3 before 4. In the third, {0,1} AND
  // {2} leaves nothing.
  const std::vector<row> rows = {
      {"first feature absent: all-false row, graph kept", {{1, 3}}, {{false, false, false}}},
      {"further feature absent: row unchanged", {{3, 4}}, {{true, true, false}}},
      {"AND of two features", {{3, 5}}, {{false, false, false}}},
      {"empty per-vertex set: all-false row", {{}, {5}}, {{false, false, false}, {false, false, true}}},
  };
  for (const row& r : rows) {
    // Sized by the row's sets, so an empty set still gets its matrix row.
    std::vector<feature_set> sets(r.sets.size());
    for (std::size_t u = 0; u < r.sets.size(); ++u)
      for (feature_t f : r.sets[u]) sets[u].insert(f);
    candidate_map result;
    db_query_mapping({0}, graphs, sets, result, "");
    ASSERT_EQ(result.count(0), 1u) << r.what;
    EXPECT_EQ(result.at(0), r.expected) << r.what;
  }

  // An index without bits gives rows of length 0: the graph is dropped.
  graphs[1] = graph_info<feature_map_bitarray>();
  std::vector<feature_set> sets(1);
  sets[0].insert(3);
  candidate_map result;
  // Graph 0 stays in the same call: dropping is decided per graph, and by row length, since an
  // all-false row kept its graph above.
  db_query_mapping({0, 1}, graphs, sets, result, "");
  EXPECT_EQ(result.size(), 1u);
  EXPECT_EQ(result.count(1), 0u);
}

TEST_F(triangle_db, SingleVertexStepOnArraysOfOtherSizes) {
  const feature_map_bitarray& index = graphs[0].info();
  feature_set vertex;
  vertex.insert(0);
  vertex.insert(7);  // {0,1} AND {2}

  // A longer array keeps its tail through the assignment of the first
  // feature; a further feature is ANDed in as a copy grown to its length.
  feature_occurrence_bitarray longer(6);
  longer.update(4);
  feature_set only_first;
  only_first.insert(0);
  index.match_query(only_first, longer);
  EXPECT_EQ(longer.size(), 6u);
  EXPECT_EQ(set_bits(longer), (std::vector<int>{0, 1, 4}));
  // Feature 0 first gives {0,1,4} again; feature 7, grown from 3 to 6 places, holds only bit 2, so
  // the AND clears the tail bit 4 too.
  index.match_query(vertex, longer);
  EXPECT_EQ(longer.size(), 6u);
  EXPECT_EQ(set_bits(longer), std::vector<int>{});

  // Here the array must grow from 2 to 3 places, or bit 2 of feature 5 would have no room.
  feature_occurrence_bitarray shorter(2);
  feature_set five;
  five.insert(5);
  index.match_query(five, shorter);
  EXPECT_EQ(shorter.size(), 3u);
  EXPECT_EQ(set_bits(shorter), (std::vector<int>{2}));

  feature_occurrence_bitarray untouched(3);
  index.match_query(feature_set(), untouched);
  EXPECT_TRUE(set_bits(untouched).empty()) << "an empty set leaves the array as it was";
}

TEST(SecondFilter, NeverRulesOutAnEmbeddingAndMatchesTheOneVertexStep) {
  // Reset once, before graphs and queries alike: their features are matched by number, so nothing
  // may renumber them in between.
  reset_tables();
  std::mt19937 rng(99);
  std::vector<tessera_test::small_graph> data;
  graph_map graphs;
  for (unsigned i = 0; i < 50; ++i) {
    data.push_back(tessera_test::random_graph(rng, 4 + rng() % 9, 3, rng() % 6, false));
    graphs[i] = index_of(data.back().build());
  }
  int pairings = 0, false_entries = 0;
  for (int q = 0; q < 120; ++q) {
    const auto query = tessera_test::random_graph(rng, 2 + rng() % 3, 3, rng() % 3, false);
    feature_set set;
    std::vector<feature_set> per_vertex;
    find_query_path(query.build(), set, per_vertex);
    std::set<unsigned> all;
    for (unsigned g = 0; g < data.size(); ++g) all.insert(g);
    candidate_map result;
    db_query_mapping(all, graphs, per_vertex, result, "");
    ASSERT_EQ(result.size(), data.size());
    for (unsigned g = 0; g < data.size(); ++g) {
      const matrix_t& m = result.at(g);
      const feature_map_bitarray& index = graphs[g].info();
      // The matrix rows equal the one-vertex step run on its own.
      for (std::size_t u = 0; u < per_vertex.size(); ++u) {
        // A new array for each row, because match_query leaves old bits standing for an empty set.
        feature_occurrence_bitarray a(static_cast<unsigned>(index.get_max_size()));
        index.match_query(per_vertex[u], a);
        for (int v = 0; v < index.get_max_size(); ++v) {
          ASSERT_EQ(m[u][v], a.read(v) != 0) << "query " << q << " graph " << g;
          false_entries += !m[u][v];
        }
      }
      for (const auto& emb : tessera_test::monomorphisms(query, data[g]).all()) {
        for (std::size_t u = 0; u < emb.size(); ++u) {
          ++pairings;
          // emb[u] is the data vertex that query vertex u maps to; a false entry here would lose a
          // real match.
          EXPECT_TRUE(m[u][emb[u]]) << "query " << q << " graph " << g << " vertex " << u;
        }
      }
    }
  }
  // Guards against an empty pass: without embeddings the check above never runs, and an all-true
  // matrix would satisfy it.
  EXPECT_GT(pairings, 1000);
  EXPECT_GT(false_entries, 10000) << "the filter must have something to rule out";
}
