// The find command with --order and --timeout, run as a user runs it: the
// matching order changes no count in any mode, and a query stopped by the
// limit is marked in both reports and on the console, the run going on.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <numeric>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "generated_graphs.h"
#include "report_files.h"
#include "tool_runner.h"

namespace {

using tessera_test::run_result;
using tessera_test::star_and_trap;
using tessera_test::run_tool;
using tessera_test::scratch_dir;
using tessera_test::split;

struct graph {
  std::vector<int> labels;
  std::vector<std::pair<int, int>> edges;  // each pair once, as written
};

std::string text_of(const graph& g, const std::string& header) {
  std::ostringstream os;
  os << "#" << header << "\n" << g.labels.size() << "\n";
  for (int l : g.labels) os << static_cast<char>('A' + l) << "\n";
  os << g.edges.size() << "\n";
  for (const auto& e : g.edges) os << e.first << " " << e.second << "\n";
  return os.str();
}

// Each unordered pair an edge with probability density, written one way
// at random, so a directed run sees arcs both ways.
graph random_graph(std::mt19937& rng, int nodes, int labels, double density) {
  graph g;
  std::uniform_int_distribution<int> label(0, labels - 1);
  std::bernoulli_distribution edge(density), flip(0.5);
  for (int i = 0; i < nodes; ++i) g.labels.push_back(label(rng));
  for (int a = 0; a < nodes; ++a)
    for (int b = a + 1; b < nodes; ++b)
      if (edge(rng)) g.edges.push_back(flip(rng) ? std::make_pair(b, a) : std::make_pair(a, b));
  return g;
}

// A connected piece of `edges` edges grown from a random edge of g, its
// vertices renumbered at random: a query that g answers. Empty when g has
// no edge.
graph drawn_from(std::mt19937& rng, const graph& g, int edges) {
  graph q;
  if (g.edges.empty()) return q;
  std::vector<int> taken(g.edges.size(), 0);
  std::set<int> reached;
  auto take = [&](size_t k) {
    taken[k] = 1;
    reached.insert(g.edges[k].first);
    reached.insert(g.edges[k].second);
  };
  take(rng() % g.edges.size());
  for (int e = 1; e < edges; ++e) {
    std::vector<size_t> touching;
    for (size_t k = 0; k < g.edges.size(); ++k)
      if (!taken[k] && (reached.count(g.edges[k].first) || reached.count(g.edges[k].second)))
        touching.push_back(k);
    if (touching.empty()) break;
    take(touching[rng() % touching.size()]);
  }
  std::vector<int> old(reached.begin(), reached.end());
  std::shuffle(old.begin(), old.end(), rng);
  std::map<int, int> renumber;
  for (size_t i = 0; i < old.size(); ++i) {
    renumber[old[i]] = static_cast<int>(i);
    q.labels.push_back(g.labels[static_cast<size_t>(old[i])]);
  }
  for (size_t k = 0; k < g.edges.size(); ++k)
    if (taken[k]) q.edges.emplace_back(renumber[g.edges[k].first], renumber[g.edges[k].second]);
  std::shuffle(q.edges.begin(), q.edges.end(), rng);
  return q;
}

// The rows of a details file, split into columns.
std::vector<std::vector<std::string>> rows_of(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  for (const std::string& line : split(text, '\n')) rows.push_back(split(line, ','));
  return rows;
}

// Query, candidates, matching graphs and matches of every row, by query.
std::map<std::string, std::string> counts_of(const std::string& details) {
  std::map<std::string, std::string> counts;
  const auto rows = rows_of(details);
  for (size_t i = 1; i < rows.size(); ++i)
    counts[rows[i][0]] = rows[i][3] + "," + rows[i][4] + "," + rows[i][5];
  return counts;
}

run_result find(const scratch_dir& dir, std::vector<std::string> switches) {
  switches.insert(switches.begin(), "-fb");
  for (const char* path : {"data.txt", "q/", "res/"}) switches.push_back(path);
  return run_tool(switches, dir.path());
}

const std::vector<std::vector<std::string>> every_mode = {
    {}, {"-s"}, {"-n"}, {"-n", "-s"}, {"-l"}, {"-l", "-s"}, {"-l", "-n"}, {"-l", "-n", "-s"}};

// Every mode, undirected and directed, with and without --order: the same
// candidates, matching graphs and matches for every query.
void expect_order_changes_no_count(const scratch_dir& dir, const std::string& what,
                                   int* with_matches = nullptr) {
  for (const char* kind : {"", "-d"}) {
    for (auto mode : every_mode) {
      if (*kind) mode.push_back(kind);
      std::string label = what;
      for (const auto& s : mode) label += " " + s;
      const run_result plain = find(dir, mode);
      ASSERT_EQ(plain.status, 0) << label << plain.describe();
      const auto expected = counts_of(dir.read("res/details_data.txt"));
      mode.push_back("--order");
      const run_result ordered = find(dir, mode);
      ASSERT_EQ(ordered.status, 0) << label << ordered.describe();
      EXPECT_EQ(counts_of(dir.read("res/details_data.txt")), expected) << label;
      // The default mode, undirected.
      if (with_matches && mode.size() == 1)
        for (const auto& row : expected) *with_matches += split(row.second, ',')[1] != "0";
    }
  }
}

}  // namespace

TEST(FindOrder, SameCountsAsTheDefaultOrderOnRandomGraphs) {
  struct row {
    const char* what;
    int nodes_low, nodes_high, labels;
    double density;
    int query_edges_high;
  } rows[] = {
      {"sparse", 8, 20, 3, 0.15, 7},
      {"dense", 6, 9, 3, 0.55, 5},
  };
  for (const auto& r : rows) {
    std::mt19937 rng(1500 + r.labels * 7 + r.nodes_high);
    std::uniform_int_distribution<int> nodes(r.nodes_low, r.nodes_high), edges(2, r.query_edges_high);
    std::vector<graph> graphs;
    std::string data;
    for (int i = 0; i < 30; ++i) {
      graphs.push_back(random_graph(rng, nodes(rng), r.labels, r.density));
      data += text_of(graphs.back(), std::to_string(i));
    }
    scratch_dir dir;
    dir.write("data.txt", data);
    int queries = 0;
    for (int i = 0; queries < 12 && i < 100; ++i) {
      const graph q = drawn_from(rng, graphs[rng() % graphs.size()], edges(rng));
      if (q.edges.empty()) continue;
      dir.write("q/q" + std::to_string(queries) + ".txt", text_of(q, "q" + std::to_string(queries)));
      ++queries;
    }
    // And one that few graphs hold, if any: four vertices of one label in
    // a cycle with a chord, for the searches that end without a match.
    dir.write("q/absent.txt", "#x\n4\nC\nC\nC\nC\n5\n0 1\n1 2\n2 3\n3 0\n0 2\n");
    dir.make_dir("res");
    ASSERT_EQ(queries, 12) << r.what;
    ASSERT_EQ(run_tool({"-bb", "data.txt", "res/"}, dir.path()).status, 0) << r.what;

    int with_matches = 0;
    expect_order_changes_no_count(dir, r.what, &with_matches);
    // The queries are drawn from the data set, so each has a graph that
    // matches it: the default run must have found them all.
    EXPECT_GE(with_matches, 12) << r.what;
  }
}

TEST(FindOrder, SameCountsAsTheDefaultOrderOnTheBundledMolecules) {
  scratch_dir dir;
  dir.copy_in(tessera_test::source_dir() + "/examples/molecules40.txt", "data.txt");
  dir.copy_in(tessera_test::source_dir() + "/examples/molecules_queries", "q");
  dir.make_dir("res");
  ASSERT_EQ(run_tool({"-bb", "data.txt", "res/"}, dir.path()).status, 0);
  int with_matches = 0;
  expect_order_changes_no_count(dir, "molecules", &with_matches);
  EXPECT_GE(with_matches, 3);
}

// A directed query with a self loop keeps the default walk under --order:
// the walk counts the loop as two neighbours instead of matching it, so a
// looped A matches an A with two arcs out and none in (graph 1), which no
// map that keeps the loop would.
TEST(FindOrder, DirectedQueryWithASelfLoopCountsAsWithoutOrder) {
  scratch_dir dir;
  dir.write("data.txt",
            "#0\n4\nA\nA\nB\nA\n4\n0 1\n1 2\n2 3\n3 0\n"
            "#1\n3\nA\nB\nB\n2\n0 1\n0 2\n");
  dir.write("q/loop.txt", "#loop\n1\nA\n1\n0 0\n");
  dir.write("q/path.txt", "#path\n3\nA\nA\nB\n2\n0 1\n1 2\n");
  dir.make_dir("res");
  ASSERT_EQ(run_tool({"-bb", "data.txt", "res/"}, dir.path()).status, 0);
  for (std::vector<std::string> mode : every_mode) {
    if (std::find(mode.begin(), mode.end(), "-l") != mode.end()) continue;  // loads undirected
    mode.push_back("-d");
    const run_result plain = find(dir, mode);
    ASSERT_EQ(plain.status, 0) << plain.describe();
    const auto expected = counts_of(dir.read("res/details_data.txt"));
    mode.push_back("--order");
    ASSERT_EQ(find(dir, mode).status, 0);
    EXPECT_EQ(counts_of(dir.read("res/details_data.txt")), expected);
    EXPECT_EQ(expected.at("path.txt").substr(0, 4), "1,1,");
    EXPECT_EQ(expected.at("loop.txt").substr(0, 4), "2,2,");
  }
}

// The largest path the matcher holds, as a query against itself: a query
// of its target's size keeps every degree, so the ordered search starts at
// an end and walks the path once. It used to take quadratic time in the
// order, the weights and the walk (minutes; the run's limit here is the
// test's guard against a hang, not a measure).
TEST(FindOrder, LongestPathIntoItselfWithTheOrder) {
  const int n = 65535;
  graph g;
  g.labels.assign(n, 0);
  for (int i = 0; i + 1 < n; ++i) g.edges.emplace_back(i, i + 1);
  scratch_dir dir;
  dir.write("path.txt", text_of(g, "0"));
  dir.write("q/path.txt", text_of(g, "q"));
  dir.make_dir("res");
  ASSERT_EQ(run_tool({"-bb", "path.txt", "res/"}, dir.path()).status, 0);
  // Every map (written to the matches file), at most 100, the first one.
  for (const std::string mode : {"", "-s", "-n"}) {
    SCOPED_TRACE(mode);
    std::vector<std::string> args = {"-fb", "--order", "path.txt", "q/", "res/"};
    if (!mode.empty()) args.insert(args.begin() + 2, mode);
    const run_result r = run_tool(args, dir.path());
    ASSERT_FALSE(r.timed_out) << r.describe();
    ASSERT_EQ(r.status, 0) << r.describe();
    bool ok = false;
    const auto rows = tessera_test::parse_details(dir.read("res/details_path.txt"), ok);
    ASSERT_TRUE(ok && rows.size() == 1u);
    EXPECT_EQ(rows[0].counts(), mode == "-n" ? "1,1,0" : "1,1,2");
  }
}

// The star's C leaves come last in its file. Taking the vertices in that
// order, the default walk tries every placement of the four A leaves on the
// big hub before it meets a C leaf: far more than a two-second limit allows.
// The matching order rules the big hub out at once. In every mode the
// default run is marked and shows what graph 0 gave before the limit; the
// ordered run finishes with the same counts, unmarked.
TEST(FindTimeout, DefaultOrderTimesOutOnAHubWhereTheMatchingOrderFinishes) {
  scratch_dir dir;
  dir.write("data.txt", star_and_trap(400));
  dir.write("q/star.txt", "#star\n7\nH\nA\nA\nA\nA\nC\nC\n6\n0 1\n2 0\n0 3\n0 4\n0 5\n6 0\n");
  dir.write("q/edge.txt", "#edge\n2\nH\nC\n1\n0 1\n");
  dir.make_dir("res");
  ASSERT_EQ(run_tool({"-bb", "data.txt", "res/"}, dir.path()).status, 0);

  struct row {
    std::vector<std::string> mode;
    const char* star;  // candidates, matching graphs, matches
    const char* edge;
  } rows[] = {
      {{}, "2,1,48", "2,2,5"},           {{"-s"}, "2,1,48", "2,2,5"},
      {{"-n", "-s"}, "2,1,0", "2,2,0"},  {{"-l"}, "2,1,48", "2,2,5"},
      {{"-l", "-s"}, "2,1,48", "2,2,5"}, {{"-l", "-n"}, "2,1,0", "2,2,0"},
      // Workers share the query's limit and its order.
      {{"-j3"}, "2,1,48", "2,2,5"},      {{"-j3", "-n", "-s"}, "2,1,0", "2,2,0"},
  };
  for (const auto& r : rows) {
    for (bool ordered : {false, true}) {
      std::vector<std::string> switches = r.mode;
      switches.push_back("--timeout=2");
      switches.push_back("--answers");
      if (ordered) switches.push_back("--order");
      std::string label;
      for (const auto& s : switches) label += s + " ";
      const run_result run = find(dir, switches);
      ASSERT_EQ(run.status, 0) << label << run.describe();
      EXPECT_EQ(run.out.find("Query timed out: q/star.txt\n") != std::string::npos, !ordered)
          << label << run.describe();
      EXPECT_EQ(run.out.find("Query timed out: q/edge.txt"), std::string::npos) << label;
      EXPECT_FALSE(dir.exists("output")) << label;

      const auto details = rows_of(dir.read("res/details_data.txt"));
      ASSERT_EQ(details.size(), 3u) << label;
      EXPECT_EQ(details[0].back(), "TimedOut") << label;
      for (size_t i = 1; i < details.size(); ++i) {
        ASSERT_EQ(details[i].size(), 9u) << label;
        const bool star = details[i][0] == "star.txt";
        EXPECT_EQ(details[i][3] + "," + details[i][4] + "," + details[i][5], star ? r.star : r.edge)
            << label << details[i][0];
        EXPECT_EQ(details[i][8], star && !ordered ? "1" : "0") << label << details[i][0];
      }
      // The answers of a stopped query say on every row that the list may
      // be incomplete.
      std::string answers_text = dir.read("res/answers_data.txt");
      answers_text.pop_back();  // its final line break
      const auto answers = rows_of(answers_text);
      ASSERT_EQ(answers.size(), 4u) << label;
      EXPECT_EQ(answers[0].back(), "TimedOut") << label;
      for (size_t i = 1; i < answers.size(); ++i)
        EXPECT_EQ(answers[i].back(), answers[i][0] == "star.txt" && !ordered ? "1" : "0")
            << label << answers[i][0];

      // Sizes 1 and 6; the means of size 6 are over the queries that
      // finished, of which the default run has none: zeros beside its count.
      const std::string results = dir.read("res/results_data.txt");
      const auto lines = split(results, '\n');
      ASSERT_EQ(lines.size(), 4u) << label << results;
      EXPECT_EQ(lines[0], std::string(tessera_test::results_header) + ",TimedOut") << label;
      EXPECT_EQ(lines[1].substr(0, 2), "1,") << label;
      EXPECT_EQ(split(lines[1], ',').back(), "0") << label;
      if (ordered) {
        EXPECT_EQ(split(lines[2], ',')[4], "1.000") << label;
        EXPECT_EQ(split(lines[2], ',').back(), "0") << label;
      } else {
        EXPECT_EQ(lines[2], "6,0.000,0.000,0.000,0.000,0.000,0.000,0.000,1") << label;
      }
    }
  }
}

// Without the limit being reached, --timeout adds its column and changes
// nothing else.
TEST(FindTimeout, UnreachedLimitOnlyAddsTheColumn) {
  scratch_dir dir;
  dir.copy_in(tessera_test::source_dir() + "/examples/molecules40.txt", "data.txt");
  dir.copy_in(tessera_test::source_dir() + "/examples/molecules_queries", "q");
  dir.make_dir("res");
  ASSERT_EQ(run_tool({"-bb", "data.txt", "res/"}, dir.path()).status, 0);
  const run_result plain = find(dir, {});
  const auto expected = rows_of(dir.read("res/details_data.txt"));
  const run_result limited = find(dir, {"--timeout=600"});
  ASSERT_EQ(limited.status, 0) << limited.describe();
  EXPECT_EQ(limited.out, plain.out);
  const auto rows = rows_of(dir.read("res/details_data.txt"));
  ASSERT_EQ(rows.size(), expected.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    ASSERT_EQ(rows[i].size(), expected[i].size() + 1);
    EXPECT_EQ(rows[i].back(), i == 0 ? "TimedOut" : "0");
    for (size_t c : {0, 3, 4, 5, 7}) EXPECT_EQ(rows[i][c], expected[i][c]);
  }
}
