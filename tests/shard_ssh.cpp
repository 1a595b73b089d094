// scripts/shard.sh on several hosts through a real ssh: two sshd on loopback
// started by the test itself (tests/ssh_hosts.sh), each "host" the same user
// on an sshd of its own and in a login directory of its own (home_a, home_b),
// so that without a shared file system a shard sees only what GNU parallel
// copied to its host. The merged reports must equal one run over the whole
// dataset. Hosts that do not come up fail the test with sshd's log: it never
// passes by skipping.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "tests/shard_runs.h"
#include "tests/tool_runner.h"

namespace {

using tessera_test::run_result;
using tessera_test::scratch_dir;
using tessera_test::shard;

// One job of GNU parallel's joblog: where a shard ran and what travelled.
struct job {
  std::string host;      // the ssh config's host name
  long sent = 0;         // bytes transferred to the host for the job
  long received = 0;     // bytes returned from it
  int exit_status = -1;  // the remote command's, or ssh's 255
};

// The joblog's jobs by shard, for runs whose remote command names the copied
// tool ("... task MANIFEST QUERIES . <shard> ./tessera_tool -- ...").
std::map<int, job> jobs_by_shard(const std::string& joblog) {
  std::map<int, job> jobs;
  const std::regex shard_before_tool(" ([0-9]+) \\./tessera_tool -- ");
  const std::vector<std::string> lines = tessera_test::split(joblog, '\n');
  for (std::size_t l = 1; l < lines.size(); ++l) {
    const std::vector<std::string> cells = tessera_test::split(lines[l], '\t');
    std::smatch m;
    if (cells.size() < 9 || !std::regex_search(cells[8], m, shard_before_tool)) continue;
    job j;
    j.host = cells[1].substr(cells[1].find_last_of(' ') + 1);
    j.sent = std::stol(cells[4]);
    j.received = std::stol(cells[5]);
    j.exit_status = std::stoi(cells[6]);
    jobs[std::stoi(m[1])] = j;
  }
  return jobs;
}

// The hosts live as long as the test suite; their sshd are stopped even when
// a test fails.
class SshShard : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    hosts_ = new scratch_dir;
    // GNU parallel and ssh keep what they write to HOME here, not in the
    // user's home; CI may not set HOME at all.
    hosts_->make_dir("client_home");
    setenv("HOME", hosts_->file("client_home").c_str(), 1);
    const run_result started = hosts_script("start");
    started_ok_ = started.status == 0;
    start_report_ = started.describe();
    if (started_ok_) {
      config_ = started.out;
      while (!config_.empty() && config_.back() == '\n') config_.pop_back();
    }
  }
  static void TearDownTestSuite() {
    hosts_script("stop");
    delete hosts_;
    hosts_ = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(started_ok_) << "the ssh hosts did not start:\n" << start_report_; }

  static run_result hosts_script(const std::string& command) {
    return tessera_test::run_process("/bin/bash",
                                     {tessera_test::source_dir() + "/tests/ssh_hosts.sh", command, hosts_->path()},
                                     hosts_->path(), 600);
  }

  // GNU parallel's sshlogin of a host: one job at a time, through ssh with
  // the hosts' own client configuration.
  static std::string login(const std::string& host) { return "1/ssh -F " + config_ + " " + host; }

  // What a run left in a host's login directory.
  static std::vector<std::string> left_on(const std::string& host) { return hosts_->files("home_" + host); }

  // A run's reports are merged from what came back from the hosts; the
  // hosts' copies go, so that the next run starts from empty hosts.
  static void clear_hosts() {
    for (const char* host : {"home_a", "home_b"})
      for (const auto& entry : std::filesystem::directory_iterator(hosts_->file(host)))
        std::filesystem::remove_all(entry.path());
  }

  static scratch_dir* hosts_;
  static bool started_ok_;
  static std::string start_report_;
  static std::string config_;
};

scratch_dir* SshShard::hosts_ = nullptr;
bool SshShard::started_ok_ = false;
std::string SshShard::start_report_;
std::string SshShard::config_;

// Paths with blanks and a leading dash go through parallel's quoting, ssh's joining
// of the command's words and the remote login shell.
TEST_F(SshShard, TwoHostsWithAndWithoutASharedFileSystemMergeToOneRun) {
  scratch_dir dir;
  tessera_test::molecule_fixture(dir);
  // An entry the tool skips: neither read nor copied to a host.
  ASSERT_EQ(mkfifo(dir.file("q/fifo.txt").c_str(), 0644), 0);
  run_result split_run = shard({"split", "molecules.txt", "3", "-split dir"}, dir.path());
  ASSERT_EQ(split_run.status, 0) << split_run.describe();
  const std::string hosts = login("tessera_a") + "," + login("tessera_b");

  // No shared file system: everything a shard needs is copied to its host,
  // and its reports come back.
  {
    SCOPED_TRACE("--transfer");
    clear_hosts();
    const std::vector<std::string> mode = {"-l", "--answers", "--mappings"};
    std::vector<std::string> args = {
        "run",    "-split dir/manifest.tsv",   "q", "-out transfer", "--sshlogin", hosts, "--transfer",
        "--tool", tessera_test::tool_binary(), "--"};
    args.insert(args.end(), mode.begin(), mode.end());
    run_result r = shard(args, dir.path());
    ASSERT_EQ(r.status, 0) << r.describe();
    EXPECT_NE(r.out.find("merged 3 shards of molecules.txt (40 queries)"), std::string::npos) << r.out;
    tessera_test::unsharded_run(dir, mode);
    tessera_test::expect_same_reports(dir, "-out transfer");

    const std::string manifest = dir.read("-split dir/manifest.tsv");
    const std::map<int, job> jobs = jobs_by_shard(dir.read("-out transfer/joblog"));
    ASSERT_EQ(jobs.size(), 3u) << dir.read("-out transfer/joblog");
    std::set<std::string> used;
    for (const auto& [s, j] : jobs) {
      SCOPED_TRACE("shard " + std::to_string(s));
      used.insert(j.host);
      EXPECT_EQ(j.exit_status, 0);
      // The shard's file went over to its host and its directory came back.
      const std::string row = tessera_test::split(manifest, '\n')[2 + s];
      EXPECT_GE(j.sent, std::stol(tessera_test::split(row, '\t')[3]));
      EXPECT_GT(j.received, 0);
      // It ran the host's copy of the tool, in the host's login directory.
      const std::string home = j.host == "tessera_a" ? "home_a" : "home_b";
      const std::string log = dir.read("-out transfer/shard_00" + std::to_string(s) + "/log");
      EXPECT_NE(
          log.find(hosts_->file(home) + "/tessera_tool -fb -l --answers --mappings molecules.txt queries/ results/"),
          std::string::npos)
          << log;
    }
    EXPECT_EQ(used, (std::set<std::string>{"tessera_a", "tessera_b"}));
    // The hosts keep only the small shard directories that came back: no
    // tool, script, manifest, queries, shard file or database.
    const std::regex kept("shard_00[0-2]/(log|done|started|finished|results/.+)");
    for (const char* host : {"a", "b"})
      for (const std::string& f : left_on(host)) EXPECT_TRUE(std::regex_match(f, kept)) << host << ": " << f;
    EXPECT_FALSE(dir.exists("-out transfer/transfer"));
  }

  // A shared file system: the same paths on both hosts, nothing copied, and
  // nothing may depend on the directory a login starts in.
  {
    SCOPED_TRACE("shared file system");
    clear_hosts();
    run_result r = shard({"run", "-split dir/manifest.tsv", "q", "-out shared", "--sshlogin", hosts, "--tool",
                          tessera_test::tool_binary(), "--", "-s"},
                         dir.path());
    ASSERT_EQ(r.status, 0) << r.describe();
    tessera_test::unsharded_run(dir, {"-s"});
    tessera_test::expect_same_reports(dir, "-out shared");
    const std::string joblog = dir.read("-out shared/joblog");
    EXPECT_NE(joblog.find(" tessera_a\t"), std::string::npos) << joblog;
    EXPECT_NE(joblog.find(" tessera_b\t"), std::string::npos) << joblog;
    EXPECT_NE(dir.read("-out shared/shard_000/log").find(tessera_test::tool_binary() + " -fb -s"), std::string::npos);
    EXPECT_EQ(left_on("a"), std::vector<std::string>{});
    EXPECT_EQ(left_on("b"), std::vector<std::string>{});
  }
}

// A host that refuses the login: the shards sent there fail the run, each
// named, the others finish, and nothing is merged.
TEST_F(SshShard, RefusedLoginFailsItsShardsAndNothingIsMerged) {
  scratch_dir dir;
  tessera_test::molecule_fixture(dir);
  run_result split_run = shard({"split", "molecules.txt", "3", "split"}, dir.path());
  ASSERT_EQ(split_run.status, 0) << split_run.describe();
  clear_hosts();
  run_result r =
      shard({"run", "split/manifest.tsv", "q", "out", "--sshlogin", login("tessera_a") + "," + login("tessera_refused"),
             "--transfer", "--tool", tessera_test::tool_binary(), "--", "-s"},
            dir.path());
  EXPECT_EQ(r.status, 1) << r.describe();
  EXPECT_NE(r.err.find("Permission denied (publickey)"), std::string::npos) << r.describe();
  const std::map<int, job> jobs = jobs_by_shard(dir.read("out/joblog"));
  ASSERT_EQ(jobs.size(), 3u) << dir.read("out/joblog");
  int refused = 0;
  for (const auto& [s, j] : jobs) {
    SCOPED_TRACE("shard " + std::to_string(s) + " on " + j.host);
    const std::string named = "shard " + std::to_string(s) + " failed before it wrote a log";
    if (j.host == "tessera_refused") {
      ++refused;
      EXPECT_EQ(j.exit_status, 255);
      EXPECT_NE(r.err.find(named), std::string::npos) << r.describe();
    } else {
      EXPECT_EQ(r.err.find("shard " + std::to_string(s) + " failed"), std::string::npos) << r.describe();
      EXPECT_TRUE(dir.exists("out/shard_00" + std::to_string(s) + "/done"));
    }
  }
  EXPECT_GT(refused, 0) << dir.read("out/joblog");
  EXPECT_NE(r.err.find(std::to_string(refused) + " shards failed; nothing merged"), std::string::npos) << r.describe();
  EXPECT_FALSE(dir.exists("out/details_molecules.txt"));
  EXPECT_FALSE(dir.exists("out/results_molecules.txt"));
}

}  // namespace
