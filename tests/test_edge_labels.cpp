// Edge labels through the whole tool, run as a process: the build with
// --edge-labels and its refusals, the reading without the switch (today's
// bytes, one line on standard error), and the find command's counts in
// every mode against Boost.Graph's VF2 with an edge comparator.

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "bench/baseline/vf2_count.h"
#include "tests/tool_runner.h"

namespace {

using tessera_test::run_result;
using tessera_test::run_tool;
using tessera_test::scratch_dir;

std::vector<std::string> split(const std::string& text, char sep) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, sep)) parts.push_back(part);
  return parts;
}

struct graph_text {
  std::vector<std::string> labels;
  struct edge {
    int a, b;
    std::string label;  // empty: none
  };
  std::vector<edge> edges;

  std::string text(const std::string& header) const {
    std::string out = "#" + header + "\n" + std::to_string(labels.size()) + "\n";
    for (const std::string& l : labels) out += l + "\n";
    out += std::to_string(edges.size()) + "\n";
    for (const edge& e : edges)
      out += std::to_string(e.a) + " " + std::to_string(e.b) + (e.label.empty() ? "" : " " + e.label) +
             "\n";
    return out;
  }
};

// Molecule-like graphs: a random tree with a few rings closed, elements as
// vertex labels and bond orders as edge labels.
std::vector<graph_text> random_dataset(std::mt19937& rng, int graphs) {
  const char* elements[] = {"C", "C", "C", "N", "O"};
  const char* bonds[] = {"-", "-", "=", "#", ":"};
  std::vector<graph_text> out;
  for (int g = 0; g < graphs; ++g) {
    graph_text t;
    const int n = 4 + static_cast<int>(rng() % 9);
    for (int v = 0; v < n; ++v) t.labels.push_back(elements[rng() % 5]);
    std::set<std::pair<int, int>> seen;
    auto add = [&](int a, int b) {
      if (a == b || !seen.insert(std::minmax(a, b)).second) return;
      t.edges.push_back({a, b, bonds[rng() % 5]});
    };
    for (int v = 1; v < n; ++v) add(static_cast<int>(rng() % v), v);
    for (int k = 0; k < n / 4; ++k) add(static_cast<int>(rng() % n), static_cast<int>(rng() % n));
    out.push_back(t);
  }
  return out;
}

// A connected piece of a dataset graph, renumbered; some edges lose their
// label (any label fits them), some get another one (so that some queries
// have no answer at all).
graph_text random_query(std::mt19937& rng, const std::vector<graph_text>& data) {
  const char* bonds[] = {"-", "=", "#", ":"};
  const graph_text& g = data[rng() % data.size()];
  const std::size_t want = 1 + rng() % 5;
  std::vector<int> number(g.labels.size(), -1);
  graph_text q;
  auto reach = [&](int v) {
    if (number[v] >= 0) return number[v];
    number[v] = static_cast<int>(q.labels.size());
    q.labels.push_back(g.labels[v]);
    return number[v];
  };
  reach(g.edges[rng() % g.edges.size()].a);
  std::vector<char> taken(g.edges.size(), 0);
  for (bool grew = true; grew && q.edges.size() < want;) {
    grew = false;
    std::vector<std::size_t> frontier;
    for (std::size_t i = 0; i < g.edges.size(); ++i)
      if (!taken[i] && (number[g.edges[i].a] >= 0 || number[g.edges[i].b] >= 0)) frontier.push_back(i);
    if (frontier.empty()) break;
    const std::size_t i = frontier[rng() % frontier.size()];
    taken[i] = 1;
    std::string label = g.edges[i].label;
    const unsigned roll = rng() % 10;
    if (roll < 3) label.clear();
    if (roll == 3) label = bonds[rng() % 4];
    const int a = reach(g.edges[i].a), b = reach(g.edges[i].b);
    q.edges.push_back({a, b, label});
    grew = true;
  }
  return q;
}

std::string dataset_text(const std::vector<graph_text>& data) {
  std::string out;
  for (std::size_t i = 0; i < data.size(); ++i) out += data[i].text(std::to_string(i));
  return out;
}

// details rows by query name: Candidates, MatchingGraphs, Matches.
std::map<std::string, std::vector<long>> details(const std::string& text) {
  std::map<std::string, std::vector<long>> rows;
  const std::vector<std::string> lines = split(text, '\n');
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::vector<std::string> f = split(lines[i], ',');
    if (f.size() < 6) continue;
    rows[f[0]] = {std::stol(f[3]), std::stol(f[4]), std::stol(f[5])};
  }
  return rows;
}

}  // namespace

// Without the switch a dataset's third tokens are ignored: the database,
// the reports and standard output are those of the dataset without them,
// and standard error says once that they went unused.
TEST(EdgeLabels, WithoutTheSwitchThirdTokensChangeNoByte) {
  std::mt19937 rng(7);
  const std::vector<graph_text> data = random_dataset(rng, 30);
  std::vector<graph_text> bare = data;
  for (graph_text& g : bare)
    for (auto& e : g.edges) e.label.clear();

  scratch_dir with, without;
  with.write("data.txt", dataset_text(data));
  without.write("data.txt", dataset_text(bare));
  const std::string query = random_query(rng, bare).text("q1");
  for (const scratch_dir* dir : {&with, &without}) {
    dir->make_dir("res");
    dir->write("q/q1", query);
  }
  for (const std::vector<std::string>& build :
       {std::vector<std::string>{"-bb", "data.txt", "res/"},
        std::vector<std::string>{"-bb", "-j3", "data.txt", "res/"}}) {
    const run_result a = run_tool(build, with.path()), b = run_tool(build, without.path());
    ASSERT_EQ(a.status, 0) << a.describe();
    ASSERT_EQ(b.status, 0) << b.describe();
    EXPECT_EQ(a.out, b.out);
    EXPECT_EQ(a.err,
              "tessera_console_1: edge lines of 'data.txt' carry a third token, ignored: build "
              "with --edge-labels to match on it as the edge label\n");
    EXPECT_EQ(b.err, "");
    EXPECT_EQ(with.read("database.data"), without.read("database.data"));
  }
  const std::vector<std::string> find = {"-fb", "--answers", "--mappings", "data.txt", "q/", "res/"};
  const run_result a = run_tool(find, with.path()), b = run_tool(find, without.path());
  ASSERT_EQ(a.status, 0) << a.describe();
  EXPECT_EQ(a.out, b.out);
  EXPECT_EQ(a.err, b.err);
  EXPECT_EQ(with.read("res/answers_data.txt"), without.read("res/answers_data.txt"));
  EXPECT_EQ(with.read("res/mappings_data.txt/q1"), without.read("res/mappings_data.txt/q1"));
}

// A labelled build refuses an edge line without label, names the file and
// the line, and writes no database, with one thread or several; the find
// command refuses a dataset that lost a label since.
TEST(EdgeLabels, MissingLabelsAreRefusedWhereTheyAre) {
  const std::string good = "#0\n3\nC\nC\nO\n2\n0 1 -\n1 2 =\n#1\n2\nC\nO\n1\n0 1 =\n";
  const std::string bad = "#0\n3\nC\nC\nO\n2\n0 1 -\n1 2 =\n#1\n2\nC\nO\n1\n0 1\n";
  for (const char* threads : {"-j1", "-j4"}) {
    SCOPED_TRACE(threads);
    scratch_dir dir;
    dir.make_dir("res");
    dir.write("data.txt", bad);
    const run_result r = run_tool({"-bb", "--edge-labels", threads, "data.txt", "res/"}, dir.path());
    EXPECT_EQ(r.status, 1) << r.describe();
    EXPECT_NE(r.out.find("Errore nel file: 'data.txt'\nErrore grafo: 0 1 nella riga 6. Atteso un arco "
                         "con la sua etichetta come terzo campo (richiesta da --edge-labels)."),
              std::string::npos)
        << r.out;
    EXPECT_FALSE(dir.exists("database.data"));
  }
  scratch_dir dir;
  dir.make_dir("res");
  dir.write("data.txt", good);
  dir.write("q/q", "#q\n2\nC\nO\n1\n0 1 =\n");
  ASSERT_EQ(run_tool({"-bb", "--edge-labels", "data.txt", "res/"}, dir.path()).status, 0);
  dir.write("data.txt", bad);
  const run_result r = run_tool({"-fb", "data.txt", "q/", "res/"}, dir.path());
  EXPECT_EQ(r.status, 1) << r.describe();
  EXPECT_NE(r.err.find("File 'data.txt', riga 14: atteso un arco con la sua etichetta"),
            std::string::npos)
      << r.describe();
}

// Both filters prune on the edge labels: a one-edge query keeps exactly the
// graphs with such an edge, and one without label keeps every graph with
// the two elements joined.
TEST(EdgeLabels, FiltersPruneOnTheLabelsAndKeepEveryAnswer) {
  scratch_dir dir;
  dir.make_dir("res");
  // Graph 0 has C=O, graph 1 only C-O, graph 2 C=O only as O=C, graph 3 C=N.
  dir.write("data.txt",
            "#0\n3\nC\nC\nO\n2\n0 1 -\n1 2 =\n#1\n3\nC\nC\nO\n2\n0 1 =\n1 2 -\n"
            "#2\n2\nO\nC\n1\n0 1 =\n#3\n2\nC\nN\n1\n0 1 =\n");
  struct row {
    std::string name, query;
    std::vector<long> expected;  // Candidates, MatchingGraphs, Matches
  };
  const std::vector<row> rows = {
      {"double", "#q\n2\nC\nO\n1\n0 1 =\n", {2, 2, 2}},
      {"single", "#q\n2\nC\nO\n1\n0 1 -\n", {1, 1, 1}},
      {"any", "#q\n2\nC\nO\n1\n0 1\n", {3, 3, 3}},
      {"triple", "#q\n2\nC\nO\n1\n0 1 #\n", {0, 0, 0}},
      {"cc_then_any", "#q\n3\nC\nC\nO\n2\n0 1 =\n1 2\n", {1, 1, 1}},
      {"any_then_double", "#q\n3\nC\nC\nO\n2\n0 1\n1 2 =\n", {1, 1, 1}},
  };
  for (const row& r : rows) dir.write("q/" + r.name, r.query);
  ASSERT_EQ(run_tool({"-bb", "--edge-labels", "data.txt", "res/"}, dir.path()).status, 0);
  const run_result find = run_tool({"-fb", "-s", "data.txt", "q/", "res/"}, dir.path());
  ASSERT_EQ(find.status, 0) << find.describe();
  // The one label no graph has is named, once.
  EXPECT_EQ(find.err, "tessera_console_1: edge label '#' of query 'q/triple' is in no graph of 'data.txt'\n");
  const auto got = details(dir.read("res/details_data.txt"));
  for (const row& r : rows) {
    ASSERT_EQ(got.count(r.name), 1u) << r.name;
    EXPECT_EQ(got.at(r.name), r.expected) << r.name;
  }
}

// Random molecule-like datasets and queries drawn from them: every mode
// counts what Boost's VF2 with an edge comparator counts, and no filter
// drops an answer.
TEST(EdgeLabels, EveryModeCountsAsBoostWithAnEdgeComparator) {
  std::mt19937 rng(20261221);
  const std::vector<graph_text> data = random_dataset(rng, 60);
  scratch_dir dir;
  dir.make_dir("res");
  dir.write("data.txt", dataset_text(data));
  std::vector<std::string> names, queries;
  for (int i = 0; i < 40; ++i) {
    names.push_back("q" + std::to_string(i));
    queries.push_back(random_query(rng, data).text(names.back()));
    dir.write("q/" + names.back(), queries.back());
  }
  ASSERT_EQ(run_tool({"-bb", "--edge-labels", "-j2", "data.txt", "res/"}, dir.path()).status, 0);

  std::istringstream in(dir.read("data.txt"));
  const std::vector<tessera_bench::named_graph> graphs =
      tessera_bench::read_graph_list(in, "data.txt", true);
  std::map<std::string, tessera_bench::query_counts> all, capped, first;
  int without_answer = 0, cut_by_labels = 0;
  for (const std::string& name : names) {
    std::istringstream qin(dir.read("q/" + name));
    const tessera_bench::labelled_graph q = tessera_bench::read_graph_list(qin, name, true).at(0).graph;
    all[name] = tessera_bench::count_in_dataset(q, graphs, tessera_bench::count_mode::all);
    capped[name] = tessera_bench::count_in_dataset(q, graphs, tessera_bench::count_mode::capped);
    first[name] = tessera_bench::count_in_dataset(q, graphs, tessera_bench::count_mode::first);
    // The same query with every label dropped, on the dataset without them.
    std::istringstream bare_in(dir.read("q/" + name));
    const tessera_bench::labelled_graph bare = tessera_bench::read_graph_list(bare_in, name).at(0).graph;
    std::istringstream data_in(dir.read("data.txt"));
    const auto bare_graphs = tessera_bench::read_graph_list(data_in, "data.txt");
    without_answer += all[name].matching_graphs == 0;
    cut_by_labels += tessera_bench::count_in_dataset(bare, bare_graphs, tessera_bench::count_mode::all)
                         .matches > all[name].matches;
  }
  // The draw must give queries the labels decide.
  EXPECT_GE(without_answer, 3);
  EXPECT_GE(cut_by_labels, 10);

  struct mode {
    std::vector<std::string> switches;
    const std::map<std::string, tessera_bench::query_counts>* expected;
    bool matches_counted;
  };
  const std::vector<mode> modes = {
      {{}, &all, true},
      {{"-s"}, &capped, true},
      {{"-n"}, &first, false},
      {{"-l"}, &all, true},
      {{"-l", "-s"}, &capped, true},
      {{"-n", "-l"}, &first, false},
      {{"--order"}, &all, true},
      {{"--order", "-s", "-j3"}, &capped, true},
      {{"-j3"}, &all, true},
      {{"--timeout=60"}, &all, true},
  };
  for (const mode& m : modes) {
    std::string label;
    for (const std::string& s : m.switches) label += s + " ";
    SCOPED_TRACE(label);
    // Queries of their own per run: a run that writes matches leaves its
    // matches files beside them.
    const std::string k = std::to_string(&m - modes.data());
    const std::string res = "res" + k + "/", queries_dir = "q" + k + "/";
    dir.make_dir("res" + k);
    for (std::size_t i = 0; i < names.size(); ++i) dir.write(queries_dir + names[i], queries[i]);
    std::vector<std::string> args = {"-fb"};
    args.insert(args.end(), m.switches.begin(), m.switches.end());
    args.insert(args.end(), {"data.txt", queries_dir, res});
    const run_result r = run_tool(args, dir.path());
    ASSERT_EQ(r.status, 0) << r.describe();
    const auto got = details(dir.read(res + "details_data.txt"));
    for (const std::string& name : names) {
      ASSERT_EQ(got.count(name), 1u) << name;
      const std::vector<long>& row = got.at(name);
      const tessera_bench::query_counts& want = m.expected->at(name);
      EXPECT_EQ(static_cast<uint64_t>(row[1]), want.matching_graphs) << name;
      if (m.matches_counted) {
        EXPECT_EQ(static_cast<uint64_t>(row[2]), want.matches) << name;
      }
      EXPECT_GE(static_cast<uint64_t>(row[0]), want.matching_graphs) << name;
    }
  }
}

// Occurrences counts distinct subgraphs from the maps: the query's
// automorphisms keep edge labels, and a query whose shape has a symmetry
// that moves a labelled edge onto one without label gets no count, as the
// maps per subgraph then depend on the graph.
TEST(EdgeLabels, OccurrencesCountSubgraphsOrStayEmpty) {
  scratch_dir dir;
  dir.make_dir("res");
  // A path C=C=C, and a path C=C-C.
  dir.write("data.txt", "#0\n3\nC\nC\nC\n2\n0 1 =\n1 2 =\n#1\n3\nC\nC\nC\n2\n0 1 =\n1 2 -\n");
  struct row {
    std::string name, query;
    std::vector<std::string> answers;  // rows of the answers file for the query
  };
  const std::vector<row> rows = {
      // Two edges of the first path, one of the second; two maps each.
      {"double", "#q\n2\nC\nC\n1\n0 1 =\n", {"double,0,0,4,2", "double,1,1,2,1"}},
      {"any", "#q\n2\nC\nC\n1\n0 1\n", {"any,0,0,4,2", "any,1,1,4,2"}},
      // The whole first path: its reversal keeps the labels.
      {"both_double", "#q\n3\nC\nC\nC\n2\n0 1 =\n1 2 =\n", {"both_double,0,0,2,1"}},
      // Reversing the path swaps = with an edge of any label: on the first
      // graph both maps reach one subgraph, on the second one map does.
      {"mixed", "#q\n3\nC\nC\nC\n2\n0 1 =\n1 2\n", {"mixed,0,0,2,", "mixed,1,1,1,"}},
  };
  for (const row& r : rows) dir.write("q/" + r.name, r.query);
  ASSERT_EQ(run_tool({"-bb", "--edge-labels", "data.txt", "res/"}, dir.path()).status, 0);
  const run_result find = run_tool({"-fb", "-s", "--answers", "data.txt", "q/", "res/"}, dir.path());
  ASSERT_EQ(find.status, 0) << find.describe();
  const std::vector<std::string> lines = split(dir.read("res/answers_data.txt"), '\n');
  for (const row& r : rows) {
    std::vector<std::string> got;
    for (const std::string& line : lines)
      if (line.compare(0, r.name.size() + 1, r.name + ",") == 0) got.push_back(line);
    EXPECT_EQ(got, r.answers) << r.name;
  }
}

// The find command checks the dataset against the index: a dataset whose
// edge labels changed since the build is refused as another dataset, as
// one whose vertex labels changed is.
TEST(EdgeLabels, ADatasetWithOtherEdgeLabelsIsNotTheIndexedOne) {
  const std::string built = "#0\n3\nC\nC\nO\n2\n0 1 -\n1 2 =\n#1\n2\nC\nO\n1\n0 1 =\n";
  struct row {
    std::string what, dataset;
  };
  const std::vector<row> rows = {
      {"a label swapped for another the index has", "#0\n3\nC\nC\nO\n2\n0 1 =\n1 2 =\n#1\n2\nC\nO\n1\n0 1 =\n"},
      {"a label the index never saw", "#0\n3\nC\nC\nO\n2\n0 1 -\n1 2 #\n#1\n2\nC\nO\n1\n0 1 =\n"},
      {"two labels exchanged", "#0\n3\nC\nC\nO\n2\n0 1 =\n1 2 -\n#1\n2\nC\nO\n1\n0 1 =\n"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    scratch_dir dir;
    dir.make_dir("res");
    dir.write("data.txt", built);
    dir.write("q/q", "#q\n2\nC\nO\n1\n0 1\n");
    ASSERT_EQ(run_tool({"-bb", "--edge-labels", "data.txt", "res/"}, dir.path()).status, 0);
    dir.write("data.txt", r.dataset);
    for (const char* threads : {"-j1", "-j3"}) {
      const run_result find = run_tool({"-fb", threads, "data.txt", "q/", "res/"}, dir.path());
      EXPECT_EQ(find.status, 1) << find.describe();
      EXPECT_NE(find.out.find("Il file database 'database.data' non corrisponde al dataset 'data.txt'"),
                std::string::npos)
          << find.describe();
    }
  }
}
