#ifndef TESSERA_TESTS_SHARD_RUNS_H
#define TESSERA_TESTS_SHARD_RUNS_H

// scripts/shard.sh run as a process, and the comparison of its merged
// reports with the reports of one run of the tool over the whole dataset.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/report_files.h"
#include "tests/tool_runner.h"

namespace tessera_test {

inline std::string shard_script() { return source_dir() + "/scripts/shard.sh"; }
inline std::string molecules() { return source_dir() + "/tests/data/molecules.txt"; }
inline std::string molecule_queries() { return source_dir() + "/bench/data/queries"; }

inline run_result shard(const std::vector<std::string>& args, const std::string& cwd,
                        int timeout_seconds = 600) {
  std::vector<std::string> all = {shard_script()};
  all.insert(all.end(), args.begin(), args.end());
  return run_process("/bin/bash", all, cwd, timeout_seconds);
}

// The report with every time column (its header ends in "Time") blanked:
// what two runs on different machines and shards must still share, byte for
// byte, line breaks included.
inline std::string without_times(const std::string& report) {
  std::vector<std::string> lines = split(report, '\n');
  if (lines.empty()) return report;
  const std::vector<std::string> header = split(lines[0], ',');
  std::string out;
  for (std::size_t l = 0; l < lines.size(); ++l) {
    std::vector<std::string> cells = split(lines[l], ',');
    if (l > 0 && !lines[l].empty())
      for (std::size_t c = 0; c < cells.size() && c < header.size(); ++c)
        if (header[c].size() > 4 && header[c].compare(header[c].size() - 4, 4, "Time") == 0)
          cells[c] = "-";
    for (std::size_t c = 0; c < cells.size(); ++c) out += (c ? "," : "") + cells[c];
    if (l + 1 < lines.size()) out += "\n";
  }
  return out;
}

// One run of the tool over the whole dataset, in dir: the reference. The
// queries directory "q/" is the one the sharded runs read too, so both meet
// the queries in the same directory order.
inline void unsharded_run(const scratch_dir& dir, const std::vector<std::string>& find_switches) {
  std::filesystem::remove_all(dir.file("one"));
  dir.make_dir("one");
  // Relative paths: the tool takes any argument with a '-' for a switch.
  const std::string data = "../molecules.txt";
  run_result built = run_tool({"-bb", data, "./"}, dir.file("one"));
  ASSERT_EQ(built.status, 0) << built.describe();
  std::vector<std::string> args = {"-fb"};
  args.insert(args.end(), find_switches.begin(), find_switches.end());
  args.insert(args.end(), {data, "../q/", "./"});
  run_result found = run_tool(args, dir.file("one"), 600);
  ASSERT_EQ(found.status, 0) << found.describe();
}

// dir with the molecules as molecules.txt and their queries as q/.
inline void molecule_fixture(const scratch_dir& dir) {
  dir.copy_in(molecules(), "molecules.txt");
  dir.copy_in(molecule_queries(), "q");
}

// The merged reports in out/ against the reference run in one/: details
// and results but for the times, answers and vertex maps (when the run
// wrote them) byte for byte.
inline void expect_same_reports(const scratch_dir& dir, const std::string& out) {
  for (const char* report : {"details_molecules.txt", "results_molecules.txt"}) {
    SCOPED_TRACE(report);
    EXPECT_EQ(without_times(dir.read(out + "/" + report)), without_times(dir.read(std::string("one/") + report)));
  }
  EXPECT_EQ(dir.exists("one/answers_molecules.txt"), dir.exists(out + "/answers_molecules.txt"));
  if (dir.exists("one/answers_molecules.txt")) {
    EXPECT_TRUE(dir.read("one/answers_molecules.txt") == dir.read(out + "/answers_molecules.txt"))
        << "answers differ";
  }
  const std::vector<std::string> maps = map_files(dir, "one/mappings_molecules.txt");
  EXPECT_EQ(maps, map_files(dir, out + "/mappings_molecules.txt"));
  for (const std::string& m : maps) {
    SCOPED_TRACE(m);
    EXPECT_TRUE(dir.read("one/mappings_molecules.txt/" + m) == dir.read(out + "/mappings_molecules.txt/" + m))
        << "vertex maps differ";
  }
}

}  // namespace tessera_test

#endif
