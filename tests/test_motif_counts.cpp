// The counts motif work asks for, run as a user runs the tool: every map
// counted with -s --cap=0, the cap itself, induced maps, and the find
// command without an index, whose outputs must be those of the indexed run.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/tool_runner.h"

namespace {

using tessera_test::run_result;
using tessera_test::run_tool;
using tessera_test::scratch_dir;

typedef std::vector<std::pair<int, int>> edges_t;

std::string record(const std::string& name, int n, const edges_t& edges) {
  std::ostringstream os;
  os << "#" << name << "\n" << n << "\n";
  for (int i = 0; i < n; ++i) os << "C\n";
  os << edges.size() << "\n";
  for (const auto& e : edges) os << e.first << " " << e.second << "\n";
  return os.str();
}

edges_t cycle(int n) {
  edges_t e;
  for (int i = 0; i < n; ++i) e.emplace_back(i, (i + 1) % n);
  return e;
}

edges_t path(int n) {
  edges_t e;
  for (int i = 0; i + 1 < n; ++i) e.emplace_back(i, i + 1);
  return e;
}

edges_t complete(int n) {
  edges_t e;
  for (int a = 0; a < n; ++a)
    for (int b = a + 1; b < n; ++b) e.emplace_back(a, b);
  return e;
}

edges_t star(int leaves) {
  edges_t e;
  for (int i = 1; i <= leaves; ++i) e.emplace_back(0, i);
  return e;
}

edges_t petersen() {
  edges_t e;
  for (int i = 0; i < 5; ++i) {
    e.emplace_back(i, (i + 1) % 5);          // outer cycle
    e.emplace_back(i, i + 5);                // spokes
    e.emplace_back(5 + i, 5 + (i + 2) % 5);  // inner pentagram
  }
  return e;
}

// (query, graph id) -> "Matches,Occurrences" from an answers file.
std::map<std::pair<std::string, int>, std::string> answers_of(const std::string& text) {
  std::map<std::pair<std::string, int>, std::string> rows;
  std::istringstream in(text);
  std::string line;
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    std::vector<std::string> f;
    std::stringstream cells(line);
    for (std::string c; std::getline(cells, c, ',');) f.push_back(c);
    if (line.back() == ',') f.push_back("");
    rows[{f[0], std::stoi(f[1])}] = f[3] + "," + f[4];
  }
  return rows;
}

// Unlabelled graphs with known counts, graph ids 0 .. 5.
const std::vector<std::string> graphs = {
    record("K5", 5, complete(5)), record("petersen", 10, petersen()), record("C5", 5, cycle(5)),
    record("K1_6", 7, star(6)),   record("K4", 4, complete(4)),      record("C4", 4, cycle(4))};
const std::map<std::string, std::string> queries = {
    {"triangle.txt", record("t", 3, cycle(3))},    {"p3.txt", record("p", 3, path(3))},
    {"c4.txt", record("c", 4, cycle(4))},          {"c5.txt", record("c", 5, cycle(5))},
    {"p10.txt", record("p", 10, path(10))},        {"k13.txt", record("s", 4, star(3))},
    {"two_edges.txt", record("m", 4, {{0, 1}, {2, 3}})}};

void lay_out(const scratch_dir& dir) {
  std::string data;
  for (const std::string& g : graphs) data += g;
  dir.write("data.txt", data);
  for (const auto& q : queries) dir.write("q/" + q.first, q.second);
  dir.make_dir("res");
}

}  // namespace

// Closed formulas: maps and subgraphs (maps over the query's automorphisms),
// all of them and the induced ones, with and without the index, in the
// file order and the matching order, with the label matcher.
TEST(MotifCounts, EveryMapAndTheInducedOnesMatchClosedFormulas) {
  struct row {
    const char* query;
    int graph;
    const char* every;    // Matches,Occurrences
    const char* induced;  // the same with --induced; "" when there is none
  } rows[] = {
      {"triangle.txt", 0, "60,10", "60,10"},  // 5*4*3 maps; C(5,3) triangles
      {"p3.txt", 0, "60,30", ""},             // a path of K5 always has its chord
      {"p3.txt", 2, "10,5", "10,5"},
      {"c4.txt", 4, "24,3", ""},              // K4's three 4-cycles, all chorded
      {"c4.txt", 5, "8,1", "8,1"},
      {"c5.txt", 1, "120,12", "120,12"},      // the Petersen graph's twelve 5-cycles
      {"p10.txt", 1, "240,120", ""},          // Hamiltonian paths; none induced
      {"k13.txt", 3, "120,20", "120,20"},     // 6*5*4; C(6,3)
      {"k13.txt", 4, "24,4", ""},
      {"two_edges.txt", 5, "16,2", ""},       // C4's two perfect matchings
      // Petersen: 75 pairs of disjoint edges, 15 with no edge between them.
      {"two_edges.txt", 1, "600,75", "120,15"},
  };
  scratch_dir dir;
  lay_out(dir);
  ASSERT_EQ(run_tool({"-bb", "data.txt", "res/"}, dir.path()).status, 0);
  const std::vector<std::vector<std::string>> modes = {
      {}, {"--no-index"}, {"--order"}, {"--no-index", "--order"}, {"-l"}, {"-j3", "--no-index"}};
  for (const auto& mode : modes)
    for (bool induced : {false, true}) {
      std::vector<std::string> args = {"-fb", "-s", "--cap=0", "--answers"};
      args.insert(args.end(), mode.begin(), mode.end());
      if (induced) args.push_back("--induced");
      for (const char* p : {"data.txt", "q/", "res/"}) args.push_back(p);
      const std::string what = ::testing::PrintToString(args);
      const run_result r = run_tool(args, dir.path());
      ASSERT_EQ(r.status, 0) << what << r.describe();
      const auto got = answers_of(dir.read("res/answers_data.txt"));
      for (const row& x : rows) {
        const std::string expected = induced ? x.induced : x.every;
        auto it = got.find({x.query, x.graph});
        if (expected.empty())
          EXPECT_TRUE(it == got.end()) << what << " " << x.query << " in " << x.graph;
        else
          EXPECT_TRUE(it != got.end() && it->second == expected)
              << what << " " << x.query << " in " << x.graph << ": "
              << (it == got.end() ? "no row" : it->second);
      }
    }
}

// --cap=N counts N maps at most per graph; a count that reached the cap may
// be short of the total, so it has no occurrences, as with the cap of 100.
TEST(MotifCounts, CapBoundsTheCountOfEachGraph) {
  scratch_dir dir;
  dir.write("data.txt", graphs[0] + graphs[2]);  // K5: 60 paths of 3; C5: 10
  dir.write("q/p3.txt", queries.at("p3.txt"));
  dir.make_dir("res");
  ASSERT_EQ(run_tool({"-bb", "data.txt", "res/"}, dir.path()).status, 0);
  struct row {
    const char* cap;
    const char* details;  // MatchingGraphs,Matches
    const char* k5;
    const char* c5;
    const char* echo;
  } rows[] = {
      {"--cap=1", "2,2", "1,", "1,", "Max matches number: 1\n"},
      {"--cap=10", "2,20", "10,", "10,", "Max matches number: 10\n"},
      {"--cap=60", "2,70", "60,", "10,5", "Max matches number: 60\n"},
      {"--cap=61", "2,70", "60,30", "10,5", "Max matches number: 61\n"},
      {"--cap=0", "2,70", "60,30", "10,5", "Max matches number: no cap\n"},
  };
  for (const row& r : rows) {
    const run_result res =
        run_tool({"-fb", "-s", r.cap, "--answers", "data.txt", "q/", "res/"}, dir.path());
    ASSERT_EQ(res.status, 0) << r.cap << res.describe();
    EXPECT_NE(res.out.find(r.echo), std::string::npos) << r.cap << res.out;
    const std::string details = dir.read("res/details_data.txt");
    std::vector<std::string> f;
    std::stringstream cells(details.substr(details.find('\n') + 1));
    for (std::string c; std::getline(cells, c, ',');) f.push_back(c);
    EXPECT_EQ(f[4] + "," + f[5], r.details) << r.cap;
    const auto got = answers_of(dir.read("res/answers_data.txt"));
    EXPECT_EQ(got.at({"p3.txt", 0}), r.k5) << r.cap;
    EXPECT_EQ(got.at({"p3.txt", 1}), r.c5) << r.cap;
  }
}

// Without an index the run reads no database and every graph is a
// candidate; what it finds and writes is the indexed run's, byte for byte,
// in every mode (with --order the same maps, in the order its own matching
// order gives).
TEST(MotifCounts, WithoutTheIndexTheOutputsAreTheIndexedOnes) {
  scratch_dir indexed, bare;
  for (const scratch_dir* d : {&indexed, &bare}) {
    d->copy_in(tessera_test::source_dir() + "/examples/molecules40.txt", "data.txt");
    d->copy_in(tessera_test::source_dir() + "/examples/molecules_queries", "q");
    d->make_dir("res");
  }
  ASSERT_EQ(run_tool({"-bb", "data.txt", "res/"}, indexed.path()).status, 0);
  // Query name -> MatchingGraphs,Matches.
  auto counts = [](const std::string& details) {
    std::map<std::string, std::string> rows;
    std::istringstream in(details);
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
      std::vector<std::string> f;
      std::stringstream cells(line);
      for (std::string c; std::getline(cells, c, ',');) f.push_back(c);
      rows[f[0]] = f[4] + "," + f[5];
    }
    return rows;
  };
  auto sorted_lines = [](const std::string& text) {
    std::multiset<std::string> lines;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) lines.insert(l);
    return lines;
  };
  const std::vector<std::vector<std::string>> modes = {
      {},     {"-s"},       {"-n"},          {"-l"},        {"-d"},          {"-n", "-l"},
      {"-j3"}, {"-s", "--cap=0"}, {"-s", "--cap=0", "--induced"}, {"--order"}, {"-d", "--order", "-s"}};
  for (const auto& mode : modes) {
    std::vector<std::string> args = {"-fb", "--answers", "--mappings"};
    args.insert(args.end(), mode.begin(), mode.end());
    for (const char* p : {"data.txt", "q/", "res/"}) args.push_back(p);
    std::vector<std::string> bare_args = args;
    bare_args.insert(bare_args.begin() + 1, "--no-index");
    const std::string what = ::testing::PrintToString(mode);
    const run_result a = run_tool(args, indexed.path());
    const run_result b = run_tool(bare_args, bare.path());
    ASSERT_EQ(a.status, 0) << what << a.describe();
    ASSERT_EQ(b.status, 0) << what << b.describe();
    EXPECT_EQ(a.out, b.out) << what;
    EXPECT_EQ(a.err, b.err) << what;
    EXPECT_EQ(counts(a.out.empty() ? "" : indexed.read("res/details_data.txt")),
              counts(bare.read("res/details_data.txt")))
        << what;
    EXPECT_EQ(indexed.read("res/answers_data.txt"), bare.read("res/answers_data.txt")) << what;
    const bool ordered = std::find(mode.begin(), mode.end(), "--order") != mode.end();
    for (const std::string& name : indexed.files("res/mappings_data.txt")) {
      const std::string maps = indexed.read("res/mappings_data.txt/" + name);
      const std::string bare_maps = bare.read("res/mappings_data.txt/" + name);
      if (ordered)
        EXPECT_EQ(sorted_lines(maps), sorted_lines(bare_maps)) << what << name;
      else
        EXPECT_EQ(maps, bare_maps) << what << name;
    }
    EXPECT_EQ(indexed.files("res/mappings_data.txt"), bare.files("res/mappings_data.txt")) << what;
  }
  // Every graph is a candidate of every query, and no database was needed.
  const std::string details = bare.read("res/details_data.txt");
  std::istringstream in(details.substr(details.find('\n') + 1));
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> f;
    std::stringstream cells(line);
    for (std::string c; std::getline(cells, c, ',');) f.push_back(c);
    EXPECT_EQ(f[3], "40") << line;
  }
  EXPECT_FALSE(bare.exists("database.data"));
}

namespace {

// A network with hubs: preferential attachment of a fixed seed, two labels.
std::string hub_network(int n, int per_vertex, unsigned seed) {
  std::vector<int> ends;
  edges_t edges;
  unsigned state = seed;
  auto draw = [&state](unsigned bound) {
    state = state * 1103515245u + 12345u;
    return (state >> 8) % bound;
  };
  std::set<std::pair<int, int>> seen;
  for (int v = 1; v < n; ++v)
    for (int k = 0; k < per_vertex && k < v; ++k) {
      const int u = ends.empty() ? 0 : ends[draw(static_cast<unsigned>(ends.size()))];
      if (u == v || !seen.insert({std::min(u, v), std::max(u, v)}).second) continue;
      edges.emplace_back(u, v);
      ends.push_back(u);
      ends.push_back(v);
    }
  std::ostringstream os;
  os << "#0 hubs\n" << n << "\n";
  for (int v = 0; v < n; ++v) os << (draw(3) == 0 ? "B" : "A") << "\n";
  os << edges.size() << "\n";
  for (const auto& e : edges) os << e.first << " " << e.second << "\n";
  return os.str();
}

}  // namespace

// One network, many workers: they share its one candidate, and every output
// but the times is the one of one thread, the maps in its order and the
// comparisons included, in every walk that counts every map.
TEST(MotifCounts, WorkersInsideOneGraphGiveTheOutputsOfOneThread) {
  scratch_dir dir;
  dir.write("net.txt", hub_network(1500, 3, 7));
  dir.write("q/star.txt", "#s\n4\nA\nA\nB\nA\n3\n0 1\n0 2\n0 3\n");
  dir.write("q/path.txt", "#p\n4\nA\nB\nA\nA\n3\n0 1\n1 2\n2 3\n");
  dir.write("q/square.txt", "#c\n4\nA\nA\nA\nA\n4\n0 1\n1 2\n2 3\n3 0\n");
  dir.write("q/triangle.txt", "#t\n3\nA\nA\nB\n3\n0 1\n1 2\n2 0\n");
  dir.make_dir("res");
  // The details without their time columns.
  auto untimed = [](const std::string& details) {
    std::ostringstream out;
    std::istringstream in(details);
    for (std::string line; std::getline(in, line);) {
      std::vector<std::string> f;
      std::stringstream cells(line);
      for (std::string c; std::getline(cells, c, ',');) f.push_back(c);
      out << f[0] << "," << f[3] << "," << f[4] << "," << f[5] << "," << f[7] << "\n";
    }
    return out.str();
  };
  const std::vector<std::vector<std::string>> modes = {
      {"--mappings"},
      {"--mappings", "--order"},
      {"--mappings", "--induced"},
      {"-d", "--mappings", "--order", "--induced"},
      {"-l", "--mappings"},
      {"-s", "--cap=0", "--answers-vertex-sets"},
      {"-s", "--cap=0", "--mappings", "--order", "--timeout=600"}};
  for (const auto& mode : modes) {
    std::map<std::string, std::string> first;
    for (const char* threads : {"-j1", "-j4", "-j7"}) {
      std::vector<std::string> args = {"-fb", "--no-index", "--answers", threads};
      args.insert(args.end(), mode.begin(), mode.end());
      for (const char* p : {"net.txt", "q/", "res/"}) args.push_back(p);
      const std::string what = ::testing::PrintToString(args);
      const run_result r = run_tool(args, dir.path());
      ASSERT_EQ(r.status, 0) << what << r.describe();
      std::map<std::string, std::string> outputs = {
          {"details", untimed(dir.read("res/details_net.txt"))},
          {"answers", dir.read("res/answers_net.txt")},
          // After the echo of the thread count, the one line that differs.
          {"console", r.out.substr(r.out.find('\n', r.out.find("threads:")))}};
      for (const std::string& name : dir.files("res/mappings_net.txt"))
        outputs["maps " + name] = dir.read("res/mappings_net.txt/" + name);
      if (first.empty()) {
        first = outputs;
        continue;
      }
      for (const auto& o : first) EXPECT_EQ(outputs[o.first], o.second) << what << " " << o.first;
    }
  }
}

// A count beyond 32 bits: the star K1,3 into the star K1,1700 has
// 1700 * 1699 * 1698 maps, C(1700, 3) subgraphs, all of them under the
// one hub, which the workers share.
TEST(MotifCounts, CountsBeyond32BitsAreExact) {
  scratch_dir dir;
  const int leaves = 1700;
  dir.write("star.txt", record("star", leaves + 1, star(leaves)));
  dir.write("q/k13.txt", record("k", 4, star(3)));
  dir.make_dir("res");
  const run_result r =
      run_tool({"-fb", "--no-index", "-s", "--cap=0", "--answers", "-j0", "star.txt", "q/", "res/"},
               dir.path(), 1200);
  ASSERT_EQ(r.status, 0) << r.describe();
  const uint64_t maps = 1700ull * 1699ull * 1698ull;
  ASSERT_GT(maps, 1ull << 32);
  EXPECT_EQ(answers_of(dir.read("res/answers_star.txt")).at({"k13.txt", 0}),
            std::to_string(maps) + "," + std::to_string(maps / 6));
  const std::string details = dir.read("res/details_star.txt");
  EXPECT_NE(details.find("," + std::to_string(maps) + ","), std::string::npos) << details;
}
