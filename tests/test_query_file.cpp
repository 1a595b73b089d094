// A query file is read once per run: its bytes serve the check before the
// reports are touched, the features and the matcher's graph. Label codes are
// handed out as when every reader opened the file itself: at the check,
// query after query in list order, and never again later.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "TesseraLibrary/graph_search_utility.h"
#include "argedit.h"
#include "tessera_console_1/query_file.h"
#include "verification/point.h"
#include "verification/vf_readers.h"

namespace {

using TesseraLibrary::graph_t;

// A path over the given labels, one vertex each.
std::string path_query(int first_label, int last_label) {
  const int n = last_label - first_label + 1;
  std::string text = "#q\n" + std::to_string(n) + "\n";
  for (int l = first_label; l <= last_label; ++l) text += "L" + std::to_string(l) + "\n";
  text += std::to_string(n - 1) + "\n";
  for (int i = 0; i + 1 < n; ++i) text += std::to_string(i) + " " + std::to_string(i + 1) + "\r\n";
  return text;
}

void reset_labels() {
  TesseraLibrary::label_map.clear();
  TesseraLibrary::label_val = 1;
}

std::vector<char> codes_of(const graph_t& g) {
  std::vector<char> codes;
  for (std::size_t v = 0; v < boost::num_vertices(g); ++v)
    codes.push_back(boost::get(boost::vertex_color, g, v));
  return codes;
}

class QueryFile : public testing::Test {
 protected:
  void SetUp() override {
    // Together 60 labels, the first two files overlapping, so the codes
    // pass both that are never handed out (0x20, 0x2F).
    m_paths = {write("b.txt", path_query(20, 39)), write("a.txt", path_query(0, 24)),
               write("c.txt", path_query(40, 59))};
  }
  void TearDown() override {
    for (const std::string& p : m_paths) std::remove(p.c_str());
    reset_labels();
  }
  static std::string write(const std::string& name, const std::string& text) {
    const std::string path =
        testing::TempDir() + "query_file_" + std::to_string(getpid()) + "_" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  std::vector<std::string> m_paths;
};

TEST_F(QueryFile, LabelCodesAsWhenEveryReaderOpenedTheFile) {
  // Each file opened and read for the check, then again for the features.
  reset_labels();
  std::vector<std::vector<char>> expected;
  for (const std::string& path : m_paths) {
    std::ifstream in(path);
    graph_t g;
    TesseraLibrary::read_graph_cirro(in, g);
  }
  for (const std::string& path : m_paths) {
    std::ifstream in(path);
    graph_t g;
    TesseraLibrary::read_graph_cirro(in, g);
    expected.push_back(codes_of(g));
  }
  const std::map<std::string, char> table = TesseraLibrary::label_map;
  const char next = TesseraLibrary::label_val;

  reset_labels();
  std::vector<query_file> queries;
  ASSERT_TRUE(read_query_files(m_paths, queries));
  // Every code is handed out by the check.
  EXPECT_EQ(TesseraLibrary::label_map, table);
  EXPECT_EQ(TesseraLibrary::label_val, next);
  ASSERT_EQ(queries.size(), m_paths.size());
  for (std::size_t i = 0; i < queries.size(); ++i) {
    EXPECT_TRUE(queries[i].opened);
    graph_t g;
    ASSERT_TRUE(parse_query_graph(queries[i], g));
    EXPECT_EQ(codes_of(g), expected[i]) << m_paths[i];
  }
  EXPECT_EQ(TesseraLibrary::label_map, table);
  EXPECT_EQ(TesseraLibrary::label_val, next);
  // The first file's labels came first; L11 and L45 come after a skipped code.
  EXPECT_EQ(TesseraLibrary::label_map.at("L20"), 1);
  EXPECT_EQ(TesseraLibrary::label_map.at("L0"), 21);
  EXPECT_EQ(TesseraLibrary::label_map.at("L11"), 0x21);
  EXPECT_EQ(TesseraLibrary::label_map.at("L45"), 0x30);
}

TEST_F(QueryFile, MatcherReadsTheBytesAsTheFile) {
  const query_file query = load_query_file(m_paths[0]);
  for (Method method : {method_label, method_center_multi}) {
    ARGEdit from_file, from_bytes;
    node_attribute_owner a(from_file, method), b(from_bytes, method);
    ASSERT_TRUE(read_query_vf(query.path, from_file, method, TesseraLibrary::kind_directed));
    ASSERT_TRUE(read_query_vf(query.path, query.bytes, from_bytes, method,
                              TesseraLibrary::kind_directed));
    ASSERT_EQ(from_bytes.NodeCount(), from_file.NodeCount());
    for (int i = 0; i < from_file.NodeCount(); ++i) {
      const node_id v = static_cast<node_id>(i);
      const std::string label =
          method == method_label
              ? static_cast<Point<std::string>*>(from_file.GetNodeAttr(v))->value()
              : static_cast<multi_point_t*>(from_file.GetNodeAttr(v))->first.value();
      const std::string again =
          method == method_label
              ? static_cast<Point<std::string>*>(from_bytes.GetNodeAttr(v))->value()
              : static_cast<multi_point_t*>(from_bytes.GetNodeAttr(v))->first.value();
      EXPECT_EQ(again, label);
      EXPECT_EQ(label, "L" + std::to_string(20 + i));
      ASSERT_EQ(from_bytes.OutEdgeCount(v), from_file.OutEdgeCount(v));
      for (int k = 0; k < from_file.OutEdgeCount(v); ++k)
        EXPECT_EQ(from_bytes.GetOutEdge(v, k, nullptr), from_file.GetOutEdge(v, k, nullptr));
    }
  }
}

TEST_F(QueryFile, UnopenedFileIsReportedWhenItsTurnComes) {
  const std::string gone = testing::TempDir() + "query_file_absent_" + std::to_string(getpid());
  const query_file query = load_query_file(gone);
  EXPECT_FALSE(query.opened);
  EXPECT_TRUE(query.bytes.empty());
  testing::internal::CaptureStdout();
  graph_t g;
  EXPECT_FALSE(parse_query_graph(query, g));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Impossibile aprire il file della query: '" + gone + "'\n");
  EXPECT_EQ(boost::num_vertices(g), 0u);
}

}  // namespace
