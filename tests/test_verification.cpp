// Verification of candidate graphs: comparators, visitors, the two
// verification routines and the matches file "output".

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "argedit.h"
#include "verification/argedit_map.h"
#include "verification/comparators.h"
#include "verification/kind_method.h"
#include "verification/nardo_match.h"
#include "verification/point.h"
#include "verification/vf_readers.h"

using TesseraLibrary::kind_undirected;

namespace {

// Runs the two matching routines on small hand-written graphs and on the bench molecules, and
// checks their return values and the exact text they write. A fixture test loads a dataset and a
// query through files in its scratch directory, builds a matrix with one row per query vertex and
// one column per graph vertex, calls a routine and then reads "output" back. Two things outlive a
// call: the matches file, which grows until it is removed, and the global pc_counter. Tests that
// call a routine repeatedly have to clear these or allow for what is already there.
typedef std::vector<std::vector<bool>> matrix_t;

const char* triangle = R"(#0
3
C
C
C
3
0 1
1 2
2 0
)";

// A graph of n vertices labelled C and no edges: every injective map of a
// query of k C vertices without edges is a match.
std::string isolated_carbons(int n) {
  // The text form is a header, the vertex count, one label line per vertex and the edge count. For
  // n = 2 the result is "#0\n2\nC\nC\n0\n".
  std::string text = "#0\n" + std::to_string(n) + "\n";
  for (int i = 0; i < n; ++i) text += "C\n";
  return text + "0\n";
}

// Runs each test in a scratch working directory, where the matches file
// "output" is written.
class Verification : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/verification.XXXXXX";
    // mkdtemp overwrites the X characters in place, so pattern has to be a writable array and not
    // a pointer to a literal.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    m_dir = pattern;
    // With a null buffer getcwd allocates the result itself, so the path is copied into m_previous
    // before the buffer is freed.
    char* cwd = getcwd(nullptr, 0);
    m_previous = cwd;
    std::free(cwd);
    ASSERT_EQ(chdir(m_dir.c_str()), 0);
  }
  void TearDown() override {
    // The process leaves the scratch directory before it is deleted. If the change fails, the
    // assertion returns early and nothing is removed.
    ASSERT_EQ(chdir(m_previous.c_str()), 0);
    std::system(("rm -rf '" + m_dir + "'").c_str());
  }

  std::string write(const std::string& name, const std::string& text) {
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before a reader opens it by the returned name. Opening also truncates, so a second load
    // replaces the earlier text.
    std::ofstream(name, std::ios::binary) << text;
    return name;
  }

  // Loads one dataset graph and one query in the attribute form of
  // method; the map and the owner release the attributes.
  struct loaded {
    // Members are destroyed in reverse order, so owner goes before the query it was built on. Keep
    // query declared ahead of owner.
    argedit_map data;
    ARGEdit query;
    std::unique_ptr<node_attribute_owner> owner;
    ARGEdit& graph() { return data.get_argedit(0); }
  };
  std::unique_ptr<loaded> load(const std::string& dataset, const std::string& query,
                               Method method) {
    // The struct lives on the heap so that the address of query, which the owner is given below,
    // stays the same when the result is returned.
    std::unique_ptr<loaded> l(new loaded);
    l->data.init(1);
    if (method == method_label)
      read_graphs_vf_by_label(l->data, write("data.txt", dataset), kind_undirected);
    else
      read_graphs_vf_by_center_multi(l->data, write("data.txt", dataset), kind_undirected);
    l->owner.reset(new node_attribute_owner(l->query, method));
    // This is EXPECT and not ASSERT because a fatal assertion needs a function returning void. A
    // failed read is reported, but the caller still receives the object.
    EXPECT_TRUE(read_query_vf(write("query.txt", query), l->query, method, kind_undirected));
    return l;
  }

  // Sizes come from the loaded graphs, so this has to follow load. A one-vertex query against 150
  // vertices gives one row of 150 entries.
  static matrix_t all_true(loaded& l) {
    return matrix_t(static_cast<size_t>(l.query.NodeCount()),
                    std::vector<bool>(static_cast<size_t>(l.graph().NodeCount()), true));
  }

  // The matches file, or "<none>" when there is none.
  static std::string matches() {
    std::ifstream in("output", std::ios::binary);
    // A missing file is kept apart from an empty one: the "center, first, write" row expects an
    // existing file with no text.
    if (!in) return "<none>";
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::string m_dir, m_previous;
};

}  // namespace

TEST_F(Verification, TriangleIntoTriangleWritesSixMatchLines) {
  // Each pair is (query vertex, graph vertex). A triangle maps onto itself in 3! = 6 ways, and
  // since the whole text is compared, the order in which the maps are found matters too.
  const std::string six = "Graph:0\n"
                          "(0,0)(1,1)(2,2)\n(0,0)(1,2)(2,1)\n(0,1)(1,0)(2,2)\n"
                          "(0,1)(1,2)(2,0)\n(0,2)(1,0)(2,1)\n(0,2)(1,1)(2,0)\n";
  {
    auto l = load(triangle, triangle, method_center_multi);
    matrix_t m = all_true(*l);
    EXPECT_EQ(nardo_match_by_center_multi(0, l->graph(), m, l->query, true, 0, true), 0);
    EXPECT_EQ(matches(), six);
  }
  // The routines append, so without this removal the second comparison would see the first section
  // as well.
  std::remove("output");
  auto l = load(triangle, triangle, method_label);
  EXPECT_EQ(nardo_match_by_label(0, l->graph(), l->query, true), 0);
  EXPECT_EQ(matches(), six);
}

TEST_F(Verification, ResultsByModeAndRoutine) {
  // 150 vertices take a single query vertex in 150 ways.
  const std::string many = isolated_carbons(150);
  const std::string one = "#q\n1\nC\n0\n";
  std::string all_lines = "Graph:4\n";
  for (int v = 0; v < 150; ++v) all_lines += "(0," + std::to_string(v) + ")\n";

  // The label routine takes no first-match argument, so all_matches has no effect in rows where
  // by_label is set.
  struct row {
    const char* what;
    std::string dataset, query;
    bool by_label, all_matches, write;
    int expected;
    std::string file;
  };
  // Writing all matches returns 0 and lists all 150, while counting stops at 100. A search that
  // finds nothing still writes its "Graph:4" header. In the CR LF row, query vertex 0 is O and the
  // O of the dataset is vertex 1, hence "(0,1)(1,0)".
  const std::vector<row> rows = {
      {"center, all, write", many, one, false, true, true, 0, all_lines},
      {"center, all, count", many, one, false, true, false, 100, "<none>"},
      {"center, first, write", many, one, false, false, true, 1, ""},
      {"center, first, count", many, one, false, false, false, 1, "<none>"},
      {"label, write", many, one, true, true, true, 0, all_lines},
      {"label, count", many, one, true, true, false, 100, "<none>"},
      {"center, all, count below the cap", triangle, triangle, false, true, false, 6, "<none>"},
      {"label, count below the cap", triangle, triangle, true, true, false, 6, "<none>"},
      {"center, first, no match", triangle, "#q\n1\nO\n0\n", false, false, false, 0, "<none>"},
      {"fewer vertices than the query, count", "#0\n2\nC\nC\n1\n0 1\n", triangle, false, true,
       false, 0, "<none>"},
      {"fewer vertices than the query, write", "#0\n2\nC\nC\n1\n0 1\n", triangle, false, true,
       true, 0, "Graph:4\n"},
      {"fewer vertices than the query, label", "#0\n2\nC\nC\n1\n0 1\n", triangle, true, true, true,
       0, "Graph:4\n"},
      {"trailing blank makes another label", triangle, "#q\n1\nC \n0\n", true, true, false, 0,
       "<none>"},
      {"trailing blank, center", triangle, "#q\n1\nC \n0\n", false, true, false, 0, "<none>"},
      {"CR LF dataset, LF query", "#0\r\n2\r\nC\r\nO\r\n1\r\n0 1\r\n", "#q\n2\nO\nC\n1\n1 0\n",
       false, true, true, 0, "Graph:4\n(0,1)(1,0)\n"},
  };
  for (const auto& r : rows) {
    std::remove("output");
    auto l = load(r.dataset, r.query, r.by_label ? method_label : method_center_multi);
    matrix_t m = all_true(*l);
    const int result = r.by_label ? nardo_match_by_label(4, l->graph(), l->query, r.write)
                                  : nardo_match_by_center_multi(4, l->graph(), m, l->query,
                                                                r.all_matches, 0, r.write);
    EXPECT_EQ(result, r.expected) << r.what;
    EXPECT_EQ(matches(), r.file) << r.what;
  }
}

TEST_F(Verification, FalseMatrixEntryBlocksOnlyTheCenterRoutine) {
  auto l = load("#0\n3\nC\nC\nO\n0\n", "#q\n1\nC\n0\n", method_center_multi);
  // Vertex 0 is excluded by the matrix and vertex 2 by its label O, which leaves vertex 1 as the
  // one match.
  matrix_t m = {{false, true, true}};
  EXPECT_EQ(nardo_match_by_center_multi(0, l->graph(), m, l->query, true, 0, false), 1);
  EXPECT_EQ(nardo_match_by_center_multi(0, l->graph(), m, l->query, true, 0, true), 0);
  EXPECT_EQ(matches(), "Graph:0\n(0,1)\n");
  // The label routine reads the labels of the same pair attributes.
  EXPECT_EQ(nardo_match_by_label(0, l->graph(), l->query, false), 2);
  // The only entry still true is that of the O vertex, so the label test rejects the last
  // candidate and the result drops to 0.
  m[0][1] = false;
  EXPECT_EQ(nardo_match_by_center_multi(0, l->graph(), m, l->query, false, 0, false), 0);
}

TEST_F(Verification, EveryCallAppendsItsOwnSection) {
  auto l = load(triangle, "#q\n2\nC\nC\n1\n0 1\n", method_center_multi);
  matrix_t m = all_true(*l);
  // Query vertex 0 may now go only to graph vertex 1, leaving 0 or 2 for query vertex 1: two
  // lines. The label routine takes no matrix and lists 3 * 2 = 6. Sections follow call order, so
  // 12 comes before 3.
  m[0] = {false, true, false};
  nardo_match_by_center_multi(12, l->graph(), m, l->query, true, 0, true);
  nardo_match_by_label(3, l->graph(), l->query, true);
  EXPECT_EQ(matches(),
            "Graph:12\n(0,1)(1,0)\n(0,1)(1,2)\n"
            "Graph:3\n(0,0)(1,1)\n(0,0)(1,2)\n(0,1)(1,0)\n(0,1)(1,2)\n(0,2)(1,0)\n(0,2)(1,1)\n");
}

TEST_F(Verification, QueryWithoutVerticesMatchesOnce) {
  auto l = load(triangle, triangle, method_center_multi);
  ARGEdit empty;
  // A query without vertices needs no rows. Its single match is the empty map, which is counted as
  // 1 and written as a blank line under the header.
  matrix_t m;
  EXPECT_EQ(nardo_match_by_center_multi(0, l->graph(), m, empty, true, 0, false), 1);
  EXPECT_EQ(nardo_match_by_center_multi(0, l->graph(), m, empty, false, 0, false), 1);
  EXPECT_EQ(nardo_match_by_label(0, l->graph(), empty, false), 1);
  EXPECT_EQ(nardo_match_by_center_multi(5, l->graph(), m, empty, true, 0, true), 0);
  EXPECT_EQ(matches(), "Graph:5\n\n");
}

TEST_F(Verification, UnwritableMatchesFile) {
  // A directory with the name of the matches file makes opening it for writing fail, whatever
  // rights the user running the tests has.
  ASSERT_EQ(mkdir("output", 0755), 0);
  auto l = load(triangle, triangle, method_center_multi);
  matrix_t m = all_true(*l);
  // The calls are wrapped in functions so that each one runs inside the stdout capture below, not
  // while the table is being built.
  const struct {
    std::function<int()> call;
    const char* printed;
  } rows[] = {
      {[&] { return nardo_match_by_center_multi(0, l->graph(), m, l->query, true, 0, true); },
       "Impossibile salvare il file di output di nardo.\n"},
      {[&] { return nardo_match_by_center_multi(0, l->graph(), m, l->query, false, 0, true); },
       "Impossibile salvare il file di output di nardo.\n"},
      {[&] { return nardo_match_by_label(0, l->graph(), l->query, true); },
       "Impossibile salvare il file di output di nardo: '\n"},
  };
  for (const auto& r : rows) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(r.call(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), r.printed);
  }
}

TEST_F(Verification, ComparisonCounter) {
  // A single query vertex is tested against each of the three graph
  // vertices once: three comparisons per routine.
  auto l = load("#0\n3\nC\nO\nC\n0\n", "#q\n1\nC\n0\n", method_center_multi);
  matrix_t m = all_true(*l);
  // The counter is global and other tests advance it, so it is set to 0 first. It is not reset
  // between the two routines, hence 3 and then 3 + 3 = 6.
  pc_counter = 0;
  nardo_match_by_center_multi(0, l->graph(), m, l->query, true, 0, false);
  EXPECT_EQ(pc_counter, 3u);
  nardo_match_by_label(0, l->graph(), l->query, false);
  EXPECT_EQ(pc_counter, 6u);

  // The counter is 32-bit unsigned and wraps.
  pc_counter = 0xFFFFFFFFu;
  string_point_comparator labels;
  Point<std::string> c("C");
  EXPECT_TRUE(labels.compatible(&c, &c));
  EXPECT_EQ(pc_counter, 0u);
}

TEST(Comparators, LabelsAndMatrix) {
  const multi_point_t c0(Point<std::string>("C"), Point<int>(0));
  const multi_point_t c1(Point<std::string>("C"), Point<int>(1));
  const multi_point_t o1(Point<std::string>("O"), Point<int>(1));
  const multi_point_t c_blank(Point<std::string>("C "), Point<int>(1));
  Point<std::string> plain_c("C");
  // Only entry [0][1] is false. The integer of the first argument picks the row and that of the
  // second the column, so swapping them would turn around the results for (c0, c1) and (c1, c0).
  matrix_t m = {{true, false}, {true, true}};
  multi_point_comparator by_matrix(m);
  string_point_comparator by_label;
  // compatible takes untyped non-const pointers, while the points are const objects, so a
  // comparator may only read through them.
  auto p = [](const multi_point_t& x) { return const_cast<multi_point_t*>(&x); };

  const struct {
    const char* what;
    void* a;
    void* b;
    bool by_label, by_matrix;
  } rows[] = {
      {"same label, allowed", p(c0), p(c0), true, true},
      {"same label, excluded by the matrix", p(c0), p(c1), true, false},
      {"other label, allowed by the matrix", p(c1), p(o1), false, false},
      {"trailing blank", p(c1), p(c_blank), false, false},
      {"query row 1, column 0", p(c1), p(c0), true, true},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(by_label.compatible(r.a, r.b), r.by_label) << r.what;
    EXPECT_EQ(by_matrix.compatible(r.a, r.b), r.by_matrix) << r.what;
  }
  // The label comparator reads both attribute forms.
  EXPECT_TRUE(by_label.compatible(&plain_c, p(c1)));
  EXPECT_FALSE(by_label.compatible(&plain_c, p(o1)));
}

TEST(Visitors, CountStopsAtTheHundredth) {
  unsigned int count = 0;
  node_id c[1] = {0};
  // Counts only the calls that return false. The hundredth call raises count to 100 and returns
  // true, which ends the loop before the increment, so calls stays at 99.
  int calls = 0;
  while (!my_visitor_count(1, c, c, &count)) ++calls;
  EXPECT_EQ(calls, 99);
  EXPECT_EQ(count, 100u);
  EXPECT_TRUE(light_visitor(1, c, c, nullptr));
}

// The molecules of the bench data against their queries: the graphs each
// query matches, as computed by two independent searches.
TEST_F(Verification, MoleculeQueriesMatchTheExpectedGraphs) {
  // The fixture has already changed the working directory, so the source directory has to be an
  // absolute path for these files to be found.
  const std::string data = std::string(TESSERA_SOURCE_DIR) + "/bench/data/";
  std::ifstream expected_file(data + "queries_expected.tsv");
  ASSERT_TRUE(expected_file) << "missing " << data << "queries_expected.tsv";
  std::map<std::string, std::set<unsigned int>> expected;
  std::string line;
  std::getline(expected_file, line);  // header
  while (std::getline(expected_file, line)) {
    std::istringstream fields(line);
    std::string query, edges, vertices, count, graphs;
    std::getline(fields, query, '\t');
    std::getline(fields, edges, '\t');
    std::getline(fields, vertices, '\t');
    std::getline(fields, count, '\t');
    std::getline(fields, graphs, '\t');
    // Indexing creates the entry even when the list is "-", so a query that matches no graph is
    // still run and must find none.
    std::set<unsigned int>& ids = expected[query];
    std::istringstream list(graphs);
    std::string id;
    while (std::getline(list, id, ','))
      if (id != "-" && !id.empty()) ids.insert(static_cast<unsigned int>(std::stoul(id)));
    // The count column checks the parsed list. As the set drops duplicates, a repeated id fails
    // here as well.
    ASSERT_EQ(ids.size(), std::stoul(count)) << query;
  }
  ASSERT_EQ(expected.size(), 40u);

  // The graphs are counted by their '#' header lines first, because the maps are initialised with
  // that number before the readers fill them.
  unsigned int graph_count = 0;
  {
    std::ifstream in(data + "molecules.txt");
    while (std::getline(in, line))
      if (!line.empty() && line[0] == '#') ++graph_count;
  }
  ASSERT_EQ(graph_count, 775u);
  argedit_map by_label, by_center;
  by_label.init(graph_count);
  by_center.init(graph_count);
  read_graphs_vf_by_label(by_label, data + "molecules.txt", kind_undirected);
  read_graphs_vf_by_center_multi(by_center, data + "molecules.txt", kind_undirected);

  for (const auto& q : expected) {
    const std::string path = data + "queries/" + q.first;
    // Each query is read once per attribute form, and the owners are declared after the queries so
    // that they are destroyed before them.
    ARGEdit label_query, center_query;
    node_attribute_owner label_owner(label_query, method_label);
    node_attribute_owner center_owner(center_query, method_center_multi);
    ASSERT_TRUE(read_query_vf(path, label_query, method_label, kind_undirected));
    ASSERT_TRUE(read_query_vf(path, center_query, method_center_multi, kind_undirected));

    std::set<unsigned int> by_label_found, by_center_found;
    for (unsigned int g = 0; g < graph_count; ++g) {
      if (nardo_match_by_label(g, by_label.get_argedit(g), label_query, false) != 0)
        by_label_found.insert(g);
      // With every pair allowed, the first-match mode of the center routine
      // must decide every graph the same way.
      ARGEdit& graph = by_center.get_argedit(g);
      // The matrix is rebuilt for each graph because its column count follows that graph's vertex
      // count.
      matrix_t m(static_cast<size_t>(center_query.NodeCount()),
                 std::vector<bool>(static_cast<size_t>(graph.NodeCount()), true));
      if (nardo_match_by_center_multi(g, graph, m, center_query, false, 0, false) != 0)
        by_center_found.insert(g);
    }
    // Whole sets are compared, so a graph wrongly found fails just as a missed one does.
    EXPECT_EQ(by_label_found, q.second) << q.first;
    EXPECT_EQ(by_center_found, q.second) << q.first;
  }
}
