// The matcher's graphs: the editable ARGEdit, the compact ARGraph_impl built
// from it, comparators, destroyers and the fatal `error` path.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "argedit.h"
#include "argraph.h"

namespace {

// Pairs are (source, destination) unless a helper says otherwise. As a vector, a comparison also
// checks order and repeated edges, which a set would hide.
typedef std::vector<std::pair<int, int>> edge_list;

// Nodes get ids 0 to nodes-1 and edges go in exactly as listed, so a test chooses the insertion
// order. Attributes are all null. A pair listed twice, or one naming a missing node, ends in
// `error`; the death tests rely on that.
ARGEdit make_graph(int nodes, const edge_list& edges) {
  ARGEdit g;
  for (int i = 0; i < nodes; ++i) g.InsertNode(nullptr);
  for (const auto& e : edges)
    g.InsertEdge(static_cast<node_id>(e.first), static_cast<node_id>(e.second), nullptr);
  return g;
}

// Edges as the loader interface delivers them: nodes ascending, each
// node's edges in GetOutEdge order.
edge_list loader_edges(ARGLoader& g) {
  edge_list out;
  for (int i = 0; i < g.NodeCount(); ++i)
    for (int j = 0; j < g.OutEdgeCount(static_cast<node_id>(i)); ++j)
      out.emplace_back(i, g.GetOutEdge(static_cast<node_id>(i), j, nullptr));
  return out;
}

// Reads each leaving list by position, so the result shows the order in which the compact graph
// stores it and can be compared directly with loader_edges.
edge_list compact_out_edges(ARGraph_impl& g) {
  edge_list out;
  for (int i = 0; i < g.NodeCount(); ++i)
    for (int j = 0; j < g.OutEdgeCount(static_cast<node_id>(i)); ++j)
      out.emplace_back(i, g.GetOutEdge(static_cast<node_id>(i), j));
  return out;
}

// Entering edges as (destination, source), destinations ascending.
edge_list compact_in_edges(ARGraph_impl& g) {
  // The edge 2->0 is listed here as (0, 2), the reverse of the pair order in compact_out_edges.
  edge_list in;
  for (int i = 0; i < g.NodeCount(); ++i)
    for (int j = 0; j < g.InEdgeCount(static_cast<node_id>(i)); ++j)
      in.emplace_back(i, g.GetInEdge(static_cast<node_id>(i), j));
  return in;
}

// An ARGEdit that records every destroy call, in order.
class recording_edit : public ARGEdit {
 public:
  // Only records the call. The attributes are strings owned by the test, so nothing is freed here.
  void destroyNodeAttr(void* attr) override { calls.push_back("node " + name(attr)); }
  void destroyEdgeAttr(void* attr) override { calls.push_back("edge " + name(attr)); }
  std::vector<std::string> calls;

 private:
  // A non-null attribute must point to a std::string that is still alive when the graph gives it
  // up.
  static std::string name(void* attr) {
    return attr ? *static_cast<std::string*>(attr) : std::string("null");
  }
};

// Logs the attributes it is given without freeing them. Both references must outlive the graph
// that owns the destroyer, since the graph may call or delete it as late as its own destruction.
struct counting_destroyer : AttrDestroyer {
  counting_destroyer(std::vector<void*>& seen, int& deleted) : seen(seen), deleted(deleted) {}
  // Counting here makes the graph's ownership visible: the number rises when the graph deletes an
  // installed destroyer.
  ~counting_destroyer() override { ++deleted; }
  void destroy(void* attr) override { seen.push_back(attr); }
  std::vector<void*>& seen;
  int& deleted;
};

}  // namespace

// Each row is read back twice, from the editable graph and from the compact one built from it. In
// the mixed row node 2 receives 1, 0, 3 and must list 0, 1, 3.
TEST(ARGEdit, EdgesComeBackAscendingWhateverTheInsertionOrder) {
  struct row {
    const char* what;
    int nodes;
    edge_list inserted;
    edge_list expected;
  };
  const std::vector<row> rows = {
      {"ascending", 4, {{0, 1}, {0, 2}, {0, 3}}, {{0, 1}, {0, 2}, {0, 3}}},
      {"descending", 4, {{0, 3}, {0, 2}, {0, 1}}, {{0, 1}, {0, 2}, {0, 3}}},
      {"mixed over nodes",
       4,
       {{2, 1}, {0, 3}, {2, 0}, {0, 1}, {3, 3}, {2, 3}},
       {{0, 1}, {0, 3}, {2, 0}, {2, 1}, {2, 3}, {3, 3}}},
      {"self loop once", 2, {{1, 1}, {1, 0}}, {{1, 0}, {1, 1}}},
      {"no edges", 3, {}, {}},
  };
  for (const auto& r : rows) {
    ARGEdit g = make_graph(r.nodes, r.inserted);
    EXPECT_EQ(loader_edges(g), r.expected) << r.what;
    // The compact constructor stops the process on a list that does not ascend, so it depends on
    // the order checked just above.
    ARGraph_impl compact(&g);
    EXPECT_EQ(compact.NodeCount(), r.nodes) << r.what;
    EXPECT_EQ(compact_out_edges(compact), r.expected) << r.what;
  }
}

TEST(ARGEdit, NodeIdsAndAttributesFollowInsertion) {
  std::string a = "a", b = "b", c = "c";
  ARGEdit g;
  EXPECT_EQ(g.InsertNode(&a), 0);
  EXPECT_EQ(g.InsertNode(&b), 1);
  EXPECT_EQ(g.InsertNode(&c), 2);
  EXPECT_EQ(g.NodeCount(), 3);
  EXPECT_EQ(g.GetNodeAttr(1), &b);

  // Edge attributes stay with their edge while others are inserted around it.
  g.InsertEdge(0, 2, &c);
  // The destinations arrive as 2, 0, 1, so one edge goes before the existing entry and one between
  // two entries; an attribute tied to a position instead of its edge would show up below.
  g.InsertEdge(0, 0, nullptr);
  g.InsertEdge(0, 1, &b);
  void* attr = nullptr;
  // GetOutEdge returns the destination and writes the edge's attribute through its last argument.
  EXPECT_EQ(g.GetOutEdge(0, 0, &attr), 0);
  EXPECT_EQ(attr, nullptr);
  EXPECT_EQ(g.GetOutEdge(0, 1, &attr), 1);
  EXPECT_EQ(attr, &b);
  EXPECT_EQ(g.GetOutEdge(0, 2, &attr), 2);
  EXPECT_EQ(attr, &c);

  ARGraph_impl compact(&g);
  EXPECT_EQ(compact.GetNodeAttr(2), &c);
  EXPECT_TRUE(compact.HasEdge(0, 2, &attr));
  EXPECT_EQ(attr, &c);
  // 0->1 is the only edge entering node 1, so position 0 gives source 0. The entering list must
  // carry the attribute as well.
  EXPECT_EQ(compact.GetInEdge(1, 0, &attr), 0);
  EXPECT_EQ(attr, &b);
}

TEST(ARGEdit, DeleteNodeRenumbersAndHandsOverEveryAttribute) {
  // Edge attributes are named after the edge so the destroy order shows.
  struct row {
    // The expected calls fix the order: leaving edges, then the node, then entering edges.
    // Deleting node 1 of the triangle gives 1>2, n1, 0>1, and the surviving 2->0 becomes 1->0. A
    // self loop is handed over once, among the leaving edges.
    const char* what;
    int nodes;
    edge_list edges;
    int deleted;
    edge_list expected;
    std::vector<std::string> calls;
  };
  const std::vector<row> rows = {
      {"middle of a directed triangle",
       3,
       {{0, 1}, {1, 2}, {2, 0}},
       1,
       {{1, 0}},
       {"edge 1>2", "node n1", "edge 0>1"}},
      {"first node",
       3,
       {{0, 1}, {1, 0}, {1, 2}, {2, 0}, {2, 2}},
       0,
       {{0, 1}, {1, 1}},
       {"edge 0>1", "node n0", "edge 1>0", "edge 2>0"}},
      {"last node with a self loop",
       3,
       {{0, 2}, {2, 2}, {2, 1}, {1, 0}},
       2,
       {{1, 0}},
       {"edge 2>1", "edge 2>2", "node n2", "edge 0>2"}},
      {"isolated node", 3, {{0, 2}, {2, 0}}, 1, {{0, 1}, {1, 0}}, {"node n1"}},
  };
  for (const auto& r : rows) {
    std::vector<std::string> names;
    // The graph keeps pointers into this vector, so it must never reallocate. One name is added
    // per node and per edge, which is exactly the reserved size.
    names.reserve(r.nodes + r.edges.size());
    recording_edit g;
    for (int i = 0; i < r.nodes; ++i) {
      names.push_back("n" + std::to_string(i));
      g.InsertNode(&names.back());
    }
    for (const auto& e : r.edges) {
      names.push_back(std::to_string(e.first) + ">" + std::to_string(e.second));
      g.InsertEdge(static_cast<node_id>(e.first), static_cast<node_id>(e.second), &names.back());
    }
    g.DeleteNode(static_cast<node_id>(r.deleted));
    EXPECT_EQ(g.NodeCount(), r.nodes - 1) << r.what;
    EXPECT_EQ(loader_edges(g), r.expected) << r.what;
    EXPECT_EQ(g.calls, r.calls) << r.what;
    // The survivors keep their attributes under their new ids.
    for (int i = 0; i < g.NodeCount(); ++i) {
      // Ids above the deleted one move down by one: with node 1 of three deleted, new id 1 is old
      // id 2.
      const int old = i < r.deleted ? i : i + 1;
      EXPECT_EQ(*static_cast<std::string*>(g.GetNodeAttr(static_cast<node_id>(i))),
                "n" + std::to_string(old))
          << r.what;
    }
  }
}

TEST(ARGEdit, DeleteEdgeRemovesOneEdgeOnly) {
  std::string attr = "0>2";
  recording_edit g;
  for (int i = 0; i < 3; ++i) g.InsertNode(nullptr);
  g.InsertEdge(0, 1, nullptr);
  g.InsertEdge(0, 2, &attr);
  // The opposite edge must survive the deletion of 0->2.
  g.InsertEdge(2, 0, nullptr);
  g.DeleteEdge(0, 2);
  EXPECT_EQ(loader_edges(g), (edge_list{{0, 1}, {2, 0}}));
  EXPECT_EQ(g.calls, std::vector<std::string>{"edge 0>2"});
  // The removed edge can be inserted again.
  g.InsertEdge(0, 2, nullptr);
  // Inserting an edge that is still present is fatal, so getting here shows that the deleted entry
  // is really gone.
  EXPECT_EQ(loader_edges(g), (edge_list{{0, 1}, {0, 2}, {2, 0}}));
}

TEST(ARGEdit, CopiesFromCompactGraphAndLoader) {
  ARGEdit g = make_graph(4, {{3, 0}, {0, 3}, {1, 2}, {2, 2}});
  ARGraph_impl compact(&g);
  ARGEdit from_compact(compact);
  // The cast selects the constructor that takes a loader; a plain ARGEdit argument would ask for
  // the copy constructor instead.
  ARGEdit from_loader(static_cast<ARGLoader&>(g));
  EXPECT_EQ(loader_edges(from_compact), loader_edges(g));
  EXPECT_EQ(loader_edges(from_loader), loader_edges(g));
  EXPECT_EQ(from_compact.NodeCount(), 4);
}

TEST(ARGraph, EnteringEdgesAreAscendingBySource) {
  // The sources are inserted as 2, then 1, but must be listed as 1, 2.
  ARGEdit g = make_graph(3, {{2, 0}, {1, 0}});
  ARGraph_impl compact(&g);
  EXPECT_EQ(compact_in_edges(compact), (edge_list{{0, 1}, {0, 2}}));

  // Against the definition on random graphs: in[m] lists every s with s->m.
  std::mt19937 rng(7);
  for (int round = 0; round < 50; ++round) {
    // Between 1 and 12 nodes. Every ordered pair, self loops included, becomes an edge with a
    // chance of about one in three.
    const int n = 1 + static_cast<int>(rng() % 12);
    edge_list edges;
    for (int s = 0; s < n; ++s)
      for (int t = 0; t < n; ++t)
        if (rng() % 3 == 0) edges.emplace_back(s, t);
    // The loops above produce the edges in ascending order; shuffling keeps the test from
    // depending on that.
    std::shuffle(edges.begin(), edges.end(), rng);
    ARGEdit r = make_graph(n, edges);
    ARGraph_impl c(&r);
    edge_list expected;
    for (int m = 0; m < n; ++m)
      for (int s = 0; s < n; ++s)
        if (c.HasEdge(static_cast<node_id>(s), static_cast<node_id>(m))) expected.emplace_back(m, s);
    EXPECT_EQ(compact_in_edges(c), expected) << "round " << round;
    // The expected entering edges come from the compact graph's own HasEdge, so an edge missing
    // everywhere would pass the check above. Comparing with the generated count catches it.
    EXPECT_EQ(static_cast<size_t>(compact_out_edges(c).size()), edges.size());
  }
}

TEST(ARGraph, EmptyGraphAndHasEdge) {
  ARGEdit empty;
  ARGraph_impl none(&empty);
  EXPECT_EQ(none.NodeCount(), 0);

  ARGEdit g = make_graph(3, {{0, 2}, {1, 0}, {1, 2}});
  ARGraph_impl c(&g);
  // Present edges are also asked for in reverse, as 0->2 and 2->0, so an answer that ignores
  // direction fails.
  const struct {
    int from, to;
    bool expected;
  } rows[] = {{0, 2, true}, {2, 0, false}, {1, 0, true}, {1, 1, false}, {2, 1, false}, {0, 0, false}};
  for (const auto& r : rows)
    EXPECT_EQ(c.HasEdge(static_cast<node_id>(r.from), static_cast<node_id>(r.to)), r.expected)
        << r.from << "->" << r.to;
}

TEST(ARGraph, SetEdgeAttrChangesBothCopies) {
  int first = 1, second = 2;
  std::vector<void*> seen;  // outlives the graph, whose destroyer writes here
  int deleted = 0;
  ARGEdit g = make_graph(3, {{0, 1}, {2, 1}});
  ARGraph_impl c(&g);
  c.SetEdgeAttr(2, 1, &first);
  void* attr = nullptr;
  ASSERT_TRUE(c.HasEdge(2, 1, &attr));
  EXPECT_EQ(attr, &first);
  // Sources 0 and 2 enter node 1 in ascending order, so position 1 is the edge from 2. The new
  // attribute must be visible from this side as well as through HasEdge.
  EXPECT_EQ(c.GetInEdge(1, 1, &attr), 2);
  EXPECT_EQ(attr, &first);

  c.SetEdgeDestroyer(new counting_destroyer(seen, deleted));
  // The last argument asks for the replaced attribute to be destroyed, so the destroyer sees
  // &first and not the new value.
  c.SetEdgeAttr(2, 1, &second, true);
  EXPECT_EQ(seen, std::vector<void*>{&first});
  c.SetNodeAttr(0, &second);
  EXPECT_EQ(c.GetNodeAttr(0), &second);
}

TEST(ARGraph, VisitorsWalkInAndOutLists) {
  ARGEdit g = make_graph(3, {{0, 1}, {2, 1}, {1, 0}, {1, 2}});
  ARGraph_impl c(&g);
  edge_list seen;
  // The lambda captures nothing, so the list to fill travels through the void* parameter.
  auto record = [](ARGraph_impl*, node_id a, node_id b, void*, void* param) {
    static_cast<edge_list*>(param)->emplace_back(a, b);
  };
  c.VisitEdges(1, record, &seen);
  // Entering edges come first, by ascending source, then leaving edges by ascending destination.
  // Both kinds are reported as (source, destination).
  EXPECT_EQ(seen, (edge_list{{0, 1}, {2, 1}, {1, 0}, {1, 2}}));
}

TEST(ARGraph, ComparatorsAndDestroyersKeepToTheirRoles) {
  int a = 1, b = 2;
  ARGEdit g;
  g.InsertNode(&a);
  g.InsertNode(&b);
  g.InsertEdge(0, 1, &b);
  g.InsertEdge(1, 0, &a);

  // Declared outside the block because the destruction of c still writes to them.
  std::vector<void*> nodes_seen, edges_seen;
  int deleted = 0;
  {
    ARGraph_impl c(&g);
    // Nothing installed: everything is compatible.
    EXPECT_TRUE(c.CompatibleNode(&a, &b));
    // Nodes and edges have separate comparators: this answer must stay true after the node
    // comparator is set below.
    EXPECT_TRUE(c.CompatibleEdge(&a, &b));
    c.SetNodeCompat(nullptr);
    EXPECT_TRUE(c.CompatibleNode(&a, &b));
    c.SetNodeCompat([](void* x, void* y) { return *static_cast<int*>(x) == *static_cast<int*>(y); });
    EXPECT_FALSE(c.CompatibleNode(&a, &b));
    EXPECT_TRUE(c.CompatibleNode(&a, &a));
    EXPECT_TRUE(c.CompatibleEdge(&a, &b));

    // Replacing an installed object deletes it.
    c.SetNodeDestroyer(new counting_destroyer(nodes_seen, deleted));
    c.SetNodeDestroyer(new counting_destroyer(nodes_seen, deleted));
    EXPECT_EQ(deleted, 1);
    // SetEdgeDestroy installs an edge destroyer and leaves the node one.
    c.SetEdgeDestroy(nullptr);
    c.SetEdgeDestroyer(new counting_destroyer(edges_seen, deleted));
    // Still 1: the edge setters have not deleted the node destroyer.
    EXPECT_EQ(deleted, 1);
  }
  // Destruction: every edge once through its source, then every node.
  EXPECT_EQ(edges_seen, (std::vector<void*>{&b, &a}));
  EXPECT_EQ(nodes_seen, (std::vector<void*>{&a, &b}));
  // One destroyer was deleted on replacement, and the remaining node and edge destroyers went with
  // the graph.
  EXPECT_EQ(deleted, 3);
  // Without destroyers nothing is released: the graph only borrowed them.
  ARGraph_impl plain(&g);
}

namespace {

// A loader that delivers whatever it is told, for the checks on loaders
// other than ARGEdit.
struct list_loader : ARGLoader {
  // out[i] holds the destinations of node i and is passed on unchecked, so a test can deliver
  // descending, repeated or missing destinations that ARGEdit would sort or refuse.
  explicit list_loader(std::vector<std::vector<node_id>> out) : out(std::move(out)) {}
  int NodeCount() override { return static_cast<int>(out.size()); }
  void* GetNodeAttr(node_id) override { return nullptr; }
  int OutEdgeCount(node_id id) override { return static_cast<int>(out[id].size()); }
  node_id GetOutEdge(node_id id, int i, void** pattr) override {
    if (pattr) *pattr = nullptr;
    return out[id][static_cast<size_t>(i)];
  }
  std::vector<std::vector<node_id>> out;
};

}  // namespace

TEST(ARGraph, BuildsFromAnyLoader) {
  list_loader loader({{1, 2}, {}, {0}});
  ARGraph_impl c(&loader);
  EXPECT_EQ(compact_out_edges(c), (edge_list{{0, 1}, {0, 2}, {2, 0}}));
  EXPECT_EQ(compact_in_edges(c), (edge_list{{0, 2}, {1, 0}, {2, 0}}));
}

// Each row ends the process through `error`: message on standard error,
// status 1.
TEST(ErrorDeathTest, FatalConditionsNameTheirCause) {
  struct row {
    const char* what;
    std::function<void()> action;
    // Used as a regular expression, so literal parentheses are escaped. It must cover the whole
    // message, because the check below adds the prefix and the line end around it.
    const char* message;
  };
  const std::vector<row> rows = {
      {"edge from a missing node",
       [] {
         ARGEdit g = make_graph(2, {});
         g.InsertEdge(5, 0, nullptr);
       },
       "Bad param 1 in ARGEdit::InsertEdge: 5"},
      {"edge inserted twice",
       [] { make_graph(3, {{0, 2}, {0, 1}, {0, 2}}); },
       "Bad param 2 in ARGEdit::InsertEdge: 2"},
      {"self loop inserted twice",
       [] { make_graph(3, {{2, 2}, {2, 2}}); },
       "Bad param 2 in ARGEdit::InsertEdge: 2"},
      {"edge to a missing node",
       [] { make_graph(3, {{0, 7}}); },
       "Bad param 2 in ARGEdit::InsertEdge: 7 is not a node"},
      {"edge position equal to the edge count",
       [] {
         // With one leaving edge only position 0 is valid.
         ARGEdit g = make_graph(2, {{0, 1}});
         g.GetOutEdge(0, 1, nullptr);
       },
       "Inconsistent data"},
      {"edges of a missing node",
       [] {
         ARGEdit g = make_graph(2, {});
         g.OutEdgeCount(2);
       },
       "Inconsistent data"},
      {"attribute of a missing node",
       [] {
         ARGEdit g;
         g.GetNodeAttr(0);
       },
       "Inconsistent data"},
      {"delete a missing node",
       [] {
         ARGEdit g = make_graph(2, {});
         g.DeleteNode(2);
       },
       "Bad param in ARGEdit::DeleteNode"},
      {"delete a missing edge",
       [] {
         // Only the opposite edge exists, so direction counts here too.
         ARGEdit g = make_graph(2, {{1, 0}});
         g.DeleteEdge(0, 1);
       },
       "Bad param in ARGEdit::DeleteEdge"},
      {"attribute of a missing edge",
       [] {
         ARGEdit g = make_graph(2, {{1, 0}});
         ARGraph_impl c(&g);
         c.SetEdgeAttr(0, 1, nullptr);
       },
       "ARGraph_impl::SetEdgeAttr: non existent edge"},
      {"more nodes than node ids",
       [] {
         ARGEdit g;
         // The loop runs 65536 times, and the last insertion is the one over the limit.
         for (int i = 0; i <= 65535; ++i) g.InsertNode(nullptr);
       },
       "ARGEdit::InsertNode: a graph holds at most 65535 nodes"},
      {"more leaving edges than a count holds",
       [] {
         ARGEdit g;
         for (int i = 0; i < 32769; ++i) g.InsertNode(nullptr);
         // Node 0 gets 32768 leaving edges, one more than allowed.
         for (int i = 1; i < 32769; ++i) g.InsertEdge(0, static_cast<node_id>(i), nullptr);
       },
       "ARGEdit::InsertEdge: node 0 would have more than 32767 leaving edges"},
      {"more entering edges than a count holds",
       [] {
         ARGEdit g;
         for (int i = 0; i < 32769; ++i) g.InsertNode(nullptr);
         // Each source has a single leaving edge, so ARGEdit accepts them all; the limit is met
         // only when the compact graph gathers the edges entering node 0.
         for (int i = 1; i < 32769; ++i) g.InsertEdge(static_cast<node_id>(i), 0, nullptr);
         ARGraph_impl c(&g);
       },
       "ARGraph_impl: node 0 has more than 32767 entering edges"},
      {"loader edge to a missing node",
       [] {
         list_loader loader({{0}, {3}});
         ARGraph_impl c(&loader);
       },
       "ARGraph_impl: edge 1->3 leads to no node \\(the graph has 2 nodes\\)"},
  };
  for (const auto& r : rows)
    EXPECT_EXIT(r.action(), testing::ExitedWithCode(1), std::string("^ERROR: ") + r.message + "\n$")
        << r.what;
}

// Each statement runs in a child process, so the handler installed in the second one does not
// reach the other tests.
TEST(ErrorDeathTest, FormatsLikePrintfAndNeverReturns) {
  EXPECT_EXIT(error("%s has %d nodes", "graph", 3), testing::ExitedWithCode(1),
              "^ERROR: graph has 3 nodes\n$");
  // A handler that returns does not bring the caller back.
  EXPECT_EXIT(
      {
        set_error_exit_handler([](int) {});
        error("still fatal");
      },
      testing::ExitedWithCode(1), "^ERROR: still fatal\n$");
}

TEST(Error, ReplaceableHandlerReceivesStatusOne) {
  // Throwing is how the handler gets control out of `error` without ending the process; the
  // exception carries the status to the check.
  struct fatal : std::runtime_error {
    explicit fatal(int status) : std::runtime_error("fatal"), status(status) {}
    int status;
  };
  error_exit_handler previous = set_error_exit_handler([](int status) { throw fatal(status); });
  testing::internal::CaptureStderr();
  try {
    ARGEdit g = make_graph(1, {});
    g.InsertEdge(0, 0, nullptr);
    g.InsertEdge(0, 0, nullptr);
    // Reached only if the second insertion of the same self loop came back.
    ADD_FAILURE() << "error returned";
  } catch (const fatal& f) {
    EXPECT_EQ(f.status, 1);
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR: Bad param 2 in ARGEdit::InsertEdge: 0\n");
  // The handler outlives this test, so the earlier one must be put back for the tests that expect
  // a real exit.
  set_error_exit_handler(previous);
}

// The patterns are the text of the violated conditions. The graph has nodes 0 and 1, so 2 is the
// first invalid id, and HasEdge checks both of its ends.
TEST(ARGraphDeathTest, ContractViolationsStopTheProcess) {
  ARGEdit g = make_graph(2, {{0, 1}});
  ARGraph_impl c(&g);
  EXPECT_DEATH(c.GetNodeAttr(2), "i<n");
  EXPECT_DEATH(c.OutEdgeCount(5), "node<n");
  EXPECT_DEATH(c.HasEdge(2, 0), "n1<n");
  EXPECT_DEATH(c.HasEdge(0, 2), "n2<n");
  list_loader descending({{1, 0}, {}});
  EXPECT_DEATH(ARGraph_impl bad(&descending), "l==k");
  // Destinations must strictly ascend: an equal neighbour fails the same condition as a descending
  // one.
  list_loader twice({{1, 1}, {}});
  EXPECT_DEATH(ARGraph_impl bad(&twice), "l==k");
}
