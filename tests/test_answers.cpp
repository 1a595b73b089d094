// The answers and the vertex maps of the find command, on graphs whose maps
// and distinct subgraphs are counted by hand: which graphs match, by name,
// with how many maps and subgraphs in every mode, and maps that are real.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/report_files.h"
#include "tests/tool_runner.h"

using tessera_test::run_result;
using tessera_test::run_tool;
using tessera_test::scratch_dir;

namespace {

// A hexagon whose name needs quoting, a chain ending in O, an O-O edge
// (no C at all), a triangle whose header has blanks around it, and K6.
const char* const dataset = R"(#0 benzene, "ring"
6
C
C
C
C
C
C
6
0 1
1 2
2 3
3 4
4 5
5 0
#1 propanol
4
C
C
C
O
3
0 1
1 2
2 3
#2 oxygen
2
O
O
1
0 1
  #3   tri  
3
C
C
C
3
0 1
1 2
2 0
#4 k6
6
C
C
C
C
C
C
15
0 1
0 2
0 3
0 4
0 5
1 2
1 3
1 4
1 5
2 3
2 4
2 5
3 4
3 5
4 5
)";

// A path of three C (two automorphisms), the benzene ring (twelve), a C-O
// edge under a name that needs quoting, and a query nothing contains.
const std::map<std::string, std::string> queries = {
    {"ccc.txt", "#q\n3\nC\nC\nC\n2\n0 1\n1 2\n"},
    {"ring.txt", "#q\n6\nC\nC\nC\nC\nC\nC\n6\n0 1\n1 2\n2 3\n3 4\n4 5\n5 0\n"},
    {"c,o.txt", "#q\n2\nC\nO\n1\n0 1\n"},
    {"nn.txt", "#q\n2\nN\nN\n1\n0 1\n"},
};

const char* const names[] = {"\"0 benzene, \"\"ring\"\"\"", "1 propanol", "2 oxygen", "3   tri",
                             "4 k6"};

struct answer {
  unsigned int graph;
  unsigned long maps;       // every map
  unsigned long subgraphs;  // distinct images
};

// Counted by hand (and by networkx's matcher): a 3-path has 12 maps into a
// hexagon, 2 into the chain, 6 into a triangle and 6*5*4 into K6, each image
// reached twice; the ring maps onto the hexagon 12 ways, one image, and onto
// K6 in 60 Hamiltonian cycles times 12.
const std::map<std::string, std::vector<answer>> undirected = {
    {"ccc.txt", {{0, 12, 6}, {1, 2, 1}, {3, 6, 3}, {4, 120, 60}}},
    {"ring.txt", {{0, 12, 1}, {4, 720, 60}}},
    {"c,o.txt", {{1, 1, 1}}},
    {"nn.txt", {}},
};
// Edges as arcs a->b: a directed path has no automorphism but the identity,
// the directed hexagon six rotations, and K6 becomes acyclic.
const std::map<std::string, std::vector<answer>> directed = {
    {"ccc.txt", {{0, 6, 6}, {1, 1, 1}, {3, 3, 3}, {4, 20, 20}}},
    {"ring.txt", {{0, 6, 1}}},
    {"c,o.txt", {{1, 1, 1}}},
    {"nn.txt", {}},
};

enum counting { every_map, capped, first };

std::string csv_name(const std::string& query) {
  return query.find(',') == std::string::npos ? query : "\"" + query + "\"";
}

std::string expected_rows(const std::string& query, const std::vector<answer>& answers,
                          counting how) {
  std::string rows;
  for (const answer& a : answers) {
    std::string maps = std::to_string(a.maps), subgraphs = std::to_string(a.subgraphs);
    if (how == capped && a.maps >= 100) {
      maps = "100";
      subgraphs = "";
    }
    if (how == first) maps = "1", subgraphs = "";
    rows += csv_name(query) + "," + std::to_string(a.graph) + "," + names[a.graph] + "," + maps +
            "," + subgraphs + "\n";
  }
  return rows;
}

struct graph_t {
  std::vector<std::string> labels;
  std::set<std::pair<unsigned, unsigned>> arcs;  // both ways when undirected
};

// The graph list records of a text, in order.
std::vector<graph_t> parse_graphs(const std::string& text, bool is_directed) {
  std::vector<graph_t> graphs;
  std::istringstream in(text);
  std::string header;
  while (in >> header) {
    std::getline(in, header);
    graph_t g;
    int n = 0, m = 0;
    in >> n;
    g.labels.resize(static_cast<size_t>(n));
    for (std::string& l : g.labels) in >> l;
    in >> m;
    for (int i = 0; i < m; ++i) {
      unsigned a = 0, b = 0;
      in >> a >> b;
      g.arcs.insert({a, b});
      if (!is_directed) g.arcs.insert({b, a});
    }
    graphs.push_back(g);
  }
  return graphs;
}

// Checks a mappings file: sections of the matching graphs only, ascending,
// each with `lines` maps that are real ones (injective, labels kept, every
// query edge onto an edge of the graph), none twice. Returns the sections'
// graph ids.
std::vector<unsigned> check_mappings(const std::string& text, const graph_t& query,
                                     const std::vector<graph_t>& graphs,
                                     const std::map<unsigned, unsigned long>& lines) {
  std::vector<unsigned> sections;
  std::istringstream in(text);
  std::string line;
  std::set<std::string> seen;
  std::map<unsigned, unsigned long> found;
  const std::regex pair("\\((\\d+),(\\d+)\\)");
  while (std::getline(in, line)) {
    if (line.rfind("Graph:", 0) == 0) {
      sections.push_back(static_cast<unsigned>(std::stoul(line.substr(6))));
      seen.clear();
      continue;
    }
    EXPECT_FALSE(sections.empty()) << "a map before any Graph line: " << line;
    if (sections.empty()) continue;
    const graph_t& g = graphs.at(sections.back());
    std::vector<unsigned> image;
    for (std::sregex_iterator it(line.begin(), line.end(), pair), end; it != end; ++it) {
      EXPECT_EQ(std::stoul((*it)[1]), image.size()) << line;
      image.push_back(static_cast<unsigned>(std::stoul((*it)[2])));
    }
    EXPECT_EQ(image.size(), query.labels.size()) << line;
    EXPECT_EQ(std::set<unsigned>(image.begin(), image.end()).size(), image.size())
        << "not injective: " << line;
    for (size_t q = 0; q < image.size(); ++q)
      EXPECT_EQ(query.labels[q], g.labels.at(image[q])) << line;
    for (const auto& arc : query.arcs)
      EXPECT_TRUE(g.arcs.count({image.at(arc.first), image.at(arc.second)}))
          << "edge " << arc.first << "-" << arc.second << " not kept: " << line;
    EXPECT_TRUE(seen.insert(line).second) << "listed twice: " << line;
    ++found[sections.back()];
  }
  EXPECT_TRUE(std::is_sorted(sections.begin(), sections.end()));
  EXPECT_EQ(found, lines);
  return sections;
}

TEST(Answers, EveryModeNamesTheMatchingGraphsWithTheirMapsAndSubgraphs) {
  struct row {
    std::vector<std::string> switches;
    counting how;
    bool is_directed;
  };
  const std::vector<row> rows = {
      {{}, every_map, false},        {{"-s"}, capped, false},
      {{"-n"}, first, false},        {{"-n", "-s"}, first, false},
      {{"-l"}, every_map, false},    {{"-s", "-l"}, capped, false},
      {{"-n", "-l"}, first, false},  {{"-d"}, every_map, true},
      {{"-d", "-s"}, capped, true},  {{"-d", "-n"}, first, true},
      // The label matcher's graphs are always undirected.
      {{"-l", "-d"}, every_map, false},
  };
  scratch_dir dir;
  dir.write("data.txt", dataset);
  for (const auto& q : queries) dir.write("q/" + q.first, q.second);
  dir.make_dir("res");
  ASSERT_EQ(run_tool({"-bb", "data.txt", "res/"}, dir.path()).status, 0);

  for (const row& r : rows) {
    std::vector<std::string> args = {"-fb", "--answers", "--mappings"};
    args.insert(args.end(), r.switches.begin(), r.switches.end());
    for (const char* path : {"data.txt", "q/", "res/"}) args.push_back(path);
    SCOPED_TRACE(::testing::PrintToString(r.switches));
    const run_result res = run_tool(args, dir.path());
    ASSERT_EQ(res.status, 0) << res.describe();

    // Queries in the order of the details rows, which is the directory's,
    // graphs ascending.
    const auto& table = r.is_directed ? directed : undirected;
    std::string expected = "QueryName,GraphId,GraphName,Matches,Occurrences\n";
    for (const auto& entry : std::filesystem::directory_iterator(dir.file("q"))) {
      const std::string query = entry.path().filename().string();
      expected += expected_rows(query, table.at(query), r.how);
    }
    EXPECT_EQ(dir.read("res/answers_data.txt"), expected);

    const std::vector<graph_t> graphs = parse_graphs(dataset, r.is_directed);
    std::vector<std::string> mapping_files;
    for (const auto& q : queries) {
      SCOPED_TRACE(q.first);
      mapping_files.push_back(q.first);
      std::map<unsigned, unsigned long> lines;
      for (const answer& a : table.at(q.first))
        lines[a.graph] = r.how == first ? 1 : r.how == capped ? std::min(a.maps, 100ul) : a.maps;
      check_mappings(dir.read("res/mappings_data.txt/" + q.first),
                     parse_graphs(q.second, r.is_directed).at(0), graphs, lines);
    }
    std::sort(mapping_files.begin(), mapping_files.end());
    EXPECT_EQ(tessera_test::map_files(dir, "res/mappings_data.txt"), mapping_files);
    // nn.txt asks for a label the dataset lacks.
    EXPECT_EQ(res.err, "tessera_console_1: label 'N' of query 'q/nn.txt' is in no graph of 'data.txt'\n");
  }
}

// The switches add files and change nothing else: the console, the details
// counts and the results counts are those of a run without them, and a run
// without them leaves the answers of an earlier run alone.
TEST(Answers, AddFilesAndChangeNothingElse) {
  scratch_dir dir;
  dir.write("data.txt", dataset);
  for (const auto& q : queries) dir.write("q/" + q.first, q.second);
  dir.make_dir("res");
  ASSERT_EQ(run_tool({"-bb", "data.txt", "res/"}, dir.path()).status, 0);
  // The details rows without their times.
  auto counts = [&] {
    std::string text = dir.read("res/details_data.txt");
    return std::regex_replace(text, std::regex("[0-9]+\\.[0-9]{3}"), "t");
  };
  for (const std::vector<std::string>& mode :
       {std::vector<std::string>{}, {"-s"}, {"-n"}, {"-l"}}) {
    SCOPED_TRACE(::testing::PrintToString(mode));
    std::vector<std::string> plain = {"-fb"}, with = {"-fb", "--answers", "--mappings"};
    for (auto* args : {&plain, &with}) {
      args->insert(args->end(), mode.begin(), mode.end());
      for (const char* path : {"data.txt", "q/", "res/"}) args->push_back(path);
    }
    const run_result a = run_tool(with, dir.path());
    const std::string with_counts = counts();
    const std::string answers = dir.read("res/answers_data.txt");
    const run_result b = run_tool(plain, dir.path());
    ASSERT_EQ(a.status, 0) << a.describe();
    ASSERT_EQ(b.status, 0) << b.describe();
    EXPECT_EQ(a.out, b.out);
    EXPECT_EQ(with_counts, counts());
    EXPECT_EQ(dir.read("res/answers_data.txt"), answers);
  }
}

// The mappings directory holds the maps of the last run only.
TEST(Answers, MappingsOfTheLastRunOnly) {
  scratch_dir dir;
  dir.write("data.txt", dataset);
  for (const auto& q : queries) dir.write("q/" + q.first, q.second);
  dir.make_dir("res");
  ASSERT_EQ(run_tool({"-bb", "data.txt", "res/"}, dir.path()).status, 0);
  ASSERT_EQ(run_tool({"-fb", "--mappings", "data.txt", "q/", "res/"}, dir.path()).status, 0);
  std::filesystem::remove(dir.file("q/ring.txt"));
  ASSERT_EQ(run_tool({"-fb", "--mappings", "-n", "data.txt", "q/", "res/"}, dir.path()).status, 0);
  EXPECT_EQ(dir.files("res/mappings_data.txt"),
            (std::vector<std::string>{tessera_test::mappings_marker, "c,o.txt", "ccc.txt", "nn.txt"}));
  EXPECT_EQ(dir.read("res/mappings_data.txt/nn.txt"), "");
  EXPECT_FALSE(dir.exists("res/answers_data.txt"));
}

}  // namespace
