// The flat search against the classic engine (VF2MonoState walked by
// match()): the same mappings in the same order, the same count, the same
// stop, and as many feasibility tests as the classic comparator is called.
// Also the flat graph store it reads.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "argedit.h"
#include "argraph.h"
#include "flat_graph.h"
#include "match.h"
#include "vf2_mono_flat.h"
#include "vf2_mono_state.h"

namespace {

// Runs the same pattern, target and matrix of allowed pairs through two searches and requires
// equal results, first on known graphs and then on random ones. classic() walks a VF2MonoState
// with match(), while flat() copies both graphs into a FlatGraphStore and runs VF2MonoFlatSearch
// on the views; both return a search_result with count, tests and mappings. The two visitors
// record alike and stop at the same number of mappings, so cut-off searches can be compared too.
// The last tests hold the store's lists against ARGraph_impl and check how it refuses a bad edge.
typedef std::vector<std::vector<bool>> matrix_t;
typedef std::vector<std::vector<node_id>> mappings_t;

struct test_graph {
  std::vector<int> labels;
  std::vector<std::pair<int, int>> edges;  // directed; both ways for an undirected edge
  ARGEdit edit;                            // attributes: the node index, as an int*
  // Holds index[i] == i. A comparator gets the address of an element and reads the node number
  // from it, to look up the label and the matrix entry.
  std::vector<int> index;

  // Call once, after labels and edges are filled in. The nodes then point into index, so it must
  // not be resized again.
  void build() {
    index.resize(labels.size());
    for (size_t i = 0; i < labels.size(); ++i) {
      index[i] = static_cast<int>(i);
      edit.InsertNode(&index[i]);
    }
    for (const auto& e : edges)
      edit.InsertEdge(static_cast<node_id>(e.first), static_cast<node_id>(e.second), nullptr);
  }
};

// Undirected graphs get every edge both ways. Self loops, which the engine
// counts but never matches, leave an undirected graph symmetric.
void make_random(std::mt19937& rng, test_graph& g, int nodes, int label_count, double density,
                 bool directed, bool loops) {
  std::uniform_int_distribution<int> label(0, label_count - 1);
  std::bernoulli_distribution edge(density), loop(0.15);
  for (int i = 0; i < nodes; ++i) g.labels.push_back(label(rng));
  for (int a = 0; a < nodes; ++a)
    for (int b = directed ? 0 : a; b < nodes; ++b) {
      // Pairs on the diagonal are decided by loops and the loop chance, the others by density.
      // With loops off no number is drawn for the diagonal. Changing which numbers are drawn
      // changes all later graphs from the same generator.
      if (a == b ? !(loops && loop(rng)) : !edge(rng)) continue;
      g.edges.emplace_back(a, b);
      // A self loop is its own reverse and is added just once.
      if (!directed && a != b) g.edges.emplace_back(b, a);
    }
  std::shuffle(g.edges.begin(), g.edges.end(), rng);
  g.build();
}

// Equal labels and an allowed matrix entry, counting its calls: the
// comparator of the classic search.
class counting_comparator : public AttrComparator {
 public:
  // Keeps references, so the graphs, the matrix and the counter must outlive the comparator.
  counting_comparator(const test_graph& g1, const test_graph& g2, const matrix_t& matrix,
                      long& calls)
      : m_g1(g1), m_g2(g2), m_matrix(matrix), m_calls(calls) {}
  bool compatible(void* a, void* b) override {
    // Counted before the answer is known, so that rejected pairs count as tests too.
    ++m_calls;
    const int u = *static_cast<int*>(a), v = *static_cast<int*>(b);
    return m_g1.labels[u] == m_g2.labels[v] && m_matrix[u][v];
  }

 private:
  const test_graph& m_g1;
  const test_graph& m_g2;
  const matrix_t& m_matrix;
  long& m_calls;
};

struct recorder {
  mappings_t* seen;
  size_t stop_at;  // 0: never stop
};

bool record_classic(int n, node_id* c1, node_id* c2, void* data) {
  recorder* r = static_cast<recorder*>(data);
  // The pattern nodes must come as 0, 1, 2 and so on; then the target nodes alone describe the
  // mapping, and c2 is all that is stored.
  for (int i = 0; i < n; ++i) EXPECT_EQ(c1[i], i);
  r->seen->emplace_back(c2, c2 + n);
  return r->stop_at && r->seen->size() >= r->stop_at;
}

// Does the work of record_classic as a function object, the form of visitor the flat search takes
// as a template argument.
struct record_flat {
  recorder r;
  bool operator()(int n, const node_id* c1, const node_id* c2) {
    for (int i = 0; i < n; ++i) EXPECT_EQ(c1[i], i);
    r.seen->emplace_back(c2, c2 + n);
    return r.stop_at && r.seen->size() >= r.stop_at;
  }
};

struct search_result {
  int count;
  long tests;
  mappings_t mappings;
};

search_result classic(test_graph& g1, test_graph& g2, const matrix_t& matrix, size_t stop_at) {
  search_result res{0, 0, {}};
  ARGraph_impl a1(&g1.edit), a2(&g2.edit);
  // The comparator adds to res.tests while match() runs, which gives the number the flat search
  // reports through Tests().
  a1.SetNodeComparator(new counting_comparator(g1, g2, matrix, res.tests));
  // Node sorting stays off, because the mappings are compared in visiting order.
  VF2MonoState s0(&a1, &a2, false);
  recorder r{&res.mappings, stop_at};
  res.count = match(&s0, record_classic, &r);
  return res;
}

// The same condition as in counting_comparator but without a counter, since the flat search keeps
// its own.
struct flat_compatible {
  const test_graph* g1;
  const test_graph* g2;
  const matrix_t* matrix;
  bool operator()(node_id u, node_id v) const {
    return g1->labels[u] == g2->labels[v] && (*matrix)[u][v];
  }
};

// With a plan, symmetric graphs take the search's shortcut for them.
search_result flat(test_graph& g1, test_graph& g2, const matrix_t& matrix, size_t stop_at,
                   VF2MonoFlatWorkspace& ws, bool with_plan = false) {
  search_result res{0, 0, {}};
  FlatGraphStore store;
  const uint32_t i1 = store.Add(g1.edit), i2 = store.Add(g2.edit);
  // The views are taken after both graphs were added, so the store does not grow while a view is
  // in use.
  const FlatGraph f1 = store.Get(i1), f2 = store.Get(i2);
  // Made from the pattern alone. It is built in either case but handed to the search only when
  // with_plan is set.
  const VF2MonoFlatPlan plan(f1);
  flat_compatible compatible{&g1, &g2, &matrix};
  record_flat visitor{recorder{&res.mappings, stop_at}};
  VF2MonoFlatSearch<flat_compatible, record_flat> search(f1, f2, compatible, visitor, ws,
                                                         with_plan ? &plan : nullptr);
  res.count = search.Run();
  // Read after Run(), which does the tests being counted.
  res.tests = search.Tests();
  return res;
}

// Takes each undirected edge once and stores it both ways. All labels are 0, so labels rule out no
// pair.
test_graph from_edges(int nodes, const std::vector<std::pair<int, int>>& undirected) {
  test_graph g;
  g.labels.assign(static_cast<size_t>(nodes), 0);
  for (const auto& e : undirected) {
    g.edges.push_back(e);
    g.edges.emplace_back(e.second, e.first);
  }
  g.build();
  return g;
}

// Needs n of at least 3: for n = 2 the list would hold 0-1 and 1-0, and from_edges would then
// store both directions twice.
std::vector<std::pair<int, int>> cycle(int n) {
  std::vector<std::pair<int, int>> e;
  for (int i = 0; i < n; ++i) e.emplace_back(i, (i + 1) % n);
  return e;
}

std::vector<std::pair<int, int>> path(int n) {
  std::vector<std::pair<int, int>> e;
  for (int i = 0; i + 1 < n; ++i) e.emplace_back(i, i + 1);
  return e;
}

std::vector<std::pair<int, int>> petersen() {
  std::vector<std::pair<int, int>> e;
  for (int i = 0; i < 5; ++i) {
    e.emplace_back(i, (i + 1) % 5);          // outer cycle
    e.emplace_back(5 + i, 5 + (i + 2) % 5);  // inner star
    e.emplace_back(i, 5 + i);                // spokes
  }
  return e;
}

}  // namespace

// The counts in the table are checked on the flat search; the classic result must then agree
// mapping by mapping. The Petersen graph cannot map into the 10-cycle, as its 15 edges would need
// 15 different ones among 10.
TEST(VF2MonoFlat, KnownCounts) {
  struct row {
    const char* what;
    int n1;
    std::vector<std::pair<int, int>> e1;
    int n2;
    std::vector<std::pair<int, int>> e2;
    int expected;
  } rows[] = {
      {"triangle into itself", 3, cycle(3), 3, cycle(3), 6},
      {"5-cycle into Petersen", 5, cycle(5), 10, petersen(), 120},
      {"10-vertex path into Petersen", 10, path(10), 10, petersen(), 240},
      {"10-cycle into itself", 10, cycle(10), 10, cycle(10), 20},
      {"Petersen into the 10-cycle", 10, petersen(), 10, cycle(10), 0},
      {"pattern larger than the target", 4, path(4), 3, cycle(3), 0},
  };
  // One workspace serves searches of different sizes. The last row is smaller than those before
  // it, so leftovers of a larger search would show.
  VF2MonoFlatWorkspace ws;
  for (auto& r : rows) {
    test_graph g1 = from_edges(r.n1, r.e1), g2 = from_edges(r.n2, r.e2);
    const matrix_t matrix(static_cast<size_t>(r.n1),
                          std::vector<bool>(static_cast<size_t>(r.n2), true));
    const search_result slow = classic(g1, g2, matrix, 0);
    for (bool with_plan : {false, true}) {
      const search_result fast = flat(g1, g2, matrix, 0, ws, with_plan);
      EXPECT_EQ(fast.count, r.expected) << r.what;
      EXPECT_EQ(fast.mappings.size(), static_cast<size_t>(r.expected)) << r.what;
      EXPECT_EQ(fast.tests, slow.tests) << r.what;
      EXPECT_EQ(fast.mappings, slow.mappings) << r.what;
    }
  }
}

TEST(VF2MonoFlat, PatternWithoutNodesIsOneEmptyMapping) {
  test_graph empty, target = from_edges(3, cycle(3));
  empty.build();
  VF2MonoFlatWorkspace ws;
  for (bool with_plan : {false, true}) {
    // The matrix has no rows, which is enough because no pair is ever tested, as the zero below
    // confirms.
    const search_result fast = flat(empty, target, matrix_t(), 0, ws, with_plan);
    EXPECT_EQ(fast.count, 1);
    ASSERT_EQ(fast.mappings.size(), 1u);
    EXPECT_TRUE(fast.mappings[0].empty());
    EXPECT_EQ(fast.tests, 0);
  }
}

// For each random case the classic search runs once per stop value and the flat one twice, with
// and without a plan. Equal test counts show that both searches did the same amount of work,
// beyond finding the same mappings.
TEST(VF2MonoFlat, SameWalkAsTheClassicEngineOnRandomGraphs) {
  std::mt19937 rng(8101);
  std::uniform_int_distribution<int> small_nodes(1, 7), extra_nodes(-1, 5), labels(1, 3);
  std::uniform_real_distribution<double> density(0.15, 0.8);
  const double matrix_density[] = {1.0, 0.8, 0.5};
  const size_t stops[] = {0, 1, 2, 5, 17};

  VF2MonoFlatWorkspace ws;  // shared by every search, as in the verification
  int cases = 0, with_mappings = 0, cut_short = 0, directed_cases = 0, with_loops = 0;
  int symmetric_with_mappings = 0;
  std::set<int> counts;
  for (int round = 0; round < 600; ++round) {
    // Undirected; directed with self loops; undirected with self loops.
    const bool directed = round % 3 == 1, loops = round % 3 != 0;
    const int n1 = small_nodes(rng);
    // The target may have one node fewer than the pattern, but never none: n1 = 1 with -1 extra
    // gives 1.
    const int n2 = std::max(1, n1 + extra_nodes(rng));
    const int label_count = labels(rng);
    const double d2 = density(rng);
    test_graph g1, g2;
    make_random(rng, g1, n1, label_count, d2 * 0.6, directed, loops);
    make_random(rng, g2, n2, label_count, d2, directed, loops);
    // Dividing by 3 first keeps the density the same for three rounds, one of each graph kind:
    // rounds 0 to 2 use 1.0, 3 to 5 use 0.8, 6 to 8 use 0.5, and round 9 starts again. So each
    // kind meets each density.
    std::bernoulli_distribution allowed(matrix_density[round / 3 % 3]);
    matrix_t matrix(static_cast<size_t>(n1), std::vector<bool>(static_cast<size_t>(n2)));
    for (auto& row : matrix)
      for (size_t v = 0; v < row.size(); ++v) row[v] = allowed(rng);

    for (size_t stop_at : stops) {
      const search_result slow = classic(g1, g2, matrix, stop_at);
      // The plan is refused for directed graphs, which then take the
      // general walk.
      for (bool with_plan : {false, true}) {
        const search_result fast = flat(g1, g2, matrix, stop_at, ws, with_plan);
        // ASSERT ends the test at the first difference, and the message names the round and stop
        // value needed to repeat it.
        ASSERT_EQ(fast.count, slow.count) << "round " << round << " stop " << stop_at;
        ASSERT_EQ(fast.tests, slow.tests) << "round " << round << " stop " << stop_at;
        ASSERT_EQ(fast.mappings, slow.mappings) << "round " << round << " stop " << stop_at;
      }
      if (stop_at == 0) counts.insert(slow.count);
      // Counts searches that reached their limit, including those where the limit was exactly the
      // number of mappings.
      if (stop_at && slow.count == static_cast<int>(stop_at)) ++cut_short;
    }
    ++cases;
    directed_cases += directed;
    const bool matched = classic(g1, g2, matrix, 0).count > 0;
    with_mappings += matched;
    symmetric_with_mappings += matched && !directed;
    // Adds up the self loops in the patterns, not the rounds that have them.
    for (const auto& e : g1.edges) with_loops += e.first == e.second;
  }
  // The generator must give varied cases, or the comparison proves little.
  EXPECT_EQ(cases, 600);
  EXPECT_EQ(directed_cases, 200);
  EXPECT_GE(symmetric_with_mappings, 100);
  EXPECT_GE(with_mappings, 150);
  // An upper bound as well, so that at least 100 of the 600 cases have no mapping.
  EXPECT_LE(with_mappings, 500);
  EXPECT_GE(cut_short, 200);
  EXPECT_GE(with_loops, 50);
  EXPECT_GE(counts.size(), 30u);
}

// The insertion order is deliberately not sorted, 2->0 before 1->0 and 0->3 before 0->1, so the
// comparison entry by entry also covers the order within each list.
TEST(FlatGraphStore, ListsMatchTheCompactGraph) {
  // Directed, with 2->0 inserted before 1->0, and a self loop.
  ARGEdit directed;
  for (int i = 0; i < 4; ++i) directed.InsertNode(nullptr);
  directed.InsertEdge(2, 0, nullptr);
  directed.InsertEdge(1, 0, nullptr);
  directed.InsertEdge(0, 3, nullptr);
  directed.InsertEdge(0, 1, nullptr);
  directed.InsertEdge(3, 3, nullptr);
  ARGEdit undirected;
  for (int i = 0; i < 3; ++i) undirected.InsertNode(nullptr);
  for (auto e : std::vector<std::pair<int, int>>{{0, 1}, {1, 0}, {1, 2}, {2, 1}})
    undirected.InsertEdge(static_cast<node_id>(e.first), static_cast<node_id>(e.second), nullptr);
  ARGEdit empty;

  FlatGraphStore store;
  EXPECT_EQ(store.Add(directed), 0u);
  EXPECT_EQ(store.Add(undirected), 1u);
  EXPECT_EQ(store.Add(empty), 2u);
  // The views below are taken after shrinking, so the comparison also shows that the lists
  // survived it.
  store.ShrinkToFit();
  ASSERT_EQ(store.Size(), 3u);

  ARGEdit* edits[] = {&directed, &undirected, &empty};
  for (uint32_t g = 0; g < 3; ++g) {
    const FlatGraph flat = store.Get(g);
    ARGraph_impl compact(edits[g]);
    ASSERT_EQ(flat.n, compact.NodeCount()) << g;
    for (node_id i = 0; i < flat.n; ++i) {
      ASSERT_EQ(flat.OutCount(i), compact.OutEdgeCount(i)) << g;
      ASSERT_EQ(flat.InCount(i), compact.InEdgeCount(i)) << g;
      for (int k = 0; k < flat.OutCount(i); ++k)
        EXPECT_EQ(flat.out[flat.out_start[i] + k], compact.GetOutEdge(i, k)) << g;
      for (int k = 0; k < flat.InCount(i); ++k)
        EXPECT_EQ(flat.in[flat.in_start[i] + k], compact.GetInEdge(i, k)) << g;
      // Asks about all ordered pairs, the diagonal included, so absent edges and the self loop
      // 3->3 are covered.
      for (node_id j = 0; j < flat.n; ++j) EXPECT_EQ(flat.HasEdge(i, j), compact.HasEdge(i, j));
    }
  }
  // Undirected graphs keep one set of lists; directed ones need both.
  EXPECT_EQ(store.Get(1).in, store.Get(1).out);
  // These compare addresses, not contents. Add() is not told which graph is undirected; the second
  // one is symmetric because both directions of its edges were inserted.
  EXPECT_NE(store.Get(0).in, store.Get(0).out);
}

TEST(FlatGraphStore, RefusesAnEdgeToNoNodeAsTheCompactGraphDoes) {
  // A loader that breaks its contract: node 0 has an edge to node 5.
  class bad_loader : public ARGLoader {
   public:
    int NodeCount() override { return 2; }
    void* GetNodeAttr(node_id) override { return nullptr; }
    int OutEdgeCount(node_id id) override { return id == 0 ? 1 : 0; }
    // Node 5 lies outside the two nodes reported by NodeCount(). OutEdgeCount() gives just node 0
    // an edge, so the error must name 0->5.
    node_id GetOutEdge(node_id, int, void**) override { return 5; }
  };
  // The refusal ends the process, so the block runs in a child process, and the exit code and the
  // text on stderr are checked from outside.
  EXPECT_EXIT(
      {
        bad_loader loader;
        FlatGraphStore store;
        store.Add(loader);
      },
      testing::ExitedWithCode(1), "ERROR: ARGraph_impl: edge 0->5 leads to no node");
}
