// Loading dataset and query files into the matcher's graphs.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "TesseraLibrary/feature_io.h"
#include "TesseraLibrary/graph_search_utility.h"
#include "argedit.h"
#include "database/graph_names.h"
#include "verification/argedit_map.h"
#include "verification/kind_method.h"
#include "verification/point.h"
#include "verification/vf_readers.h"

using TesseraLibrary::kind_directed;
using TesseraLibrary::kind_undirected;

namespace {

// Directed (source, target) pairs. Comparing two lists is sensitive to order, so expected lists
// must follow the grouping by source that edges_of produces.
typedef std::vector<std::pair<int, int>> edge_list;

// Record 0 has the edges 0-1 and 1-2. Record 1 writes its only edge as "1 0", higher vertex first,
// yet an undirected reading must give the same pairs as "0 1" would.
const char* two_graphs = R"(#0
3
C
O
N
2
0 1
1 2
#1
2
C
C
1
1 0
)";

// Scratch directory for one test. The destructor deletes only the paths that write recorded, and
// rmdir succeeds only on an empty directory, so a file created in any other way would leave the
// directory behind.
class files {
 public:
  files() {
    // mkdtemp replaces the X's in place, so this has to be a writable array and not a pointer to a
    // literal.
    char pattern[] = "/tmp/vf_readers.XXXXXX";
    const char* made = mkdtemp(pattern);
    if (!made) std::abort();
    m_dir = made;
  }
  ~files() {
    // A name written twice is listed twice. The second remove finds no file and its failure is
    // ignored.
    for (const auto& p : m_paths) std::remove(p.c_str());
    rmdir(m_dir.c_str());
  }
  std::string write(const std::string& name, const std::string& text) {
    const std::string path = m_dir + "/" + name;
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before a reader opens it. Binary mode keeps the "\r" and "\n" bytes as given, and an
    // older file of the same name is truncated.
    std::ofstream(path, std::ios::binary) << text;
    m_paths.push_back(path);
    return path;
  }
  // This holds only while no test writes a file called "missing.txt".
  std::string missing() const { return m_dir + "/missing.txt"; }

 private:
  std::string m_dir;
  std::vector<std::string> m_paths;
};

// Walks nodes in ascending order and, within a node, takes the out-edges in the order GetOutEdge
// numbers them. An undirected edge therefore shows up twice: 0-1 gives {0, 1} under node 0 and {1,
// 0} under node 1.
edge_list edges_of(ARGEdit& g) {
  edge_list out;
  for (int i = 0; i < g.NodeCount(); ++i)
    for (int j = 0; j < g.OutEdgeCount(static_cast<node_id>(i)); ++j)
      out.emplace_back(i, g.GetOutEdge(static_cast<node_id>(i), j, nullptr));
  return out;
}

// The label of either attribute form, by the method that made it.
std::string label_of(ARGEdit& g, int i, Method method) {
  // The attribute comes back as void*, so nothing checks the casts below. A method that differs
  // from the one the graph was read with would reinterpret the object as the wrong type.
  void* attr = g.GetNodeAttr(static_cast<node_id>(i));
  if (method == method_center_multi) return static_cast<multi_point_t*>(attr)->first.value();
  return static_cast<Point<std::string>*>(attr)->value();
}

std::vector<std::string> labels_of(ARGEdit& g, Method method) {
  std::vector<std::string> out;
  for (int i = 0; i < g.NodeCount(); ++i) out.push_back(label_of(g, i, method));
  return out;
}

// Puts '\r' before each '\n' and nowhere else, so "a\nb" becomes "a\r\nb" and a last line without
// a line end stays without one.
std::string with_crlf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// Puts a backslash before each regex metacharacter, so "(a.b)" becomes "\(a\.b\)". The death tests
// match by regex, and both the expected messages and the file paths contain such characters.
std::string regex_escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (std::string(".[]{}()\\*+?|^$").find(c) != std::string::npos) out += '\\';
    out += c;
  }
  return out;
}

typedef bool (*dataset_reader)(argedit_map&, const std::string&, TesseraLibrary::Kind);

// Pairs each reader with the method whose attribute form it creates. label_of casts by that
// method, so the two must be changed together.
const struct {
  const char* name;
  dataset_reader read;
  Method method;
} dataset_readers[] = {{"by label", read_graphs_vf_by_label, method_label},
                       {"by center multi", read_graphs_vf_by_center_multi, method_center_multi}};

}  // namespace

TEST(DatasetReaders, FillTheEntriesTheMapWasSizedFor) {
  files f;
  const std::string path = f.write("two.txt", two_graphs);
  for (const auto& reader : dataset_readers) {
    // With two records in the file, the sizes cover a map that is too small, one that fits and one
    // that is too large. The map's size is fixed by init, not by the number of records.
    for (unsigned int size : {1u, 2u, 3u}) {
      argedit_map map;
      map.init(size);
      reader.read(map, path, kind_undirected);
      // Fatal on purpose: the lines below index entries that exist only if the size is right.
      ASSERT_EQ(map.size(), size) << reader.name;
      EXPECT_EQ(labels_of(map.get_argedit(0), reader.method),
                (std::vector<std::string>{"C", "O", "N"}))
          << reader.name;
      EXPECT_EQ(edges_of(map.get_argedit(0)), (edge_list{{0, 1}, {1, 0}, {1, 2}, {2, 1}}));
      if (size >= 2) {
        EXPECT_EQ(labels_of(map.get_argedit(1), reader.method),
                  (std::vector<std::string>{"C", "C"}));
        EXPECT_EQ(edges_of(map.get_argedit(1)), (edge_list{{0, 1}, {1, 0}}));
      }
      // No record is left for the third entry, so it stays a graph without nodes.
      if (size == 3) {
        EXPECT_EQ(map.get_argedit(2).NodeCount(), 0) << reader.name;
      }
    }
  }
}

// The second half of the pair attribute is the vertex's own index, and it starts again from 0 in
// each graph.
TEST(DatasetReaders, VertexIndexOfThePairForm) {
  files f;
  argedit_map map;
  map.init(2);
  read_graphs_vf_by_center_multi(map, f.write("two.txt", two_graphs), kind_undirected);
  for (unsigned int g = 0; g < 2; ++g)
    for (int i = 0; i < map.get_argedit(g).NodeCount(); ++i)
      EXPECT_EQ(static_cast<multi_point_t*>(map.get_argedit(g).GetNodeAttr(static_cast<node_id>(i)))
                    ->second.value(),
                i);
}

TEST(DatasetReaders, WhereReadingStopsAndWhereItGoesOn) {
  // The result tells whether the file held exactly the three records.
  struct row {
    const char* what;
    std::string text;
    std::vector<int> node_counts;  // entries 0, 1, 2 after reading
    // True only when the map's three entries are filled and nothing but blank lines follows. Four
    // records for three entries fill every entry and still give false.
    bool exact;
  };
  // In the second row the "x" stops the reading for good: the well-formed "#1" record after it is
  // not picked up, which gives the counts 1, 0, 0.
  const std::vector<row> rows = {
      {"blank lines between and before records are skipped",
       "\n#0\n1\nC\n0\n\n  \t\n#1\n2\nC\nO\n1\n0 1\n\n#2\n1\nN\n0\n\n \n",
       {1, 2, 1},
       true},
      {"a line that is not a header ends the reading",
       "#0\n1\nC\n0\nx\n#1\n1\nC\n0\n",
       {1, 0, 0},
       false},
      {"the end of the file ends the reading", "#0\n1\nC\n0\n", {1, 0, 0}, false},
      {"CR LF line ends", with_crlf("#0\n1\nC\n0\n\n#1\n2\nC\nO\n1\n0 1\n"), {1, 2, 0}, false},
      {"header with text after the mark", "#graph zero\n1\nC\n0\n#\n1\nO\n0\n", {1, 1, 0}, false},
      {"more records than entries",
       "#0\n1\nC\n0\n#1\n1\nC\n0\n#2\n1\nC\n0\n#3\n1\nC\n0\n",
       {1, 1, 1},
       false},
  };
  files f;
  for (const auto& r : rows) {
    // Each row overwrites the same file, so a row's text must be read by both readers before the
    // next row is written.
    const std::string path = f.write("data.txt", r.text);
    for (const auto& reader : dataset_readers) {
      argedit_map map;
      map.init(3);
      EXPECT_EQ(reader.read(map, path, kind_undirected), r.exact) << r.what << ", " << reader.name;
      for (unsigned int g = 0; g < 3; ++g)
        EXPECT_EQ(map.get_argedit(g).NodeCount(), r.node_counts[g])
            << r.what << ", " << reader.name << ", graph " << g;
    }
  }
}

TEST(DatasetReaders, LabelsFromTheFirstTokenOrTheWholeLine) {
  // The carriage return belongs to the line end; trailing blanks are part
  // of a whole-line label.
  files f;
  const std::string path = f.write("labels.txt", "#0\n4\nC\nC \nCl extra\nO\r\n0\n");
  argedit_map by_label, by_center;
  by_label.init(1);
  by_center.init(1);
  read_graphs_vf_by_label(by_label, path, kind_undirected);
  read_graphs_vf_by_center_multi(by_center, path, kind_undirected);
  // The label reader keeps the first token, so "C " and "C" become the same label and "Cl extra"
  // becomes "Cl".
  EXPECT_EQ(labels_of(by_label.get_argedit(0), method_label),
            (std::vector<std::string>{"C", "C", "Cl", "O"}));
  // The pair form keeps the whole line, so "C " stays distinct from "C". Only the "\r" of the line
  // end is dropped.
  EXPECT_EQ(labels_of(by_center.get_argedit(0), method_center_multi),
            (std::vector<std::string>{"C", "C ", "Cl extra", "O"}));
}

// An undirected reading inserts each edge line in both directions, while a directed one inserts it
// just as written. The line "2 1" thus gives {1, 2} and {2, 1} in the first case and only {2, 1}
// in the second.
TEST(DatasetReaders, KindDecidesTheEdgeDirections) {
  files f;
  const std::string path = f.write("dir.txt", "#0\n3\nC\nC\nC\n2\n0 1\n2 1\n");
  const struct {
    TesseraLibrary::Kind kind;
    edge_list expected;
  } rows[] = {{kind_undirected, {{0, 1}, {1, 0}, {1, 2}, {2, 1}}},
              {kind_directed, {{0, 1}, {2, 1}}}};
  for (const auto& r : rows)
    for (const auto& reader : dataset_readers) {
      argedit_map map;
      map.init(1);
      reader.read(map, path, r.kind);
      EXPECT_EQ(edges_of(map.get_argedit(0)), r.expected) << reader.name << " kind " << r.kind;
    }
}

TEST(DatasetReaders, MissingFileLeavesTheEntriesEmpty) {
  files f;
  for (const auto& reader : dataset_readers) {
    argedit_map map;
    map.init(2);
    // The message for a file that cannot be opened goes to standard output, and the reader returns
    // false instead of ending the process as it does for a malformed record.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(reader.read(map, f.missing(), kind_undirected));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Impossibile aprire il file database: '" + f.missing() + "'\n");
    EXPECT_EQ(map.size(), 2u);
    EXPECT_EQ(map.get_argedit(0).NodeCount(), 0);
  }
}

// Parses one text with two independent parsers and compares graph by graph, so a change in how
// either treats white space shows up as a difference.
TEST(DatasetReaders, SeeTheSameGraphsAsTheGraphListReader) {
  // Blank lines, CR LF ends and white space inside lines, read by both.
  const std::string text = with_crlf(
      "\n#0\n3\nC\nO\nN\n2\n0 1\n 1\t2 \n\n\n#1\n 4 \nC\nC\nC\nC\n3\n0 1\n1 2\n2 3\n#2\n1\nS\n0\n");
  files f;
  const std::string path = f.write("mixed.txt", text);
  std::istringstream in(text);
  GraphReaderStream<TesseraLibrary::graph_t> index_reader(in);
  argedit_map map;
  map.init(3);
  read_graphs_vf_by_label(map, path, kind_undirected);
  unsigned int g = 0;
  for (; index_reader.ReadNextGraph(); ++g) {
    TesseraLibrary::graph_t& graph = index_reader.GetGraph();
    // Checked before get_argedit, because the map has only three entries while the loop runs for
    // as many graphs as the other reader finds.
    ASSERT_LT(g, 3u);
    ARGEdit& edit = map.get_argedit(g);
    EXPECT_EQ(static_cast<size_t>(edit.NodeCount()), boost::num_vertices(graph)) << g;
    // Boost counts an undirected edge once, whereas the ARGEdit holds it as two directed edges.
    EXPECT_EQ(edges_of(edit).size(), 2 * boost::num_edges(graph)) << g;
    // The two sides store labels differently, so the text from the ARGEdit is turned into its
    // label code before it is compared with the vertex colour.
    for (int i = 0; i < edit.NodeCount(); ++i)
      EXPECT_EQ(TesseraLibrary::get_label_code(label_of(edit, i, method_label)),
                boost::get(boost::vertex_color, graph, static_cast<size_t>(i)))
          << g;
    // The reference graph belongs to this round of the loop, so the release comes after its last
    // use.
    index_reader.ReleaseGraph();
  }
  // Without this count the test would pass even if the index reader found no graph at all.
  EXPECT_EQ(g, 3u);
}

TEST(ArgeditMap, InitAndAddKeepWhatIsThere) {
  argedit_map map;
  ARGEdit one;
  one.InsertNode(nullptr);
  // Added before init, under id 1, so the later init(3) has to grow the map around an existing
  // entry: entry 1 keeps its node and entry 0 comes out empty.
  EXPECT_TRUE(map.add_argedit(1, one));
  map.init(3);
  EXPECT_EQ(map.size(), 3u);
  EXPECT_EQ(map.get_argedit(1).NodeCount(), 1);
  EXPECT_EQ(map.get_argedit(0).NodeCount(), 0);

  ARGEdit two;
  two.InsertNode(nullptr);
  two.InsertNode(nullptr);
  // An id that is already taken is refused, not replaced. The entry keeps the one node of the
  // first graph instead of getting two.
  EXPECT_FALSE(map.add_argedit(1, two));
  EXPECT_EQ(map.get_argedit(1).NodeCount(), 1);
  // The stored copy is the map's own: filling it leaves the original alone.
  map.get_argedit(0).InsertNode(nullptr);
  EXPECT_EQ(one.NodeCount(), 1);
}

TEST(QueryReader, AttributeFormsByMethod) {
  files f;
  const std::string path = f.write("q.txt", "#q\n3\nC\nO \nN\r\n2\n0 1\n2 1\n");
  {
    ARGEdit q;
    // Set up before the read, so an early return from the fatal check is covered too. Being
    // declared after q, it is destroyed first, while the graph still exists.
    node_attribute_owner owner(q, method_center);
    ASSERT_TRUE(read_query_vf(path, q, method_center, kind_undirected));
    // For this method the attribute is a bare vertex index, not a label, hence the cast to
    // Point<int>.
    for (int i = 0; i < 3; ++i)
      EXPECT_EQ(static_cast<Point<int>*>(q.GetNodeAttr(static_cast<node_id>(i)))->value(), i);
  }
  for (Method method : {method_center_multi, method_label}) {
    ARGEdit q;
    node_attribute_owner owner(q, method);
    ASSERT_TRUE(read_query_vf(path, q, method, kind_undirected));
    // The query reader keeps the whole line for both methods. This differs from
    // read_graphs_vf_by_label, which would cut "O " down to "O".
    EXPECT_EQ(labels_of(q, method), (std::vector<std::string>{"C", "O ", "N"}));
    if (method == method_center_multi) {
      EXPECT_EQ(static_cast<multi_point_t*>(q.GetNodeAttr(2))->second.value(), 2);
    }
  }
}

TEST(QueryReader, KindDecidesTheEdgeDirections) {
  files f;
  // The blank lines ahead of the header are skipped, as they are in a dataset.
  const std::string path = f.write("q.txt", "\n\n#q\n3\nC\nC\nC\n2\n0 1\n2 1\n");
  const struct {
    TesseraLibrary::Kind kind;
    edge_list expected;
  } rows[] = {{kind_undirected, {{0, 1}, {1, 0}, {1, 2}, {2, 1}}},
              {kind_directed, {{0, 1}, {2, 1}}}};
  for (const auto& r : rows) {
    ARGEdit q;
    node_attribute_owner owner(q, method_center_multi);
    ASSERT_TRUE(read_query_vf(path, q, method_center_multi, r.kind));
    EXPECT_EQ(edges_of(q), r.expected) << "kind " << r.kind;
  }
}

// Only the missing file is reported. A first line that is no header, or no content at all, gives
// false without a word, and in each case the query graph stays without nodes.
TEST(QueryReader, NoGraphWithoutAHeader) {
  files f;
  const struct {
    const char* what;
    std::string path;
    std::string printed;
  } rows[] = {
      {"first line x", f.write("x.txt", "x\n1\nC\n0\n"), ""},
      {"empty file", f.write("empty.txt", ""), ""},
      {"blank lines only", f.write("blank.txt", "\n \n"), ""},
      {"missing file", f.missing(), "Impossibile aprire il file della query: '" + f.missing() + "'\n"},
  };
  for (const auto& r : rows) {
    ARGEdit q;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(read_query_vf(r.path, q, method_center_multi, kind_undirected)) << r.what;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), r.printed) << r.what;
    EXPECT_EQ(q.NodeCount(), 0) << r.what;
  }
}

TEST(Readers, ReleasedAttributesAreCleared) {
  files f;
  const std::string path = f.write("q.txt", "#q\n2\nC\nO\n1\n0 1\n");
  ARGEdit q;
  ASSERT_TRUE(read_query_vf(path, q, method_label, kind_undirected));
  // Releasing also sets the node's attribute pointer to null. That is what lets the second release
  // below pass over the same nodes without freeing anything again.
  release_node_attributes(q, method_label);
  EXPECT_EQ(q.GetNodeAttr(0), nullptr);
  EXPECT_EQ(q.GetNodeAttr(1), nullptr);
  release_node_attributes(q, method_label);  // nothing left to release twice

  // Moving a map moves the ownership with it.
  argedit_map source;
  source.init(1);
  // The query file doubles as a dataset with one record, since "#q" is accepted as a header there
  // too.
  read_graphs_vf_by_center_multi(source, path, kind_undirected);
  argedit_map target(std::move(source));
  EXPECT_EQ(target.get_argedit(0).NodeCount(), 2);
  // The moved-from map must report no entries, or both maps would claim the same attributes.
  EXPECT_EQ(source.size(), 0u);
}

// Malformed files end the process through `error`, naming file and line;
// they never turn into a wrong graph.
TEST(ReadersDeathTest, MalformedRecordsNameFileAndLine) {
  struct row {
    const char* what;
    std::string text;
    std::string message;  // after "File '<path>', "
  };
  const std::vector<row> rows = {
      {"vertex count not a number", "#0\nx\nC\n0\n",
       "riga 2: atteso il numero di vertici (intero da 1 a 65535), trovato 'x'"},
      {"vertex count 0", "#0\n0\n0\n",
       "riga 2: atteso il numero di vertici (intero da 1 a 65535), trovato '0'"},
      {"vertex count above the node ids", "#0\n65536\n",
       "riga 2: atteso il numero di vertici (intero da 1 a 65535), trovato '65536'"},
      {"edge count not a number", "#0\n1\nC\nabc\n",
       "riga 4: atteso il numero di archi (intero >= 0), trovato 'abc'"},
      {"edge count negative", "#0\n1\nC\n-1\n",
       "riga 4: atteso il numero di archi (intero >= 0), trovato '-1'"},
      {"edge line with one number", "#0\n2\nC\nC\n1\n1\n",
       "riga 6: atteso un arco (due numeri di vertice), trovato '1'"},
      {"edge to a missing vertex", "#0\n3\nC\nC\nC\n1\n0 5\n",
       "riga 7: il vertice 5 non esiste, il grafo ha i vertici da 0 a 2"},
      {"edge from a negative vertex", "#0\n3\nC\nC\nC\n1\n-1 0\n",
       "riga 7: il vertice -1 non esiste, il grafo ha i vertici da 0 a 2"},
      {"file ends among the vertices", "#0\n3\nC\n",
       "riga 4: fine del file inattesa, atteso una riga di vertice"},
      {"file ends before the edges", "#0\n1\nC\n1\n",
       "riga 5: fine del file inattesa, atteso un arco (due numeri di vertice)"},
      {"CR not part of the shown line", "#0\r\nx\r\n",
       "riga 2: atteso il numero di vertici (intero da 1 a 65535), trovato 'x'"},
  };
  files f;
  for (const auto& r : rows) {
    const std::string path = f.write("bad.txt", r.text);
    // Only the variable part is escaped, so the anchors keep their meaning. They demand that the
    // error output is this one message and nothing before or after it.
    const std::string expected =
        "^ERROR: " + regex_escape("File '" + path + "', " + r.message) + "\n$";
    // The checks on counts and vertex numbers must not depend on the edge direction, so each row
    // runs for both kinds.
    for (TesseraLibrary::Kind kind : {kind_undirected, kind_directed}) {
      for (const auto& reader : dataset_readers) {
        // The statement runs in a child process, so the exit with status 1 ends that child and the
        // loop goes on.
        EXPECT_EXIT(
            {
              argedit_map map;
              map.init(1);
              reader.read(map, path, kind);
            },
            testing::ExitedWithCode(1), expected)
            << r.what << ", " << reader.name;
      }
      EXPECT_EXIT(
          {
            ARGEdit q;
            read_query_vf(path, q, method_center_multi, kind);
          },
          testing::ExitedWithCode(1), expected)
          << r.what << ", query reader";
    }
  }
}

// The second direction of an undirected edge can collide with an edge already there. The loop "2
// 2" inserts 2 to 2 twice. After "0 1" has inserted both directions, "1 0" repeats 1 to 0. The
// number at the end of the message is the target of the repeated edge.
TEST(ReadersDeathTest, UndirectedEdgesInsertedTwice) {
  files f;
  const struct {
    const char* what;
    std::string path;
    const char* message;
  } rows[] = {
      {"loop", f.write("loop.txt", "#0\n3\nC\nC\nC\n1\n2 2\n"),
       "^ERROR: Bad param 2 in ARGEdit::InsertEdge: 2\n$"},
      {"pair in both orders", f.write("both.txt", "#0\n2\nC\nC\n2\n0 1\n1 0\n"),
       "^ERROR: Bad param 2 in ARGEdit::InsertEdge: 0\n$"},
  };
  for (const auto& r : rows) {
    EXPECT_EXIT(
        {
          argedit_map map;
          map.init(1);
          read_graphs_vf_by_label(map, r.path, kind_undirected);
        },
        testing::ExitedWithCode(1), r.message)
        << r.what;
    EXPECT_EXIT(
        {
          ARGEdit q;
          read_query_vf(r.path, q, method_label, kind_undirected);
        },
        testing::ExitedWithCode(1), r.message)
        << r.what;
  }
}

// With an error exit handler that throws, a reader stopped halfway leaves
// nothing behind: the attributes it created are owned as soon as they
// exist (the sanitizer build checks for leaks).
TEST(Readers, StoppedHalfwayLeakNothing) {
  // A type of its own, so EXPECT_THROW cannot be satisfied by some other exception.
  struct stopped {};
  // The handler is global to the process. The previous one is kept and put back below, because
  // later tests rely on an error ending the process.
  error_exit_handler previous = set_error_exit_handler([](int) { throw stopped(); });
  files f;
  const std::string path = f.write("half.txt", "#0\n2\nC\nO\n1\n0 1\n#1\n3\nC\nC\nC\n1\n0 9\n");
  testing::internal::CaptureStderr();
  {
    argedit_map map;
    map.init(2);
    EXPECT_THROW(read_graphs_vf_by_center_multi(map, path, kind_undirected), stopped);
    EXPECT_EQ(map.get_argedit(1).NodeCount(), 3);
  }
  {
    ARGEdit q;
    node_attribute_owner owner(q, method_label);
    // Even a directed reading refuses a repeated line: the second "0 1" inserts 0 to 1 again, so
    // the message ends in 1.
    EXPECT_THROW(read_query_vf(f.write("q.txt", "#q\n2\nC\nC\n2\n0 1\n0 1\n"), q, method_label,
                                kind_directed),
                 stopped);
  }
  const std::string printed = testing::internal::GetCapturedStderr();
  set_error_exit_handler(previous);
  EXPECT_EQ(printed, "ERROR: File '" + path +
                         "', riga 13: il vertice 9 non esiste, il grafo ha i vertici da 0 a 2\n"
                         "ERROR: Bad param 2 in ARGEdit::InsertEdge: 1\n");
}

TEST(ArgeditMap, ReadGraphsStayFlatUntilHandedOut) {
  files f;
  const std::string path = f.write("two.txt", two_graphs);
  argedit_map map;
  map.init(2);
  ASSERT_TRUE(read_graphs_vf_by_center_multi(map, path, kind_undirected));

  argedit_map::flat_entry entry{};
  ASSERT_TRUE(map.get_flat(0, entry));
  EXPECT_EQ(entry.graph.n, 3);
  // The flat form holds label ids, not texts. label_text turns an id into its text and find_label
  // goes the other way, with no_label for a text the map has not met.
  EXPECT_EQ(map.label_text(entry.labels[1]), "O");
  EXPECT_EQ(map.find_label("O"), entry.labels[1]);
  EXPECT_EQ(map.find_label("S"), argedit_map::no_label);
  // Counting nodes reads the flat form; handing the graph out ends it, as
  // the caller may change the ARGEdit from then on.
  EXPECT_EQ(map.node_count(0), 3);
  EXPECT_TRUE(map.get_flat(0, entry));
  // The call to get_argedit is what ends the flat form, whether or not the caller then changes the
  // graph. Only entry 0 is affected, and entry 1 remains flat.
  map.get_argedit(0).InsertNode(nullptr);
  EXPECT_FALSE(map.get_flat(0, entry));
  // The count now comes from the ARGEdit, so it includes the inserted node: 3 + 1 = 4.
  EXPECT_EQ(map.node_count(0), 4);
  EXPECT_TRUE(map.get_flat(1, entry));
  map.get_argedit(0).SetNodeAttr(3, nullptr);  // the test's node has no attribute to release
}

TEST(DatasetReaders, LinesAsGetlineSplitsThem) {
  // The reader takes the file in blocks; lines that cross a block, a last
  // line without its line end and a line end of CR LF all read as lines.
  const std::string long_label(TesseraLibrary::max_label_length, 'X');
  struct row {
    const char* what;
    std::string text;
    std::vector<std::string> labels;
    edge_list edges;
  } rows[] = {
      {"last line without a line end", "#0\n2\nC\nO\n1\n0 1", {"C", "O"}, {{0, 1}, {1, 0}}},
      {"CR LF", with_crlf("#0\n2\nC \nO\n1\n1 0\n"), {"C ", "O"}, {{0, 1}, {1, 0}}},
      {"a label longer than a block", "#0\n2\n" + long_label + "\nO\n0\n", {long_label, "O"}, {}},
      {"a record after a long label", "\n\n#0\n1\n" + long_label + "\n0\n#1\n1\nS\n0", {"S"}, {}},
  };
  files f;
  for (const auto& r : rows) {
    const std::string path = f.write("lines.txt", r.text);
    argedit_map map;
    // The map size depends on the row's description: one containing "after" has two records.
    // Rewording a row can change the size and with it the expected result, since the reader
    // returns true only when records and entries match in number.
    const unsigned int graphs = std::string(r.what).find("after") == std::string::npos ? 1 : 2;
    map.init(graphs);
    EXPECT_TRUE(read_graphs_vf_by_center_multi(map, path, kind_undirected)) << r.what;
    ARGEdit& last = map.get_argedit(graphs - 1);
    EXPECT_EQ(labels_of(last, method_center_multi), r.labels) << r.what;
    EXPECT_EQ(edges_of(last), r.edges) << r.what;
  }
}

namespace {

// Everything of a reader-filled map that a load or an image reads: the
// store's pools, each graph's place in them and its label ids, and the
// label texts by id.
struct map_pools {
  std::vector<uint32_t> index_of, label_first, offsets, labels;
  std::vector<node_id> edges;
  std::vector<edge_label_t> edge_labels;
  std::vector<std::string> texts, edge_texts;
  // Each field has to be listed here. One that is added above but left out of this comparison
  // would let two differing maps pass as equal.
  bool operator==(const map_pools& o) const {
    return index_of == o.index_of && label_first == o.label_first && offsets == o.offsets &&
           labels == o.labels && edges == o.edges && edge_labels == o.edge_labels &&
           texts == o.texts && edge_texts == o.edge_texts;
  }
};

// Copies everything through the map's flat accessors without asking for an ARGEdit, since handing
// a graph out would end its flat form.
map_pools pools_of(const argedit_map& map) {
  map_pools p;
  const FlatGraphStore& store = map.store();
  for (unsigned int id = 0; id < map.size(); ++id) {
    // Two steps lead to a graph's labels: its id gives its index in the store, and that index
    // gives the position of its first label.
    p.index_of.push_back(map.flat_index(id));
    p.label_first.push_back(map.label_first(map.flat_index(id)));
  }
  p.offsets.assign(store.OffsetData(), store.OffsetData() + store.OffsetCount());
  p.edges.assign(store.EdgeData(), store.EdgeData() + store.EdgeCount());
  // The pointer is null when the store holds no edge labels, and the vector then stays empty.
  // Otherwise there is one label for each edge, so EdgeCount bounds both arrays.
  if (store.LabelData()) p.edge_labels.assign(store.LabelData(), store.LabelData() + store.EdgeCount());
  p.labels.assign(map.label_data(), map.label_data() + map.label_data_size());
  for (uint32_t l = 0; l < map.label_count(); ++l) p.texts.push_back(map.label_text(l));
  // Edge label ids run from 1 up to and including the count, unlike the vertex label ids above,
  // which start at 0.
  for (uint32_t l = 1; l <= map.edge_label_count(); ++l)
    p.edge_texts.push_back(map.edge_label_text(static_cast<edge_label_t>(l)));
  return p;
}

// Record 9, for example, has the vertex lines "C 2", "L9" and "O" and the edges "0 1" and "1 2".
// The first label recurs every seven records, so different ranges meet it, while the second
// belongs to one record only. The remainder by 2 alternates the second edge's source.
std::string numbered_records(int count) {
  std::string text;
  for (int g = 0; g < count; ++g) {
    // Labels met first late in the file, so that their ids depend on the
    // order in which the workers' ranges are joined.
    text += "#" + std::to_string(g) + "\n3\nC " + std::to_string(g % 7) + "\nL" +
            std::to_string(g) + "\nO\n2\n0 1\n" + std::to_string(g % 2) + " 2\n\n";
  }
  return text;
}

}  // namespace

TEST(DatasetForms, OneReadingFillsEveryMapAsItsReader) {
  // ways: the maps that must come out read (center, directed, label); a
  // way refused is read by its reader afterwards, which reports the record,
  // so only the ways read are compared here.
  // label_is_center: every vertex line is one token, so the label
  // matcher's map is the default matcher's and is not read apart.
  struct row {
    const char* what;
    std::string text;
    unsigned int graphs;
    bool edge_labels;
    // A bit mask in which bit w stands for maps[w]. It is the value read_dataset_forms must
    // return.
    unsigned ways;
    bool label_is_center;
  };
  // 7 is binary 111, one bit for each of the three maps. The undirected refusals leave only the
  // directed bit, because the center and label maps are both undirected.
  const unsigned all = 7, directed = 1u << dataset_forms::center_directed;
  const std::vector<row> rows = {
      {"labels of several tokens, blank lines, CR LF",
       with_crlf("\n#0 first\n2\nC 1\nC 2\n1\n0 1\n\n \n#1\n3\nN\nC 1\nO x\n2\n2 0\n1 2\n"), 2,
       false, all, false},
      {"records over several workers' ranges", numbered_records(60), 60, false, all, false},
      {"one token per vertex line", "#0\n2\nC\nO\n1\n0 1\n#1\n1\nN\n0\n", 2, false, all, true},
      {"edge labels", "#0\n3\nC\nC\nO\n2\n0 1 double\n1 2 single\n#1\n2\nC\nO\n1\n1 0 single\n", 2,
       true, all, true},
      {"a self-loop: refused undirected only", "#0\n2\nC\nO\n2\n0 0\n0 1\n", 1, false, directed,
       false},
      {"an edge listed both ways: refused undirected only", "#0\n2\nC\nO\n2\n0 1\n1 0\n", 1, false,
       directed, false},
      {"a line that is not a header after the records", "#0\n1\nC\n0\nx\n", 1, false, 0, false},
      {"fewer records than graphs", "#0\n1\nC\n0\n", 2, false, 0, false},
      {"a vertex that does not exist", "#0\n2\nC\nO\n1\n0 2\n", 1, false, 0, false},
  };
  files f;
  for (const row& r : rows) {
    const std::string path = f.write("forms.txt", r.text);
    // One thread reads the text in a single range, three have to join theirs. Ids and pool
    // positions must come out the same either way.
    for (unsigned int threads : {1u, 3u}) {
      SCOPED_TRACE(std::string(r.what) + ", threads " + std::to_string(threads));
      argedit_map maps[dataset_forms::ways];
      dataset_forms forms;
      for (unsigned w = 0; w < dataset_forms::ways; ++w) {
        // Size and edge label setting are given to each map before the reading. forms only points
        // to the maps, so they have to outlive the call.
        maps[w].init(r.graphs);
        maps[w].set_edge_labels(r.edge_labels);
        forms.maps[w] = &maps[w];
      }
      std::vector<std::size_t> starts;
      bool label_is_center = false;
      // Works on the text in memory, while the reference readers below open the file with the same
      // content.
      EXPECT_EQ(read_dataset_forms(r.text.data(), r.text.size(), threads, forms, &starts,
                                   &label_is_center),
                r.ways);
      // One token per vertex line is not enough for true: the self-loop row has only such lines,
      // but its undirected maps are refused and the flag stays false.
      EXPECT_EQ(label_is_center, r.label_is_center);
      for (unsigned w = 0; w < dataset_forms::ways; ++w) {
        // The shift binds tighter than the &, so this tests bit w of the mask.
        if (!(r.ways >> w & 1u)) continue;
        // When the flag is set, the label map itself was left unread, so the center map stands in
        // for it and must equal what the label reader produces.
        const argedit_map& filled =
            w == dataset_forms::label && label_is_center ? maps[dataset_forms::center] : maps[w];
        argedit_map read;
        read.init(r.graphs);
        read.set_edge_labels(r.edge_labels);
        const bool whole =
            w == dataset_forms::label
                ? read_graphs_vf_by_label(read, path, kind_undirected)
                : read_graphs_vf_by_center_multi(
                      read, path, w == dataset_forms::center ? kind_undirected : kind_directed);
        // A partly read reference map would make the comparison meaningless, so a way reported as
        // read must also be one its own reader accepts in full.
        ASSERT_TRUE(whole) << "way " << w;
        EXPECT_TRUE(pools_of(filled) == pools_of(read)) << "way " << w;
      }
      if (r.ways == 0) continue;
      std::vector<std::string> names, from_file;
      // The record starts collected during the reading must lead to the same names as a separate
      // pass over the file.
      ASSERT_TRUE(graph_names_of(r.text.data(), starts, names));
      ASSERT_TRUE(read_graph_names(path, from_file));
      EXPECT_EQ(names, from_file);
    }
  }
}
