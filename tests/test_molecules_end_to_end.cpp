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
