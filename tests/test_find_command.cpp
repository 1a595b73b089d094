// The find command as a process, on a dataset whose answers are counted by
// hand: the details and results files, the console, every mode and switch,
// queries that hold no graph or a malformed one, runs that must fail rather
// than report zeros, and the matches file, which never outlives its query.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/report_files.h"
#include "tests/tool_runner.h"

using tessera_test::details_row;
using tessera_test::run_result;
using tessera_test::run_tool;
using tessera_test::scratch_dir;

namespace {

// #0 triangle of C; #1 star: N with 15 C and 10 O leaves; #2 star: N with 2 C
// and 3 O leaves; #3 square of C; #4 one edge C-O.
std::string dataset() {
  auto star = [](int id, int c, int o) {
    std::string s = "#" + std::to_string(id) + "\n" + std::to_string(1 + c + o) + "\nN\n";
    for (int i = 0; i < c; ++i) s += "C\n";
    for (int i = 0; i < o; ++i) s += "O\n";
    s += std::to_string(c + o) + "\n";
    for (int k = 1; k <= c + o; ++k) s += "0 " + std::to_string(k) + "\n";
    return s;
  };
  return "#0\n3\nC\nC\nC\n3\n0 1\n1 2\n2 0\n" + star(1, 15, 10) + star(2, 2, 3) +
         "#3\n4\nC\nC\nC\nC\n4\n0 1\n1 2\n2 3\n3 0\n" + "#4\n2\nC\nO\n1\n1 0\n";
}

// Query file name -> graph list record. Hand counts (undirected):
//   co   edge O-C: only #4, 1 match.
//   cc   edge C-C: #0 3 edges both ways (6), #3 4 edges both ways (8): 14.
//   tri  triangle of C: #0, 6 matches; #3 passes both filters, no match.
//   cno  path C-N-O: #1 15 * 10 = 150, #2 2 * 3 = 6; capped at 100 per graph.
//   p5   path of five C: #3 passes both filters with four vertices only.
// Directed (edges as listed): tri 3 rotations, cc 3 + 4 = 7.
const std::map<std::string, std::string> queries = {
    {"co.txt", "#q\n2\nO\nC\n1\n0 1\n"},
    {"cc.txt", "#q\n2\nC\nC\n1\n0 1\n"},
    {"tri.txt", "#q\n3\nC\nC\nC\n3\n0 1\n1 2\n2 0\n"},
    {"cno.txt", "#q\n3\nC\nN\nO\n2\n1 0\n1 2\n"},
    {"p5.txt", "#q\n5\nC\nC\nC\nC\nC\n4\n0 1\n1 2\n2 3\n3 4\n"},
};

// query -> "candidates,matching graphs,matches"
typedef std::map<std::string, std::string> counts_t;
const counts_t default_counts = {{"co.txt", "1,1,1"},
                                 {"cc.txt", "2,2,14"},
                                 {"tri.txt", "2,1,6"},
                                 {"cno.txt", "2,2,156"},
                                 {"p5.txt", "1,0,0"}};

counts_t with(counts_t counts, const counts_t& changes) {
  for (const auto& c : changes) counts[c.first] = c.second;
  return counts;
}

const std::string find_failed =
    "\nErrore irreversibile. Impossibile generare i risultati per il filter e match\n\n";

bool ends_with(const std::string& s, const std::string& suffix) {
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// A working directory with the dataset, its queries in q/, a results
// directory and, when built, the database.
void prepare(const scratch_dir& dir, bool build = true) {
  dir.write("data.txt", dataset());
  for (const auto& q : queries) dir.write("q/" + q.first, q.second);
  dir.make_dir("res");
  if (build) {
    const run_result r = run_tool({"-bb", "data.txt", "res/"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.describe();
  }
}

std::vector<details_row> details(const scratch_dir& dir, const std::string& name = "res/details_data.txt") {
  bool ok = false;
  const std::vector<details_row> rows = tessera_test::parse_details(dir.read(name), ok);
  EXPECT_TRUE(ok) << "malformed details file:\n" << dir.read(name);
  for (const details_row& row : rows) EXPECT_TRUE(row.times_well_formed) << row.query;
  return rows;
}

counts_t counts_of(const std::vector<details_row>& rows) {
  counts_t counts;
  for (const details_row& row : rows) counts[row.query] = row.counts();
  return counts;
}

// The query paths in the order the directory lists them.
std::vector<std::string> directory_order(const scratch_dir& dir, const std::string& sub) {
  std::vector<std::string> paths;
  for (const auto& entry : std::filesystem::directory_iterator(dir.file(sub)))
    if (!entry.is_directory()) paths.push_back(sub + entry.path().filename().string());
  return paths;
}

std::string echo(const std::string& settings) {
  return "Brio 1.0\nDatabase: data.txt\nQueries dir: q/\nResults dir: res/\n"
         "--------------------------------\nused parameters:\n" +
         settings;
}

}  // namespace

TEST(FindCommand, DefaultRunCountsFromTheMatchesFile) {
  scratch_dir dir;
  prepare(dir);
  const run_result r = run_tool({"-fb", "data.txt", "q/", "res/"}, dir.path());
  ASSERT_EQ(r.status, 0) << r.describe();

  const std::vector<details_row> rows = details(dir);
  EXPECT_EQ(counts_of(rows), default_counts);
  // Directory order, in the details rows and on the console, where every
  // query shows its matching graphs.
  const std::vector<std::string> order = directory_order(dir, "q/");
  ASSERT_EQ(rows.size(), order.size());
  std::string console = echo("graph type: undirected\nfind all matches :  true\n"
                             "use center vector matching algorithm\n");
  for (std::size_t i = 0; i < order.size(); ++i) {
    EXPECT_EQ("q/" + rows[i].query, order[i]);
    console += "Query: " + order[i] + "\n" + order[i] + " " +
               std::to_string(rows[i].matching_graphs) + "\n";
  }
  EXPECT_EQ(r.out, console);
  EXPECT_EQ(r.err, "");

  // Neither "output" nor any ".out" file remains.
  std::vector<std::string> expected_files = {"data.txt", "database.data", "database.data.image",
                                             "database.data.sum"};
  for (const auto& q : queries) expected_files.push_back("q/" + q.first);
  for (const char* f : {"res/details_data.txt", "res/resbuild.txt", "res/results_data.txt"})
    expected_files.push_back(f);
  std::sort(expected_files.begin(), expected_files.end());
  EXPECT_EQ(dir.files(), expected_files);
}

TEST(FindCommand, ResultsFileAveragesEachQuerySize) {
  scratch_dir dir;
  prepare(dir);
  ASSERT_EQ(run_tool({"-fb", "data.txt", "q/", "res/"}, dir.path()).status, 0);
  const std::string text = dir.read("res/results_data.txt");
  ASSERT_TRUE(ends_with(text, "\n")) << text;
  const std::vector<std::string> lines = tessera_test::split(text.substr(0, text.size() - 1), '\n');
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], tessera_test::results_header);
  // Size, then the means of candidates, matching graphs and matches. Size 1
  // averages co (1, 1, 1) and cc (2, 2, 14).
  const std::vector<std::string> expected = {"1:1.500,1.500,7.500", "2:2.000,2.000,156.000",
                                             "3:2.000,1.000,6.000", "4:1.000,0.000,0.000"};
  std::vector<std::string> found;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::vector<std::string> cells = tessera_test::split(lines[i], ',');
    ASSERT_EQ(cells.size(), 8u) << lines[i];
    for (int c : {1, 2, 6, 7}) EXPECT_TRUE(tessera_test::is_seconds(cells[c])) << lines[i];
    found.push_back(cells[0] + ":" + cells[3] + "," + cells[4] + "," + cells[5]);
  }
  EXPECT_EQ(found, expected);
}

TEST(FindCommand, EveryModeAndSwitch) {
  const counts_t first_match = {{"co.txt", "1,1,0"},
                                {"cc.txt", "2,2,0"},
                                {"tri.txt", "2,1,0"},
                                {"cno.txt", "2,2,0"},
                                {"p5.txt", "1,0,0"}};
  const counts_t capped = with(default_counts, {{"cno.txt", "2,2,106"}});
  const counts_t directed = with(default_counts, {{"tri.txt", "2,1,3"}, {"cc.txt", "2,2,7"}});
  struct row {
    std::vector<std::string> switches;
    std::string settings;
    counts_t counts;
  };
  const std::string undirected = "graph type: undirected\n";
  const std::string all = "find all matches :  true\n", first = "find all matches :  false\n";
  const std::string center = "use center vector matching algorithm\n",
                    labels = "use labels matching algorithm\n";
  const std::string capped_echo = "Max matches number: 100\n";
  const std::vector<row> rows = {
      {{"-s"}, undirected + capped_echo + all + center, capped},
      {{"-n"}, undirected + first + center, first_match},
      {{"-l"}, undirected + all + labels, default_counts},
      {{"-d"}, "graph type: directed\n" + all + center, directed},
      {{"-n", "-l"}, undirected + first + labels, first_match},
      {{"-s", "-l"}, undirected + capped_echo + all + labels, capped},
      // The label matcher's graphs are always undirected.
      {{"-l", "-d"}, "graph type: directed\n" + all + labels, default_counts},
  };
  scratch_dir dir;
  prepare(dir);
  for (const row& c : rows) {
    std::vector<std::string> args = {"-fb"};
    args.insert(args.end(), c.switches.begin(), c.switches.end());
    for (const char* path : {"data.txt", "q/", "res/"}) args.push_back(path);
    std::string switches;
    for (const std::string& sw : c.switches) switches += sw + " ";
    SCOPED_TRACE(switches);
    const run_result r = run_tool(args, dir.path());
    ASSERT_EQ(r.status, 0) << r.describe();
    EXPECT_EQ(counts_of(details(dir)), c.counts);
    const bool writes = c.switches[0] != "-s";
    // The console shows the queries only when matches are written.
    std::string console = echo(c.settings);
    if (writes) {
      for (const details_row& row : details(dir))
        console += "Query: q/" + row.query + "\nq/" + row.query + " " +
                   std::to_string(row.matching_graphs) + "\n";
    }
    EXPECT_EQ(r.out, console);
    EXPECT_FALSE(dir.exists("output"));
  }
}

TEST(FindCommand, ComparisonsCountEachQueryAlone) {
  scratch_dir dir;
  prepare(dir);
  dir.write("q/tri_again.txt", queries.at("tri.txt"));
  dir.write("q/absent_label.txt", "#q\n2\nC\nS\n1\n0 1\n");
  for (const char* mode : {"-l", "-s"}) {
    SCOPED_TRACE(mode);
    ASSERT_EQ(run_tool({"-fb", mode, "data.txt", "q/", "res/"}, dir.path()).status, 0);
    std::map<std::string, unsigned long> comparisons;
    for (const details_row& row : details(dir)) comparisons[row.query] = row.comparisons;
    EXPECT_GT(comparisons["tri.txt"], 0u);
    EXPECT_EQ(comparisons["tri_again.txt"], comparisons["tri.txt"]);
    EXPECT_EQ(comparisons["absent_label.txt"], 0u);
  }
}

TEST(FindCommand, QueriesWithoutAGraphGetARowOfZeros) {
  scratch_dir dir;
  prepare(dir);
  dir.write("q/empty.txt", "");
  dir.write("q/blank.txt", "\n  \n\n");
  // Subdirectories are not entered and not taken as queries.
  dir.write("q/sub/cc.txt", queries.at("cc.txt"));
  const run_result r = run_tool({"-fb", "data.txt", "q/", "res/"}, dir.path());
  ASSERT_EQ(r.status, 0) << r.describe();
  EXPECT_EQ(counts_of(details(dir)), with(default_counts, {{"empty.txt", "0,0,0"},
                                                            {"blank.txt", "0,0,0"}}));
  for (const std::string line :
       {"Query: q/empty.txt\nNessun grafo nel file della query: 'q/empty.txt'\nq/empty.txt 0\n",
        "Query: q/blank.txt\nNessun grafo nel file della query: 'q/blank.txt'\nq/blank.txt 0\n"})
    EXPECT_NE(r.out.find(line), std::string::npos) << line << r.describe();
}

// A malformed query, such as a matches file left among the queries by an
// older run, fails the run before any report is touched, so the earlier
// run's reports survive.
TEST(FindCommand, MalformedQueryFailsBeforeAnyReportIsTouched) {
  struct row {
    const char* name;
    const char* text;
    std::string message;
  };
  const std::vector<row> rows = {
      {"bad.txt", "#q\n2\nC\nC\n1\n0 7\n",
       "Errore nel file: 'q/bad.txt'\n"
       "Errore grafo: 0 7 nella riga 6. Atteso arco tra due vertici da 0 a 1.\n"},
      {"tri.txt.out", "Graph:3\n(0,0)(1,1)(2,2)\n",
       "Errore nel file: 'q/tri.txt.out'\nErrore grafo: Graph:3 nella riga 1. Atteso #ID.\n"},
  };
  for (const row& c : rows) {
    SCOPED_TRACE(c.name);
    scratch_dir dir;
    prepare(dir);
    ASSERT_EQ(run_tool({"-fb", "--answers", "data.txt", "q/", "res/"}, dir.path()).status, 0);
    const std::vector<std::string> before = dir.files();
    std::map<std::string, std::string> reports;
    for (const std::string& name : dir.files("res")) reports[name] = dir.read("res/" + name);
    dir.write(std::string("q/") + c.name, c.text);

    const run_result r = run_tool({"-fb", "--answers", "data.txt", "q/", "res/"}, dir.path());
    EXPECT_EQ(r.status, 1) << r.describe();
    EXPECT_TRUE(ends_with(r.out, "use center vector matching algorithm\n" + c.message))
        << r.describe();
    for (const auto& report : reports) EXPECT_EQ(dir.read("res/" + report.first), report.second);
    std::vector<std::string> after = before;
    after.push_back(std::string("q/") + c.name);
    std::sort(after.begin(), after.end());
    EXPECT_EQ(dir.files(), after) << "no file is created or left";
  }
}

// Without its index, its queries or a place for its matches the run fails:
// zeros would pass for answers. A failed run leaves the earlier reports.
TEST(FindCommand, FailsRatherThanReportZeros) {
  struct row {
    const char* what;
    void (*damage)(const scratch_dir&);
    std::vector<std::string> args;
    std::string message;
  };
  const std::vector<std::string> standard = {"-fb", "data.txt", "q/", "res/"};
  const std::string damaged = "File database danneggiato o incompleto: 'database.data'\n";
  const std::vector<row> rows = {
      {"no database", [](const scratch_dir& d) { std::filesystem::remove(d.file("database.data")); },
       standard, "Impossibile aprire il file database: 'database.data'\n"},
      {"database cut in section 1",
       [](const scratch_dir& d) { d.write("database.data", d.read("database.data").substr(0, 10)); },
       standard, damaged},
      {"database without its last byte",
       [](const scratch_dir& d) {
         const std::string db = d.read("database.data");
         d.write("database.data", db.substr(0, db.size() - 1));
       },
       standard, damaged},
      {"database of another dataset",
       [](const scratch_dir& d) { d.write("other.txt", "#0\n2\nC\nC\n1\n0 1\n"); },
       {"-fb", "other.txt", "q/", "res/"},
       "Il file database 'database.data' non corrisponde al dataset 'other.txt': ricostruirlo con "
       "-bb\n"},
      {"no queries directory", [](const scratch_dir&) {}, {"-fb", "data.txt", "nope/", "res/"},
       "Impossibile aprire la cartella delle query: 'nope/'\n"},
      {"queries path names a file", [](const scratch_dir&) {},
       {"-fb", "data.txt", "q/tri.txt", "res/"},
       "Impossibile aprire la cartella delle query: 'q/tri.txt'\n"},
      {"no results directory", [](const scratch_dir&) {}, {"-fb", "data.txt", "q/", "nores/"},
       "Impossibile aprire il file di output: 'nores/details_data.txt'\n"},
  };
  for (const row& c : rows) {
    SCOPED_TRACE(c.what);
    scratch_dir dir;
    prepare(dir);
    ASSERT_EQ(run_tool({"-fb", "-s", "data.txt", "q/", "res/"}, dir.path()).status, 0);
    const std::string details = dir.read("res/details_data.txt");
    const std::string results = dir.read("res/results_data.txt");
    c.damage(dir);
    const run_result r = run_tool(c.args, dir.path());
    EXPECT_EQ(r.status, 1) << r.describe();
    EXPECT_TRUE(ends_with(r.out, c.message + find_failed)) << r.describe();
    EXPECT_EQ(r.out.find("Query: "), std::string::npos) << r.describe();
    // The reports of the earlier run are left as they were.
    EXPECT_EQ(dir.read("res/details_data.txt"), details);
    EXPECT_EQ(dir.read("res/results_data.txt"), results);
    EXPECT_FALSE(dir.exists("nores"));
  }
}

TEST(FindCommand, EmptyQueriesDirectoryIsARunWithoutRows) {
  scratch_dir dir;
  prepare(dir);
  dir.make_dir("none");
  const run_result r = run_tool({"-fb", "data.txt", "none/", "res/"}, dir.path());
  ASSERT_EQ(r.status, 0) << r.describe();
  EXPECT_EQ(dir.read("res/details_data.txt"), tessera_test::details_header);
  EXPECT_EQ(dir.read("res/results_data.txt"), std::string(tessera_test::results_header) + "\n");
}

// A results directory named without its '/' is that directory; a name that
// is no directory is a prefix, as the reports' names are formed by joining.
TEST(FindCommand, ReportNamesAreJoinedAndReplacedByTheNextRun) {
  scratch_dir dir;
  prepare(dir);
  for (int run = 0; run < 2; ++run) {
    ASSERT_EQ(run_tool({"-fb", "-s", "data.txt", "q/", "res"}, dir.path()).status, 0);
    ASSERT_EQ(run_tool({"-fb", "-s", "data.txt", "q/", "out"}, dir.path()).status, 0);
  }
  EXPECT_EQ(details(dir, "res/details_data.txt").size(), queries.size());
  EXPECT_EQ(tessera_test::split(dir.read("res/results_data.txt"), '\n').size(), 1u + 4u + 1u);
  EXPECT_EQ(details(dir, "outdetails_data.txt").size(), queries.size());
  EXPECT_EQ(tessera_test::split(dir.read("outresults_data.txt"), '\n').size(), 1u + 4u + 1u);
  EXPECT_EQ(dir.files("res"),
            (std::vector<std::string>{"details_data.txt", "resbuild.txt", "results_data.txt"}));
}

// The matches file of a run has a name of its own in the working directory:
// a file or directory called "output", or a queries directory with ".out"
// names in it, is neither read nor changed, and nothing is left behind.
TEST(FindCommand, MatchesFileNeverLeaksIntoTheNextQuery) {
  scratch_dir dir;
  prepare(dir);
  const std::string leftover = "Graph:3\n(0,0)(1,1)(2,2)\n(0,1)(1,2)(2,3)\n";
  dir.write("output", leftover);
  dir.make_dir("q/tri.txt.out");
  const std::vector<std::string> before = dir.files();
  const run_result r = run_tool({"-fb", "data.txt", "q/", "res/"}, dir.path());
  ASSERT_EQ(r.status, 0) << r.describe();
  EXPECT_EQ(counts_of(details(dir)), default_counts);
  EXPECT_NE(r.out.find("q/tri.txt 1\n"), std::string::npos) << r.describe();
  EXPECT_EQ(dir.read("output"), leftover);
  EXPECT_TRUE(std::filesystem::is_directory(dir.file("q/tri.txt.out")));
  std::vector<std::string> after = before;
  for (const char* report : {"res/details_data.txt", "res/results_data.txt"})
    if (std::find(after.begin(), after.end(), report) == after.end()) after.push_back(report);
  std::sort(after.begin(), after.end());
  EXPECT_EQ(dir.files(), after);
}

// Paths with hyphens are paths: the reports land where they are named, and
// nothing strays into the working directory.
TEST(FindCommand, PathsWithHyphensAreUsedAsGiven) {
  scratch_dir dir;
  dir.write("nci-200.txt", dataset());
  for (const auto& q : queries) dir.write("my-queries/" + q.first, q.second);
  dir.make_dir("my-res");
  ASSERT_EQ(run_tool({"-bb", "nci-200.txt", "my-res/"}, dir.path()).status, 0);
  const run_result r = run_tool({"-fb", "-s", "nci-200.txt", "my-queries/", "my-res/"}, dir.path());
  ASSERT_EQ(r.status, 0) << r.describe();
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(counts_of(details(dir, "my-res/details_nci-200.txt")),
            with(default_counts, {{"cno.txt", "2,2,106"}}));
  std::vector<std::string> expected = {"database.data", "database.data.image", "database.data.sum",
                                       "my-res/details_nci-200.txt",
                                       "my-res/resbuild.txt", "my-res/results_nci-200.txt",
                                       "nci-200.txt"};
  for (const auto& q : queries) expected.push_back("my-queries/" + q.first);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(dir.files(), expected);
}
