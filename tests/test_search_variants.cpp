// Two variants of both searches (the VF2 walk and the ordered search):
// induced maps, checked against every injective map tried by brute force,
// and the root split into ranges, whose pieces must give the maps of the
// whole search in its order and its test count.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <numeric>
#include <random>
#include <utility>
#include <vector>

#include "argedit.h"
#include "flat_graph.h"
#include "matching_order.h"
#include "ordered_mono_search.h"
#include "vf2_mono_flat.h"

namespace {

typedef std::vector<std::vector<node_id>> maps_t;

struct graph_case {
  int n = 0;
  std::vector<int> labels;
  std::vector<std::pair<int, int>> arcs;  // an undirected edge is both arcs
};

graph_case random_graph(std::mt19937& rng, int n, int label_count, double density, bool directed) {
  graph_case g;
  g.n = n;
  std::uniform_int_distribution<int> label(0, label_count - 1);
  std::bernoulli_distribution edge(density);
  for (int i = 0; i < n; ++i) g.labels.push_back(label(rng));
  for (int a = 0; a < n; ++a)
    for (int b = directed ? 0 : a + 1; b < n; ++b) {
      if (a == b || !edge(rng)) continue;
      g.arcs.emplace_back(a, b);
      if (!directed) g.arcs.emplace_back(b, a);
    }
  std::sort(g.arcs.begin(), g.arcs.end());
  return g;
}

void add(FlatGraphStore& store, const graph_case& g) {
  ARGEdit edit;
  for (int i = 0; i < g.n; ++i) edit.InsertNode(nullptr);
  for (const auto& a : g.arcs)
    edit.InsertEdge(static_cast<node_id>(a.first), static_cast<node_id>(a.second), nullptr);
  store.Add(edit);
}

bool has_arc(const graph_case& g, int a, int b) {
  return std::binary_search(g.arcs.begin(), g.arcs.end(), std::make_pair(a, b));
}

// Every injective, label-keeping map, in lexicographic order; induced:
// arcs onto arcs and non-arcs onto non-arcs, else arcs onto arcs.
maps_t brute_force(const graph_case& q, const graph_case& g, bool induced) {
  maps_t found;
  std::vector<node_id> image(static_cast<size_t>(q.n));
  std::vector<char> used(static_cast<size_t>(g.n), 0);
  std::function<void(int)> place = [&](int u) {
    if (u == q.n) {
      found.push_back(image);
      return;
    }
    for (int v = 0; v < g.n; ++v) {
      if (used[v] || q.labels[u] != g.labels[v]) continue;
      bool fits = true;
      for (int x = 0; x < u && fits; ++x) {
        const int w = static_cast<int>(image[x]);
        for (auto arc : {std::make_pair(u, x), std::make_pair(x, u)}) {
          const bool in_q = has_arc(q, arc.first, arc.second);
          const bool in_g = has_arc(g, arc.first == u ? v : w, arc.second == u ? v : w);
          if ((in_q && !in_g) || (induced && in_g && !in_q)) fits = false;
        }
      }
      if (!fits) continue;
      used[v] = 1;
      image[u] = static_cast<node_id>(v);
      place(u + 1);
      used[v] = 0;
    }
  };
  place(0);
  return found;
}

struct same_label {
  const std::vector<int>* q;
  const std::vector<int>* g;
  bool operator()(node_id u, node_id v) const { return (*q)[u] == (*g)[v]; }
};

struct collect {
  maps_t* maps;
  bool operator()(int n, const node_id*, const node_id* c2) {
    maps->emplace_back(c2, c2 + n);
    return false;
  }
};

// The maps of one search (ordered when order is given) over the root range
// begin .. end-1, with its tests.
maps_t run(const FlatGraph& q, const FlatGraph& g, same_label& labels, bool induced,
           const std::vector<node_id>* order, uint32_t begin, uint32_t end, uint32_t& tests,
           uint32_t part = 0, uint32_t parts = 1) {
  maps_t maps;
  collect visitor{&maps};
  if (order) {
    const OrderedMonoPlan plan(q, *order);
    OrderedMonoWorkspace ws;
    OrderedMonoSearch<same_label, collect> search(plan, q, g, labels, visitor, ws);
    search.SetInduced(induced);
    search.SetRootRange(begin, end);
    search.SetSecondSlice(part, parts);
    search.Run();
    tests = search.Tests();
  } else {
    const VF2MonoFlatPlan plan(q);
    VF2MonoFlatWorkspace ws;
    VF2MonoFlatSearch<same_label, collect> search(q, g, labels, visitor, ws, &plan);
    search.SetInduced(induced);
    search.SetRootRange(begin, end);
    search.SetSecondSlice(part, parts);
    search.Run();
    tests = search.Tests();
  }
  return maps;
}

}  // namespace

// Induced maps are exactly the brute force's, in both walks, undirected and
// directed, and the monomorphisms stay what they were; sorted, since each
// walk has its own order.
TEST(SearchVariants, InducedMapsAreTheBruteForceOnes) {
  std::mt19937 rng(2718);
  int induced_fewer = 0, with_maps = 0;
  for (int round = 0; round < 400; ++round) {
    const bool directed = round % 2 == 1;
    const int labels = 1 + round / 2 % 2;
    const graph_case q = random_graph(rng, 2 + round % 4, labels, 0.5, directed);
    const graph_case g = random_graph(rng, 5 + round % 5, labels, 0.45, directed);
    FlatGraphStore store;
    add(store, q);
    add(store, g);
    const FlatGraph fq = store.Get(0), fg = store.Get(1);
    same_label compatible{&q.labels, &g.labels};
    std::vector<node_id> order(static_cast<size_t>(q.n));
    std::iota(order.begin(), order.end(), 0);
    std::shuffle(order.begin(), order.end(), rng);
    for (bool induced : {false, true}) {
      maps_t expected = brute_force(q, g, induced);
      for (const std::vector<node_id>* walk : {static_cast<std::vector<node_id>*>(nullptr), &order}) {
        uint32_t tests = 0;
        maps_t got = run(fq, fg, compatible, induced, walk, 0, UINT32_MAX, tests);
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, expected) << "round " << round << (induced ? " induced" : " mono")
                                 << (walk ? " ordered" : " vf2");
      }
      with_maps += !expected.empty();
    }
    induced_fewer += brute_force(q, g, true).size() < brute_force(q, g, false).size();
  }
  // The cases are worth their time: maps exist, and induced ones are fewer.
  EXPECT_GT(with_maps, 200);
  EXPECT_GT(induced_fewer, 80);
}

// A root split into consecutive ranges, and a root's second state into
// slices, gives the whole search's maps in its order and its tests, induced
// or not, in both walks.
TEST(SearchVariants, RootRangesAddUpToTheWholeSearch) {
  std::mt19937 rng(31415);
  for (int round = 0; round < 120; ++round) {
    const bool directed = round % 3 == 2;
    const graph_case q = random_graph(rng, 3 + round % 3, 1 + round % 2, 0.6, directed);
    const graph_case g = random_graph(rng, 9 + round % 7, 1 + round % 2, 0.5, directed);
    FlatGraphStore store;
    add(store, q);
    add(store, g);
    const FlatGraph fq = store.Get(0), fg = store.Get(1);
    same_label compatible{&q.labels, &g.labels};
    std::vector<node_id> order(static_cast<size_t>(q.n));
    std::iota(order.begin(), order.end(), 0);
    std::reverse(order.begin(), order.end());
    for (bool induced : {false, true})
      for (const std::vector<node_id>* walk : {static_cast<std::vector<node_id>*>(nullptr), &order}) {
        uint32_t whole_tests = 0;
        const maps_t whole = run(fq, fg, compatible, induced, walk, 0, UINT32_MAX, whole_tests);
        // Ranges of 1 to 4 root candidates, the last one open; a range of
        // one is cut below its root into 1 to 3 slices half of the time.
        std::uniform_int_distribution<uint32_t> width(1, 4), slices(1, 3);
        maps_t pieces;
        uint32_t tests = 0;
        for (uint32_t begin = 0; begin < static_cast<uint32_t>(g.n);) {
          const uint32_t end = begin + width(rng);
          const uint32_t last = end >= static_cast<uint32_t>(g.n) ? UINT32_MAX : end;
          const uint32_t parts = end == begin + 1 ? slices(rng) : 1;
          for (uint32_t part = 0; part < parts; ++part) {
            uint32_t piece_tests = 0;
            const maps_t piece =
                run(fq, fg, compatible, induced, walk, begin, last, piece_tests, part, parts);
            pieces.insert(pieces.end(), piece.begin(), piece.end());
            tests += piece_tests;
          }
          begin = end;
        }
        EXPECT_EQ(pieces, whole) << "round " << round;
        EXPECT_EQ(tests, whole_tests) << "round " << round;
      }
  }
}
