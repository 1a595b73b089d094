// scripts/shard.sh: the dataset cut into shards, every shard built and
// searched on GNU parallel, and the merged reports equal to one run over the
// whole dataset; the merge on its own, on hand-written shard reports.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/report_files.h"
#include "tests/shard_runs.h"
#include "tests/tool_runner.h"

namespace {

using tessera_test::run_result;
using tessera_test::scratch_dir;
using tessera_test::shard;
using tessera_test::split;

struct manifest_row {
  int shard;
  long first_id;
  long graphs;
  long bytes;
  std::string sha256;
  std::string file;
};

std::vector<manifest_row> read_manifest(const scratch_dir& dir, const std::string& name) {
  const std::vector<std::string> lines = split(dir.read(name), '\n');
  EXPECT_GE(lines.size(), 3u);
  std::vector<manifest_row> rows;
  for (std::size_t l = 2; l < lines.size(); ++l) {
    if (lines[l].empty()) continue;
    const std::vector<std::string> c = split(lines[l], '\t');
    EXPECT_EQ(c.size(), 6u) << lines[l];
    if (c.size() != 6) continue;
    rows.push_back({std::stoi(c[0]), std::stol(c[1]), std::stol(c[2]), std::stol(c[3]), c[4], c[5]});
  }
  return rows;
}

// Records that a splitter cutting at every line with a '#' would cut apart: a
// label "#x", an empty label, a count with words behind it, CR LF line ends
// and blank lines between records.
const char* tricky = R"(#0
2
#x
C
1
0 1

#1
3 vertices

C
O
2 edges
0 1
1 2
#2
1
N
0
)"
                     "\r\n#3\r\n2\r\nC\r\n#4\r\n1\r\n0 1\r\n"
                     R"(#4
1
S
0
)";

TEST(ShardSplit, ContiguousShardsBalancedByBytesThatGiveTheDatasetBack) {
  struct row {
    const char* dataset;
    int k;
  };
  scratch_dir dir;
  dir.copy_in(tessera_test::molecules(), "molecules.txt");
  dir.write("tricky.txt", tricky);
  const std::string molecules = dir.read("molecules.txt");
  // The molecules' largest record bounds how far a cut may miss its share.
  long largest = 0;
  for (std::size_t at = 0; at < molecules.size();) {
    std::size_t next = molecules.find("\n#", at);
    next = next == std::string::npos ? molecules.size() : next + 1;
    largest = std::max(largest, static_cast<long>(next - at));
    at = next;
  }
  // Four small graphs before a large one: the byte shares alone would leave
  // the last shards empty.
  std::string skewed = "#0\n1\nC\n0\n#1\n1\nC\n0\n#2\n1\nC\n0\n#3\n1\nC\n0\n#4\n300\n";
  for (int v = 0; v < 300; ++v) skewed += "C\n";
  skewed += "0\n";
  dir.write("skewed.txt", skewed);
  for (const row& r : std::vector<row>{{"molecules.txt", 1},
                                       {"molecules.txt", 3},
                                       {"molecules.txt", 7},
                                       {"tricky.txt", 1},
                                       {"tricky.txt", 3},
                                       {"tricky.txt", 5},
                                       {"skewed.txt", 3},
                                       {"skewed.txt", 5}}) {
    const std::string out = std::string(r.dataset) + "_" + std::to_string(r.k);
    SCOPED_TRACE(out);
    run_result split_run = shard({"split", r.dataset, std::to_string(r.k), out}, dir.path());
    ASSERT_EQ(split_run.status, 0) << split_run.describe();
    const std::vector<manifest_row> rows = read_manifest(dir, out + "/manifest.tsv");
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(r.k));
    const std::string dataset = dir.read(r.dataset);
    const long graphs = r.dataset == std::string("molecules.txt") ? 775 : 5;
    EXPECT_EQ(split(dir.read(out + "/manifest.tsv"), '\n')[0],
              std::string("dataset\t") + r.dataset + "\t" + std::to_string(graphs) + "\t" +
                  std::to_string(dataset.size()));
    std::string joined;
    long next_id = 0;
    for (const manifest_row& m : rows) {
      const std::string text = dir.read(out + "/" + m.file);
      joined += text;
      EXPECT_EQ(m.first_id, next_id);
      EXPECT_GE(m.graphs, 1);
      EXPECT_EQ(m.bytes, static_cast<long>(text.size()));
      EXPECT_EQ(m.sha256.size(), 64u);
      // Every fixture numbers its headers by position: a shard starts with
      // the header of its first graph.
      const std::size_t header = text.find_first_not_of("\r\n");
      ASSERT_NE(header, std::string::npos);
      EXPECT_EQ(text.substr(header, text.find_first_of("\r\n", header) - header), "#" + std::to_string(m.first_id))
          << m.shard;
      next_id += m.graphs;
      if (r.dataset == std::string("molecules.txt")) {
        EXPECT_LE(std::abs(m.bytes - static_cast<long>(dataset.size()) / r.k), largest) << m.shard;
      }
    }
    EXPECT_EQ(next_id, graphs);
    EXPECT_TRUE(joined == dataset) << "the shards do not give the dataset back";
  }
}

TEST(ShardSplit, RefusesWhatCannotBeSplit) {
  struct row {
    const char* what;
    std::string dataset;
    std::string k;
    std::string message;
  };
  scratch_dir dir;
  const std::vector<row> rows = {
      {"no shards", "#0\n1\nC\n0\n", "0", "the shard count must be a whole number >= 1, got '0'"},
      {"not a number", "#0\n1\nC\n0\n", "two", "got 'two'"},
      {"more shards than graphs", "#0\n1\nC\n0\n#1\n1\nC\n0\n", "3",
       "holds 2 graphs, fewer than the 3 shards asked for"},
      {"header missing", "#0\n1\nC\n0\n5\nC\n", "1", "data.txt, line 5: expected a header line"},
      {"vertex count", "#0\nthree\nC\n", "1", "data.txt, line 2: expected the vertex count"},
      {"edge count", "#0\n1\nC\nx2\n", "1", "data.txt, line 4: expected the edge count"},
      {"cut short", "#0\n2\nC\nC\n1\n", "1", "the file ends inside a record"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    dir.write("data.txt", r.dataset);
    run_result result = shard({"split", "data.txt", r.k, "out"}, dir.path());
    EXPECT_EQ(result.status, 1) << result.describe();
    EXPECT_NE(result.err.find(r.message), std::string::npos) << result.describe();
    EXPECT_FALSE(dir.exists("out/manifest.tsv"));
  }
}

// Every find mode (and results by vertex count), on 1, 3 and 7 shards:
// counts, query order and the layout of both reports as one run over the
// whole dataset writes them, the answers and the vertex maps with global
// graph ids.
TEST(ShardRun, MergedReportsEqualOneRunOverTheWholeDataset) {
  scratch_dir dir;
  tessera_test::molecule_fixture(dir);
  for (int k : {1, 3, 7}) {
    const std::string split_dir = "split" + std::to_string(k);
    run_result split_run = shard({"split", "molecules.txt", std::to_string(k), split_dir}, dir.path());
    ASSERT_EQ(split_run.status, 0) << split_run.describe();
  }
  for (const std::vector<std::string>& mode :
       std::vector<std::vector<std::string>>{{"--answers", "--mappings"},
                                             {"-s", "--answers", "-j2"},
                                             {"-n", "--answers"},
                                             {"-l", "--answers", "--mappings"},
                                             {"-l", "-n"},
                                             {"-d", "-s"},
                                             {"--size-by=vertices", "-s"}}) {
    std::string label = "mode";
    for (const std::string& m : mode) label += " " + m;
    SCOPED_TRACE(label);
    tessera_test::unsharded_run(dir, mode);
    for (int k : {1, 3, 7}) {
      SCOPED_TRACE(k);
      const std::string out = "run" + std::to_string(k);
      std::vector<std::string> args = {"run",    "split" + std::to_string(k) + "/manifest.tsv",
                                       "q",      out,
                                       "--jobs", "4",
                                       "--tool", tessera_test::tool_binary(),
                                       "--"};
      args.insert(args.end(), mode.begin(), mode.end());
      run_result r = shard(args, dir.path());
      ASSERT_EQ(r.status, 0) << r.describe();
      EXPECT_NE(r.out.find("merged " + std::to_string(k) + " shards of molecules.txt (40 queries)"),
                std::string::npos)
          << r.out;
      tessera_test::expect_same_reports(dir, out);
    }
  }
}

// Each shard builds its own image and its find maps it: no shard loads from
// the database and dataset instead, and none says an image was not used.
TEST(ShardRun, EveryShardMapsTheImageItBuilt) {
  scratch_dir dir;
  tessera_test::molecule_fixture(dir);
  ASSERT_EQ(shard({"split", "molecules.txt", "3", "split"}, dir.path()).status, 0);
  for (const std::vector<std::string>& mode :
       std::vector<std::vector<std::string>>{{"-s"}, {"-l", "-n"}, {"-d", "--answers"}}) {
    SCOPED_TRACE(mode[0]);
    std::filesystem::remove_all(dir.file("run"));
    std::vector<std::string> args = {"run", "split/manifest.tsv", "q", "run", "--jobs", "3",
                                     "--tool", tessera_test::tool_binary(), "--",
                                     "--run-report=report.json"};
    args.insert(args.end(), mode.begin(), mode.end());
    const run_result r = shard(args, dir.path());
    ASSERT_EQ(r.status, 0) << r.describe();
    for (const char* shard_dir : {"run/shard_000", "run/shard_001", "run/shard_002"}) {
      SCOPED_TRACE(shard_dir);
      EXPECT_EQ(dir.read(std::string(shard_dir) + "/log").find("not used"), std::string::npos);
      EXPECT_NE(dir.read(std::string(shard_dir) + "/report.json").find("\"load_source\": \"image\""),
                std::string::npos);
    }
  }
}

// --edge-labels among the find switches builds every shard with edge
// labels, so a run over bond-labelled molecules merges into the reports of
// one labelled run. The queries are pieces of the molecules with their
// labels, some changed, so that the labels decide counts.
TEST(ShardRun, EdgeLabelsBuildEveryShardWithThem) {
  scratch_dir dir;
  const char* bonds[] = {"-", "=", ":"};
  std::string data;
  std::vector<std::string> queries;
  unsigned state = 12345;
  auto roll = [&state](unsigned n) {
    state = state * 1103515245u + 12345u;
    return (state >> 16) % n;
  };
  for (int g = 0; g < 60; ++g) {
    const int n = 4 + static_cast<int>(roll(8));
    const char* elements[] = {"C", "C", "N", "O"};
    std::vector<std::string> labels;
    for (int v = 0; v < n; ++v) labels.push_back(elements[roll(4)]);
    std::vector<std::string> edges;  // a tree, parents first: any first k edges are connected
    for (int v = 1; v < n; ++v)
      edges.push_back(std::to_string(roll(static_cast<unsigned>(v))) + " " + std::to_string(v) + " " +
                      bonds[roll(3)]);
    data += "#" + std::to_string(g) + "\n" + std::to_string(n) + "\n";
    for (const std::string& l : labels) data += l + "\n";
    data += std::to_string(edges.size()) + "\n";
    for (const std::string& e : edges) data += e + "\n";
    if (g % 3 == 0) {
      const int k = std::min(1 + g % 4, n - 1);
      std::string q = "#q" + std::to_string(g) + "\n" + std::to_string(k + 1) + "\n";
      for (int v = 0; v <= k; ++v) q += labels[v] + "\n";
      q += std::to_string(k) + "\n";
      for (int e = 0; e < k; ++e) {
        std::string line = edges[e];
        if ((g + e) % 5 == 0) line = line.substr(0, line.rfind(' ') + 1) + bonds[(g + e) % 3];
        q += line + "\n";
      }
      queries.push_back(q);
    }
  }
  dir.write("molecules.txt", data);
  for (std::size_t i = 0; i < queries.size(); ++i) dir.write("q/q" + std::to_string(i), queries[i]);

  dir.make_dir("one");
  ASSERT_EQ(tessera_test::run_tool({"-bb", "--edge-labels", "../molecules.txt", "./"}, dir.file("one")).status,
            0);
  const run_result one = tessera_test::run_tool({"-fb", "-s", "--answers", "../molecules.txt", "../q/", "./"},
                                                dir.file("one"));
  ASSERT_EQ(one.status, 0) << one.describe();
  // Without the labels the same queries would find more.
  dir.make_dir("bare");
  ASSERT_EQ(tessera_test::run_tool({"-bb", "../molecules.txt", "./"}, dir.file("bare")).status, 0);
  ASSERT_EQ(tessera_test::run_tool({"-fb", "-s", "--answers", "../molecules.txt", "../q/", "./"},
                                   dir.file("bare"))
                .status,
            0);
  ASSERT_NE(dir.read("bare/answers_molecules.txt"), dir.read("one/answers_molecules.txt"));

  ASSERT_EQ(shard({"split", "molecules.txt", "3", "split"}, dir.path()).status, 0);
  const run_result r = shard({"run", "split/manifest.tsv", "q", "out", "--jobs", "3", "--tool",
                              tessera_test::tool_binary(), "--", "--edge-labels", "-s", "--answers"},
                             dir.path());
  ASSERT_EQ(r.status, 0) << r.describe();
  tessera_test::expect_same_reports(dir, "out");
}

// Known answers on a small fixture: two triangles around a square, one
// graph per shard, a dataset whose name the tool would take for a switch.
TEST(ShardRun, AnswersOfEveryShardWithGlobalIds) {
  scratch_dir dir;
  dir.write("tri-angles.txt", R"(#0 first
3
C
C
C
3
0 1
1 2
2 0
#1 square
4
C
C
C
C
4
0 1
1 2
2 3
3 0
#2 last
3
C
C
C
3
0 1
1 2
2 0
)");
  dir.write("q/triangle.txt", "#q\n3\nC\nC\nC\n3\n0 1\n1 2\n0 2\n");
  run_result split_run = shard({"split", "tri-angles.txt", "3", "split"}, dir.path());
  ASSERT_EQ(split_run.status, 0) << split_run.describe();
  EXPECT_TRUE(dir.exists("split/shard_002/tri_angles.txt"));
  run_result r = shard({"run", "split/manifest.tsv", "q", "out", "--tool", tessera_test::tool_binary(), "--", "-s",
                        "--answers"},
                       dir.path());
  ASSERT_EQ(r.status, 0) << r.describe();
  const std::vector<std::string> rows = split(dir.read("out/details_tri-angles.txt"), '\n');
  ASSERT_EQ(rows.size(), 2u);
  const std::vector<std::string> cells = split(rows[1], ',');
  ASSERT_EQ(cells.size(), 8u);
  EXPECT_EQ(cells[0], "triangle.txt");
  EXPECT_EQ(cells[4] + "," + cells[5], "2,12");
  EXPECT_EQ(dir.read("out/answers_tri-angles.txt"),
            "QueryName,GraphId,GraphName,Matches,Occurrences\n"
            "triangle.txt,0,0 first,6,1\n"
            "triangle.txt,2,2 last,6,1\n");
  EXPECT_EQ(split(dir.read("out/results_tri-angles.txt"), '\n')[1].substr(0, 2), "3,");
}

TEST(ShardRun, RefusesWhatItCannotRun) {
  struct row {
    std::vector<std::string> args;  // after "run split/manifest.tsv"
    const char* message;
  };
  scratch_dir dir;
  tessera_test::molecule_fixture(dir);
  run_result split_run = shard({"split", "molecules.txt", "2", "split"}, dir.path());
  ASSERT_EQ(split_run.status, 0) << split_run.describe();
  const std::string tool = tessera_test::tool_binary();
  const std::vector<row> rows = {
      {{"q", "split", "--tool", tool}, "holds the manifest and its shards"},
      {{"q", "out", "--engine", "mpi", "--tool", tool}, "--engine is parallel or slurm, not 'mpi'"},
      {{"q", "out", "--jobs", "0", "--tool", tool}, "--jobs needs a whole number >= 1, got '0'"},
      {{"q", "out", "--transfer", "--tool", tool}, "--transfer goes with --sshlogin"},
      {{"q", "out", "--engine", "slurm", "--sshlogin", "h", "--tool", tool}, "--sshlogin goes with --engine parallel"},
      {{"q", "out", "--tool", tool, "-s"}, "unknown option '-s' (find switches go after --)"},
      {{"q", "out", "--tool", tool, "--", "-bb"}, "'-bb' is not a find switch"},
      {{"q", "out", "--tool", tool, "--", "--db=x.data"}, "every shard keeps its database"},
      {{"q", "out", "--tool", tool, "--", "s"}, "'s' is not a switch"},
      {{"nothere", "out", "--tool", tool}, "no queries directory 'nothere'"},
      {{"q", "out", "--tool", dir.file("molecules.txt")}, "is not executable"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.message);
    std::vector<std::string> args = {"run", "split/manifest.tsv"};
    args.insert(args.end(), r.args.begin(), r.args.end());
    run_result result = shard(args, dir.path());
    EXPECT_EQ(result.status, 1) << result.describe();
    EXPECT_NE(result.err.find(r.message), std::string::npos) << result.describe();
    EXPECT_FALSE(dir.exists("out/details_molecules.txt"));
  }
  EXPECT_TRUE(dir.exists("split/shard_000/molecules.txt"));
}

// A manifest edited by hand is held against the split's record of every
// shard before any shard runs: a row that names another shard's file (with
// that file's true checksum), or a cut moved by one graph, would otherwise
// merge to wrong counts or shifted graph ids with status 0.
TEST(ShardRun, EditedManifestRowsAreRefusedNamingTheRow) {
  scratch_dir dir;
  tessera_test::molecule_fixture(dir);
  run_result split_run = shard({"split", "molecules.txt", "2", "split"}, dir.path());
  ASSERT_EQ(split_run.status, 0) << split_run.describe();
  const std::vector<std::string> lines = split(dir.read("split/manifest.tsv"), '\n');
  const std::vector<manifest_row> rows = read_manifest(dir, "split/manifest.tsv");
  ASSERT_EQ(rows.size(), 2u);
  auto text = [](const manifest_row& r) {
    return std::to_string(r.shard) + "\t" + std::to_string(r.first_id) + "\t" + std::to_string(r.graphs) + "\t" +
           std::to_string(r.bytes) + "\t" + r.sha256 + "\t" + r.file + "\n";
  };
  manifest_row foreign = rows[0];
  foreign.sha256 = rows[1].sha256;
  foreign.file = rows[1].file;
  manifest_row shorter = rows[0], later = rows[1];
  shorter.graphs -= 1;
  later.first_id -= 1;
  later.graphs += 1;
  struct row {
    const char* what;
    std::string table;
    std::string message;
  };
  const std::vector<row> cases = {
      {"another shard's file with its checksum", text(foreign) + text(rows[1]),
       "row 3 (shard 0): its file 'shard_001/molecules.txt' is shard 1 of the split"},
      {"the cut moved by one graph", text(shorter) + text(later),
       "row 3 (shard 0): graphs " + std::to_string(shorter.graphs) + ", where the split's record"},
  };
  for (const row& c : cases) {
    SCOPED_TRACE(c.what);
    dir.write("split/manifest.tsv", lines[0] + "\n" + lines[1] + "\n" + c.table);
    run_result r = shard({"run", "split/manifest.tsv", "q", "out", "--tool", tessera_test::tool_binary(), "--", "-s"},
                         dir.path());
    EXPECT_EQ(r.status, 1) << r.describe();
    EXPECT_NE(r.err.find("shard: manifest split/manifest.tsv, " + c.message), std::string::npos) << r.describe();
    EXPECT_FALSE(dir.exists("out/shard_000"));
    EXPECT_FALSE(dir.exists("out/details_molecules.txt"));
  }
}

// Links planted at every name a run writes in OUTDIR lead to a file and a
// directory of the user's: the run replaces the links as entries of OUTDIR
// and leaves what they lead to as it was.
TEST(ShardRun, LinksPlantedAtTheRunsOutputNamesAreNotFollowed) {
  scratch_dir dir;
  tessera_test::molecule_fixture(dir);
  run_result split_run = shard({"split", "molecules.txt", "2", "split"}, dir.path());
  ASSERT_EQ(split_run.status, 0) << split_run.describe();
  dir.write("victim.txt", "keep me\n");
  dir.write("user/precious.txt", "mine\n");
  dir.make_dir("out");
  for (const char* name : {"queries.tsv", "queries.tsv.part", "joblog", "details_molecules.txt",
                           "results_molecules.txt", "answers_molecules.txt"})
    std::filesystem::create_symlink(dir.file("victim.txt"), dir.file(std::string("out/") + name));
  std::filesystem::create_directory_symlink(dir.file("user"), dir.file("out/mappings_molecules.txt"));
  const std::vector<std::string> mode = {"-s", "--answers", "--mappings"};
  std::vector<std::string> args = {"run", "split/manifest.tsv", "q", "out", "--tool", tessera_test::tool_binary(), "--"};
  args.insert(args.end(), mode.begin(), mode.end());
  run_result r = shard(args, dir.path());
  ASSERT_EQ(r.status, 0) << r.describe();
  EXPECT_EQ(dir.read("victim.txt"), "keep me\n");
  EXPECT_EQ(dir.files("user"), std::vector<std::string>{"precious.txt"});
  EXPECT_EQ(dir.read("user/precious.txt"), "mine\n");
  tessera_test::unsharded_run(dir, mode);
  tessera_test::expect_same_reports(dir, "out");
}

// A shard that fails stops the run before the merge and is named with its
// log; --resume then runs that shard alone and merges.
TEST(ShardRun, FailedShardFailsTheRunAndResumeRunsItAlone) {
  scratch_dir dir;
  tessera_test::molecule_fixture(dir);
  run_result split_run = shard({"split", "molecules.txt", "3", "split"}, dir.path());
  ASSERT_EQ(split_run.status, 0) << split_run.describe();
  const std::string good = dir.read("split/shard_001/molecules.txt");
  dir.write("split/shard_001/molecules.txt", good + "#extra\n1\nC\n0\n");
  const std::vector<std::string> run = {"run", "split/manifest.tsv", "q", "out", "--tool",
                                        tessera_test::tool_binary(), "--", "-s"};

  run_result failed = shard(run, dir.path());
  EXPECT_EQ(failed.status, 1) << failed.describe();
  EXPECT_NE(failed.err.find("shard 1 failed; log '"), std::string::npos) << failed.describe();
  EXPECT_NE(failed.err.find("does not match the manifest's checksum"), std::string::npos)
      << failed.describe();
  EXPECT_EQ(failed.err.find("shard 0 failed"), std::string::npos) << failed.describe();
  EXPECT_FALSE(dir.exists("out/details_molecules.txt"));
  EXPECT_FALSE(dir.exists("out/results_molecules.txt"));

  dir.write("split/shard_001/molecules.txt", good);
  std::vector<std::string> resume = run;
  resume.insert(resume.begin() + 4, "--resume");
  run_result resumed = shard(resume, dir.path());
  ASSERT_EQ(resumed.status, 0) << resumed.describe();
  EXPECT_NE(resumed.out.find("running 1 of 3 shards"), std::string::npos) << resumed.out;
  tessera_test::unsharded_run(dir, {"-s"});
  tessera_test::expect_same_reports(dir, "out");

  // Other switches, or another split, are another run: --resume reruns
  // every shard.
  resume.back() = "-n";
  resumed = shard(resume, dir.path());
  ASSERT_EQ(resumed.status, 0) << resumed.describe();
  EXPECT_NE(resumed.out.find("running 3 of 3 shards"), std::string::npos) << resumed.out;
  split_run = shard({"split", "molecules.txt", "2", "split2"}, dir.path());
  ASSERT_EQ(split_run.status, 0) << split_run.describe();
  resume[1] = "split2/manifest.tsv";
  resumed = shard(resume, dir.path());
  ASSERT_EQ(resumed.status, 0) << resumed.describe();
  EXPECT_NE(resumed.out.find("running 2 of 2 shards"), std::string::npos) << resumed.out;
  tessera_test::unsharded_run(dir, {"-n"});
  tessera_test::expect_same_reports(dir, "out");

  run_result broken_tool = shard({"run", "split/manifest.tsv", "q", "out2", "--tool", "/bin/false"}, dir.path());
  EXPECT_EQ(broken_tool.status, 1) << broken_tool.describe();
  EXPECT_NE(broken_tool.err.find("3 shards failed; nothing merged"), std::string::npos)
      << broken_tool.describe();
  EXPECT_NE(broken_tool.err.find("the build failed (exit status 1)"), std::string::npos)
      << broken_tool.describe();
}

// Two "hosts" without a shared file system: a stand-in for ssh runs each
// remote command in a directory of its own per host, so every file a shard
// needs must come through GNU parallel's transfer, and its reports through
// the return.
TEST(ShardRun, RemoteHostsWithAndWithoutASharedFileSystem) {
  scratch_dir dir;
  tessera_test::molecule_fixture(dir);
  // A stand-in for ssh: each host is a directory, entered as a login would,
  // with the HOME and SHELL that sshd gives every session (GNU parallel's
  // remote wrapper runs the command through $SHELL).
  dir.write("fake_ssh", R"(#!/bin/bash
while [[ $1 == -* ]]; do case $1 in -l|-p|-o|-S|-i) shift 2 ;; *) shift ;; esac; done
host=$1
shift
[[ ${1:-} == -- ]] && shift
mkdir -p ")" + dir.file("hosts") + R"(/$host" && cd ")" + dir.file("hosts") + R"(/$host" && HOME=$PWD SHELL=/bin/bash exec bash -c "$*"
)");
  ASSERT_EQ(chmod(dir.file("fake_ssh").c_str(), 0755), 0);
  run_result split_run = shard({"split", "molecules.txt", "3", "split"}, dir.path());
  ASSERT_EQ(split_run.status, 0) << split_run.describe();

  setenv("PARALLEL_SSH", dir.file("fake_ssh").c_str(), 1);
  run_result r = shard({"run", "split/manifest.tsv", "q", "out", "--sshlogin", "1/hostA,1/hostB", "--transfer",
                        "--tool", tessera_test::tool_binary(), "--", "-s"},
                       dir.path());
  unsetenv("PARALLEL_SSH");
  ASSERT_EQ(r.status, 0) << r.describe();
  tessera_test::unsharded_run(dir, {"-s"});
  tessera_test::expect_same_reports(dir, "out");
  // Each shard ran the copy of the tool on its host, and came back.
  for (const char* log : {"out/shard_000/log", "out/shard_001/log", "out/shard_002/log"}) {
    const std::string text = dir.read(log);
    EXPECT_NE(text.find(dir.file("hosts/host")), std::string::npos) << text;
    EXPECT_NE(text.find("/tessera_tool -fb -s molecules.txt queries/ results/"), std::string::npos) << text;
  }
  EXPECT_FALSE(dir.exists("out/transfer"));

  // The same hosts seen as sharing the file system: nothing is copied, and
  // nothing may depend on the directory a remote command starts in.
  setenv("PARALLEL_SSH", dir.file("fake_ssh").c_str(), 1);
  r = shard({"run", "split/manifest.tsv", "q", "shared", "--sshlogin", "1/hostA,1/hostB", "--tool",
             tessera_test::tool_binary(), "--", "-s"},
            dir.path());
  unsetenv("PARALLEL_SSH");
  ASSERT_EQ(r.status, 0) << r.describe();
  tessera_test::expect_same_reports(dir, "shared");
  EXPECT_NE(dir.read("shared/shard_000/log").find(tessera_test::tool_binary() + " -fb -s"), std::string::npos);

  // A host that cannot be reached: no shard starts, so none leaves a log, and
  // the run says so instead of pointing at logs that do not exist.
  dir.write("dead_ssh", "#!/bin/bash\necho 'ssh: connect to host: Connection refused' >&2\nexit 255\n");
  ASSERT_EQ(chmod(dir.file("dead_ssh").c_str(), 0755), 0);
  setenv("PARALLEL_SSH", dir.file("dead_ssh").c_str(), 1);
  r = shard({"run", "split/manifest.tsv", "q", "unreached", "--sshlogin", "1/hostC", "--tool",
             tessera_test::tool_binary(), "--", "-s"},
            dir.path());
  unsetenv("PARALLEL_SSH");
  EXPECT_EQ(r.status, 1) << r.describe();
  EXPECT_NE(r.err.find("shard 0 failed before it wrote a log"), std::string::npos) << r.describe();
  EXPECT_EQ(r.err.find("failed; log"), std::string::npos) << r.describe();
  EXPECT_FALSE(dir.exists("unreached/details_molecules.txt"));
}

// Every path the script is given may start with '-' (which the commands it
// hands them to would take for an option): split, run and merge alone.
TEST(ShardRun, PathsThatStartWithADashAreNotTakenForOptions) {
  scratch_dir dir;
  tessera_test::molecule_fixture(dir);
  // The reference run reads q/: the same directory, so the same query order.
  std::filesystem::rename(dir.file("q"), dir.file("-q x"));
  std::filesystem::create_directory_symlink("-q x", dir.file("q"));
  dir.make_dir("-t");
  std::filesystem::copy_file(tessera_test::tool_binary(), dir.file("-t/tool"));
  run_result r = shard({"split", "molecules.txt", "2", "-split"}, dir.path());
  ASSERT_EQ(r.status, 0) << r.describe();
  r = shard({"run", "-split/manifest.tsv", "-q x", "-out", "--tool", "-t/tool", "--", "-s"}, dir.path());
  ASSERT_EQ(r.status, 0) << r.describe();
  tessera_test::unsharded_run(dir, {"-s"});
  tessera_test::expect_same_reports(dir, "-out");
  std::filesystem::remove(dir.file("-out/details_molecules.txt"));
  r = shard({"merge", "-split/manifest.tsv", "-out"}, dir.path());
  ASSERT_EQ(r.status, 0) << r.describe();
  tessera_test::expect_same_reports(dir, "-out");
}

// Query file names as users give them, each one through the run's list of
// queries, the shards' reports and every merged file.
TEST(ShardRun, QueryFileNamesWithOddCharactersMergeAsOneRun) {
  scratch_dir dir;
  tessera_test::molecule_fixture(dir);
  const std::vector<std::string> files = dir.files("q");
  const std::vector<std::string> names = {"with blank.txt", "with\ttab.txt", "-dash.txt", ".hidden.txt",
                                          std::string(200, 'L') + ".txt"};
  ASSERT_GE(files.size(), names.size());
  for (std::size_t i = 0; i < names.size(); ++i)
    std::filesystem::rename(dir.file("q/" + files[i]), dir.file("q/" + names[i]));
  run_result r = shard({"split", "molecules.txt", "3", "split"}, dir.path());
  ASSERT_EQ(r.status, 0) << r.describe();
  const std::vector<std::string> mode = {"--answers", "--mappings"};
  std::vector<std::string> args = {"run", "split/manifest.tsv", "q", "out", "--jobs", "3",
                                   "--tool", tessera_test::tool_binary(), "--"};
  args.insert(args.end(), mode.begin(), mode.end());
  r = shard(args, dir.path());
  ASSERT_EQ(r.status, 0) << r.describe();
  tessera_test::unsharded_run(dir, mode);
  tessera_test::expect_same_reports(dir, "out");
}

// Entries of the queries directory that the tool skips (a FIFO, a dangling
// link) are no queries of the run either: reading a FIFO would block the
// run before any shard starts, and a listed query no shard reports would
// fail the merge.
TEST(ShardRun, EntriesThatAreNoRegularFilesAreSkippedAsTheToolSkipsThem) {
  scratch_dir dir;
  tessera_test::molecule_fixture(dir);
  const std::string fifo = dir.file("q/a fifo.txt");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  std::filesystem::create_symlink("/nonexistent/query.txt", dir.file("q/dangling.txt"));
  run_result r = shard({"split", "molecules.txt", "2", "split"}, dir.path());
  ASSERT_EQ(r.status, 0) << r.describe();
  r = shard({"run", "split/manifest.tsv", "q", "out", "--tool", tessera_test::tool_binary(), "--", "-s"},
            dir.path(), 30);
  // A reader the killed script left blocked on the FIFO gets its end of file.
  const int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
  if (writer >= 0) close(writer);
  ASSERT_FALSE(r.timed_out) << "the run hung on the FIFO";
  ASSERT_EQ(r.status, 0) << r.describe();
  EXPECT_NE(r.out.find("(40 queries)"), std::string::npos) << r.out;
  tessera_test::unsharded_run(dir, {"-s"});
  tessera_test::expect_same_reports(dir, "out");
}

// ---------------------------------------------------------------- merge alone

// Two shards' reports as a run leaves them: the first shard holds graphs
// 0..9, the second starts at graph 10.
void write_run(const scratch_dir& dir, const std::string& details0, const std::string& details1) {
  dir.write("split/manifest.tsv",
            "dataset\tdata.txt\t15\t300\n"
            "shard\tfirst_id\tgraphs\tbytes\tsha256\tfile\n"
            "0\t0\t10\t200\t0\tshard_000/data.txt\n"
            "1\t10\t5\t100\t0\tshard_001/data.txt\n");
  dir.write("out/queries.tsv", "b.txt\t3\na.txt\t1\nc.txt\t1\n");
  const std::string details[] = {details0, details1};
  for (int s = 0; s < 2; ++s) {
    const std::string d = "out/shard_00" + std::to_string(s) + "/";
    dir.write(d + "done", s ? "-s\n10\t5\t0\n" : "-s\n0\t10\t0\n");
    dir.write(d + "started", s ? "100.5\n" : "100.0\n");
    dir.write(d + "finished", s ? "103.0\n" : "101.0\n");
    dir.write(d + "results/details_data.txt", details[s]);
  }
}

const std::string header = tessera_test::details_header;

TEST(ShardMerge, SumsCountsAndTimesAndAveragesTheMergedRows) {
  scratch_dir dir;
  write_run(dir,
            header + "\na.txt,0.001,0.250,4,2,7,0.252,40\nb.txt,0.010,0.000,0,0,0,0.011,0"
                     "\nc.txt,0.101,0.100,1,1,1,0.200,9",
            header + "\nc.txt,0.002,0.003,2,1,100,0.006,5\nb.txt,0.020,1.999,3,3,3,2.020,30"
                     "\na.txt,0.002,0.001,1,0,0,0.004,3");
  run_result r = shard({"merge", "split/manifest.tsv", "out"}, dir.path());
  ASSERT_EQ(r.status, 0) << r.describe();
  // Rows in the run's query order; a query's times are the shards' sums.
  EXPECT_EQ(dir.read("out/details_data.txt"),
            header + "\nb.txt,0.030,1.999,3,3,3,2.031,30\na.txt,0.003,0.251,5,2,7,0.256,43"
                     "\nc.txt,0.103,0.103,3,2,101,0.206,14");
  // Size 1 holds a and c: every value the mean of their merged rows.
  EXPECT_EQ(dir.read("out/results_data.txt"),
            std::string(tessera_test::results_header) +
                "\n1,0.053,0.177,4.000,2.000,54.000,0.231,28.500"
                "\n3,0.030,1.999,3.000,3.000,3.000,2.031,30.000\n");
  EXPECT_NE(r.out.find("wall 3.0 s, slowest shard 1 (2.5 s)"), std::string::npos) << r.out;
  EXPECT_FALSE(dir.exists("out/answers_data.txt"));
}

// Shards that met the queries in the run's order are merged as streams, the
// others in memory: the same rows either way.
TEST(ShardMerge, AnswersGetGlobalGraphIdsAndKeepTheirQuoting) {
  const std::string rows = "\na.txt,0.001,0.001,1,1,1,0.002,1\nb.txt,0.001,0.001,1,1,1,0.002,1"
                           "\nc.txt,0.001,0.001,0,0,0,0.002,0";
  const std::string answers_header = "QueryName,GraphId,GraphName,Matches,Occurrences\n";
  const std::string b0 = "b.txt,9,\"#g \"\"9\"\",\nx\",1,1\n";
  const std::string a0 = "\"a,\"\"txt\",3,#3,2,\n";
  const std::string expected = answers_header + b0 + "b.txt,10,#10,4,4\n" + "\"a,\"\"txt\",3,#3,2,\n" +
                               "\"a,\"\"txt\",12,#12,1,1\n";
  for (const std::string& shard0 : {b0 + a0, a0 + b0}) {
    SCOPED_TRACE(shard0);
    scratch_dir dir;
    write_run(dir, header + rows, header + rows);
    dir.write("out/queries.tsv", "b.txt\t3\na,\"txt\t1\nc.txt\t1\n");
    dir.write("out/shard_000/results/answers_data.txt", answers_header + shard0);
    dir.write("out/shard_001/results/answers_data.txt",
              answers_header + "b.txt,0,#10,4,4\n\"a,\"\"txt\",2,#12,1,1\n");
    // The details name the query as the file is named.
    const std::string named = header + "\na,\"txt,0.001,0.001,1,1,1,0.002,1\nb.txt,0.001,0.001,1,1,1,0.002,1"
                                       "\nc.txt,0.001,0.001,0,0,0,0.002,0";
    dir.write("out/shard_000/results/details_data.txt", named);
    dir.write("out/shard_001/results/details_data.txt", named);
    run_result r = shard({"merge", "split/manifest.tsv", "out"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.describe();
    EXPECT_EQ(dir.read("out/answers_data.txt"), expected);

    std::remove(dir.file("out/shard_001/results/answers_data.txt").c_str());
    r = shard({"merge", "split/manifest.tsv", "out"}, dir.path());
    EXPECT_EQ(r.status, 1) << r.describe();
    EXPECT_NE(r.err.find("only 1 of 2 shards wrote answers"), std::string::npos) << r.describe();
  }
}

TEST(ShardMerge, RefusesShardsThatDidNotRunTheSameQueries) {
  struct row {
    const char* what;
    std::string details1;
    const char* message;
  };
  const std::string a = "\na.txt,0.001,0.001,1,1,1,0.002,1";
  const std::string b = "\nb.txt,0.001,0.001,1,1,1,0.002,1";
  const std::string c = "\nc.txt,0.001,0.001,1,1,1,0.002,1";
  const std::vector<row> rows = {
      {"a query missing", header + a + b, "query c.txt is in 1 of 2 shard reports"},
      {"a query twice", header + a + b + c + a, "query a.txt appears twice"},
      {"a query of another run", header + a + b + c + "\nd.txt,0.001,0.001,1,1,1,0.002,1",
       "query d.txt is not in the queries directory of the run"},
      {"another header", header + ",TimedOut" + a + ",0" + b + ",0" + c + ",0",
       "its header differs from the first shard's"},
      {"a row cut short", header + a + b + "\nc.txt,0.001,0.001,1", "4 columns instead of 8"},
      {"a count that is not a number", header + a + b + "\nc.txt,0.001,0.001,x,1,1,0.002,1",
       "Candidates is not a number: x"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    scratch_dir dir;
    write_run(dir, header + a + b + c, r.details1);
    run_result result = shard({"merge", "split/manifest.tsv", "out"}, dir.path());
    EXPECT_EQ(result.status, 1) << result.describe();
    EXPECT_NE(result.err.find(r.message), std::string::npos) << result.describe();
    EXPECT_FALSE(dir.exists("out/details_data.txt"));
    EXPECT_FALSE(dir.exists("out/results_data.txt"));
  }

  scratch_dir dir;
  write_run(dir, header + a + b + c, header + a + b + c);
  dir.write("out/shard_001/done", "-n\n10\t5\t0\n");
  run_result mixed = shard({"merge", "split/manifest.tsv", "out"}, dir.path());
  EXPECT_EQ(mixed.status, 1) << mixed.describe();
  EXPECT_NE(mixed.err.find("the shards were run with different find switches"), std::string::npos)
      << mixed.describe();
  dir.write("out/shard_001/done", "-s\n10\t5\t1\n");
  run_result foreign = shard({"merge", "split/manifest.tsv", "out"}, dir.path());
  EXPECT_EQ(foreign.status, 1) << foreign.describe();
  EXPECT_NE(foreign.err.find("are not those of shard 1 of 'split/manifest.tsv' (another split?)"),
            std::string::npos)
      << foreign.describe();
  std::remove(dir.file("out/shard_001/done").c_str());
  run_result unfinished = shard({"merge", "split/manifest.tsv", "out"}, dir.path());
  EXPECT_EQ(unfinished.status, 1) << unfinished.describe();
  EXPECT_NE(unfinished.err.find("shard 1 has not finished"), std::string::npos) << unfinished.describe();
}

// With a time limit the reports carry a last TimedOut column: a query timed
// out when it did on any shard, and the means of a size leave such queries
// out (their counts are partial) while TimedOut counts them.
TEST(ShardMerge, TimedOutQueriesAreMarkedAndLeftOutOfTheMeans) {
  scratch_dir dir;
  const std::string h = header + ",TimedOut";
  write_run(dir, h + "\na.txt,0.001,0.001,1,1,1,0.002,1,0\nb.txt,0.001,0.001,1,1,1,0.002,1,1"
                     "\nc.txt,0.001,0.001,1,1,1,0.002,1,0",
            h + "\na.txt,0.005,0.005,5,5,5,0.010,5,1\nb.txt,0.001,0.001,1,1,1,0.002,1,0"
                "\nc.txt,0.001,0.001,1,1,1,0.002,1,0");
  run_result r = shard({"merge", "split/manifest.tsv", "out"}, dir.path());
  ASSERT_EQ(r.status, 0) << r.describe();
  EXPECT_EQ(dir.read("out/details_data.txt"),
            h + "\nb.txt,0.002,0.002,2,2,2,0.004,2,1\na.txt,0.006,0.006,6,6,6,0.012,6,1"
                "\nc.txt,0.002,0.002,2,2,2,0.004,2,0");
  // Size 1: c alone finished; size 3: no query finished.
  EXPECT_EQ(dir.read("out/results_data.txt"),
            std::string(tessera_test::results_header) +
                ",TimedOut\n1,0.002,0.002,2.000,2.000,2.000,0.004,2.000,1"
                "\n3,0.000,0.000,0.000,0.000,0.000,0.000,0.000,1\n");
}

// Times written with more decimals are summed and averaged with as many; the
// mean counts keep three.
TEST(ShardMerge, TimesKeepTheirDecimals) {
  scratch_dir dir;
  write_run(dir,
            header + "\na.txt,0.000001,0.250000,4,2,7,0.250002,40\nb.txt,0.1,0.1,0,0,0,0.1,0"
                     "\nc.txt,0.000002,0.000003,1,1,1,0.000006,9",
            header + "\na.txt,0.000002,0.000001,1,0,0,0.000004,3\nb.txt,0.1,0.1,0,0,0,0.1,0"
                     "\nc.txt,0.000003,0.000004,2,1,100,0.000008,5");
  run_result r = shard({"merge", "split/manifest.tsv", "out"}, dir.path());
  EXPECT_EQ(r.status, 1) << r.describe();
  EXPECT_NE(r.err.find("FilteringTime has another number of decimals"), std::string::npos) << r.describe();

  write_run(dir,
            header + "\na.txt,0.000001,0.250000,4,2,7,0.250002,40\nb.txt,0.100000,0.100000,0,0,0,0.100000,0"
                     "\nc.txt,0.000002,0.000003,1,1,1,0.000006,9",
            header + "\na.txt,0.000002,0.000001,1,0,0,0.000004,3\nb.txt,0.100000,0.100000,0,0,0,0.100000,0"
                     "\nc.txt,0.000003,0.000004,2,1,100,0.000008,5");
  r = shard({"merge", "split/manifest.tsv", "out"}, dir.path());
  ASSERT_EQ(r.status, 0) << r.describe();
  EXPECT_EQ(dir.read("out/details_data.txt"),
            header + "\nb.txt,0.200000,0.200000,0,0,0,0.200000,0\na.txt,0.000003,0.250001,5,2,7,0.250006,43"
                     "\nc.txt,0.000005,0.000007,3,2,101,0.000014,14");
  EXPECT_EQ(dir.read("out/results_data.txt"),
            std::string(tessera_test::results_header) +
                "\n1,0.000004,0.125004,4.000,2.000,54.000,0.125010,28.500"
                "\n3,0.200000,0.200000,0.000,0.000,0.000,0.200000,0.000\n");
}

}  // namespace
