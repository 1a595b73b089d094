// The bounded path walk and the feature visitors: the exact event order (it
// decides the feature ids written into the database file), the features of
// the triangle worked example, and the maximal paths of a query.

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "TesseraLibrary/all_path_visitor.h"
#include "tests/index_fixtures.h"

using namespace TesseraLibrary;
using tessera_test::make_graph;
using tessera_test::read_graph;
using tessera_test::reset_tables;
using tessera_test::triangle;

namespace {

// Writes the events as "s0 d1 f1 f0".
struct recording_visitor {
  std::string events;
  void add(char kind, unsigned v) {
    if (!events.empty()) events += ' ';
    events += kind;
    events += std::to_string(v);
  }
  void start_vertex(unsigned v, const graph_t&) { add('s', v); }
  void discover_vertex(unsigned v, char, const graph_t&) { add('d', v); }
  void finish_vertex(unsigned v, const graph_t&) { add('f', v); }
};

std::string walk(const graph_t& g, unsigned start) {
  recording_visitor rec;
  all_path_DFS(g, rec, start);
  return rec.events;
}

// The same walk written recursively, as an independent statement of the
// order: neighbours in incidence-list order, a vertex on the path is skipped,
// a path of max_depth vertices is not extended.
void reference_walk(const graph_t& g, std::vector<unsigned>& path, recording_visitor& rec) {
  if (static_cast<int>(path.size()) == max_depth) return;
  for (auto [it, end] = boost::out_edges(path.back(), g); it != end; ++it) {
    const unsigned w = static_cast<unsigned>(boost::target(*it, g));
    if (std::find(path.begin(), path.end(), w) != path.end()) continue;
    rec.add('d', w);
    path.push_back(w);
    reference_walk(g, path, rec);
    path.pop_back();
    rec.add('f', w);
  }
}

std::string reference(const graph_t& g, unsigned start) {
  recording_visitor rec;
  rec.add('s', start);
  std::vector<unsigned> path{start};
  reference_walk(g, path, rec);
  rec.add('f', start);
  return rec.events;
}

typedef std::map<feature_t, unsigned> counts_t;

counts_t counts_of(const feature_set& s) { return counts_t(s.begin(), s.end()); }

std::map<feature_t, std::map<uint32_t, uint32_t>> contents(const feature_map& m) {
  std::map<feature_t, std::map<uint32_t, uint32_t>> out;
  for (const auto& r : m)
    for (const auto& e : r.second) out[r.first][e.first] = e.second;
  return out;
}

}  // namespace

TEST(PathWalk, EventOrderOfSmallShapes) {
  struct row {
    const char* what;
    std::vector<char> codes;
    std::vector<std::pair<unsigned, unsigned>> edges;
    unsigned start;
    const char* events;
  };
  const std::vector<row> rows = {
      {"isolated vertex", {1}, {}, 0, "s0 f0"},
      {"one edge", {1, 1}, {{0, 1}}, 0, "s0 d1 f1 f0"},
      {"one edge, from its far end", {1, 1}, {{0, 1}}, 1, "s1 d0 f0 f1"},
      {"triangle", {1, 1, 2}, {{0, 1}, {1, 2}, {2, 0}}, 0, "s0 d1 d2 f2 f1 d2 d1 f1 f2 f0"},
      {"chain of five stops at four vertices",
       {1, 1, 1, 1, 1},
       {{0, 1}, {1, 2}, {2, 3}, {3, 4}},
       0,
       "s0 d1 d2 d3 f3 f2 f1 f0"},
      {"parallel edge followed once per edge", {1, 1}, {{0, 1}, {0, 1}}, 0, "s0 d1 f1 d1 f1 f0"},
      {"self-loop on the start", {1}, {{0, 0}}, 0, "s0 f0"},
      {"self-loop further on", {1, 1}, {{0, 1}, {1, 1}}, 0, "s0 d1 f1 f0"},
      // Vertex 2 leaves the path and joins it again by the other way round.
      {"square",
       {1, 1, 1, 1},
       {{0, 1}, {1, 2}, {2, 3}, {3, 0}},
       0,
       "s0 d1 d2 d3 f3 f2 f1 d3 d2 d1 f1 f2 f3 f0"},
  };
  for (const row& r : rows) {
    const graph_t g = make_graph(r.codes, r.edges);
    EXPECT_EQ(walk(g, r.start), r.events) << r.what;
    EXPECT_EQ(reference(g, r.start), r.events) << r.what << " (reference walk)";
  }
}

TEST(PathWalk, MatchesRecursiveReferenceOnRandomMultigraphs) {
  std::mt19937 rng(20240611);
  int with_loops = 0, with_parallel = 0, longest = 0;
  for (int round = 0; round < 300; ++round) {
    const unsigned n = 1 + rng() % 7;
    const auto sg = tessera_test::random_graph(rng, n, 3, rng() % 8, true);
    const graph_t g = sg.build();
    for (const auto& e : sg.edges) {
      with_loops += e.first == e.second;
      with_parallel +=
          std::count(sg.edges.begin(), sg.edges.end(), e) +
              std::count(sg.edges.begin(), sg.edges.end(), std::make_pair(e.second, e.first)) >
          1;
    }
    for (unsigned s = 0; s < n; ++s) {
      const std::string events = walk(g, s);
      ASSERT_EQ(events, reference(g, s)) << "round " << round << " start " << s;
      longest = std::max(longest, static_cast<int>(events.size()));
    }
  }
  // The generator must really produce the shapes that matter.
  EXPECT_GT(with_loops, 20);
  EXPECT_GT(with_parallel, 20);
  EXPECT_GT(longest, 100);
}

TEST(PathWalk, StackContract) {
  my_stack stack;
  stack_item_t items[max_depth + 1];
  EXPECT_TRUE(stack.empty());
  for (int i = 0; i < max_depth; ++i) stack.push_back(&items[i]);
  EXPECT_EQ(stack.back(), &items[max_depth - 1]);
  EXPECT_DEATH(stack.push_back(&items[max_depth]), "m_index");
  stack.clear();
  EXPECT_TRUE(stack.empty());
  EXPECT_DEATH(stack.pop_back(), "m_index");
}

TEST(PathFeatures, TriangleIdsAndPerGraphCounts) {
  reset_tables();
  const graph_t g = read_graph(triangle);
  feature_map per_graph;
  find_all_path(g, per_graph);

  // Ids in the order paths are finished: from 0 the label paths 1 1 2, 1 1,
  // 1 2 1, 1 2, 1; from 2 the new ones 2 1 1, 2 1, 2.
  const std::vector<std::pair<std::vector<char>, feature_t>> expected_paths = {
      {{1}, 4},    {{1, 1}, 1}, {{1, 1, 2}, 0}, {{1, 2}, 3},
      {{1, 2, 1}, 2}, {{2}, 7},    {{2, 1}, 6},    {{2, 1, 1}, 5}};
  EXPECT_EQ(path_map.entries(), expected_paths);
  EXPECT_EQ(path_val, 8u);

  const std::map<uint32_t, uint32_t> ends{{0, 1}, {1, 1}};
  const std::map<feature_t, std::map<uint32_t, uint32_t>> expected = {
      {0, ends}, {1, ends}, {2, ends}, {3, ends}, {4, ends}, {5, {{2, 2}}}, {6, {{2, 2}}}, {7, {{2, 1}}}};
  EXPECT_EQ(contents(per_graph), expected);
  EXPECT_EQ(per_graph.get_last_index(), 2u);
  unsigned paths = 0;
  for (const auto& r : per_graph) paths += r.second.get_occurrences();
  EXPECT_EQ(paths, 15u);
}

TEST(PathFeatures, TriangleAsQueryRecordsMaximalPaths) {
  reset_tables();
  const graph_t g = read_graph(triangle);
  feature_map per_graph;
  find_all_path(g, per_graph);

  feature_set query;
  std::vector<feature_set> per_vertex;
  find_query_path(read_graph(triangle), query, per_vertex);
  EXPECT_EQ(counts_of(query), (counts_t{{0, 2}, {2, 2}, {5, 2}}));
  ASSERT_EQ(per_vertex.size(), 3u);
  EXPECT_EQ(counts_of(per_vertex[0]), (counts_t{{0, 1}, {2, 1}}));
  EXPECT_EQ(counts_of(per_vertex[1]), (counts_t{{0, 1}, {2, 1}}));
  EXPECT_EQ(counts_of(per_vertex[2]), (counts_t{{5, 2}}));
  EXPECT_EQ(path_val, 8u) << "a query of known label paths adds no feature";
}

TEST(PathFeatures, SmallShapes) {
  reset_tables();
  // C-O: the two directions are two features, one at each end.
  {
    feature_map m;
    find_all_path(make_graph({1, 2}, {{0, 1}}), m);
    feature_t co = 0, oc = 0;
    ASSERT_TRUE(path_map.find({1, 2}, co));
    ASSERT_TRUE(path_map.find({2, 1}, oc));
    EXPECT_NE(co, oc);
    EXPECT_EQ(m.find(co)->count(0), 1u);
    EXPECT_EQ(m.find(co)->count(1), 0u);
    EXPECT_EQ(m.find(oc)->count(1), 1u);
  }
  // C-O-C: the palindrome 1 2 1 is one feature, counted from both ends.
  {
    feature_map m;
    find_all_path(make_graph({1, 2, 1}, {{0, 1}, {1, 2}}), m);
    feature_t coc = 0;
    ASSERT_TRUE(path_map.find({1, 2, 1}, coc));
    EXPECT_EQ(m.find(coc)->get_occurrences(), 2u);
    EXPECT_EQ(m.find(coc)->count(0), 1u);
    EXPECT_EQ(m.find(coc)->count(2), 1u);
  }
  // A query vertex without edges records its own one-label path; a label
  // path met for the first time gets the next free id.
  {
    const feature_t next = path_val;
    feature_set query;
    std::vector<feature_set> per_vertex;
    find_query_path(make_graph({1, 1, 3}, {{0, 1}}), query, per_vertex);
    feature_t cc = 0, n = 0;
    ASSERT_TRUE(path_map.find({1, 1}, cc));
    ASSERT_TRUE(path_map.find({3}, n));
    EXPECT_EQ(cc, next) << "first finished: 1 1 from vertex 0";
    EXPECT_EQ(n, next + 1);
    EXPECT_EQ(path_val, next + 2);
    EXPECT_EQ(counts_of(per_vertex[2]), (counts_t{{n, 1}}));
    EXPECT_EQ(counts_of(per_vertex[0]), (counts_t{{cc, 1}}));
    EXPECT_EQ(counts_of(query), (counts_t{{cc, 2}, {n, 1}}));
  }
}

TEST(PathFeatures, LabelPathOrderUsesSignedCodesAndCode0) {
  reset_tables();
  // Codes above 127 are negative as signed bytes and sort first; code 0 (the
  // 253rd label) is a code like any other; a prefix comes before its
  // extensions.
  const std::vector<std::vector<char>> paths = {
      {5}, {static_cast<char>(0x80)}, {0}, {0, static_cast<char>(0x80)}, {static_cast<char>(0xFF), 0},
      {0, 0, 0, 0}, {127, 1}, {0, 0}};
  for (const auto& p : paths) get_feature_from_path(p);
  std::vector<std::vector<char>> listed;
  for (const auto& e : path_map.entries()) listed.push_back(e.first);
  std::vector<std::vector<char>> expected = paths;
  std::sort(expected.begin(), expected.end(), [](const std::vector<char>& a, const std::vector<char>& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
      return static_cast<signed char>(x) < static_cast<signed char>(y);
    });
  });
  EXPECT_EQ(listed, expected);
  for (std::size_t i = 0; i < paths.size(); ++i) {
    feature_t id = 99;
    ASSERT_TRUE(path_map.find(paths[i], id));
    EXPECT_EQ(id, i);
  }
}
