// The whole tool on real data: the molecules dataset built and searched with
// every query of the bench, in the three counting modes, against an
// independent count (Boost.Graph's VF2 over every dataset graph, no index)
// and against the matching graphs computed by two other searches.

// The independent count is Boost's VF2 over every pair of query and dataset
// graph; unoptimised it would take most of the suite's time.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("O2")
#endif
#include "bench/baseline/vf2_count.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/report_files.h"
#include "tests/tool_runner.h"

using tessera_bench::count_mode;
using tessera_bench::named_graph;
using tessera_bench::query_counts;
using tessera_test::details_row;
using tessera_test::run_result;
using tessera_test::scratch_dir;

namespace {

std::vector<named_graph> read_file(const std::string& path) {
  std::ifstream in(path);
  EXPECT_TRUE(in.good()) << path;
  return tessera_bench::read_graph_list(in, path);
}

// query -> its matching graph count, from the expected-answer table.
std::map<std::string, long> expected_matching_graphs(const std::string& path) {
  std::ifstream in(path);
  EXPECT_TRUE(in.good()) << path;
  std::string line;
  std::getline(in, line);
  const std::vector<std::string> columns = tessera_test::split(line, '\t');
  std::size_t query_col = columns.size(), count_col = columns.size(), timed_out_col = columns.size();
  for (std::size_t c = 0; c < columns.size(); ++c) {
    if (columns[c] == "query") query_col = c;
    if (columns[c] == "matching_graph_count") count_col = c;
    if (columns[c] == "pairs_timed_out") timed_out_col = c;
  }
  std::map<std::string, long> expected;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    const std::vector<std::string> cells = tessera_test::split(line, '\t');
    EXPECT_EQ(cells.at(timed_out_col), "0") << "incomplete row " << line;
    expected[cells.at(query_col)] = std::stol(cells.at(count_col));
  }
  return expected;
}

std::map<std::string, details_row> find(const scratch_dir& dir, const std::vector<std::string>& switches) {
  std::vector<std::string> args = {"-fb"};
  args.insert(args.end(), switches.begin(), switches.end());
  for (const char* path : {"molecules.txt", "queries/", "res/"}) args.push_back(path);
  const run_result r = tessera_test::run_tool(args, dir.path());
  EXPECT_EQ(r.status, 0) << r.describe();
  bool ok = false;
  std::map<std::string, details_row> rows;
  for (const details_row& row : tessera_test::parse_details(dir.read("res/details_molecules.txt"), ok))
    rows[row.query] = row;
  EXPECT_TRUE(ok);
  return rows;
}

// What a graph must have at least as much of as a query to hold a match of
// it: vertices per label and edges per pair of end labels.
struct label_profile {
  std::map<std::string, int> vertices;
  std::map<std::pair<std::string, std::string>, int> edges;

  explicit label_profile(const tessera_bench::labelled_graph& g) {
    for (auto v : boost::make_iterator_range(boost::vertices(g))) ++vertices[g[v].label];
    for (auto e : boost::make_iterator_range(boost::edges(g))) {
      std::string a = g[boost::source(e, g)].label, b = g[boost::target(e, g)].label;
      if (b < a) std::swap(a, b);
      ++edges[{a, b}];
    }
  }

  template <typename Map>
  static bool covers(const Map& have, const Map& need) {
    for (const auto& n : need) {
      auto it = have.find(n.first);
      if (it == have.end() || it->second < n.second) return false;
    }
    return true;
  }
  bool covers(const label_profile& query) const {
    return covers(vertices, query.vertices) && covers(edges, query.edges);
  }
};

// Matches of the query in every dataset graph. A graph whose label profile
// does not cover the query's cannot hold a match and is not searched: that
// keeps the count independent of the tool's index and fast enough to run
// with the suite.
std::vector<std::uint64_t> matches_per_graph(const tessera_bench::labelled_graph& query,
                                             const std::vector<named_graph>& dataset,
                                             const std::vector<label_profile>& profiles) {
  const label_profile needed(query);
  std::vector<std::uint64_t> found(dataset.size(), 0);
  for (std::size_t id = 0; id < dataset.size(); ++id)
    if (profiles[id].covers(needed))
      found[id] = tessera_bench::count_monomorphisms(query, dataset[id].graph, count_mode::all);
  return found;
}

}  // namespace

TEST(MoleculesEndToEnd, CountsEqualAnIndependentSearchInEveryMode) {
  const std::string data = tessera_test::source_dir() + "/bench/data/";
  scratch_dir dir;
  dir.copy_in(data + "molecules.txt", "molecules.txt");
  dir.copy_in(data + "queries", "queries");
  dir.make_dir("res");
  const run_result built = tessera_test::run_tool({"-bb", "molecules.txt", "res/"}, dir.path());
  ASSERT_EQ(built.status, 0) << built.describe();

  const std::map<std::string, details_row> all = find(dir, {});
  const std::map<std::string, details_row> capped = find(dir, {"-s"});
  const std::map<std::string, details_row> first = find(dir, {"-n"});
  const std::map<std::string, long> expected = expected_matching_graphs(data + "queries_expected.tsv");

  const std::vector<named_graph> dataset = read_file(data + "molecules.txt");
  ASSERT_EQ(dataset.size(), 775u);
  std::vector<label_profile> profiles;
  for (const named_graph& g : dataset) profiles.emplace_back(g.graph);
  ASSERT_EQ(expected.size(), 40u);
  ASSERT_EQ(all.size(), expected.size());
  ASSERT_EQ(capped.size(), expected.size());
  ASSERT_EQ(first.size(), expected.size());

  for (const auto& e : expected) {
    const std::string& name = e.first;
    SCOPED_TRACE(name);
    const std::vector<named_graph> query = read_file(data + "queries/" + name);
    ASSERT_EQ(query.size(), 1u);
    query_counts every, up_to_100;
    for (const std::uint64_t n : matches_per_graph(query[0].graph, dataset, profiles)) {
      every.matching_graphs += n != 0;
      every.matches += n;
      up_to_100.matches += std::min<std::uint64_t>(n, tessera_bench::capped_matches);
    }

    EXPECT_EQ(all.at(name).matching_graphs, e.second);
    EXPECT_EQ(static_cast<std::uint64_t>(all.at(name).matching_graphs), every.matching_graphs);
    EXPECT_EQ(static_cast<std::uint64_t>(all.at(name).matches), every.matches);
    EXPECT_EQ(static_cast<std::uint64_t>(capped.at(name).matching_graphs), every.matching_graphs);
    EXPECT_EQ(static_cast<std::uint64_t>(capped.at(name).matches), up_to_100.matches);
    EXPECT_EQ(first.at(name).matching_graphs, e.second);
    EXPECT_EQ(first.at(name).matches, 0);
    // The filters are the same in every mode.
    EXPECT_EQ(capped.at(name).candidates, all.at(name).candidates);
    EXPECT_EQ(first.at(name).candidates, all.at(name).candidates);
    EXPECT_GE(static_cast<long>(all.at(name).candidates), e.second);
  }
}

namespace {

// The answers file as (query, graph id) -> "name,matches,occurrences".
std::map<std::pair<std::string, std::size_t>, std::string> answers_of(const std::string& text) {
  std::map<std::pair<std::string, std::size_t>, std::string> rows;
  std::vector<std::string> lines = tessera_test::split(text, '\n');
  EXPECT_EQ(lines.at(0), "QueryName,GraphId,GraphName,Matches,Occurrences");
  EXPECT_EQ(lines.back(), "") << "the file ends with a line break";
  for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
    const std::vector<std::string> cells = tessera_test::split(lines[i], ',');
    EXPECT_EQ(cells.size(), 5u) << lines[i];
    if (cells.size() != 5u) continue;
    const auto key = std::make_pair(cells[0], static_cast<std::size_t>(std::stoul(cells[1])));
    EXPECT_EQ(rows.count(key), 0u) << "row twice: " << lines[i];
    rows[key] = cells[2] + "," + cells[3] + "," + cells[4];
  }
  return rows;
}

std::string name_of(const std::string& header) {
  const std::size_t hash = header.find('#');
  std::string name = header.substr(hash + 1);
  name.erase(0, name.find_first_not_of(" \t\r"));
  name.erase(name.find_last_not_of(" \t\r") + 1);
  return name;
}

}  // namespace

// Which molecules match each bundled query, with how many maps and distinct
// subgraphs, against the same independent count per graph; the subgraphs
// are the maps over the query's own automorphisms, which the independent
// search counts as the maps of the query into itself.
TEST(MoleculesEndToEnd, AnswersEqualAnIndependentSearchPerGraph) {
  const std::string data = tessera_test::source_dir() + "/bench/data/";
  scratch_dir dir;
  dir.copy_in(data + "molecules.txt", "molecules.txt");
  dir.copy_in(data + "queries", "queries");
  dir.make_dir("res");
  ASSERT_EQ(tessera_test::run_tool({"-bb", "molecules.txt", "res/"}, dir.path()).status, 0);
  const std::vector<named_graph> dataset = read_file(data + "molecules.txt");
  std::vector<label_profile> profiles;
  for (const named_graph& g : dataset) profiles.emplace_back(g.graph);

  std::map<std::string, std::vector<std::uint64_t>> found;
  std::map<std::string, std::uint64_t> automorphisms;
  for (const auto& entry : std::filesystem::directory_iterator(dir.file("queries"))) {
    const std::string name = entry.path().filename().string();
    const std::vector<named_graph> query = read_file(entry.path().string());
    ASSERT_EQ(query.size(), 1u);
    found[name] = matches_per_graph(query[0].graph, dataset, profiles);
    automorphisms[name] =
        tessera_bench::count_monomorphisms(query[0].graph, query[0].graph, count_mode::all);
  }
  ASSERT_EQ(found.size(), 40u);

  long rows_with_subgraphs = 0, symmetric_rows = 0;
  for (const char* mode : {"", "-s", "-n"}) {
    SCOPED_TRACE(mode);
    std::vector<std::string> args = {"-fb", "--answers"};
    if (*mode) args.push_back(mode);
    for (const char* path : {"molecules.txt", "queries/", "res/"}) args.push_back(path);
    const run_result r = tessera_test::run_tool(args, dir.path());
    ASSERT_EQ(r.status, 0) << r.describe();
    auto answers = answers_of(dir.read("res/answers_molecules.txt"));

    for (const auto& q : found) {
      for (std::size_t id = 0; id < dataset.size(); ++id) {
        const std::uint64_t n = q.second[id];
        const auto key = std::make_pair(q.first, id);
        if (n == 0) {
          EXPECT_EQ(answers.count(key), 0u) << q.first << " in graph " << id;
          continue;
        }
        const std::uint64_t aut = automorphisms.at(q.first);
        ASSERT_EQ(n % aut, 0u) << q.first << " in graph " << id;
        std::string expected = name_of(dataset[id].header) + ",";
        if (*mode == '\0') {
          expected += std::to_string(n) + "," + std::to_string(n / aut);
          ++rows_with_subgraphs;
          symmetric_rows += aut > 1;
        } else if (std::string(mode) == "-s") {
          expected += n < 100 ? std::to_string(n) + "," + std::to_string(n / aut) : "100,";
        } else {
          expected += "1,";
        }
        EXPECT_EQ(answers[key], expected) << q.first << " in graph " << id;
        answers.erase(key);
      }
    }
    EXPECT_TRUE(answers.empty()) << answers.size() << " rows for graphs without a match";
  }
  // The comparison saw queries with symmetries, where subgraphs and maps differ.
  EXPECT_GT(rows_with_subgraphs, 1000);
  EXPECT_GT(symmetric_rows, 100);
}
