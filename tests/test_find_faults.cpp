// The find command under faults that used to end in status 0 with wrong or
// partial counts: files that cannot be written (a file size limit, with the
// signal ignored, stands for a full disk), several runs in one working
// directory, and entries of the queries directory that are not files.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/report_files.h"
#include "tests/tool_runner.h"

using tessera_test::details_row;
using tessera_test::run_result;
using tessera_test::run_tool;
using tessera_test::scratch_dir;

namespace {

const std::string find_failed =
    "\nErrore irreversibile. Impossibile generare i risultati per il filter e match\n\n";

bool ends_with(const std::string& s, const std::string& suffix) {
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The bundled molecules and their 40 queries, built.
void prepare(const scratch_dir& dir) {
  const std::string data = tessera_test::source_dir() + "/bench/data/";
  dir.copy_in(data + "molecules.txt", "molecules.txt");
  dir.copy_in(data + "queries", "q");
  dir.make_dir("res");
  const run_result built = run_tool({"-bb", "molecules.txt", "res/"}, dir.path());
  ASSERT_EQ(built.status, 0) << built.describe();
}

std::vector<std::string> find_args(const std::vector<std::string>& switches,
                                   const std::string& results = "res/") {
  std::vector<std::string> args = {"-fb"};
  args.insert(args.end(), switches.begin(), switches.end());
  for (const std::string& path : {std::string("molecules.txt"), std::string("q/"), results})
    args.push_back(path);
  return args;
}

// The details rows as query -> counts and comparisons; the file must be
// well formed, which a cut row is not.
std::map<std::string, std::string> counts_of(const std::string& details) {
  bool ok = false;
  std::map<std::string, std::string> counts;
  for (const details_row& row : tessera_test::parse_details(details, ok))
    counts[row.query] = row.counts() + "," + std::to_string(row.comparisons);
  EXPECT_TRUE(ok) << "not whole rows:\n" << details;
  return counts;
}

std::map<std::string, std::string> contents(const scratch_dir& dir) {
  std::map<std::string, std::string> files;
  for (const std::string& name : dir.files()) files[name] = dir.read(name);
  return files;
}

// A write that fails ends the run with status 1 and the file's name and the
// system's reason, and leaves only what a reader can trust: the earlier
// details, results and answers, the maps of finished queries, and no file
// of its own.
TEST(FindFaults, WritesThatFailEndTheRunAndLeaveNoWrongCount) {
  struct row {
    std::vector<std::string> switches;
    long long limit;    // bytes any file of the run may hold
    std::string named;  // the start of the name of the file that fails
  };
  const std::vector<row> rows = {
      {{}, 20 * 1024, "output."},
      {{"-l"}, 20 * 1024, "output."},
      {{}, 0, "res/details_molecules.txt"},
      {{"-s"}, 1024, "res/details_molecules.txt"},
      {{"-s", "--answers"}, 10 * 1024, "res/answers_molecules.txt."},
      {{"-n", "--mappings"}, 4 * 1024, "res/mappings_molecules.txt/"},
  };
  for (const row& c : rows) {
    SCOPED_TRACE(::testing::PrintToString(c.switches) + " limit " + std::to_string(c.limit));
    scratch_dir dir;
    prepare(dir);
    const run_result good = run_tool(find_args(c.switches), dir.path());
    ASSERT_EQ(good.status, 0) << good.describe();
    const std::map<std::string, std::string> before = contents(dir);

    const run_result r = run_tool(find_args(c.switches), dir.path(), 120, c.limit);
    EXPECT_EQ(r.status, 1) << r.describe();
    const std::string failure = "': File too large\n" + find_failed;
    EXPECT_TRUE(ends_with(r.out, failure)) << r.describe();
    const std::size_t line = r.out.rfind("\nErrore di scrittura del file '" + c.named);
    EXPECT_NE(line, std::string::npos) << r.describe();

    const std::map<std::string, std::string> after = contents(dir);
    for (const auto& file : after) {
      SCOPED_TRACE(file.first);
      ASSERT_EQ(before.count(file.first), 1u) << "a file the good run did not leave";
      if (file.first.rfind("res/mappings_molecules.txt/", 0) == 0) {
        EXPECT_EQ(file.second, before.at(file.first)) << "maps of a query that finished";
      } else {
        EXPECT_EQ(file.second, before.at(file.first));
      }
    }
  }
}

// Runs in one working directory each have their own matches file: started
// together, every one gets the counts of a run alone.
TEST(FindFaults, ConcurrentRunsInOneDirectoryKeepTheirCounts) {
  scratch_dir dir;
  prepare(dir);
  const run_result alone = run_tool(find_args({}), dir.path());
  ASSERT_EQ(alone.status, 0) << alone.describe();
  const std::map<std::string, std::string> expected =
      counts_of(dir.read("res/details_molecules.txt"));
  ASSERT_EQ(expected.size(), 40u);

  const int runs = 6;
  std::vector<run_result> results(runs);
  for (int round = 0; round < 2; ++round) {
    std::vector<std::thread> threads;
    for (int i = 0; i < runs; ++i) {
      dir.make_dir("r" + std::to_string(i));
      threads.emplace_back([&, i] {
        results[i] = run_tool(find_args({}, "r" + std::to_string(i) + "/"), dir.path());
      });
    }
    for (std::thread& t : threads) t.join();
    for (int i = 0; i < runs; ++i) {
      SCOPED_TRACE("round " + std::to_string(round) + ", run " + std::to_string(i));
      EXPECT_EQ(results[i].status, 0) << results[i].describe();
      EXPECT_EQ(counts_of(dir.read("r" + std::to_string(i) + "/details_molecules.txt")), expected);
      // The console's matching graphs are the same counts.
      const std::string own = "Results dir: r" + std::to_string(i) + "/\n";
      std::string out = results[i].out;
      const std::size_t at = out.find(own);
      ASSERT_NE(at, std::string::npos);
      EXPECT_TRUE(out.replace(at, own.size(), "Results dir: res/\n") == alone.out);
    }
  }
  for (const std::string& name : dir.files())
    EXPECT_NE(name.rfind("output", 0), 0u) << "a matches file stayed behind: " << name;
}

// What is not a file after following links is named and passed over: a
// FIFO would wait for a writer, a device never ends, and a link that leads
// nowhere must not pass for a query without answers.
TEST(FindFaults, QueriesDirectoryEntriesThatAreNoFilesAreSkipped) {
  scratch_dir dir;
  dir.write("data.txt", "#0\n3\nC\nC\nO\n2\n0 1\n1 2\n");
  dir.write("q/cc.txt", "#q\n2\nC\nC\n1\n0 1\n");
  dir.write("q/co.txt", "#q\n2\nC\nO\n1\n0 1\n");
  ASSERT_EQ(mkfifo(dir.file("q/pipe").c_str(), 0644), 0);
  std::filesystem::create_symlink("/dev/zero", dir.file("q/zero"));
  std::filesystem::create_symlink(dir.file("nowhere.txt"), dir.file("q/gone.txt"));
  std::filesystem::create_symlink(dir.file("q/loop_b"), dir.file("q/loop_a"));
  std::filesystem::create_symlink(dir.file("q/loop_a"), dir.file("q/loop_b"));
  // A link to a query file is a query.
  std::filesystem::create_symlink(dir.file("q/cc.txt"), dir.file("q/cc_again.txt"));
  dir.make_dir("res");
  ASSERT_EQ(run_tool({"-bb", "data.txt", "res/"}, dir.path()).status, 0);

  for (const char* mode : {"-s", "-n"}) {
    SCOPED_TRACE(mode);
    const run_result r = run_tool({"-fb", mode, "data.txt", "q/", "res/"}, dir.path(), 60);
    ASSERT_FALSE(r.timed_out) << r.describe();
    EXPECT_EQ(r.status, 0) << r.describe();
    const std::map<std::string, std::string> counts = counts_of(dir.read("res/details_data.txt"));
    std::vector<std::string> queries;
    for (const auto& q : counts) queries.push_back(q.first);
    EXPECT_EQ(queries, (std::vector<std::string>{"cc.txt", "cc_again.txt", "co.txt"}));
    EXPECT_EQ(counts.at("cc_again.txt"), counts.at("cc.txt"));
    for (const char* entry : {"pipe' skipped: not a regular file",
                              "zero' skipped: not a regular file",
                              "gone.txt' skipped: No such file or directory",
                              "loop_a' skipped: Too many levels of symbolic links",
                              "loop_b' skipped: Too many levels of symbolic links"})
      EXPECT_NE(r.err.find(std::string("tessera_console_1: 'q/") + entry + "\n"), std::string::npos)
          << entry << "\n" << r.describe();
    // The results have rows for the sizes of the real queries only.
    EXPECT_EQ(tessera_test::split(dir.read("res/results_data.txt"), '\n').size(), 1u + 1u + 1u);
  }
}

}  // namespace
