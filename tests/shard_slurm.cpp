// scripts/shard.sh on Slurm: a one-node cluster started by the test itself
// (tests/slurm_cluster.sh), the shards run as a job array and merged by a
// job that depends on it, the merged reports equal to one run over the whole
// dataset. A cluster that does not come up fails the test with the daemons'
// logs: this test never passes by skipping.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/shard_runs.h"
#include "tests/tool_runner.h"

namespace {

using tessera_test::run_result;
using tessera_test::scratch_dir;
using tessera_test::shard;

// The cluster lives as long as the test suite; its daemons are stopped even
// when a test fails.
class SlurmShard : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    cluster_ = new scratch_dir;
    // munged serves its socket only from directories that everyone may enter.
    std::filesystem::permissions(cluster_->path(), std::filesystem::perms(0755));
    const run_result started = cluster_script("start");
    started_ok_ = started.status == 0;
    start_report_ = started.describe();
    if (started_ok_) {
      std::string conf = started.out;
      while (!conf.empty() && conf.back() == '\n') conf.pop_back();
      // sbatch, squeue and sinfo of the script under test find the cluster here.
      setenv("SLURM_CONF", conf.c_str(), 1);
    }
  }
  static void TearDownTestSuite() {
    cluster_script("stop");
    delete cluster_;
    cluster_ = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(started_ok_) << "Slurm did not start:\n" << start_report_; }

  static run_result cluster_script(const std::string& command) {
    return tessera_test::run_process(
        "/bin/bash", {tessera_test::source_dir() + "/tests/slurm_cluster.sh", command, cluster_->file("slurm")},
        cluster_->path(), 600);
  }

  static scratch_dir* cluster_;
  static bool started_ok_;
  static std::string start_report_;
};

scratch_dir* SlurmShard::cluster_ = nullptr;
bool SlurmShard::started_ok_ = false;
std::string SlurmShard::start_report_;

TEST_F(SlurmShard, JobArrayMergesToTheCountsOfOneRun) {
  scratch_dir dir;
  tessera_test::molecule_fixture(dir);
  run_result split_run = shard({"split", "molecules.txt", "5", "split"}, dir.path());
  ASSERT_EQ(split_run.status, 0) << split_run.describe();
  // No switches at all, and the switches that add files to merge.
  int run = 0;
  for (const std::vector<std::string>& mode :
       std::vector<std::vector<std::string>>{{}, {"-l", "--answers", "--mappings"}}) {
    SCOPED_TRACE(mode.size());
    const std::string out = "out" + std::to_string(run++);
    std::vector<std::string> args = {"run",    "split/manifest.tsv", "q",     out, "--engine", "slurm",
                                     "--jobs", "4",                  "--tool", tessera_test::tool_binary(),
                                     "--"};
    args.insert(args.end(), mode.begin(), mode.end());
    run_result r = shard(args, dir.path());
    ASSERT_EQ(r.status, 0) << r.describe();
    EXPECT_NE(r.out.find("shard array job "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("merged 5 shards of molecules.txt (40 queries)"), std::string::npos) << r.out;
    // Every task wrote its Slurm output beside its shard, and the merge ran as a job.
    for (int s = 0; s < 5; ++s) EXPECT_TRUE(dir.exists(out + "/slurm_" + std::to_string(s) + ".out"));
    EXPECT_TRUE(dir.exists(out + "/merge.out"));
    tessera_test::unsharded_run(dir, mode);
    tessera_test::expect_same_reports(dir, out);
  }
}

TEST_F(SlurmShard, FailedTaskCancelsTheMergeAndNamesTheShard) {
  scratch_dir dir;
  tessera_test::molecule_fixture(dir);
  run_result split_run = shard({"split", "molecules.txt", "3", "split"}, dir.path());
  ASSERT_EQ(split_run.status, 0) << split_run.describe();
  dir.write("split/shard_002/molecules.txt", dir.read("split/shard_002/molecules.txt") + "\n");
  run_result r = shard({"run", "split/manifest.tsv", "q", "out", "--engine", "slurm", "--tool",
                        tessera_test::tool_binary(), "--", "-s"},
                       dir.path());
  EXPECT_EQ(r.status, 1) << r.describe();
  EXPECT_NE(r.err.find("shard 2 failed; log '"), std::string::npos) << r.describe();
  EXPECT_EQ(r.err.find("shard 1 failed"), std::string::npos) << r.describe();
  EXPECT_FALSE(dir.exists("out/details_molecules.txt"));
  EXPECT_FALSE(dir.exists("out/merge.out"));
}

}  // namespace
