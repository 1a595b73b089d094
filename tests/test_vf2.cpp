// The VF2 monomorphism state, the node order and the match driver.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "argedit.h"
#include "argraph.h"
#include "match.h"
#include "vf2_mono_state.h"

// Runs the VF2 monomorphism search on small graphs with known answers and checks the counts, the
// mappings, their order and the state left behind. The tests build pattern and target as
// labelled_graph, wrap their edit members in ARGraph_impl, start a VF2MonoState on the two and
// mostly let match() call a visitor for each mapping. A root and its clones write to the same
// arrays, so a pair added by hand is taken back with BackTrack before its state is deleted. Pairs
// are written pattern node first, target node second.
typedef std::vector<std::pair<int, int>> edge_list;
typedef std::vector<std::pair<int, int>> mapping;

// Copies of the arrays a root shares with its clones.
struct VF2MonoStateProbe {
  static std::vector<std::vector<node_id>> arrays(const VF2MonoState& s) {
    return {std::vector<node_id>(s.core_1, s.core_1 + s.n1),
            std::vector<node_id>(s.in_1, s.in_1 + s.n1),
            std::vector<node_id>(s.out_1, s.out_1 + s.n1),
            std::vector<node_id>(s.core_2, s.core_2 + s.n2),
            std::vector<node_id>(s.in_2, s.in_2 + s.n2),
            std::vector<node_id>(s.out_2, s.out_2 + s.n2)};
  }
};

namespace {

// Labels are ints; nodes compare by label, edges are unlabelled.
struct labelled_graph {
  labelled_graph(int nodes, const edge_list& edges, bool undirected,
                 std::vector<int> node_labels = {})
      : labels(std::move(node_labels)) {
    // Must come before the loop: InsertNode receives the address of each element, and a later
    // resize could move them. Missing labels become 0, so two graphs built without labels accept
    // any pair of nodes under same_label.
    labels.resize(static_cast<size_t>(nodes), 0);
    for (int i = 0; i < nodes; ++i) edit.InsertNode(&labels[static_cast<size_t>(i)]);
    for (const auto& e : edges) {
      edit.InsertEdge(static_cast<node_id>(e.first), static_cast<node_id>(e.second), nullptr);
      // The reverse edge is added unconditionally, so the edge list must name each undirected edge
      // once and hold no self loop.
      if (undirected)
        edit.InsertEdge(static_cast<node_id>(e.second), static_cast<node_id>(e.first), nullptr);
    }
  }
  std::vector<int> labels;
  ARGEdit edit;
};

bool same_label(void* a, void* b) { return *static_cast<int*>(a) == *static_cast<int*>(b); }

// The modulo closes the ring: n = 3 gives 0-1, 1-2, 2-0. An undirected graph needs n of at least
// 3, as n = 2 would list the same edge from both ends.
edge_list cycle(int n) {
  edge_list e;
  for (int i = 0; i < n; ++i) e.emplace_back(i, (i + 1) % n);
  return e;
}

edge_list path(int n) {
  edge_list e;
  for (int i = 0; i + 1 < n; ++i) e.emplace_back(i, i + 1);
  return e;
}

// Nodes 0 to 4 form the outer ring and 5 to 9 the inner star, which joins nodes two places apart.
// For i = 4 the edges are 4-0, 4-9 and 9-6.
edge_list petersen() {
  edge_list e;
  for (int i = 0; i < 5; ++i) {
    e.emplace_back(i, (i + 1) % 5);
    e.emplace_back(i, i + 5);
    e.emplace_back(i + 5, (i + 2) % 5 + 5);
  }
  return e;
}

// Copies the pairs out, because match() hands over the same arrays again for the next mapping.
// Returning false keeps the search going.
bool collect(int n, node_id* c1, node_id* c2, void* usr_data) {
  mapping m;
  for (int i = 0; i < n; ++i) m.emplace_back(c1[i], c2[i]);
  static_cast<std::vector<mapping>*>(usr_data)->push_back(m);
  return false;
}

// Runs one whole search and returns the mappings in visiting order. The count from match() goes to
// reported, so that a test can hold it against the number of visitor calls.
std::vector<mapping> all_mappings(labelled_graph& pattern, labelled_graph& target,
                                  bool sort_nodes = false, int* reported = nullptr) {
  ARGraph_impl g1(&pattern.edit);
  ARGraph_impl g2(&target.edit);
  g1.SetNodeCompat(same_label);
  VF2MonoState s0(&g1, &g2, sort_nodes);
  std::vector<mapping> found;
  const int count = match(&s0, collect, &found);
  if (reported) *reported = count;
  return found;
}

// A monomorphism: injective, labels kept, every pattern edge present.
bool is_monomorphism(const mapping& m, labelled_graph& pattern, labelled_graph& target) {
  ARGraph_impl g1(&pattern.edit);
  ARGraph_impl g2(&target.edit);
  if (static_cast<int>(m.size()) != g1.NodeCount()) return false;
  std::vector<int> image(m.size());
  std::set<int> used;
  for (size_t i = 0; i < m.size(); ++i) {
    // Pair i must belong to pattern node i. With the size check above, this shows that no pattern
    // node is missing or named twice.
    if (m[i].first != static_cast<int>(i)) return false;
    image[i] = m[i].second;
    // insert() yields false when the target node is already in the set, that is, when two pattern
    // nodes share an image.
    if (!used.insert(m[i].second).second) return false;
    if (pattern.labels[i] != target.labels[static_cast<size_t>(m[i].second)]) return false;
  }
  // Walks the pattern's edges and not the target's, so extra target edges between mapped nodes are
  // allowed: a single edge may map into a triangle.
  for (int a = 0; a < g1.NodeCount(); ++a)
    for (int j = 0; j < g1.OutEdgeCount(static_cast<node_id>(a)); ++j) {
      const int b = g1.GetOutEdge(static_cast<node_id>(a), j);
      if (!g2.HasEdge(static_cast<node_id>(image[static_cast<size_t>(a)]),
                      static_cast<node_id>(image[static_cast<size_t>(b)])))
        return false;
    }
  return true;
}

// Forwards to a VF2 state and records every pair tested for feasibility.
struct tracing_state : State {
  // Takes ownership of inner; tried and clones stay with the caller and must outlive this state
  // and its clones.
  tracing_state(State* inner, std::vector<std::pair<int, int>>* tried, int* clones)
      : inner(inner), tried(tried), clones(clones) {}
  ~tracing_state() override { delete inner; }
  ARGraph_impl* GetGraph1() override { return inner->GetGraph1(); }
  ARGraph_impl* GetGraph2() override { return inner->GetGraph2(); }
  bool NextPair(node_id* pn1, node_id* pn2, node_id p1, node_id p2) override {
    return inner->NextPair(pn1, pn2, p1, p2);
  }
  bool IsFeasiblePair(node_id a, node_id b) override {
    tried->emplace_back(a, b);
    return inner->IsFeasiblePair(a, b);
  }
  void AddPair(node_id a, node_id b) override { inner->AddPair(a, b); }
  bool IsGoal() override { return inner->IsGoal(); }
  bool IsDead() override { return inner->IsDead(); }
  int CoreLen() override { return inner->CoreLen(); }
  void GetCoreSet(node_id* c1, node_id* c2) override { inner->GetCoreSet(c1, c2); }
  // The copy is wrapped again with the same two pointers; a bare inner->Clone() would leave pairs
  // tried deeper in the search unrecorded.
  State* Clone() override {
    ++*clones;
    return new tracing_state(inner->Clone(), tried, clones);
  }
  void BackTrack() override { inner->BackTrack(); }
  State* inner;
  std::vector<std::pair<int, int>>* tried;
  int* clones;
};

}  // namespace

// The expected numbers count mappings, not subgraphs. The Petersen graph has 12 5-cycles, each
// entered at 5 nodes in 2 directions, giving 120. The directed 3-cycle has just its 3 rotations,
// because a reflection would turn the edges round.
TEST(VF2Mono, KnownCounts) {
  struct row {
    const char* what;
    int pattern_nodes;
    edge_list pattern;
    int target_nodes;
    edge_list target;
    bool undirected;
    int expected;
  };
  const std::vector<row> rows = {
      {"triangle into itself", 3, cycle(3), 3, cycle(3), true, 6},
      {"5-cycle into Petersen", 5, cycle(5), 10, petersen(), true, 120},
      {"10-vertex path into Petersen", 10, path(10), 10, petersen(), true, 240},
      {"10-cycle into itself", 10, cycle(10), 10, cycle(10), true, 20},
      {"edge into triangle, not induced", 2, path(2), 3, cycle(3), true, 6},
      {"square into 4-path", 4, cycle(4), 4, path(4), true, 0},
      {"directed 3-cycle into itself", 3, cycle(3), 3, cycle(3), false, 3},
      {"directed edge into a 2-cycle", 2, {{0, 1}}, 2, {{0, 1}, {1, 0}}, false, 2},
      {"directed 3-path into a directed 3-cycle", 3, path(3), 3, cycle(3), false, 3},
      {"two isolated nodes into three", 2, {}, 3, {}, true, 6},
      {"pattern larger than target", 4, {}, 3, cycle(3), true, 0},
      {"empty pattern", 0, {}, 3, cycle(3), true, 1},
  };
  for (const auto& r : rows) {
    labelled_graph pattern(r.pattern_nodes, r.pattern, r.undirected);
    labelled_graph target(r.target_nodes, r.target, r.undirected);
    for (bool sort_nodes : {false, true}) {
      int reported = -1;
      const std::vector<mapping> found = all_mappings(pattern, target, sort_nodes, &reported);
      EXPECT_EQ(reported, r.expected) << r.what << (sort_nodes ? " (sorted)" : "");
      EXPECT_EQ(static_cast<int>(found.size()), r.expected) << r.what;
      // A set drops repeats, so equal sizes mean that no mapping was visited twice; the count
      // alone could hide one repeated and one missed.
      EXPECT_EQ(std::set<mapping>(found.begin(), found.end()).size(), found.size()) << r.what;
      for (const mapping& m : found) EXPECT_TRUE(is_monomorphism(m, pattern, target)) << r.what;
    }
  }
}

// A triangle's nodes can be permuted freely, so the 3! = 6 permutations are expected in the order
// next_permutation yields them from a sorted start: 012, 021, 102, 120, 201, 210. Comparing
// vectors fixes the visiting order too.
TEST(VF2Mono, TrianglesAreReachedInLexicographicOrder) {
  labelled_graph pattern(3, cycle(3), true), target(3, cycle(3), true);
  const std::vector<mapping> found = all_mappings(pattern, target);
  std::vector<int> perm = {0, 1, 2};
  std::vector<mapping> expected;
  do expected.push_back({{0, perm[0]}, {1, perm[1]}, {2, perm[2]}});
  while (std::next_permutation(perm.begin(), perm.end()));
  EXPECT_EQ(found, expected);
}

// Where the labels agree they leave one assignment, which the edges then accept or reject. In the
// last row pattern node 0 has label 2 and must go to target node 1, so pattern edge 0->1 needs
// target edge 1->0, which is there.
TEST(VF2Mono, EdgeDirectionAndLabelsDecide) {
  struct row {
    const char* what;
    edge_list pattern;
    std::vector<int> pattern_labels;
    edge_list target;
    std::vector<int> target_labels;
    int expected;
  };
  const std::vector<row> rows = {
      {"edge against the only target edge", {{0, 1}}, {1, 2}, {{1, 0}}, {1, 2}, 0},
      {"edge with both target directions", {{0, 1}}, {1, 2}, {{0, 1}, {1, 0}}, {1, 2}, 1},
      {"labels differ", {{0, 1}}, {1, 2}, {{0, 1}, {1, 0}}, {1, 3}, 0},
      {"labels pick the orientation", {{0, 1}}, {2, 1}, {{0, 1}, {1, 0}}, {1, 2}, 1},
  };
  for (const auto& r : rows) {
    labelled_graph pattern(2, r.pattern, false, r.pattern_labels);
    labelled_graph target(2, r.target, false, r.target_labels);
    EXPECT_EQ(static_cast<int>(all_mappings(pattern, target).size()), r.expected) << r.what;
  }
}

// Drives a state by hand instead of through match(), because the comparisons made for one single
// pair are counted.
TEST(VF2Mono, IncompatibleLabelsFailBeforeAnyEdgeIsCompared) {
  // Static, so that the capture-free comparator below can reach it.
  static int edge_calls;
  edge_calls = 0;
  static int* calls;
  calls = &edge_calls;
  for (int target_label : {2, 3}) {
    labelled_graph pattern(2, {{0, 1}}, true, {1, 2});
    labelled_graph target(2, {{0, 1}}, true, {1, target_label});
    ARGraph_impl g1(&pattern.edit), g2(&target.edit);
    g1.SetNodeCompat(same_label);
    g1.SetEdgeCompat([](void*, void*) {
      ++*calls;
      return true;
    });
    VF2MonoState root(&g1, &g2);
    State* s = root.Clone();
    ASSERT_TRUE(s->IsFeasiblePair(0, 0));
    s->AddPair(0, 0);
    // Forgets calls made up to here, so that the count below belongs to the pair (1, 1) alone.
    edge_calls = 0;
    EXPECT_EQ(s->IsFeasiblePair(1, 1), target_label == 2);
    // With equal labels both edges to the mapped node are compared.
    EXPECT_EQ(edge_calls, target_label == 2 ? 2 : 0);
    s->BackTrack();
    delete s;
  }
}

// One node without edges fits each of the 4 target nodes, so each tested pair is accepted and
// leads to one clone. The pairs must come in ascending order of target node.
TEST(VF2Mono, CandidatePairsOfASingleNodePattern) {
  labelled_graph pattern(1, {}, true), target(4, path(4), true);
  ARGraph_impl g1(&pattern.edit), g2(&target.edit);
  std::vector<std::pair<int, int>> tried;
  int clones = 0;
  tracing_state s0(new VF2MonoState(&g1, &g2), &tried, &clones);
  std::vector<mapping> found;
  EXPECT_EQ(match(&s0, collect, &found), 4);
  EXPECT_EQ(tried, (std::vector<std::pair<int, int>>{{0, 0}, {0, 1}, {0, 2}, {0, 3}}));
  EXPECT_EQ(clones, 4);
}

// Tries both forms of match() on roots that need no search: the one that counts visitor calls and
// the one that fills two arrays and tells whether a mapping was found.
TEST(VF2Mono, DeadAndGoalRoots) {
  // Dead: more pattern nodes than target nodes; nothing is tried.
  {
    labelled_graph pattern(3, path(3), true), target(2, path(2), true);
    ARGraph_impl g1(&pattern.edit), g2(&target.edit);
    std::vector<std::pair<int, int>> tried;
    int clones = 0;
    tracing_state s0(new VF2MonoState(&g1, &g2), &tried, &clones);
    EXPECT_TRUE(s0.IsDead());
    std::vector<mapping> found;
    EXPECT_EQ(match(&s0, collect, &found), 0);
    int n = -1;
    node_id c1[3], c2[3];
    EXPECT_FALSE(match(&s0, &n, c1, c2));
    EXPECT_TRUE(found.empty());
    EXPECT_TRUE(tried.empty());
    EXPECT_EQ(clones, 0);
  }
  // Goal: a pattern without nodes; the visitor sees one empty mapping.
  {
    labelled_graph pattern(0, {}, true), target(2, path(2), true);
    ARGraph_impl g1(&pattern.edit), g2(&target.edit);
    VF2MonoState s0(&g1, &g2);
    EXPECT_TRUE(s0.IsGoal());
    EXPECT_EQ(s0.CoreLen(), 0);
    std::vector<mapping> found;
    EXPECT_EQ(match(&s0, collect, &found), 1);
    // One element that is itself empty, unlike an empty list: the visitor was called once, with n
    // = 0.
    EXPECT_EQ(found, std::vector<mapping>{mapping{}});
    int n = -1;
    node_id c1[1], c2[1];
    EXPECT_TRUE(match(&s0, &n, c1, c2));
    EXPECT_EQ(n, 0);
  }
}

// A visitor that returns true ends the search, and the mapping it was called with still counts:
// stopping at the first gives 1, at the second 2, out of 120.
TEST(VF2Mono, VisitorStopsTheSearchAndReusesItsArrays) {
  labelled_graph pattern(5, cycle(5), true), target(10, petersen(), true);
  ARGraph_impl g1(&pattern.edit), g2(&target.edit);
  VF2MonoState s0(&g1, &g2);

  EXPECT_EQ(match(&s0, [](int, node_id*, node_id*, void*) { return true; }, nullptr), 1);

  struct seen_t {
    // Filled as c1, c2, c1, c2, so entries 0 and 2 are the first array on both calls, and 1 and 3
    // the second.
    std::vector<const node_id*> arrays;
    std::vector<mapping> mappings;
  } seen;
  const int count = match(
      &s0,
      [](int n, node_id* c1, node_id* c2, void* data) {
        seen_t* s = static_cast<seen_t*>(data);
        s->arrays.push_back(c1);
        s->arrays.push_back(c2);
        collect(n, c1, c2, &s->mappings);
        return s->mappings.size() == 2;
      },
      &seen);
  EXPECT_EQ(count, 2);
  ASSERT_EQ(seen.arrays.size(), 4u);
  EXPECT_EQ(seen.arrays[0], seen.arrays[2]);
  EXPECT_EQ(seen.arrays[1], seen.arrays[3]);
  EXPECT_NE(seen.mappings[0], seen.mappings[1]);

  // The first form finds the first mapping of the visitor form.
  int n = 0;
  node_id c1[5], c2[5];
  ASSERT_TRUE(match(&s0, &n, c1, c2));
  mapping first;
  for (int i = 0; i < n; ++i) first.emplace_back(c1[i], c2[i]);
  EXPECT_EQ(first, seen.mappings[0]);
}

TEST(VF2Mono, SearchLeavesTheRootAsItWas) {
  labelled_graph pattern(10, path(10), true), target(10, petersen(), true);
  ARGraph_impl g1(&pattern.edit), g2(&target.edit);
  VF2MonoState s0(&g1, &g2);
  const auto before = VF2MonoStateProbe::arrays(s0);

  // One clone, one pair, undone: every shared array is restored.
  State* child = s0.Clone();
  ASSERT_TRUE(child->IsFeasiblePair(0, 3));
  child->AddPair(0, 3);
  // The pair was added to child, yet the root's arrays differ. This shows that they are shared and
  // that the equal snapshots after BackTrack mean something.
  EXPECT_NE(VF2MonoStateProbe::arrays(s0), before);
  State* grandchild = child->Clone();
  // Pattern edge 0-1 lands on the Petersen edge 3-4, so this extends a valid partial mapping.
  // States are undone in reverse order, grandchild before child.
  grandchild->AddPair(1, 4);
  grandchild->BackTrack();
  delete grandchild;
  child->BackTrack();
  delete child;
  EXPECT_EQ(VF2MonoStateProbe::arrays(s0), before);

  // Whole searches, stopped early or not, and the same result again.
  EXPECT_EQ(match(&s0, [](int, node_id*, node_id*, void*) { return true; }, nullptr), 1);
  // The visitor stopped the search at a full mapping of 10 pairs, so all of them had to be taken
  // back on the way out.
  EXPECT_EQ(VF2MonoStateProbe::arrays(s0), before);
  std::vector<mapping> first, second;
  EXPECT_EQ(match(&s0, collect, &first), 240);
  EXPECT_EQ(VF2MonoStateProbe::arrays(s0), before);
  EXPECT_EQ(match(&s0, collect, &second), 240);
  EXPECT_EQ(first, second);
}

// The clone is made before any pair is added, so searching from it covers everything: a path of 3
// nodes fits a 4-cycle from 4 starts in 2 directions, giving 8.
TEST(VF2Mono, LastStateAliveFreesTheSharedArrays) {
  labelled_graph pattern(3, path(3), true), target(4, cycle(4), true);
  ARGraph_impl g1(&pattern.edit), g2(&target.edit);
  VF2MonoState* root = new VF2MonoState(&g1, &g2, true);
  State* clone = root->Clone();
  delete root;
  // The clone still works on the arrays (the sanitizer build checks that
  // nothing was freed early).
  std::vector<mapping> found;
  EXPECT_EQ(match(clone, collect, &found), 8);
  delete clone;
}

// Profile (2, 2) occurs once and (1, 1) three times, so node 0 leads. Node 4 also has a profile of
// its own but goes last for having no edges. The order among nodes 1, 2 and 3 is left open, hence
// the set.
TEST(SortNodesByFrequency, RareProfilesFirstIsolatedLast) {
  // Node 0 has in/out profile (2, 2), nodes 1, 2, 3 have (1, 1), 4 none.
  labelled_graph g(5, {{0, 1}, {1, 0}, {0, 2}, {2, 3}, {3, 0}}, false);
  ARGraph_impl c(&g.edit);
  node_id* order = SortNodesByFrequency(&c);
  std::vector<int> got(order, order + 5);
  delete[] order;
  EXPECT_EQ(got[0], 0);
  EXPECT_EQ(std::set<int>(got.begin() + 1, got.begin() + 4), (std::set<int>{1, 2, 3}));
  EXPECT_EQ(got[4], 4);
}
