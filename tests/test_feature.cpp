// Feature counts and the first filter: the database map of the triangle
// worked example, the filter's answers, and a randomized check that the
// filter never drops a graph that really contains the query.

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "TesseraLibrary/all_path_visitor.h"
#include "TesseraLibrary/feature.h"
#include "tests/index_fixtures.h"

using namespace TesseraLibrary;
using tessera_test::read_graph;
using tessera_test::read_graphs;
using tessera_test::reset_tables;
using tessera_test::triangle;

namespace {

// Repeats each insert as often as its count, because a feature_set counts occurrences by repeated
// insertion: {{0, 2}, {7, 1}} inserts 0, 0, 7. A count of 0 inserts nothing.
feature_set set_of(const std::map<feature_t, unsigned>& counts) {
  feature_set s;
  for (const auto& c : counts)
    for (unsigned i = 0; i < c.second; ++i) s.insert(c.first);
  return s;
}

std::set<unsigned> first_filter(const feature_map& db, const feature_set& query) {
  std::set<unsigned> candidates{42};  // stale content must not survive
  db.match_query(query, candidates);
  return candidates;
}

// A graph's id is its position in the vector, so expected candidate sets can name graphs by index.
// The feature tables are not reset here; callers run reset_tables() first.
feature_map build_db(const std::vector<graph_t>& graphs) {
  feature_map db;
  for (unsigned id = 0; id < graphs.size(); ++id) {
    // A fresh map per graph keeps the counts of one graph from running into the next id.
    feature_map per_graph;
    find_all_path(graphs[id], per_graph);
    db.add_graph_features(per_graph, id);
  }
  db.set_max_size(static_cast<int>(graphs.size()));
  return db;
}

}  // namespace

TEST(FeatureOccurrence, OrderedCounts) {
  feature_occurrence occ;
  EXPECT_EQ(occ.get_occurrences(), 0u);
  EXPECT_EQ(occ.get_last_index(), 0u);
  // Out-of-order entries still end up ascending.
  occ.add(7);
  occ.add(2);
  // Adding an index already present raises its count instead of making a second entry, hence {7,
  // 2} below.
  occ.add(7);
  occ.add(4);
  EXPECT_TRUE(occ.insert(0, 5));
  EXPECT_FALSE(occ.insert(7, 9)) << "an entry already present stays";
  const std::vector<feature_occurrence::entry_t> expected = {{0, 5}, {2, 1}, {4, 1}, {7, 2}};
  EXPECT_EQ(std::vector<feature_occurrence::entry_t>(occ.begin(), occ.end()), expected);
  // The sum of the counts, 5 + 1 + 1 + 2, not the number of entries.
  EXPECT_EQ(occ.get_occurrences(), 9u);
  EXPECT_EQ(occ.get_last_index(), 7u);
  EXPECT_EQ(occ.count(3), 0u);

  feature_set s;
  for (int i = 0; i < 3; ++i) s.insert(11);
  // size() counts distinct features, while count() gives the repeats of one.
  EXPECT_EQ(s.size(), 1u);
  EXPECT_EQ(s.count(11), 3u);

  EXPECT_EQ(feature_map().get_last_index(), 0u);
  EXPECT_EQ(feature_map().get_max_size(), 0);
}

TEST(FeatureMap, TriangleDatabaseMap) {
  reset_tables();
  feature_map per_graph;
  find_all_path(read_graph(triangle), per_graph);
  feature_map db;
  db.add_graph_features(per_graph, 0);
  ASSERT_EQ(db.size(), 8u);
  // The loop relies on reset_tables(): numbering starts again at 0, so the triangle's eight
  // features are exactly 0 to 7.
  for (feature_t f = 0; f < 8; ++f) {
    const feature_occurrence* occ = db.find(f);
    ASSERT_NE(occ, nullptr);
    ASSERT_EQ(occ->size(), 1u);
    EXPECT_EQ(occ->count(0), f == 7 ? 1u : 2u) << "feature " << f;
  }
  // A second merge under the same id leaves the entries alone; a new id adds.
  db.add_graph_features(per_graph, 0);
  // Would be 4 if the second merge summed the counts.
  EXPECT_EQ(db.find(0)->count(0), 2u);
  db.add_graph_features(per_graph, 5);
  EXPECT_EQ(db.find(7)->count(5), 1u);
  // Follows the highest graph id, although only ids 0 and 5 were merged.
  EXPECT_EQ(db.get_last_index(), 5u);
}

TEST(FeatureMap, FirstFilter) {
  reset_tables();
  // Graph 0 the triangle; graph 1 the chain C-C-O (no 1 1 2 twice); graph 2
  // two triangles sharing the C-C edge.
  const auto graphs = read_graphs(std::string(triangle) + R"(#1
3
C
C
O
2
0 1
1 2
#2
4
C
C
O
O
5
0 1
1 2
2 0
0 3
3 1
)");
  const feature_map db = build_db(graphs);
  const feature_t absent = path_val + 3;

  struct row {
    const char* what;
    std::map<feature_t, unsigned> query;
    std::set<unsigned> expected;
  };
  // A graph stays when it has every queried feature at least as often as the query does. Feature 7
  // occurs once in graph 0, so asking for it twice leaves only graph 2, while asking once keeps
  // all three.
  const std::vector<row> rows = {
      {"the triangle as query", {{0, 2}, {2, 2}, {5, 2}}, {0, 2}},
      {"7 (O) twice", {{7, 2}}, {2}},
      {"7 once", {{7, 1}}, {0, 1, 2}},
      {"equal counts pass", {{0, 2}}, {0, 2}},
      {"one more than graph 0 has", {{0, 3}}, {2}},
      {"smallest feature absent", {{absent, 1}, {7, 1}}, {}},
      {"a later feature absent", {{7, 1}, {absent, 1}}, {}},
      {"empty query", {}, {}},
  };
  for (const row& r : rows)
    EXPECT_EQ(first_filter(db, set_of(r.query)), r.expected) << r.what;

  std::set<unsigned> c;
  db.get_filter_set(absent, 1, c);
  EXPECT_TRUE(c.empty());
  c = {0, 1, 2, 9};
  db.prune_filter_set(7, 1, c);
  EXPECT_EQ(c, (std::set<unsigned>{0, 1, 2})) << "an id without entry counts as 0";
  // Pruning by a feature the database lacks empties the set, since every id then counts as 0.
  db.prune_filter_set(absent, 1, c);
  EXPECT_TRUE(c.empty());
}

TEST(FeatureMap, FirstFilterKeepsEveryContainingGraph) {
  reset_tables();
  // The fixed seed repeats the same graphs from run to run, so the minimum counts at the end don't
  // fail by chance.
  std::mt19937 rng(7);
  std::vector<tessera_test::small_graph> data;
  std::vector<graph_t> graphs;
  for (int i = 0; i < 60; ++i) {
    data.push_back(tessera_test::random_graph(rng, 4 + rng() % 5, 3, rng() % 6, false));
    // Both vectors grow in step, so g below indexes the source graph and is also its database id.
    graphs.push_back(data.back().build());
  }
  const feature_map db = build_db(graphs);

  int contained = 0, pruned = 0, kept_without = 0;
  for (int q = 0; q < 150; ++q) {
    // Queries have 2 to 4 vertices and data graphs 4 to 8, so no query is too large to fit.
    const auto query = tessera_test::random_graph(rng, 2 + rng() % 3, 3, rng() % 3, false);
    feature_set set;
    std::vector<feature_set> per_vertex;
    find_query_path(query.build(), set, per_vertex);
    const std::set<unsigned> candidates = first_filter(db, set);
    for (unsigned g = 0; g < data.size(); ++g) {
      // The truth comes from enumerating the matches themselves, independently of the feature
      // counts under test.
      const bool contains = !tessera_test::monomorphisms(query, data[g]).all().empty();
      const bool kept = candidates.count(g) != 0;
      // Only a lost containing graph is an error. Matching counts are necessary but not
      // sufficient, so a kept graph without the query is merely tallied.
      if (contains) {
        ++contained;
        EXPECT_TRUE(kept) << "query " << q << " is in graph " << g << " but was filtered out";
      } else {
        kept ? ++kept_without : ++pruned;
      }
    }
  }
  // The cases must be varied: containing pairs, pairs the filter removes, and
  // pairs it cannot rule out (left to verification).
  EXPECT_GT(contained, 1000);
  // The three tallies add up to 150 * 60 = 9000 pairs.
  EXPECT_GT(pruned, 2000);
  EXPECT_GT(kept_without, 20);
}
