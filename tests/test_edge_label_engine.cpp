// Edge labels in the engine: every search that decides a match (the classic
// state with its edge comparator, the flat walk with and without its plan,
// the ordered search) against Boost.Graph's VF2 with an edge comparator, on
// random graphs whose edges carry labels and whose patterns leave some edges
// without one (such an edge fits any label).

#include <gtest/gtest.h>

#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/vf2_sub_graph_iso.hpp>

#include <algorithm>
#include <random>
#include <set>
#include <vector>

#include "argedit.h"
#include "argraph.h"
#include "flat_graph.h"
#include "match.h"
#include "matching_order.h"
#include "ordered_mono_search.h"
#include "verification/automorphisms.h"
#include "vf2_mono_flat.h"
#include "vf2_mono_state.h"

namespace {

struct labelled_edge {
  int a, b;
  int label;  // 0: none
};

struct random_graph {
  int nodes;
  std::vector<int> labels;
  std::vector<labelled_edge> edges;  // each unordered pair once when undirected
};

// No self loops and no parallel edges, as the readers take them. Edge labels
// 1 .. edge_labels; a pattern edge has none with probability wild. A directed
// pair may hold both arcs, with labels of their own.
random_graph make_random(std::mt19937& rng, int nodes, int vertex_labels, int edge_labels,
                         double density, bool directed, double wild) {
  random_graph g{nodes, {}, {}};
  std::uniform_int_distribution<int> label(0, vertex_labels - 1), edge_label(1, edge_labels);
  std::bernoulli_distribution edge(density), none(wild);
  for (int i = 0; i < nodes; ++i) g.labels.push_back(label(rng));
  for (int a = 0; a < nodes; ++a)
    for (int b = directed ? 0 : a + 1; b < nodes; ++b)
      if (a != b && edge(rng)) g.edges.push_back({a, b, none(rng) ? 0 : edge_label(rng)});
  std::shuffle(g.edges.begin(), g.edges.end(), rng);
  return g;
}

struct edge_prop {
  int label;
};
typedef boost::adjacency_list<boost::vecS, boost::vecS, boost::undirectedS, boost::no_property,
                              edge_prop>
    undirected_t;
typedef boost::adjacency_list<boost::vecS, boost::vecS, boost::bidirectionalS, boost::no_property,
                              edge_prop>
    directed_t;

template <typename BoostGraph>
long boost_count(const random_graph& small, const random_graph& large) {
  BoostGraph b1(static_cast<size_t>(small.nodes)), b2(static_cast<size_t>(large.nodes));
  for (const auto& e : small.edges) boost::add_edge(e.a, e.b, edge_prop{e.label}, b1);
  for (const auto& e : large.edges) boost::add_edge(e.a, e.b, edge_prop{e.label}, b2);
  long count = 0;
  auto callback = [&count](auto&&, auto&&) {
    ++count;
    return true;
  };
  auto same_label = [&](auto v1, auto v2) {
    return small.labels[static_cast<size_t>(v1)] == large.labels[static_cast<size_t>(v2)];
  };
  auto same_edge = [&](auto e1, auto e2) {
    const int l1 = b1[e1].label;
    return l1 == 0 || l1 == b2[e2].label;
  };
  boost::vf2_subgraph_mono(b1, b2, callback, boost::vertex_order_by_mult(b1),
                           boost::vertices_equivalent(same_label).edges_equivalent(same_edge));
  return count;
}

// The graph in matcher form: node attributes point at the labels, edge
// attributes are the labels themselves; an undirected edge goes both ways.
ARGEdit to_edit(const random_graph& g, bool directed, std::vector<int>& labels) {
  labels = g.labels;
  ARGEdit edit;
  for (int i = 0; i < g.nodes; ++i) edit.InsertNode(&labels[static_cast<size_t>(i)]);
  for (const auto& e : g.edges) {
    void* attr = EdgeLabelAttr(static_cast<edge_label_t>(e.label));
    edit.InsertEdge(static_cast<node_id>(e.a), static_cast<node_id>(e.b), attr);
    if (!directed) edit.InsertEdge(static_cast<node_id>(e.b), static_cast<node_id>(e.a), attr);
  }
  return edit;
}

bool same_int(void* a, void* b) { return *static_cast<int*>(a) == *static_cast<int*>(b); }

bool count_all(int, node_id*, node_id*, void* count) {
  ++*static_cast<long*>(count);
  return false;
}

long classic_count(ARGEdit& small, ARGEdit& large) {
  ARGraph_impl g1(&small), g2(&large);
  g1.SetNodeCompat(same_int);
  g1.SetEdgeComparator(new EdgeLabelComparator);
  VF2MonoState s0(&g1, &g2, false);
  long count = 0;
  match(&s0, count_all, &count);
  return count;
}

struct same_vertex_label {
  const std::vector<int>* l1;
  const std::vector<int>* l2;
  bool operator()(node_id u, node_id v) const { return (*l1)[u] == (*l2)[v]; }
};

struct counter {
  long count = 0;
  bool operator()(int, const node_id*, const node_id*) {
    ++count;
    return false;
  }
};

}  // namespace

TEST(EdgeLabelEngine, EverySearchCountsAsBoostWithAnEdgeComparator) {
  std::mt19937 rng(20261221);
  std::uniform_int_distribution<int> small_nodes(1, 6), extra_nodes(0, 4), vertex_labels(1, 2),
      edge_labels(1, 3);
  std::uniform_real_distribution<double> density(0.3, 0.9);

  int with_matches = 0, without_matches = 0, cut_by_labels = 0;
  std::set<long> distinct_counts;
  for (int round = 0; round < 400; ++round) {
    const bool directed = round % 2 == 1;
    const int n1 = small_nodes(rng);
    const int n2 = n1 + extra_nodes(rng);
    const int vl = vertex_labels(rng), el = edge_labels(rng);
    const double d2 = density(rng);
    const random_graph small = make_random(rng, n1, vl, el, d2 * 0.6, directed, 0.3);
    const random_graph large = make_random(rng, n2, vl, el, d2, directed, 0.0);

    const long expected =
        directed ? boost_count<directed_t>(small, large) : boost_count<undirected_t>(small, large);
    // The same pair with every label dropped: the labels must be what cuts.
    random_graph bare_small = small, bare_large = large;
    for (auto& e : bare_small.edges) e.label = 0;
    for (auto& e : bare_large.edges) e.label = 0;
    const long unlabelled = directed ? boost_count<directed_t>(bare_small, bare_large)
                                     : boost_count<undirected_t>(bare_small, bare_large);
    ASSERT_LE(expected, unlabelled) << "round " << round;

    std::vector<int> l1, l2;
    ARGEdit e1 = to_edit(small, directed, l1), e2 = to_edit(large, directed, l2);
    EXPECT_EQ(classic_count(e1, e2), expected) << "round " << round << " (classic state)";

    FlatGraphStore store;
    store.Add(e1, true);
    store.Add(e2, true);
    const FlatGraph g1 = store.Get(0), g2 = store.Get(1);
    same_vertex_label compatible{&l1, &l2};
    VF2MonoFlatWorkspace ws;
    const VF2MonoFlatPlan plan(g1);
    for (const VF2MonoFlatPlan* p : {static_cast<const VF2MonoFlatPlan*>(nullptr), &plan}) {
      counter visitor;
      VF2MonoFlatSearch<same_vertex_label, counter> search(g1, g2, compatible, visitor, ws, p);
      EXPECT_EQ(search.Run(), expected) << "round " << round << (p ? " (plan)" : " (no plan)");
    }
    std::vector<node_id> shuffled(static_cast<size_t>(n1));
    for (int i = 0; i < n1; ++i) shuffled[static_cast<size_t>(i)] = static_cast<node_id>(i);
    std::shuffle(shuffled.begin(), shuffled.end(), rng);
    for (const auto& order :
         {MatchingOrder(g1, std::vector<uint64_t>(static_cast<size_t>(n1), 1)), shuffled}) {
      const OrderedMonoPlan ordered(g1, order);
      ASSERT_TRUE(ordered.Usable());
      OrderedMonoWorkspace ows;
      counter visitor;
      OrderedMonoSearch<same_vertex_label, counter> search(ordered, g1, g2, compatible, visitor,
                                                           ows);
      EXPECT_EQ(search.Run(), expected) << "round " << round << " (ordered)";
    }

    (expected > 0 ? with_matches : without_matches)++;
    cut_by_labels += expected < unlabelled;
    distinct_counts.insert(expected);
  }
  // The generator must give cases the labels decide, or the comparison
  // proves little.
  EXPECT_GE(with_matches, 100);
  EXPECT_GE(without_matches, 60);
  EXPECT_GE(cut_by_labels, 100);
  EXPECT_GE(distinct_counts.size(), 20u);
}

// A symmetric structure is not enough for the walks' symmetric route: the
// two arcs of a pair must carry one label, else the route would read the
// label of one arc for the other.
TEST(EdgeLabelEngine, ArcsOfAPairWithTwoLabelsKeepTheirOwn) {
  std::vector<int> labels{0, 0};
  auto pair_of_arcs = [&](int ab, int ba) {
    ARGEdit edit;
    edit.InsertNode(&labels[0]);
    edit.InsertNode(&labels[1]);
    edit.InsertEdge(0, 1, EdgeLabelAttr(static_cast<edge_label_t>(ab)));
    edit.InsertEdge(1, 0, EdgeLabelAttr(static_cast<edge_label_t>(ba)));
    return edit;
  };
  FlatGraphStore store;
  ARGEdit one_way = pair_of_arcs(1, 2), same = pair_of_arcs(1, 1);
  store.Add(one_way, true);
  store.Add(same, true);
  EXPECT_FALSE(store.Get(0).Symmetric());
  EXPECT_TRUE(store.Get(1).Symmetric());

  // Pattern 0->1 labelled 1, 1->0 labelled 2 into itself: the identity only.
  const FlatGraph g = store.Get(0);
  same_vertex_label compatible{&labels, &labels};
  VF2MonoFlatWorkspace ws;
  counter visitor;
  VF2MonoFlatSearch<same_vertex_label, counter> search(g, g, compatible, visitor, ws);
  EXPECT_EQ(search.Run(), 1);
  // Into the pair whose arcs both carry 1: none.
  counter none;
  const FlatGraph same_pair = store.Get(1);
  VF2MonoFlatSearch<same_vertex_label, counter> into_same(g, same_pair, compatible, none, ws);
  EXPECT_EQ(into_same.Run(), 0);
}
