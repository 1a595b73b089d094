// The number of monomorphisms the engine finds, against Boost.Graph's own
// VF2 on random small labelled graphs, directed and undirected.

#include <gtest/gtest.h>

#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/vf2_sub_graph_iso.hpp>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "argedit.h"
#include "argraph.h"
#include "match.h"
#include "verification/nardo_match.h"
#include "verification/point.h"
#include "vf2_mono_state.h"

namespace {

struct random_graph {
  int nodes;
  std::vector<int> labels;
  std::vector<std::pair<int, int>> edges;  // each unordered pair once when undirected
};

// No self loops and no parallel edges: the engine, like the graph list
// format, has neither. Each ordered (directed) or unordered pair is an edge
// with probability density.
random_graph make_random(std::mt19937& rng, int nodes, int label_count, double density,
                         bool directed) {
  random_graph g{nodes, {}, {}};
  std::uniform_int_distribution<int> label(0, label_count - 1);
  std::bernoulli_distribution edge(density);
  for (int i = 0; i < nodes; ++i) g.labels.push_back(label(rng));
  for (int a = 0; a < nodes; ++a)
    for (int b = directed ? 0 : a + 1; b < nodes; ++b)
      if (a != b && edge(rng)) g.edges.emplace_back(a, b);
  std::shuffle(g.edges.begin(), g.edges.end(), rng);
  return g;
}

template <typename BoostGraph>
BoostGraph to_boost(const random_graph& g) {
  BoostGraph b(static_cast<size_t>(g.nodes));
  for (const auto& e : g.edges) boost::add_edge(e.first, e.second, b);
  return b;
}

template <typename BoostGraph>
long boost_count(const random_graph& small, const random_graph& large) {
  const BoostGraph b1 = to_boost<BoostGraph>(small);
  const BoostGraph b2 = to_boost<BoostGraph>(large);
  long count = 0;
  auto callback = [&count](auto&&, auto&&) {
    ++count;
    return true;
  };
  auto same_label = [&](auto v1, auto v2) {
    return small.labels[static_cast<size_t>(v1)] == large.labels[static_cast<size_t>(v2)];
  };
  boost::vf2_subgraph_mono(b1, b2, callback, boost::vertex_order_by_mult(b1),
                           boost::vertices_equivalent(same_label));
  return count;
}

// The graph in matcher form; an undirected edge becomes both directions.
struct engine_graph {
  engine_graph(const random_graph& g, bool directed) {
    for (int i = 0; i < g.nodes; ++i)
      labels.emplace_back(
          Point<std::string>(std::string(1, static_cast<char>('A' + g.labels[static_cast<size_t>(i)]))),
          Point<int>(i));
    for (int i = 0; i < g.nodes; ++i) edit.InsertNode(&labels[static_cast<size_t>(i)]);
    for (const auto& e : g.edges) {
      edit.InsertEdge(static_cast<node_id>(e.first), static_cast<node_id>(e.second), nullptr);
      if (!directed)
        edit.InsertEdge(static_cast<node_id>(e.second), static_cast<node_id>(e.first), nullptr);
    }
  }
  std::vector<multi_point_t> labels;
  ARGEdit edit;
};

bool same_engine_label(void* a, void* b) {
  return static_cast<multi_point_t*>(a)->first.value() ==
         static_cast<multi_point_t*>(b)->first.value();
}

bool count_all(int, node_id*, node_id*, void* count) {
  ++*static_cast<long*>(count);
  return false;
}

long engine_count(engine_graph& small, engine_graph& large, bool sort_nodes) {
  ARGraph_impl g1(&small.edit), g2(&large.edit);
  g1.SetNodeCompat(same_engine_label);
  VF2MonoState s0(&g1, &g2, sort_nodes);
  long count = 0;
  const int reported = match(&s0, count_all, &count);
  EXPECT_EQ(reported, count);
  return count;
}

typedef boost::adjacency_list<boost::vecS, boost::vecS, boost::undirectedS> undirected_t;
typedef boost::adjacency_list<boost::vecS, boost::vecS, boost::bidirectionalS> directed_t;

}  // namespace

TEST(VF2CrossCheck, MonomorphismCountsAgreeWithBoost) {
  std::mt19937 rng(20240611);
  std::uniform_int_distribution<int> small_nodes(1, 6), extra_nodes(-1, 4), labels(1, 3);
  std::uniform_real_distribution<double> density(0.15, 0.8);

  int cases = 0, with_matches = 0, without_matches = 0, directed_cases = 0, over_cap = 0;
  std::set<long> distinct_counts;
  for (int round = 0; round < 400; ++round) {
    const bool directed = round % 2 == 1;
    const int n1 = small_nodes(rng);
    const int n2 = std::max(1, n1 + extra_nodes(rng));
    const int label_count = labels(rng);
    // The pattern is sparser than the target, so that matches are common.
    const double d2 = density(rng);
    const random_graph small = make_random(rng, n1, label_count, d2 * 0.6, directed);
    const random_graph large = make_random(rng, n2, label_count, d2, directed);

    const long expected =
        directed ? boost_count<directed_t>(small, large) : boost_count<undirected_t>(small, large);
    engine_graph e1(small, directed), e2(large, directed);
    EXPECT_EQ(engine_count(e1, e2, false), expected) << "round " << round;
    EXPECT_EQ(engine_count(e1, e2, true), expected) << "round " << round << " (sorted)";

    // The verification routines on the same pair: capped count with the
    // label comparator, and the first-match test with an all-true matrix.
    std::vector<std::vector<bool>> matrix(static_cast<size_t>(n1),
                                          std::vector<bool>(static_cast<size_t>(n2), true));
    EXPECT_EQ(nardo_match_by_label(0, e2.edit, e1.edit, false), std::min(expected, 100L))
        << "round " << round;
    EXPECT_EQ(nardo_match_by_center_multi(0, e2.edit, matrix, e1.edit, false, 0, false),
              expected > 0 ? 1 : 0)
        << "round " << round;

    ++cases;
    directed_cases += directed;
    (expected > 0 ? with_matches : without_matches)++;
    over_cap += expected > 100;
    distinct_counts.insert(expected);
  }
  // The generator must give varied cases, or the comparison proves little.
  EXPECT_EQ(cases, 400);
  EXPECT_EQ(directed_cases, 200);
  EXPECT_GE(with_matches, 150);
  EXPECT_GE(without_matches, 100);
  EXPECT_GE(over_cap, 10);
  EXPECT_GE(distinct_counts.size(), 30u);
}
