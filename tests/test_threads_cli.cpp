// The tool with -j<N> against the tool with -j1, byte for byte: the database
// file of the build, and for the find command in every mode the console, the
// exit status and the details and results files without their time columns;
// and a malformed record late in a dataset, which must be reported with the
// message of one thread.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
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

namespace {

const char* const kThreads = "-j4";

// A report without its time columns: every row keeps its query (or size)
// and its counts.
std::string without_times(const std::string& report) {
  std::string out;
  for (const std::string& line : tessera_test::split(report, '\n')) {
    const std::vector<std::string> cells = tessera_test::split(line, ',');
    for (std::size_t c = 0; c < cells.size(); ++c)
      if (c != 1 && c != 2 && c != 6) out += cells[c] + ",";
    out += "\n";
  }
  return out;
}

// The settings echo names the thread count: the rest of the console must
// not differ.
std::string without_thread_echo(const std::string& console) {
  std::string out;
  for (const std::string& line : tessera_test::split(console, '\n'))
    if (line.compare(0, 9, "threads: ") != 0) out += line + "\n";
  return out;
}

// Every file of a directory, by name, with its bytes; empty when there is
// no such directory.
std::string directory_text(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  std::string out;
  for (const std::string& name : names) out += "== " + name + "\n" + read_file_text(dir + "/" + name);
  return out;
}


std::vector<dataset> datasets() {
  std::vector<dataset> sets;
  dataset molecules{"bundled molecules", "", {}};
  const std::string root = tessera_test::source_dir();
  molecules.text = read_file_text(root + "/tests/data/molecules.txt");
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(root + "/bench/data/queries"))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  for (std::size_t i = 0; i < names.size() && i < 12; ++i)
    molecules.queries.emplace_back(
        names[i], read_file_text(root + "/bench/data/queries/" + names[i]));
  sets.push_back(molecules);

  sets.push_back({"random graphs with many matches",
                  random_graphs(300, 24, 60, 3, 11),
                  {{"path.txt", path_aba},
                   {"triangle.txt", triangle_abc},
                   {"square.txt", square_abab},
                   {"star.txt", star_b}}});
  sets.push_back({"one huge graph among small ones",
                  random_graphs(150, 10, 14, 2, 12) + grid(70) + random_graphs(150, 10, 14, 2, 13),
                  {{"path.txt", path_aba}, {"square.txt", square_abab}, {"star.txt", star_b}}});
  return sets;
}

// Builds and runs every query set of `set` with the given switches at -j1
// and at kThreads, and compares what each run shows.
void expect_same_runs(const dataset& set) {
  scratch_dir one, many;
  for (const scratch_dir* dir : {&one, &many}) {
    dir->write("data.txt", set.text);
    dir->make_dir("res");
    for (const auto& q : set.queries) dir->write("q/" + q.first, q.second);
  }
  const run_result build_one = run_tool({"-bb", "-j1", "data.txt", "res/"}, one.path());
  const run_result build_many = run_tool({"-bb", kThreads, "data.txt", "res/"}, many.path());
  ASSERT_EQ(build_one.status, 0) << set.name << build_one.describe();
  EXPECT_EQ(build_many.status, 0) << set.name << build_many.describe();
  EXPECT_EQ(without_thread_echo(build_many.out), without_thread_echo(build_one.out)) << set.name;
  EXPECT_TRUE(many.read("database.data") == one.read("database.data"))
      << set.name << ": the database files differ";

  const std::vector<std::vector<std::string>> modes = {
      {},
      {"-s"},
      {"-n"},
      {"-n", "-s"},
      {"-d"},
      {"-d", "-s"},
      {"-l"},
      {"-l", "-s"},
      {"-l", "-n"},
      {"--answers", "--mappings"},
      {"-s", "--answers", "--mappings"},
      {"-n", "--answers", "--mappings"},
      {"-l", "-n", "-s", "--answers", "--mappings"},
      {"-d", "--order", "--answers", "--mappings"}};
  for (const auto& mode : modes) {
    std::string what = std::string(set.name) + ", switches";
    for (const auto& s : mode) what += " " + s;
    std::vector<std::string> args_one{"-fb", "-j1"}, args_many{"-fb", kThreads};
    for (const auto& s : mode) {
      args_one.push_back(s);
      args_many.push_back(s);
    }
    for (auto* args : {&args_one, &args_many}) {
      args->push_back("data.txt");
      args->push_back("q/");
      args->push_back("res/");
    }
    const run_result r_one = run_tool(args_one, one.path());
    const run_result r_many = run_tool(args_many, many.path());
    ASSERT_EQ(r_one.status, 0) << what << r_one.describe();
    EXPECT_EQ(r_many.status, 0) << what << r_many.describe();
    EXPECT_EQ(without_thread_echo(r_many.out), without_thread_echo(r_one.out)) << what;
    EXPECT_EQ(r_many.err, r_one.err) << what;
    EXPECT_EQ(without_times(many.read("res/details_data.txt")),
              without_times(one.read("res/details_data.txt")))
        << what;
    EXPECT_EQ(without_times(many.read("res/results_data.txt")),
              without_times(one.read("res/results_data.txt")))
        << what;
    if (std::find(mode.begin(), mode.end(), "--answers") != mode.end()) {
      EXPECT_EQ(many.read("res/answers_data.txt"), one.read("res/answers_data.txt")) << what;
      EXPECT_EQ(directory_text(many.file("res/mappings_data.txt")),
                directory_text(one.file("res/mappings_data.txt")))
          << what;
    }
  }
}

TEST(ThreadsCli, SameOutputsAsOneThread) {
  for (const dataset& set : datasets()) expect_same_runs(set);
}

// A record malformed for the build's reader, or one that only the matcher's
// reader refuses (an edge listed twice), late in the dataset: the run ends
// as with one thread, with its message, status and nothing else.
TEST(ThreadsCli, MalformedRecordLateReportedAsOneThread) {
  const std::string before = random_graphs(1200, 12, 20, 3, 21);
  const std::string after = random_graphs(300, 12, 20, 3, 22);
  const struct {
    const char* what;
    const char* record;
    bool builds;  // the build's reader takes it; the find command's refuses it
  } cases[] = {
      {"edge to a missing vertex", "#bad\n2\nA\nB\n1\n0 5\n", false},
      {"edge count not a number", "#bad\n2\nA\nB\nmany\n", false},
      {"header without #", "bad\n2\nA\nB\n0\n", false},
      {"an edge listed twice", "#bad\n2\nA\nB\n2\n0 1\n1 0\n", true},
      {"a self-loop", "#bad\n2\nA\nB\n1\n1 1\n", true},
  };
  for (const auto& c : cases) {
    scratch_dir dir;
    dir.write("data.txt", before + c.record + after);
    dir.make_dir("res");
    dir.write("q/path.txt", path_aba);
    const char* command = c.builds ? "-fb" : "-bb";
    if (c.builds) {
      ASSERT_EQ(run_tool({"-bb", "data.txt", "res/"}, dir.path()).status, 0) << c.what;
    }
    {
      std::vector<run_result> runs;
      for (const char* threads : {"-j1", kThreads, "-j"}) {
        std::vector<std::string> args{command, threads, "data.txt"};
        if (std::string(command) == "-fb") args.push_back("q/");
        args.push_back("res/");
        runs.push_back(run_tool(args, dir.path()));
      }
      const std::string what = std::string(c.what) + ", " + command;
      ASSERT_EQ(runs[0].status, 1) << what << runs[0].describe();
      for (std::size_t i = 1; i < runs.size(); ++i) {
        EXPECT_EQ(runs[i].status, runs[0].status) << what;
        EXPECT_EQ(without_thread_echo(runs[i].out), without_thread_echo(runs[0].out)) << what;
        EXPECT_EQ(runs[i].err, runs[0].err) << what;
      }
    }
  }
}

// A database that does not belong to the dataset read with it, the
// difference late in the file: refused with -j as with one thread.
TEST(ThreadsCli, ForeignDatasetRefusedAsOneThread) {
  const std::string good = random_graphs(1500, 12, 20, 3, 31);
  // The record of graph 1400 and what follows it.
  const std::size_t late = good.find("#1400\n");
  const std::size_t after = good.find("#1401\n");
  ASSERT_NE(late, std::string::npos);
  const std::string record = good.substr(late, after - late);
  // Its first label line: the line after the vertex count.
  const std::size_t label = record.find('\n', record.find('\n') + 1) + 1;
  std::string other_label = record;
  other_label[label] = other_label[label] == 'A' ? 'B' : 'A';
  const struct {
    const char* what;
    std::string dataset;
  } cases[] = {
      {"a label changed late", good.substr(0, late) + other_label + good.substr(after)},
      {"a graph fewer", good.substr(0, late) + good.substr(after)},
      {"a graph more", good + "#extra\n2\nA\nB\n1\n0 1\n"},
      {"a vertex more late", good.substr(0, late) + "#1400\n1\nA\n0\n" + good.substr(after)},
  };
  for (const auto& c : cases) {
    scratch_dir dir;
    dir.write("data.txt", good);
    dir.make_dir("res");
    dir.write("q/path.txt", path_aba);
    ASSERT_EQ(run_tool({"-bb", "data.txt", "res/"}, dir.path()).status, 0) << c.what;
    dir.write("data.txt", c.dataset);
    const run_result one = run_tool({"-fb", "-j1", "data.txt", "q/", "res/"}, dir.path());
    const run_result many = run_tool({"-fb", kThreads, "data.txt", "q/", "res/"}, dir.path());
    ASSERT_EQ(one.status, 1) << c.what << one.describe();
    EXPECT_EQ(many.status, 1) << c.what;
    EXPECT_EQ(without_thread_echo(many.out), without_thread_echo(one.out)) << c.what;
    EXPECT_EQ(many.err, one.err) << c.what;
  }
}

}  // namespace
