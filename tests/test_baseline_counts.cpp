// The bench trusts the baseline's counts to judge the tool's, so they are
// checked here against known exact counts, the hand-checked tiny set, the
// independently computed answers for the molecules, and a brute-force count.

#include "bench/baseline/vf2_count.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <numeric>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using tessera_bench::count_in_dataset;
using tessera_bench::count_mode;
using tessera_bench::count_monomorphisms;
using tessera_bench::labelled_graph;
using tessera_bench::named_graph;
using tessera_bench::read_graph_list;

// The build must define TESSERA_SOURCE_DIR. The paths appended below start with a slash, so the
// data files are found whatever the working directory is.
const std::string source_dir = TESSERA_SOURCE_DIR;

// Parses a fixture that must hold exactly one record. EXPECT is used because gtest's ASSERT macros
// need a void function; with no record at all, at(0) then throws and ends the test instead of
// reading past the end.
labelled_graph graph_of(const std::string& text) {
  std::istringstream in(text);
  std::vector<named_graph> records = read_graph_list(in, "fixture");
  EXPECT_EQ(records.size(), 1u);
  return records.at(0).graph;
}

// A file that can't be opened is reported with its path, but reading still goes on, so callers
// also check how many records came back.
std::vector<named_graph> read_file(const std::string& path) {
  std::ifstream in(path);
  EXPECT_TRUE(in.good()) << path;
  return read_graph_list(in, path);
}

// getline yields no final part after a trailing separator: "a,b," gives two parts, while "a,,b"
// gives three with an empty middle one.
std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, separator)) parts.push_back(part);
  return parts;
}

// Expected-answer tables: a header line, then tab-separated rows.
std::vector<std::map<std::string, std::string>> read_tsv(const std::string& path) {
  std::ifstream in(path);
  EXPECT_TRUE(in.good()) << path;
  std::string line;
  std::getline(in, line);
  const std::vector<std::string> columns = split(line, '\t');
  std::vector<std::map<std::string, std::string>> rows;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    const std::vector<std::string> cells = split(line, '\t');
    std::map<std::string, std::string> row;
    // Cells are keyed by column name, so column order in the file doesn't matter. A short row
    // simply lacks its last keys, and a later row.at() on one of them throws; cells beyond the
    // header are dropped.
    for (std::size_t i = 0; i < columns.size() && i < cells.size(); ++i) row[columns[i]] = cells[i];
    rows.push_back(row);
  }
  return rows;
}

// "0,1,4" or "-" (none) as graph indices.
std::vector<std::size_t> index_list(const std::string& text) {
  std::vector<std::size_t> indices;
  if (text == "-" || text.empty()) return indices;
  for (const std::string& part : split(text, ',')) indices.push_back(std::stoul(part));
  return indices;
}

// Indices come out in ascending order, and callers compare whole vectors, so the expected tables
// must list their graphs in ascending order too. Any nonzero count is a match, which makes the
// result comparable across modes.
std::vector<std::size_t> matching_indices(const labelled_graph& query,
                                          const std::vector<named_graph>& dataset,
                                          count_mode mode) {
  std::vector<std::size_t> indices;
  for (std::size_t i = 0; i < dataset.size(); ++i) {
    if (count_monomorphisms(query, dataset[i].graph, mode) != 0) indices.push_back(i);
  }
  return indices;
}

// The fixtures share one layout: a header, the vertex count, one label per line, the edge count,
// then one edge per line as two vertex indices from 0.
const char* triangle_ccc = R"(#0
3
C
C
C
3
0 1
1 2
2 0
)";

const char* cycle5 = R"(#c5
5
A
A
A
A
A
5
0 1
1 2
2 3
3 4
4 0
)";

// Outer 5-cycle 0..4, inner pentagram 5..9, spokes i -- i+5.
const char* petersen = R"(#petersen
10
A
A
A
A
A
A
A
A
A
A
15
0 1
1 2
2 3
3 4
4 0
5 7
7 9
9 6
6 8
8 5
0 5
1 6
2 7
3 8
4 9
)";

// The path has as many vertices as the Petersen graph, so each embedding there visits every vertex
// once.
const char* path10 = R"(#p10
10
A
A
A
A
A
A
A
A
A
A
9
0 1
1 2
2 3
3 4
4 5
5 6
6 7
7 8
8 9
)";

const char* cycle10 = R"(#c10
10
A
A
A
A
A
A
A
A
A
A
10
0 1
1 2
2 3
3 4
4 5
5 6
6 7
7 8
8 9
9 0
)";

const char* edge_cc = R"(#cc
2
C
C
1
0 1
)";

// Differs from edge_cc in letter case, which must be enough to prevent a match. The edge is also
// written with its ends swapped.
const char* edge_lower_cc = R"(#lower
2
c
c
1
1 0
)";

TEST(BaselineCounts, KnownExactCountsInEveryMode) {
  // Only the full count is stored; the capped and first-match expectations are derived from it in
  // the loop.
  struct row {
    const char* what;
    const char* query;
    const char* data;
    std::uint64_t all;
  };
  // Counts are of vertex maps, not of distinct subgraphs, so symmetries multiply them. The
  // triangle maps onto itself in 3! = 6 ways. Petersen has 12 five-cycles, each hit from 5 starts
  // in 2 directions: 120. The 10-cycle has 10 rotations in 2 directions: 20.
  const std::vector<row> rows = {
      {"triangle of equal labels into itself", triangle_ccc, triangle_ccc, 6},
      {"5-cycle into Petersen", cycle5, petersen, 120},
      {"10-vertex path into Petersen", path10, petersen, 240},
      {"10-cycle into itself", cycle10, cycle10, 20},
      {"Petersen into the 10-cycle (too few edges)", petersen, cycle10, 0},
      {"labels compare as exact text", edge_cc, edge_lower_cc, 0},
      {"query larger than the data graph", cycle10, cycle5, 0},
  };
  for (const row& r : rows) {
    const labelled_graph query = graph_of(r.query);
    const labelled_graph data = graph_of(r.data);
    EXPECT_EQ(count_monomorphisms(query, data, count_mode::all), r.all) << r.what;
    EXPECT_EQ(count_monomorphisms(query, data, count_mode::capped),
              std::min<std::uint64_t>(r.all, tessera_bench::capped_matches))
        << r.what;
    EXPECT_EQ(count_monomorphisms(query, data, count_mode::first), r.all == 0 ? 0u : 1u)
        << r.what;
  }
}

TEST(BaselineCounts, TinySetGivesTheHandCheckedAnswers) {
  const std::string dir = source_dir + "/tests/data/tiny/";
  const std::vector<named_graph> dataset = read_file(dir + "tiny.txt");
  ASSERT_EQ(dataset.size(), 8u);
  const auto expected = read_tsv(dir + "tiny_expected.tsv");
  ASSERT_EQ(expected.size(), 6u);
  for (const auto& row : expected) {
    const std::string name = row.at("query");
    const std::vector<named_graph> records = read_file(dir + "tiny_queries/" + name);
    ASSERT_EQ(records.size(), 1u) << name;
    const labelled_graph& query = records[0].graph;
    // Checks the parsed query against the table first, so a misread query file isn't mistaken for
    // a counting error.
    EXPECT_EQ(boost::num_edges(query), std::stoul(row.at("edges"))) << name;

    const std::vector<std::size_t> graphs = index_list(row.at("matching_graphs"));
    const std::uint64_t embeddings = std::stoull(row.at("embeddings"));
    for (count_mode mode : {count_mode::all, count_mode::capped, count_mode::first}) {
      // Stopping early may change how many matches are counted but never whether a graph matches,
      // so all three modes must give the same list.
      EXPECT_EQ(matching_indices(query, dataset, mode), graphs) << name;
    }
    const auto all = count_in_dataset(query, dataset, count_mode::all);
    EXPECT_EQ(all.matching_graphs, graphs.size()) << name;
    EXPECT_EQ(all.matches, embeddings) << name;
    // Every tiny count is below the cap, so capping changes nothing.
    EXPECT_EQ(count_in_dataset(query, dataset, count_mode::capped).matches, embeddings) << name;
    // First mode adds at most one match per graph, so its total equals the number of matching
    // graphs.
    EXPECT_EQ(count_in_dataset(query, dataset, count_mode::first).matches, graphs.size()) << name;
  }
}

// The bench's default input, against answers computed by two other searches.
TEST(BaselineCounts, MoleculeQueriesFindExactlyTheExpectedGraphs) {
  const std::string dir = source_dir + "/bench/data/";
  const std::vector<named_graph> dataset = read_file(dir + "molecules.txt");
  ASSERT_EQ(dataset.size(), 775u);
  const auto expected = read_tsv(dir + "queries_expected.tsv");
  ASSERT_EQ(expected.size(), 40u);
  for (const auto& row : expected) {
    const std::string name = row.at("query");
    // A row is accepted as an expected answer only when this cell is exactly "0"; anything else
    // ends the test.
    ASSERT_EQ(row.at("pairs_timed_out"), "0") << name;
    const std::vector<named_graph> records = read_file(dir + "queries/" + name);
    ASSERT_EQ(records.size(), 1u) << name;
    const std::vector<std::size_t> graphs = index_list(row.at("matching_graphs"));
    // The table is checked against itself here: the length of its list must equal its own count
    // column.
    EXPECT_EQ(graphs.size(), std::stoul(row.at("matching_graph_count"))) << name;
    EXPECT_EQ(matching_indices(records[0].graph, dataset, count_mode::first), graphs) << name;
  }
}

// Independent count: every injective map, checked edge by edge.
std::uint64_t brute_force_count(const labelled_graph& query, const labelled_graph& data) {
  const std::size_t nq = boost::num_vertices(query);
  const std::size_t nd = boost::num_vertices(data);
  std::vector<std::size_t> image(nq);
  std::vector<bool> used(nd, false);
  std::uint64_t count = 0;
  // A lambda can't refer to itself by name, so it is handed itself as the first argument.
  auto extend = [&](auto& self, std::size_t q) -> void {
    if (q == nq) {
      auto edges = boost::edges(query);
      for (auto e = edges.first; e != edges.second; ++e) {
        const auto a = image[boost::source(*e, query)];
        const auto b = image[boost::target(*e, query)];
        // Only query edges are looked up. Extra data edges between the images don't rule a map
        // out, so this counts monomorphisms, not induced matches.
        if (!boost::edge(a, b, data).second) return;
      }
      ++count;
      return;
    }
    for (std::size_t d = 0; d < nd; ++d) {
      if (used[d] || query[q].label != data[d].label) continue;
      used[d] = true;
      image[q] = d;
      self(self, q + 1);
      // Frees the vertex for the other branches. image needs no reset, because each slot is
      // rewritten before a complete map is read.
      used[d] = false;
    }
  };
  extend(extend, 0);
  return count;
}

// labels must not be empty, or size() - 1 wraps around. Each pair is tried once with a < b, so
// neither self loops nor repeated edges arise.
labelled_graph random_graph(std::mt19937& rng, std::size_t vertices, double edge_chance,
                            const std::vector<std::string>& labels) {
  labelled_graph g;
  std::uniform_int_distribution<std::size_t> pick_label(0, labels.size() - 1);
  std::bernoulli_distribution has_edge(edge_chance);
  for (std::size_t v = 0; v < vertices; ++v) g[boost::add_vertex(g)].label = labels[pick_label(rng)];
  for (std::size_t a = 0; a < vertices; ++a) {
    for (std::size_t b = a + 1; b < vertices; ++b) {
      if (has_edge(rng)) boost::add_edge(a, b, g);
    }
  }
  return g;
}

TEST(BaselineCounts, AgreesWithBruteForceOnRandomGraphs) {
  const std::vector<std::string> labels = {"C", "O"};
  std::size_t positive = 0;
  std::uint64_t largest = 0;
  // Queries get 2 to 5 vertices and data graphs 4 to 8. Seed 15 gives 5 into 4, so a query that
  // can't fit is covered as well. Both graphs draw from one generator, so swapping the two calls
  // would change every case.
  for (unsigned seed = 1; seed <= 300; ++seed) {
    std::mt19937 rng(seed);
    const labelled_graph query = random_graph(rng, 2 + seed % 4, 0.6, labels);
    const labelled_graph data = random_graph(rng, 4 + seed % 5, 0.5, labels);
    const std::uint64_t expected = brute_force_count(query, data);
    ASSERT_EQ(count_monomorphisms(query, data, count_mode::all), expected) << "seed " << seed;
    ASSERT_EQ(count_monomorphisms(query, data, count_mode::capped),
              std::min<std::uint64_t>(expected, tessera_bench::capped_matches))
        << "seed " << seed;
    ASSERT_EQ(count_monomorphisms(query, data, count_mode::first), expected == 0 ? 0u : 1u)
        << "seed " << seed;
    positive += expected != 0;
    largest = std::max(largest, expected);
  }
  // A generator whose cases all give 0 (or all match) would test nothing.
  EXPECT_GT(positive, 50u);
  EXPECT_LT(positive, 280u);
  EXPECT_GT(largest, 10u);
}

// Graphs of one label "C" in the graph list format.
std::string one_label_graph(std::size_t n, const std::vector<std::pair<std::size_t, std::size_t>>& edges) {
  // Needs at least one edge, since the reader rejects an edge count below 1.
  std::string text = "#g\n" + std::to_string(n) + "\n";
  for (std::size_t v = 0; v < n; ++v) text += "C\n";
  text += std::to_string(edges.size()) + "\n";
  for (const auto& e : edges) text += std::to_string(e.first) + " " + std::to_string(e.second) + "\n";
  return text;
}

TEST(BaselineCounts, TimeLimitStopsAQueryInsideItsSearch) {
  // K(20,20): an odd cycle never fits, yet every path of 13 vertices is
  // tried first, so only a check inside the search can stop it; a clique
  // of 7 fits in K10 in 604,800 ways, found one by one.
  std::vector<std::pair<std::size_t, std::size_t>> bipartite, complete, cycle, clique;
  for (std::size_t a = 0; a < 20; ++a)
    for (std::size_t b = 20; b < 40; ++b) bipartite.emplace_back(a, b);
  for (std::size_t a = 0; a < 10; ++a)
    for (std::size_t b = a + 1; b < 10; ++b) complete.emplace_back(a, b);
  for (std::size_t v = 0; v < 13; ++v) cycle.emplace_back(v, (v + 1) % 13);
  for (std::size_t a = 0; a < 7; ++a)
    for (std::size_t b = a + 1; b < 7; ++b) clique.emplace_back(a, b);
  std::vector<named_graph> dataset(3);
  dataset[0].graph = graph_of(one_label_graph(40, bipartite));
  dataset[1].graph = graph_of(one_label_graph(10, complete));
  dataset[2].graph = graph_of(one_label_graph(10, complete));

  // The 13-cycle can't fit in the 10-vertex graphs either, so both zeros hold with or without a
  // limit; timed_out is what shows that the search was cut short.
  const auto no_answer = count_in_dataset(graph_of(one_label_graph(13, cycle)), dataset,
                                          count_mode::all, 0.2);
  EXPECT_TRUE(no_answer.timed_out);
  EXPECT_EQ(no_answer.matching_graphs, 0u);
  EXPECT_EQ(no_answer.matches, 0u);

  // A limit that is reached in the second graph keeps what was found there
  // and looks at no later graph.
  std::vector<named_graph> cliques(dataset.begin() + 1, dataset.end());
  const labelled_graph k7 = graph_of(one_label_graph(7, clique));
  // The reference run without a limit: 10*9*8*7*6*5*4 = 604,800 maps in each of the two graphs.
  const auto full = count_in_dataset(k7, cliques, count_mode::all);
  EXPECT_FALSE(full.timed_out);
  EXPECT_EQ(full.matches, 2u * 604800u);
  // Relies on counting all 1,209,600 maps taking longer than this limit.
  const auto cut = count_in_dataset(k7, cliques, count_mode::all, 1e-4);
  EXPECT_TRUE(cut.timed_out);
  EXPECT_LT(cut.matches, full.matches);
  EXPECT_LE(cut.matching_graphs, 1u);

  // Queries that finish in time are not marked and count in full.
  const auto capped = count_in_dataset(k7, cliques, count_mode::capped, 60);
  EXPECT_FALSE(capped.timed_out);
  // The cap applies to each graph separately, so two graphs that both reach it add up to twice the
  // cap.
  EXPECT_EQ(capped.matches, 2u * tessera_bench::capped_matches);
}

TEST(BaselineReader, AcceptsTheGraphListLayout) {
  // Blank lines before headers, CR LF line ends, a lone '#', extra tokens and
  // a blank label line (the empty label) in one file.
  const std::string text =
      "\n  \n#first extra\r\n2\r\nC\r\nO trailing\r\n1\r\n1 0 7\r\n"
      "\n\t\n  # \n3\n\nC\nC\n2\n0 1\n1 2";
  std::istringstream in(text);
  const std::vector<named_graph> graphs = read_graph_list(in, "layout");
  ASSERT_EQ(graphs.size(), 2u);
  // Only the first token of a header, label or edge end is kept, so "#first extra" becomes
  // "#first" and "O trailing" becomes "O".
  EXPECT_EQ(graphs[0].header, "#first");
  EXPECT_EQ(boost::num_vertices(graphs[0].graph), 2u);
  EXPECT_EQ(graphs[0].graph[0].label, "C");
  EXPECT_EQ(graphs[0].graph[1].label, "O");
  // The file gives this edge as "1 0"; finding it as 0, 1 shows that direction is ignored.
  EXPECT_TRUE(boost::edge(0, 1, graphs[0].graph).second);
  EXPECT_EQ(graphs[1].header, "#");
  // Blank lines are skipped only before a header. Inside a record, the one after the vertex count
  // is the label of vertex 0.
  EXPECT_EQ(graphs[1].graph[0].label, "");
  EXPECT_EQ(boost::num_edges(graphs[1].graph), 2u);
}

TEST(BaselineReader, RejectsMalformedRecordsNamingTheLine) {
  struct row {
    const char* text;
    const char* message;
  };
  const std::vector<row> rows = {
      {"5\n", "bad:1: expected a header"},
      {"#0\nx\n", "bad:2: not a number for the vertex count"},
      {"#0\n0\n1\n0 1\n", "bad:2: vertex count below 1"},
      {"#0\n2\nC\nC\n0\n", "bad:5: edge count below 1"},
      {"#0\n2\nC\nC\n1\n0 2\n", "bad:6: edge end outside 0..1"},
      {"#0\n2\nC\nC\n1\n1 1\n", "bad:6: self loop"},
      {"#0\n2\nC\nC\n2\n0 1\n1 0\n", "bad:7: edge given twice"},
      {"#0\n2\nC\nC\n1\n0\n", "bad:6: missing an edge end"},
      {"#0\n3\nC\nC\n", "bad:4: input ends inside a record, expected a label"},
      {"#0\n2\nC\nC\n2\n0 1\n", "bad:6: input ends inside a record, expected an edge"},
  };
  for (const row& r : rows) {
    std::istringstream in(r.text);
    try {
      read_graph_list(in, "bad");
      ADD_FAILURE() << "accepted: " << r.text;
    } catch (const std::runtime_error& error) {
      // rfind with position 0 can match only at the start, so this is a prefix test and a message
      // may carry more detail after the expected text.
      EXPECT_EQ(std::string(error.what()).rfind(r.message, 0), 0u)
          << "got '" << error.what() << "' for " << r.text;
    }
  }
}

}  // namespace
