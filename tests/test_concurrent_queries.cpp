// Several queries in flight (--concurrent-queries) against one query at a
// time on one thread, byte for byte apart from the time columns: the exit
// status, standard output and standard error, every report, the vertex maps
// and what a run leaves in its working directory. On data whose queries
// differ widely in work (so that later queries finish first), in every mode,
// with and without the load image, and on the paths where a run fails.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/generated_graphs.h"
#include "tests/report_files.h"
#include "tests/tool_runner.h"

using tessera_test::dataset;
using tessera_test::grid;
using tessera_test::random_graphs;
using tessera_test::read_file_text;
using tessera_test::run_result;
using tessera_test::run_tool;
using tessera_test::scratch_dir;
using tessera_test::path_aba;
using tessera_test::square_abab;
using tessera_test::star_b;
using tessera_test::triangle_abc;
using tessera_test::split;
using tessera_test::star_and_trap;

namespace {

// A report with the cells of every column whose header names a time
// blanked; other files as they are. A query stopped by the limit made as
// many comparisons as the clock let it: its count is blanked too.
std::string without_times(const std::string& text) {
  const std::vector<std::string> lines = split(text, '\n');
  if (lines.empty() || lines[0].find("Time") == std::string::npos) return text;
  const std::vector<std::string> header = split(lines[0], ',');
  auto ends_with = [](const std::string& s, const std::string& end) {
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
  };
  const bool limited = ends_with(lines[0], "TimedOut");
  std::string out = lines[0] + "\n";
  for (std::size_t l = 1; l < lines.size(); ++l) {
    const std::vector<std::string> cells = split(lines[l], ',');
    const bool stopped = limited && !cells.empty() && cells.back() == "1";
    for (std::size_t c = 0; c < cells.size(); ++c) {
      const std::string name = c < header.size() ? header[c] : "";
      const bool unsteady = ends_with(name, "Time") || (stopped && name.compare(0, 6, "Compar") == 0);
      out += (unsteady ? std::string("T") : cells[c]) + ",";
    }
    out += "\n";
  }
  return out;
}

// The console without the settings echo of -j, and with the names the run
// made for its own files (the matches file, a query's maps until they are
// in place) made one.
std::string console_text(const std::string& text) {
  static const std::regex pid("output\\.[0-9]+\\.");
  static const std::regex own_name("\\.[A-Za-z0-9]{6}'");
  std::string out;
  for (const std::string& line : split(text, '\n'))
    if (line.compare(0, 9, "threads: ") != 0) out += line + "\n";
  out = std::regex_replace(out, pid, "output.PID.");
  return std::regex_replace(out, own_name, ".XXXXXX'");
}

// Where two texts part, with a few lines of each from there.
std::string first_difference(const std::string& a, const std::string& b) {
  std::size_t at = 0;
  while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
  const std::size_t line = a.rfind('\n', at) == std::string::npos ? 0 : a.rfind('\n', at) + 1;
  return "\n--- one query at a time, from the first difference:\n" + a.substr(line, 400) +
         "\n--- in flight:\n" + b.substr(line, 400);
}

// Everything a find run shows: status, console, and every file below the
// scratch directory but the inputs, times blanked.
std::string what_run_shows(const scratch_dir& dir, const run_result& r) {
  std::string shown = "status " + std::to_string(r.status) + "\n== stdout\n" + console_text(r.out) +
                      "== stderr\n" + console_text(r.err);
  for (const std::string& name : dir.files()) {
    if (name == "data.txt" || name.rfind("q/", 0) == 0 || name.rfind("database.data", 0) == 0)
      continue;
    shown += "== " + name + "\n" + without_times(dir.read(name));
  }
  return shown;
}

const char* const edge_ab = "#q\n2\nA\nB\n1\n0 1\n";
const char* const unknown_label = "#q\n2\nA\nZ\n1\n0 1\n";

std::vector<dataset> datasets() {
  std::vector<dataset> sets;
  const std::string root = tessera_test::source_dir();
  dataset molecules{"bundled molecules", read_file_text(root + "/tests/data/molecules.txt"), {}};
  for (const auto& entry : std::filesystem::directory_iterator(root + "/bench/data/queries"))
    molecules.queries.emplace_back(entry.path().filename().string(),
                                   read_file_text(entry.path().string()));
  // A file without a graph has its note on the console at its turn.
  molecules.queries.emplace_back("empty.txt", "");
  sets.push_back(molecules);

  // Queries of very different work side by side, more of them than lanes.
  dataset random{"random graphs with many matches", random_graphs(300, 24, 60, 3, 11), {}};
  const char* const shapes[] = {path_aba, triangle_abc, square_abab, star_b, edge_ab, unknown_label};
  for (int i = 0; i < 18; ++i)
    random.queries.emplace_back("q" + std::to_string(i) + ".txt", shapes[i % 6]);
  sets.push_back(random);

  // Fewer candidates than workers: the workers share each candidate.
  sets.push_back({"one huge graph among small ones",
                  random_graphs(150, 10, 14, 2, 12) + grid(70) + random_graphs(150, 10, 14, 2, 13),
                  {{"path.txt", path_aba}, {"square.txt", square_abab}, {"star.txt", star_b},
                   {"edge.txt", edge_ab}}});
  return sets;
}

// The set's files in a fresh directory, built (with the load image unless
// told otherwise).
void prepare(const scratch_dir& dir, const dataset& set, bool image = true) {
  dir.write("data.txt", set.text);
  dir.make_dir("res");
  dir.make_dir("q");
  for (const auto& q : set.queries) dir.write("q/" + q.first, q.second);
  std::vector<std::string> build = {"-bb", "data.txt", "res/"};
  if (!image) build.insert(build.begin() + 1, "--no-image");
  const run_result built = run_tool(build, dir.path());
  ASSERT_EQ(built.status, 0) << built.describe();
  std::filesystem::remove(dir.file("res/resbuild_data.txt"));
}

run_result find(const scratch_dir& dir, const std::vector<std::string>& switches,
                long long file_size_limit = -1) {
  std::vector<std::string> args = {"-fb"};
  args.insert(args.end(), switches.begin(), switches.end());
  for (const char* path : {"data.txt", "q/", "res/"}) args.push_back(path);
  return run_tool(args, dir.path(), 120, file_size_limit);
}

std::string label(const std::vector<std::string>& switches) {
  std::string text;
  for (const std::string& s : switches) text += s + " ";
  return text;
}

// The ways queries are put in flight, each against one query at a time.
const std::vector<std::vector<std::string>> in_flight = {
    {"-j4", "--concurrent-queries=1"},
    {"-j4", "--concurrent-queries=3"},
    {"-j4", "--concurrent-queries=15"},
};

// Runs the mode at -j1 and in every way of putting queries in flight, each
// in a fresh results directory, and expects them all to show the same.
void expect_same_as_one_at_a_time(
    const scratch_dir& dir, const std::vector<std::string>& mode, const std::string& what,
    const std::vector<std::vector<std::string>>& ways = in_flight) {
  auto run = [&](const std::vector<std::string>& threads) {
    std::filesystem::remove_all(dir.file("res"));
    dir.make_dir("res");
    std::vector<std::string> switches = threads;
    switches.insert(switches.end(), mode.begin(), mode.end());
    const run_result r = find(dir, switches);
    return what_run_shows(dir, r);
  };
  const std::string one = run({"-j1"});
  for (const auto& threads : ways) {
    const std::string got = run(threads);
    EXPECT_TRUE(got == one) << what << ", " << label(threads) << label(mode)
                            << first_difference(one, got);
  }
}

// Every mode of the find command; under the thread sanitizer, where a run
// takes a second or more, the modes that take the lanes through different
// paths (the matches file, capped counts, first matches, maps and answers,
// label paths no graph has, the matching order): the byte identity of the
// others is checked in every other build.
std::vector<std::vector<std::string>> every_mode() {
#if defined(__SANITIZE_THREAD__)
  return {{}, {"-s", "--cap=3"}, {"-n", "--answers", "--mappings", "--order"}, {"--no-index", "-s"}};
#else
  return {{},
          {"-s"},
          {"-s", "--cap=3"},
          {"-n"},
          {"-n", "-s"},
          {"-l"},
          {"-l", "-n"},
          {"-d"},
          {"--induced"},
          {"--no-index"},
          {"--order"},
          {"--timeout=1000"},
          {"--answers", "--mappings", "--answers-vertex-sets"},
          {"-s", "--answers", "--mappings"},
          {"-n", "--answers", "--mappings", "--order"},
          {"-d", "-l", "-s", "--answers", "--mappings"}};
#endif
}

void expect_same_in_every_mode(const dataset& set) {
  scratch_dir dir;
  prepare(dir, set);
  for (const auto& mode : every_mode()) expect_same_as_one_at_a_time(dir, mode, set.name);
}

}  // namespace

TEST(ConcurrentQueries, SameOutputsInEveryModeOnTheBundledMolecules) {
  expect_same_in_every_mode(datasets()[0]);
}

TEST(ConcurrentQueries, SameOutputsInEveryModeOnQueriesOfVeryDifferentWork) {
  expect_same_in_every_mode(datasets()[1]);
}

TEST(ConcurrentQueries, SameOutputsInEveryModeWhenWorkersShareOneCandidate) {
  expect_same_in_every_mode(datasets()[2]);
}

// Without the image the graphs are loaded from the files; the lanes see
// them as they see the mapped ones.
TEST(ConcurrentQueries, SameOutputsWithoutTheImage) {
  for (const dataset& set : datasets()) {
    scratch_dir dir;
    prepare(dir, set, false);
    for (const std::vector<std::string>& mode :
         {std::vector<std::string>{}, {"-s", "--answers", "--mappings"}, {"-n", "--order"}})
      expect_same_as_one_at_a_time(dir, mode, std::string(set.name) + ", no image",
                                   {{"-j3", "--concurrent-queries"}, {"-j4", "--concurrent-queries=3"}});
  }
}

// A query stopped by the limit, in flight beside queries that finish: its
// marks, rows and console line come at its turn, with the counts it
// reached.
TEST(ConcurrentQueries, QueryStoppedByTheLimitTakesItsTurn) {
  dataset set{"star and trap", star_and_trap(400), {}};
  for (int i = 0; i < 4; ++i) set.queries.emplace_back("edge" + std::to_string(i) + ".txt",
                                                        "#edge\n2\nH\nC\n1\n0 1\n");
  set.queries.emplace_back("star.txt", "#star\n7\nH\nA\nA\nA\nA\nC\nC\n6\n0 1\n2 0\n0 3\n0 4\n0 5\n6 0\n");
  scratch_dir dir;
  prepare(dir, set);
  expect_same_as_one_at_a_time(dir, {"--timeout=1", "--answers", "--mappings"}, set.name);
  const run_result stopped = find(dir, {"-j4", "--concurrent-queries=3", "--timeout=1"});
  EXPECT_NE(stopped.out.find("Query timed out: q/star.txt\n"), std::string::npos)
      << stopped.describe();
}

// Runs that fail end as one query at a time ends them: the same status and
// messages, the earlier reports as they were, the maps of the queries
// before the failing one and no file of the run's own. A file size limit
// stands for a full disk; a query the matcher cannot hold (an undirected
// self-loop) ends the run at its turn, after the queries before it.
TEST(ConcurrentQueries, FailingRunsEndAsOneQueryAtATime) {
  dataset molecules = datasets()[0];
  const std::string loop = "#loop\n2\nC\nO\n2\n0 1\n1 1\n";
  struct row {
    std::vector<std::string> switches;
    long long limit;  // bytes any file of the run may hold; -1 none
    bool loop;        // a query with a self-loop among the others
  };
  const std::vector<row> rows = {
      {{}, 20 * 1024, false},
      {{"-s"}, 1024, false},
      {{"-s", "--answers"}, 10 * 1024, false},
      {{"-n", "--mappings"}, 4 * 1024, false},
      {{"--mappings"}, -1, true},
      {{"-s", "--answers"}, -1, true},
  };
  for (const row& c : rows) {
    scratch_dir dir;
    prepare(dir, molecules);
    // The reports of an earlier run, which the failing one must leave.
    const run_result good = find(dir, {"-s", "--answers"});
    ASSERT_EQ(good.status, 0) << good.describe();
    if (c.loop) dir.write("q/m_loop.txt", loop);
    const std::string what = label(c.switches) + "limit " + std::to_string(c.limit);
    auto run = [&](const std::vector<std::string>& threads) {
      std::vector<std::string> switches = threads;
      switches.insert(switches.end(), c.switches.begin(), c.switches.end());
      const run_result r = find(dir, switches, c.limit);
      EXPECT_EQ(r.status, 1) << what << r.describe();
      return what_run_shows(dir, r);
    };
    const std::string one = run({"-j1"});
    if (c.loop) {
      EXPECT_NE(one.find("Errore nel file: 'q/m_loop.txt'"), std::string::npos) << one;
    }
    for (const auto& threads : in_flight) {
      const std::string got = run(threads);
      EXPECT_TRUE(got == one) << what << label(threads) << first_difference(one, got);
    }
  }
}

TEST(ConcurrentQueries, CountsThatAreNoNumberOfQueriesAreRefused) {
  scratch_dir dir;
  prepare(dir, {"tiny", "#0\n2\nA\nB\n1\n0 1\n", {{"q.txt", edge_ab}}});
  for (const char* value : {"=0", "=", "=x", "=-1", "=+2", "=1025", "=2.5"}) {
    const std::string arg = std::string("--concurrent-queries") + value;
    const run_result r = find(dir, {arg});
    EXPECT_EQ(r.status, 1) << arg;
    EXPECT_NE(r.err.find("'" + arg + "': the queries in flight must be a whole number from 1 to 1024"),
              std::string::npos)
        << arg << r.describe();
    EXPECT_FALSE(dir.exists("res/details_data.txt")) << arg;
  }
}

// The run report's rows are filled by each query in flight in a slot of its
// own: the same rows, in the same order, as one query at a time, times and
// the process's memory aside; the settings name the queries in flight.
TEST(ConcurrentQueries, RunReportHasTheRowsOfOneQueryAtATime) {
  scratch_dir dir;
  prepare(dir, datasets()[1]);
  auto rows = [&](const std::vector<std::string>& threads, const std::string& expected_k) {
    std::vector<std::string> switches = threads;
    switches.push_back("--run-report=report.json");
    const run_result r = find(dir, switches);
    EXPECT_EQ(r.status, 0) << r.describe();
    const std::string report = dir.read("report.json");
    EXPECT_NE(report.find("\"concurrent_queries\": " + expected_k + ","), std::string::npos);
    std::string kept;
    bool in_rows = false, in_seconds = false;
    for (const std::string& line : split(report, '\n')) {
      if (line == "  \"queries\": [") in_rows = true;
      if (!in_rows) continue;
      if (line.find("\"seconds\": {") != std::string::npos) in_seconds = true;
      if (!in_seconds && line.find("\"peak_rss_kib\"") == std::string::npos) kept += line + "\n";
      if (in_seconds && line.find('}') != std::string::npos) in_seconds = false;
      if (line == "  ],") break;
    }
    return kept;
  };
  const std::string one = rows({"-j1"}, "1");
  EXPECT_NE(one.find("\"name\": \"q17.txt\""), std::string::npos) << one;
  EXPECT_EQ(rows({"-j4", "--concurrent-queries=3"}, "3"), one);
  EXPECT_EQ(rows({"-j4", "--concurrent-queries"}, "4"), one);
}
