// The ordered search against the VF2 walk: the same set of mappings, hence
// the same counts under every stop the verification uses, for any order of
// the pattern's nodes. Also the order itself and the stop of a search from
// inside its walk.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <numeric>
#include <random>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "argedit.h"
#include "flat_graph.h"
#include "matching_order.h"
#include "ordered_mono_search.h"
#include "search_stop.h"
#include "vf2_mono_flat.h"

namespace {

typedef std::vector<std::vector<node_id>> mappings_t;

struct test_graph {
  std::vector<int> labels;
  std::vector<std::pair<int, int>> edges;  // directed; both ways for an undirected edge
  ARGEdit edit;

  void build() {
    for (size_t i = 0; i < labels.size(); ++i) edit.InsertNode(nullptr);
    std::sort(edges.begin(), edges.end());
    edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
    for (const auto& e : edges)
      edit.InsertEdge(static_cast<node_id>(e.first), static_cast<node_id>(e.second), nullptr);
  }
};

// Undirected graphs get every edge both ways. loops: self loops, which only
// targets may have.
void make_random(std::mt19937& rng, test_graph& g, int nodes, int label_count, double density,
                 bool directed, bool loops) {
  std::uniform_int_distribution<int> label(0, label_count - 1);
  std::bernoulli_distribution edge(density), loop(0.2);
  for (int i = 0; i < nodes; ++i) g.labels.push_back(label(rng));
  for (int a = 0; a < nodes; ++a)
    for (int b = directed ? 0 : a; b < nodes; ++b) {
      if (a == b ? !(loops && loop(rng)) : !edge(rng)) continue;
      g.edges.emplace_back(a, b);
      if (!directed && a != b) g.edges.emplace_back(b, a);
    }
  g.build();
}

test_graph undirected(int nodes, const std::vector<std::pair<int, int>>& edges) {
  test_graph g;
  g.labels.assign(static_cast<size_t>(nodes), 0);
  for (const auto& e : edges) {
    g.edges.push_back(e);
    g.edges.emplace_back(e.second, e.first);
  }
  g.build();
  return g;
}

struct compatible_t {
  const std::vector<int>* labels1;
  const std::vector<int>* labels2;
  const std::vector<std::vector<bool>>* matrix;
  bool operator()(node_id u, node_id v) const {
    return (*labels1)[u] == (*labels2)[v] && (*matrix)[u][v];
  }
};

struct recorder {
  mappings_t* seen;
  size_t stop_at;  // 0: never stop
  bool operator()(int n, const node_id* c1, const node_id* c2) {
    for (int i = 0; i < n; ++i) EXPECT_EQ(c1[i], static_cast<node_id>(i));
    seen->emplace_back(c2, c2 + n);
    return stop_at && seen->size() >= stop_at;
  }
};

struct pair_of_graphs {
  FlatGraphStore store;
  FlatGraph g1, g2;
  pair_of_graphs(test_graph& a, test_graph& b) {
    store.Add(a.edit);
    store.Add(b.edit);
    g1 = store.Get(0);
    g2 = store.Get(1);
  }
};

int vf2_walk(const pair_of_graphs& p, compatible_t& compatible, size_t stop_at, mappings_t& seen) {
  VF2MonoFlatWorkspace ws;
  const VF2MonoFlatPlan plan(p.g1);
  recorder visitor{&seen, stop_at};
  VF2MonoFlatSearch<compatible_t, recorder> search(p.g1, p.g2, compatible, visitor, ws, &plan);
  return search.Run();
}

int ordered(const pair_of_graphs& p, const std::vector<node_id>& order, compatible_t& compatible,
            size_t stop_at, mappings_t& seen, OrderedMonoWorkspace& ws) {
  const OrderedMonoPlan plan(p.g1, order);
  EXPECT_TRUE(plan.Usable());
  recorder visitor{&seen, stop_at};
  OrderedMonoSearch<compatible_t, recorder> search(plan, p.g1, p.g2, compatible, visitor, ws);
  return search.Run();
}

std::vector<std::pair<int, int>> path(int n) {
  std::vector<std::pair<int, int>> e;
  for (int i = 0; i + 1 < n; ++i) e.emplace_back(i, i + 1);
  return e;
}

std::vector<std::pair<int, int>> complete(int n) {
  std::vector<std::pair<int, int>> e;
  for (int a = 0; a < n; ++a)
    for (int b = a + 1; b < n; ++b) e.emplace_back(a, b);
  return e;
}

}  // namespace

TEST(MatchingOrder, RarestFirstThenMostPlacedNeighboursThenDegree) {
  struct row {
    const char* what;
    int nodes;
    std::vector<std::pair<int, int>> edges;  // undirected
    std::vector<uint64_t> weights;
    std::vector<node_id> expected;
  } rows[] = {
      // 1 and 3 both touch 2; 1 has the larger degree. Then 0 and 3 tie
      // on everything but the id.
      {"path from its rarest inner node", 4, path(4), {5, 5, 1, 5}, {2, 1, 0, 3}},
      {"star: equal weights, the centre has the degree", 4, {{0, 1}, {0, 2}, {0, 3}},
       {3, 3, 3, 3}, {0, 1, 2, 3}},
      // After 0 and 2, both 1 and 3 have two placed neighbours.
      {"K4 less an edge: the second node is the one of degree 3", 4,
       {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {2, 3}}, {1, 5, 5, 5}, {0, 2, 1, 3}},
      // Placed neighbours outrank rarity: 3 comes after 1, not before.
      {"a rare leaf waits for its neighbour", 4, {{0, 1}, {1, 2}, {2, 3}}, {1, 9, 9, 2},
       {0, 1, 2, 3}},
      {"each piece starts with its rarest node", 5, {{0, 1}, {1, 2}, {2, 0}, {3, 4}},
       {9, 9, 9, 9, 1}, {4, 3, 0, 1, 2}},
      {"isolated nodes by weight", 3, {}, {7, 2, 4}, {1, 2, 0}},
  };
  for (auto& r : rows) {
    test_graph g = undirected(r.nodes, r.edges);
    FlatGraphStore store;
    store.Add(g.edit);
    EXPECT_EQ(MatchingOrder(store.Get(0), r.weights), r.expected) << r.what;
  }

  // Directed: both directions tie a node to the placed ones.
  ARGEdit directed;
  for (int i = 0; i < 4; ++i) directed.InsertNode(nullptr);
  directed.InsertEdge(0, 1, nullptr);
  directed.InsertEdge(2, 1, nullptr);
  directed.InsertEdge(3, 2, nullptr);
  FlatGraphStore store;
  store.Add(directed);
  EXPECT_EQ(MatchingOrder(store.Get(0), {4, 1, 4, 4}), (std::vector<node_id>{1, 2, 0, 3}));
}

// The order of the heap against the plain rule it keeps: at every step the
// least unplaced node under (most placed neighbours; for none: rarer, then
// larger degree; else larger degree, then rarer; then lower id), found by a
// scan of every node. Random graphs, both kinds, weights with many ties.
TEST(MatchingOrder, SameOrderAsAScanOfEveryNodeAtEveryStep) {
  auto scanned = [](const FlatGraph& g, const std::vector<uint64_t>& weights) {
    const size_t n = static_cast<size_t>(g.n);
    std::vector<char> placed(n, 0);
    std::vector<uint32_t> links(n, 0), degree(n, 0);
    for (size_t u = 0; u < n; ++u)
      degree[u] = static_cast<uint32_t>(g.OutCount(static_cast<node_id>(u)) +
                                        (g.Symmetric() ? 0 : g.InCount(static_cast<node_id>(u))));
    auto before = [&](size_t a, size_t b) {
      if (links[a] != links[b]) return links[a] > links[b];
      if (links[a] == 0) return weights[a] != weights[b] ? weights[a] < weights[b] : degree[a] > degree[b];
      return degree[a] != degree[b] ? degree[a] > degree[b] : weights[a] < weights[b];
    };
    std::vector<node_id> order;
    for (size_t k = 0; k < n; ++k) {
      size_t best = n;
      for (size_t u = 0; u < n; ++u)
        if (!placed[u] && (best == n || before(u, best))) best = u;
      placed[best] = 1;
      order.push_back(static_cast<node_id>(best));
      for (uint32_t i = g.out_start[best]; i < g.out_start[best + 1]; ++i)
        if (g.out[i] != best) ++links[g.out[i]];
      if (!g.Symmetric())
        for (uint32_t i = g.in_start[best]; i < g.in_start[best + 1]; ++i)
          if (g.in[i] != best) ++links[g.in[i]];
    }
    return order;
  };
  std::mt19937 rng(4242);
  std::uniform_int_distribution<int> nodes(1, 40);
  int reordered = 0;
  for (int round = 0; round < 300; ++round) {
    test_graph g;
    const int n = nodes(rng);
    make_random(rng, g, n, 1, round % 2 ? 0.08 : 0.3, round % 3 == 0, round % 3 == 0);
    FlatGraphStore store;
    store.Add(g.edit);
    std::vector<uint64_t> weights(static_cast<size_t>(n));
    for (auto& w : weights) w = rng() % 3;
    const std::vector<node_id> expected = scanned(store.Get(0), weights);
    EXPECT_EQ(MatchingOrder(store.Get(0), weights), expected) << "round " << round;
    reordered += !std::is_sorted(expected.begin(), expected.end());
  }
  EXPECT_GE(reordered, 200) << "the cases must not keep the node order";
}

// A pattern of the target's own size keeps every degree: the ordered
// search, which then pairs equal degrees only, still reaches every mapping
// of the VF2 walk, on targets that are the pattern renumbered (mappings
// exist), and on targets of the same size that differ (mostly none).
TEST(OrderedMonoSearch, PatternsOfTheTargetsSizeKeepEveryMapping) {
  std::mt19937 rng(777);
  OrderedMonoWorkspace ws;
  int isomorphic = 0;
  for (int round = 0; round < 200; ++round) {
    const bool directed = round % 2 == 1;
    const bool renumbered = round % 4 < 2;
    test_graph a;
    make_random(rng, a, 2 + static_cast<int>(rng() % 9), 1 + round % 3, 0.4, directed, false);
    test_graph b;
    std::vector<int> perm(a.labels.size());
    std::iota(perm.begin(), perm.end(), 0);
    std::shuffle(perm.begin(), perm.end(), rng);
    b.labels.assign(a.labels.size(), 0);
    for (size_t i = 0; i < perm.size(); ++i) b.labels[static_cast<size_t>(perm[i])] = a.labels[i];
    if (renumbered) {
      for (const auto& e : a.edges) b.edges.emplace_back(perm[static_cast<size_t>(e.first)],
                                                         perm[static_cast<size_t>(e.second)]);
    } else {
      // As many edges, drawn anew.
      const size_t want = a.edges.size() / (directed ? 1 : 2);
      std::set<std::pair<int, int>> drawn;
      const int n = static_cast<int>(a.labels.size());
      while (drawn.size() < want && want <= static_cast<size_t>(n * (n - 1) / (directed ? 1 : 2))) {
        int x = static_cast<int>(rng() % n), y = static_cast<int>(rng() % n);
        if (x == y) continue;
        if (!directed && x > y) std::swap(x, y);
        drawn.insert({x, y});
      }
      for (const auto& e : drawn) {
        b.edges.push_back(e);
        if (!directed) b.edges.emplace_back(e.second, e.first);
      }
    }
    b.build();
    pair_of_graphs p(a, b);
    ASSERT_TRUE(FillsTarget(p.g1, p.g2)) << "round " << round;
    const std::vector<std::vector<bool>> matrix(a.labels.size(), std::vector<bool>(b.labels.size(), true));
    compatible_t compatible{&a.labels, &b.labels, &matrix};
    std::vector<uint64_t> weights(a.labels.size(), 1);
    mappings_t all, seen;
    const int total = vf2_walk(p, compatible, 0, all);
    ASSERT_EQ(ordered(p, MatchingOrder(p.g1, weights), compatible, 0, seen, ws), total) << "round " << round;
    std::sort(all.begin(), all.end());
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, all) << "round " << round;
    isomorphic += renumbered && total > 0;
  }
  EXPECT_EQ(isomorphic, 100) << "a renumbered pattern maps onto itself at least once";
}

// Every mapping of the VF2 walk and no other, whatever the order, and so
// the same count when the search stops at the first, the hundredth or no
// mapping; also for a pattern read undirected against a directed target.
TEST(OrderedMonoSearch, SameMappingsAsTheVF2WalkOnRandomGraphs) {
  std::mt19937 rng(15015);
  std::uniform_int_distribution<int> pattern_nodes(1, 7), extra_nodes(0, 5), labels(1, 3);
  const size_t stops[] = {0, 1, 100};
  OrderedMonoWorkspace ws;  // shared by every search, as in the verification

  int with_mappings = 0, over_hundred = 0, mixed = 0, directed_cases = 0, unconnected_orders = 0;
  std::set<size_t> totals;
  for (int round = 0; round < 480; ++round) {
    // Sparse and dense; undirected, directed, and an undirected pattern in
    // a directed target.
    const int kind = round % 3;
    const bool dense = round / 3 % 2 == 1;
    // Dense single-label cases stay small: their mappings are all recorded.
    const int n1 = dense ? std::min(pattern_nodes(rng), 6) : pattern_nodes(rng);
    const int n2 = n1 + extra_nodes(rng);
    const int label_count = dense ? 1 + round / 6 % 2 : labels(rng);
    test_graph a, b;
    make_random(rng, a, n1, label_count, dense ? 0.6 : 0.3, kind == 1, false);
    make_random(rng, b, n2, label_count, dense ? 0.8 : 0.4, kind != 0, kind != 0);
    std::bernoulli_distribution allowed(round / 6 % 2 ? 0.8 : 1.0);
    std::vector<std::vector<bool>> matrix(static_cast<size_t>(n1),
                                          std::vector<bool>(static_cast<size_t>(n2)));
    for (auto& row : matrix)
      for (size_t v = 0; v < row.size(); ++v) row[v] = allowed(rng);
    pair_of_graphs p(a, b);
    compatible_t compatible{&a.labels, &b.labels, &matrix};

    // The order the tool computes from weights, and a shuffled one, which
    // may leave a node without placed neighbours in the middle.
    std::vector<uint64_t> weights(static_cast<size_t>(n1));
    for (auto& w : weights) w = rng() % 10;
    std::vector<node_id> shuffled(static_cast<size_t>(n1));
    std::iota(shuffled.begin(), shuffled.end(), 0);
    std::shuffle(shuffled.begin(), shuffled.end(), rng);
    const std::vector<std::vector<node_id>> orders = {MatchingOrder(p.g1, weights), shuffled};

    mappings_t all;
    const int total = vf2_walk(p, compatible, 0, all);
    std::sort(all.begin(), all.end());
    for (const auto& order : orders) {
      mappings_t seen;
      ASSERT_EQ(ordered(p, order, compatible, 0, seen, ws), total) << "round " << round;
      std::sort(seen.begin(), seen.end());
      ASSERT_EQ(seen, all) << "round " << round;
      for (size_t stop_at : stops) {
        mappings_t classic_seen, ordered_seen;
        ASSERT_EQ(ordered(p, order, compatible, stop_at, ordered_seen, ws),
                  vf2_walk(p, compatible, stop_at, classic_seen))
            << "round " << round << " stop " << stop_at;
      }
    }
    for (size_t k = 1; k < shuffled.size(); ++k) {
      bool tied = false;
      for (size_t j = 0; j < k; ++j) tied |= p.g1.HasEdge(shuffled[j], shuffled[k]) ||
                                             p.g1.HasEdge(shuffled[k], shuffled[j]);
      unconnected_orders += !tied;
    }
    with_mappings += total > 0;
    over_hundred += total > 100;
    mixed += kind == 2 && total > 0;
    directed_cases += kind == 1 && total > 0;
    totals.insert(all.size());
  }
  // The generator must give varied cases, or the comparison proves little.
  EXPECT_GE(with_mappings, 150);
  EXPECT_LE(with_mappings, 450);
  EXPECT_GE(over_hundred, 20);
  EXPECT_GE(mixed, 30);
  EXPECT_GE(directed_cases, 30);
  EXPECT_GE(unconnected_orders, 100);
  EXPECT_GE(totals.size(), 40u);
}

TEST(OrderedMonoSearch, EdgeCases) {
  test_graph triangle = undirected(3, complete(3)), edge = undirected(2, {{0, 1}});
  test_graph empty;
  empty.build();
  OrderedMonoWorkspace ws;
  struct row {
    const char* what;
    test_graph* pattern;
    test_graph* target;
    int expected;
  } rows[] = {
      {"triangle into itself", &triangle, &triangle, 6},
      {"pattern larger than the target", &triangle, &edge, 0},
      {"no pattern nodes: one empty mapping", &empty, &triangle, 1},
  };
  for (auto& r : rows) {
    pair_of_graphs p(*r.pattern, *r.target);
    std::vector<std::vector<bool>> matrix(r.pattern->labels.size(),
                                          std::vector<bool>(r.target->labels.size(), true));
    compatible_t compatible{&r.pattern->labels, &r.target->labels, &matrix};
    std::vector<node_id> order(r.pattern->labels.size());
    std::iota(order.begin(), order.end(), 0);
    mappings_t seen;
    EXPECT_EQ(ordered(p, order, compatible, 0, seen, ws), r.expected) << r.what;
    EXPECT_EQ(seen.size(), static_cast<size_t>(r.expected)) << r.what;
  }

  // A pattern with a self loop: the VF2 counts make its mappings depend on
  // the order, so no plan of it is usable.
  ARGEdit looped;
  looped.InsertNode(nullptr);
  looped.InsertNode(nullptr);
  looped.InsertEdge(0, 1, nullptr);
  looped.InsertEdge(1, 1, nullptr);
  FlatGraphStore store;
  store.Add(looped);
  EXPECT_FALSE(OrderedMonoPlan(store.Get(0), {1, 0}).Usable());
}

namespace {

// Raises the stop at the third mapping, as another worker would.
struct raising_visitor {
  SearchStop* stop;
  int seen;
  bool operator()(int, const node_id*, const node_id*) {
    if (++seen == 3) stop->Raise();
    return false;
  }
};

}  // namespace

// Both searches stop inside the walk, well before its end, once the shared
// stop is raised; one raised before the start stops them at once.
TEST(SearchStop, StopsBothSearchesFromInsideTheWalk) {
  // 6-vertex paths into K12: 665280 mappings.
  test_graph pattern = undirected(6, path(6)), target = undirected(12, complete(12));
  pair_of_graphs p(pattern, target);
  std::vector<std::vector<bool>> matrix(6, std::vector<bool>(12, true));
  compatible_t compatible{&pattern.labels, &target.labels, &matrix};
  const std::vector<node_id> order = MatchingOrder(p.g1, std::vector<uint64_t>(6, 1));
  const OrderedMonoPlan ordered_plan(p.g1, order);
  const VF2MonoFlatPlan vf2_plan(p.g1);
  const int total = 665280;

  for (bool raised_first : {false, true}) {
    for (bool use_order : {false, true}) {
      SearchStop stop;
      if (raised_first) stop.Raise();
      raising_visitor visitor{&stop, 0};
      int count;
      bool stopped;
      if (use_order) {
        OrderedMonoWorkspace ws;
        OrderedMonoSearch<compatible_t, raising_visitor, StopPoll> search(
            ordered_plan, p.g1, p.g2, compatible, visitor, ws, StopPoll(&stop));
        count = search.Run();
        stopped = search.Stopped();
      } else {
        VF2MonoFlatWorkspace ws;
        VF2MonoFlatSearch<compatible_t, raising_visitor, StopPoll> search(
            p.g1, p.g2, compatible, visitor, ws, &vf2_plan, StopPoll(&stop));
        count = search.Run();
        stopped = search.Stopped();
      }
      EXPECT_TRUE(stopped) << use_order;
      EXPECT_EQ(count, visitor.seen) << use_order;
      if (raised_first) {
        EXPECT_EQ(count, 0) << use_order;
      } else {
        EXPECT_GE(count, 3) << use_order;
        EXPECT_LT(count, total / 10) << use_order;
      }
    }
  }

  // Unstopped, the same searches reach every mapping.
  SearchStop never;
  raising_visitor quiet{&never, -1000000000};
  OrderedMonoWorkspace ws;
  OrderedMonoSearch<compatible_t, raising_visitor, StopPoll> search(
      ordered_plan, p.g1, p.g2, compatible, quiet, ws, StopPoll(&never));
  EXPECT_EQ(search.Run(), total);
  EXPECT_FALSE(search.Stopped());
}

namespace {

// One search of the given walk (0: VF2, 1: VF2 with its plan, 2: ordered)
// on the shared workspaces.
template <typename Visitor, typename Poll>
int run_walk(int walk, const pair_of_graphs& p, compatible_t& compatible, Visitor& visitor,
             VF2MonoFlatWorkspace& vf2_ws, OrderedMonoWorkspace& ordered_ws, Poll poll,
             uint32_t& tests) {
  const VF2MonoFlatPlan vf2_plan(p.g1);
  if (walk < 2) {
    VF2MonoFlatSearch<compatible_t, Visitor, Poll> search(
        p.g1, p.g2, compatible, visitor, vf2_ws, walk == 1 ? &vf2_plan : nullptr, poll);
    const int count = search.Run();
    tests = search.Tests();
    return count;
  }
  std::vector<node_id> order(static_cast<size_t>(p.g1.n));
  std::iota(order.begin(), order.end(), 0);
  const OrderedMonoPlan plan(p.g1, order);
  OrderedMonoSearch<compatible_t, Visitor, Poll> search(plan, p.g1, p.g2, compatible, visitor,
                                                        ordered_ws, poll);
  const int count = search.Run();
  tests = search.Tests();
  return count;
}

}  // namespace

// The workspaces keep their arrays between searches and clear them only
// after a search that left pairs behind: a search the stop abandoned deep
// in a large target must leave nothing for a smaller target after it, nor
// for a larger one after that, beyond the first one's size.
TEST(SearchStop, AbandonedSearchLeavesNothingForTheNext) {
  test_graph pattern = undirected(6, path(6)), k12 = undirected(12, complete(12));
  test_graph small_pattern = undirected(4, path(4)), k8 = undirected(8, complete(8));
  std::vector<std::pair<int, int>> ring16 = path(16);
  ring16.emplace_back(15, 0);
  ring16.emplace_back(3, 11);  // a chord across the first target's nodes
  test_graph big = undirected(16, ring16);
  pair_of_graphs abandoned(pattern, k12), smaller(small_pattern, k8), larger(pattern, big);

  for (int walk = 0; walk < 3; ++walk) {
    VF2MonoFlatWorkspace vf2_ws;
    OrderedMonoWorkspace ordered_ws;
    std::vector<std::vector<bool>> matrix(6, std::vector<bool>(16, true));
    compatible_t compatible{&pattern.labels, &k12.labels, &matrix};
    SearchStop stop;
    raising_visitor raising{&stop, 0};
    uint32_t tests = 0;
    run_walk(walk, abandoned, compatible, raising, vf2_ws, ordered_ws, StopPoll(&stop), tests);
    ASSERT_TRUE(stop.Raised()) << walk;

    for (pair_of_graphs* next : {&smaller, &larger}) {
      for (size_t stop_at : {size_t(0), size_t(1)}) {
        compatible_t all{&pattern.labels, &big.labels, &matrix};
        mappings_t reused_seen, fresh_seen;
        recorder reused{&reused_seen, stop_at}, fresh{&fresh_seen, stop_at};
        uint32_t reused_tests = 0, fresh_tests = 0;
        const int reused_count = run_walk(walk, *next, all, reused, vf2_ws, ordered_ws,
                                          NoStopPoll(), reused_tests);
        VF2MonoFlatWorkspace new_vf2_ws;
        OrderedMonoWorkspace new_ordered_ws;
        const int fresh_count = run_walk(walk, *next, all, fresh, new_vf2_ws, new_ordered_ws,
                                         NoStopPoll(), fresh_tests);
        EXPECT_GT(fresh_count, 0) << walk;
        EXPECT_EQ(reused_count, fresh_count) << walk << " stop " << stop_at;
        EXPECT_EQ(reused_tests, fresh_tests) << walk << " stop " << stop_at;
        EXPECT_EQ(reused_seen, fresh_seen) << walk << " stop " << stop_at;
      }
    }
  }
}

TEST(SearchStop, DeadlineRaisesTheFlag) {
  // A limit beyond what the clock can count is no limit.
  for (double seconds : {3600.0, 1e30}) {
    SearchStop later(seconds);
    EXPECT_FALSE(later.Check()) << seconds;
    EXPECT_FALSE(later.Raised()) << seconds;
  }
  SearchStop soon(0.001);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(soon.Check());
  EXPECT_TRUE(soon.Raised());
}
