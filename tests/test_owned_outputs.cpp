// The tool touches only what it writes: links and FIFOs planted at the
// names of its outputs are replaced or refused, never followed and never
// waited on; a maps directory that is not the run's own, or outputs that
// land in the queries directory, are refused before anything is written;
// and a run that is stopped (a signal, memory or threads that run out)
// leaves the earlier reports and no file of its own, while queries that
// vanish once read change nothing.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "database/db_checksum.h"
#include "tests/report_files.h"
#include "tests/tool_runner.h"

using tessera_test::run_result;
using tessera_test::run_tool;
using tessera_test::scratch_dir;

namespace fs = std::filesystem;

namespace {

const std::string find_failed =
    "\nErrore irreversibile. Impossibile generare i risultati per il filter e match\n\n";
const std::string precious = "a file of the user's, not the tool's\n";

// The bundled molecules and their 40 queries, built into res/.
void prepare(const scratch_dir& dir) {
  const std::string data = tessera_test::source_dir() + "/bench/data/";
  dir.copy_in(data + "molecules.txt", "molecules.txt");
  dir.copy_in(data + "queries", "q");
  dir.make_dir("res");
  const run_result built = run_tool({"-bb", "molecules.txt", "res/"}, dir.path());
  ASSERT_EQ(built.status, 0) << built.describe();
}

const std::vector<std::string> find_all = {"-fb", "--answers", "--mappings", "molecules.txt", "q/",
                                           "res/"};

// Every entry below the directory, links and FIFOs included, with what
// it is: the whole state a run can change.
std::map<std::string, std::string> state(const scratch_dir& dir) {
  std::map<std::string, std::string> entries;
  for (auto it = fs::recursive_directory_iterator(dir.path()); it != fs::recursive_directory_iterator();
       ++it) {
    const std::string name = fs::relative(it->path(), dir.path()).generic_string();
    const fs::file_status s = it->symlink_status();
    if (fs::is_symlink(s))
      entries[name] = "link to " + fs::read_symlink(it->path()).string();
    else if (fs::is_fifo(s))
      entries[name] = "fifo";
    else if (fs::is_directory(s))
      entries[name] = "directory";
    else
      entries[name] = dir.read(name);
  }
  return entries;
}

// Names a run leaves only when it did not clean up after itself.
std::vector<std::string> temporaries(const scratch_dir& dir) {
  std::vector<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("output.", 0) == 0 || name.rfind(".maps.", 0) == 0 ||
        name.find(".tmp.") != std::string::npos ||
        (name.size() > 7 && name[name.size() - 7] == '.' &&
         (name.rfind("details_", 0) == 0 || name.rfind("results_", 0) == 0 ||
          name.rfind("answers_", 0) == 0 || name.rfind("resbuild.txt.", 0) == 0)))
      found.push_back(fs::relative(entry.path(), dir.path()).generic_string());
  }
  return found;
}

// The details rows but for their times.
std::string counts_of(const std::string& details) {
  bool ok = false;
  std::string counts;
  for (const tessera_test::details_row& row : tessera_test::parse_details(details, ok))
    counts += row.query + "," + row.counts() + "\n";
  EXPECT_TRUE(ok) << details;
  return counts;
}

// Starts the tool, with its output thrown away, and hands its process id to
// act, which must see it ended; returns the wait status.
int run_and(const std::vector<std::string>& args, const std::string& cwd,
            const std::function<void(pid_t)>& act) {
  std::vector<std::string> owned = {tessera_test::tool_binary()};
  owned.insert(owned.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& s : owned) argv.push_back(&s[0]);
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    if (chdir(cwd.c_str()) != 0) _exit(126);
    execv(argv[0], argv.data());
    _exit(127);
  }
  act(pid);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

// ------------------------------------------------------------ planted names

// A link or a FIFO planted at each name the tool writes. Links (dangling
// ones too) are replaced by the run's own file, never written through; a
// FIFO is replaced the same way, or refused where the file is one that
// grows (the build report), and never blocks the run.
TEST(OwnedOutputs, LinksAndFifosAtOutputNamesAreNeitherFollowedNorWaitedOn) {
  struct row {
    std::string name;  // where the trap is planted
    std::vector<std::string> args;
    bool refused;  // a trap there fails the run instead of being replaced
  };
  const std::vector<std::string> build = {"-bb", "molecules.txt", "res/"};
  const std::vector<row> rows = {
      {"res/details_molecules.txt", find_all, false},
      {"res/results_molecules.txt", find_all, false},
      {"res/answers_molecules.txt", find_all, false},
      {"res/mappings_molecules.txt/q4_0.txt", find_all, false},
      {"database.data", build, false},
      {"database.data.sum", build, false},
      {"res/resbuild.txt", build, true},
  };
  enum trap { link_to_file, dangling_link, fifo };
  for (const row& r : rows) {
    for (trap t : {link_to_file, dangling_link, fifo}) {
      SCOPED_TRACE(r.name + (t == link_to_file ? " link" : t == dangling_link ? " dangling link" : " fifo"));
      scratch_dir dir;
      prepare(dir);
      ASSERT_EQ(run_tool(find_all, dir.path()).status, 0);
      const std::string good = dir.read(r.name);
      dir.write("victim.txt", precious);
      fs::remove(dir.file(r.name));
      if (t == link_to_file) fs::create_symlink(dir.file("victim.txt"), dir.file(r.name));
      if (t == dangling_link) fs::create_symlink(dir.file("nowhere.txt"), dir.file(r.name));
      if (t == fifo) {
        ASSERT_EQ(mkfifo(dir.file(r.name).c_str(), 0644), 0);
      }

      const run_result res = run_tool(r.args, dir.path(), 60);
      ASSERT_FALSE(res.timed_out) << "the run waited on the trap\n" << res.describe();
      EXPECT_EQ(dir.read("victim.txt"), precious);
      EXPECT_FALSE(dir.exists("nowhere.txt")) << "a dangling link was followed";
      EXPECT_EQ(temporaries(dir), std::vector<std::string>{});
      const fs::file_status s = fs::symlink_status(dir.file(r.name));
      if (r.refused) {
        EXPECT_EQ(res.status, 1) << res.describe();
        EXPECT_NE(res.out.find("'" + r.name + "' is not a regular file"), std::string::npos)
            << res.describe();
        EXPECT_FALSE(fs::is_regular_file(s)) << "the trap is left for the user to see";
      } else {
        EXPECT_EQ(res.status, 0) << res.describe();
        ASSERT_TRUE(fs::is_regular_file(s)) << "the trap was not replaced";
        if (r.name.find("details_") != std::string::npos) {
          EXPECT_EQ(counts_of(dir.read(r.name)), counts_of(good));
        } else if (r.name.find("database") == std::string::npos && r.name.find("results_") == std::string::npos) {
          EXPECT_EQ(dir.read(r.name), good);
        }
      }
    }
  }
}

// The build report grows by copy and rename: a hard link to someone
// else's file at its name leaves that file as it was.
TEST(OwnedOutputs, BuildReportHardLinkedToAnotherFileLeavesThatFileAlone) {
  scratch_dir dir;
  prepare(dir);
  const std::string report = dir.read("res/resbuild.txt");
  fs::remove(dir.file("res/resbuild.txt"));
  dir.write("victim.txt", report);
  fs::create_hard_link(dir.file("victim.txt"), dir.file("res/resbuild.txt"));
  const run_result r = run_tool({"-bb", "molecules.txt", "res/"}, dir.path());
  ASSERT_EQ(r.status, 0) << r.describe();
  EXPECT_EQ(dir.read("victim.txt"), report);
  const std::string grown = dir.read("res/resbuild.txt");
  EXPECT_EQ(grown.compare(0, report.size(), report), 0);
  EXPECT_EQ(tessera_test::split(grown, '\n').size(), tessera_test::split(report, '\n').size() + 1);
}

// ------------------------------------------------------------ whose files

// Outputs that would land among the queries, and maps directories the run
// cannot prove its own, are refused with status 1 before any file is
// written; the queries and the user's files are as they were.
TEST(OwnedOutputs, OutputsThatAliasTheQueriesOrOthersFilesAreRefused) {
  struct row {
    std::string name;
    std::function<void(const scratch_dir&)> plant;
    std::vector<std::string> args;
    std::string message;
  };
  auto args = [](const std::string& queries, const std::string& results) {
    return std::vector<std::string>{"-fb", "--mappings", "molecules.txt", queries, results};
  };
  const std::string maps = "res/mappings_molecules.txt";
  const std::string unusable = "Impossibile usare la cartella delle corrispondenze: '" + maps + "': ";
  const std::vector<row> rows = {
      {"maps directory linked to the queries",
       [&](const scratch_dir& d) { fs::create_symlink(d.file("q"), d.file(maps)); }, args("q/", "res/"),
       unusable + "it is a symbolic link, not a directory this tool made"},
      {"maps directory linked to a directory of the user's",
       [&](const scratch_dir& d) {
         d.write("mine/notes.txt", precious);
         fs::create_symlink(d.file("mine"), d.file(maps));
       },
       args("q/", "res/"), unusable + "it is a symbolic link, not a directory this tool made"},
      {"maps directory the tool did not make",
       [&](const scratch_dir& d) { d.write(maps + "/notes.txt", precious); }, args("q/", "res/"),
       unusable + "it holds files and no '.tessera-mappings' of an earlier run: its files are not "
                  "this tool's to remove"},
      {"maps directory that is the queries directory",
       [&](const scratch_dir& d) {
         fs::rename(d.file("q"), d.file(maps));
         d.write(maps + "/.tessera-mappings", "");
       },
       args(maps + "/", "res/"), unusable + "it is the queries directory"},
      {"results directory that is the queries directory", [](const scratch_dir&) {}, args("q/", "q/"),
       "La cartella dei risultati è la cartella delle query: 'q/'"},
      {"results directory linked to the queries directory",
       [](const scratch_dir& d) { fs::create_symlink(d.file("q"), d.file("alias")); }, args("q/", "alias/"),
       "La cartella dei risultati è la cartella delle query: 'alias/'"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    scratch_dir dir;
    prepare(dir);
    r.plant(dir);
    const std::map<std::string, std::string> before = state(dir);
    const run_result res = run_tool(r.args, dir.path());
    EXPECT_EQ(res.status, 1) << res.describe();
    EXPECT_TRUE(res.out.size() >= find_failed.size() &&
                res.out.compare(res.out.size() - find_failed.size(), find_failed.size(), find_failed) == 0)
        << res.describe();
    EXPECT_NE(res.out.find("\n" + r.message + "\n"), std::string::npos) << res.describe();
    EXPECT_TRUE(state(dir) == before) << "the refused run changed files";
  }
}

// In its own maps directory the run removes the last run's maps, and
// nothing that is not a regular file of that directory: links to the
// user's files and subdirectories stay, and so do the files they lead to.
TEST(OwnedOutputs, MapsCleanUpRemovesOnlyItsOwnKindOfFile) {
  scratch_dir dir;
  prepare(dir);
  ASSERT_EQ(run_tool(find_all, dir.path()).status, 0);
  const std::string maps = "res/mappings_molecules.txt/";
  dir.write("victim.txt", precious);
  dir.write(maps + "sub/kept.txt", precious);
  fs::create_symlink(dir.file("victim.txt"), dir.file(maps + "link.txt"));
  dir.write(maps + "stale.txt", "maps of a query no longer there\n");
  ASSERT_EQ(run_tool(find_all, dir.path()).status, 0);
  EXPECT_FALSE(dir.exists(maps + "stale.txt"));
  EXPECT_TRUE(fs::is_symlink(dir.file(maps + "link.txt")));
  EXPECT_EQ(dir.read("victim.txt"), precious);
  EXPECT_EQ(dir.read(maps + "sub/kept.txt"), precious);
  // The 40 queries' maps, the link and the subdirectory's file.
  EXPECT_EQ(tessera_test::map_files(dir, maps).size(), 40u + 2u);
}

// A name with a line break would split its row in two: such entries are
// skipped with a line each, as other unusable entries are. A tab is kept.
TEST(OwnedOutputs, QueryNamesWithControlBytesAreSkipped) {
  scratch_dir dir;
  dir.write("data.txt", "#0\n3\nC\nC\nO\n2\n0 1\n1 2\n");
  const std::string edge = "#q\n2\nC\nC\n1\n0 1\n";
  for (const char* name : {"cc.txt", "line\nbreak.txt", "return\r.txt", "bell\a.txt", "with\ttab.txt"})
    dir.write(std::string("q/") + name, edge);
  dir.make_dir("res");
  ASSERT_EQ(run_tool({"-bb", "data.txt", "res/"}, dir.path()).status, 0);
  const run_result r = run_tool({"-fb", "--answers", "data.txt", "q/", "res/"}, dir.path());
  ASSERT_EQ(r.status, 0) << r.describe();
  std::vector<std::string> rows = tessera_test::split(counts_of(dir.read("res/details_data.txt")), '\n');
  std::sort(rows.begin(), rows.end());
  EXPECT_EQ(rows, (std::vector<std::string>{"", "cc.txt,1,1,2", "with\ttab.txt,1,1,2"}));
  for (const char* shown : {"line\\x0abreak.txt", "return\\x0d.txt", "bell\\x07.txt"})
    EXPECT_NE(r.err.find(std::string("tessera_console_1: 'q/") + shown +
                         "' skipped: its name holds a control character\n"),
              std::string::npos)
        << shown << "\n" << r.describe();
  EXPECT_EQ(tessera_test::split(dir.read("res/answers_data.txt"), '\n').size(), 1u + 2u + 1u);
}

// ------------------------------------------------------------ runs stopped

// Signals at random points of a find under -j15 (fixed seeds): a run that
// ended by the signal leaves the reports of one whole run, the last one
// that finished or itself when the signal came while it put them in place;
// the maps of the queries it finished (whole); and no temporary. Nine
// decimals make every run's details and results its own.
TEST(OwnedOutputs, SignalsAtRandomPointsOfAFindLeaveTheLastCompleteState) {
  scratch_dir dir;
  prepare(dir);
  std::vector<std::string> args = find_all;
  args.insert(args.begin() + 1, {"-j15", "--time-digits=9"});
  ASSERT_EQ(run_tool(args, dir.path()).status, 0);
  std::map<std::string, std::string> good_maps;
  for (const std::string& m : tessera_test::map_files(dir, "res/mappings_molecules.txt"))
    good_maps[m] = dir.read("res/mappings_molecules.txt/" + m);
  const std::string good_counts = counts_of(dir.read("res/details_molecules.txt"));
  const std::string good_answers = dir.read("res/answers_molecules.txt");
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(run_tool(args, dir.path()).status, 0);
  const long run_us =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();

  std::mt19937 random(20261221);
  std::uniform_int_distribution<long> delay(0, run_us + run_us / 2);
  int stopped = 0;
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    for (int round = 0; round < 12; ++round) {
      SCOPED_TRACE("signal " + std::to_string(sig) + ", round " + std::to_string(round));
      const std::string details = dir.read("res/details_molecules.txt");
      const std::string results = dir.read("res/results_molecules.txt");
      const long wait_us = delay(random);
      const int status = run_and(args, dir.path(), [&](pid_t pid) {
        std::this_thread::sleep_for(std::chrono::microseconds(wait_us));
        kill(pid, sig);
      });
      EXPECT_EQ(temporaries(dir), std::vector<std::string>{});
      if (WIFSIGNALED(status)) {
        ++stopped;
        EXPECT_EQ(WTERMSIG(status), sig);
      } else {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
      }
      const bool new_details = dir.read("res/details_molecules.txt") != details;
      const bool new_results = dir.read("res/results_molecules.txt") != results;
      EXPECT_EQ(new_details, new_results) << "the reports of two runs side by side";
      EXPECT_EQ(counts_of(dir.read("res/details_molecules.txt")), good_counts);
      EXPECT_TRUE(dir.read("res/answers_molecules.txt") == good_answers);
      for (const std::string& m : tessera_test::map_files(dir, "res/mappings_molecules.txt"))
        EXPECT_TRUE(dir.read("res/mappings_molecules.txt/" + m) == good_maps.at(m)) << m;
    }
  }
  EXPECT_GT(stopped, 0) << "no signal reached a run: the points are all past its end";
}

// Signals at random points of builds of two datasets in turn: the
// database and its sum are always one build's pair, the report holds whole
// rows, and no temporary stays.
TEST(OwnedOutputs, SignalsAtRandomPointsOfABuildKeepTheDatabasePairWhole) {
  scratch_dir dir;
  prepare(dir);
  dir.write("small.txt", "#0\n3\nC\nC\nO\n2\n0 1\n1 2\n");
  const std::vector<std::string> datasets = {"molecules.txt", "small.txt"};
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(run_tool({"-bb", "-j15", "molecules.txt", "res/"}, dir.path()).status, 0);
  const long run_us =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
  std::mt19937 random(7);
  std::uniform_int_distribution<long> delay(0, run_us + run_us / 4);
  const std::regex report_row("[a-z]+\\.txt,[0-9]+,[0-9]+");
  for (int round = 0; round < 30; ++round) {
    SCOPED_TRACE(round);
    const int sig = round % 3 == 0 ? SIGINT : round % 3 == 1 ? SIGTERM : SIGHUP;
    const long wait_us = delay(random);
    run_and({"-bb", "-j15", datasets[round % 2], "res/"}, dir.path(), [&](pid_t pid) {
      std::this_thread::sleep_for(std::chrono::microseconds(wait_us));
      kill(pid, sig);
    });
    EXPECT_EQ(temporaries(dir), std::vector<std::string>{});
    const std::string db = dir.read("database.data");
    EXPECT_EQ(dir.read("database.data.sum"), format_sum(sum_of(db.data(), db.size())));
    const std::vector<std::string> lines = tessera_test::split(dir.read("res/resbuild.txt"), '\n');
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "Dataset,Size (KB),Time (sec)");
    for (std::size_t i = 1; i < lines.size(); ++i)
      EXPECT_TRUE(std::regex_match(lines[i], report_row)) << lines[i];
  }
}

// The queries directory removed while a -j15 run is inside its query
// loop: every query was read whole before the loop began, so the run
// answers each of them as the run before it did, and ends well.
TEST(OwnedOutputs, QueriesThatVanishOnceReadAreStillAnswered) {
  scratch_dir dir;
  prepare(dir);
  // Enough queries that the run cannot end before its console output
  // fills a one-page pipe that nobody reads.
  const std::vector<std::string> originals = dir.files("q");
  for (int copy = 0; copy < 10; ++copy)
    for (const std::string& q : originals)
      fs::copy_file(dir.file("q/" + q), dir.file("q/" + q + "_c" + std::to_string(copy)));
  const std::vector<std::string> args = {"-fb", "-j15", "molecules.txt", "q/", "res/"};
  ASSERT_EQ(run_tool(args, dir.path()).status, 0);
  const std::string details = dir.read("res/details_molecules.txt");

  int out_pipe[2];
  ASSERT_EQ(pipe(out_pipe), 0);
  fcntl(out_pipe[0], F_SETPIPE_SZ, 4096);
  std::vector<std::string> owned = {tessera_test::tool_binary()};
  owned.insert(owned.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& s : owned) argv.push_back(&s[0]);
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out_pipe[1], 1);
    close(out_pipe[0]);
    close(out_pipe[1]);
    if (chdir(dir.path().c_str()) != 0) _exit(126);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(out_pipe[1]);
  std::string out;
  char buffer[4096];
  // Every query was read before the first "Query: " line, and is not
  // opened again.
  while (out.find("Query: ") == std::string::npos) {
    const ssize_t n = read(out_pipe[0], buffer, 1);
    if (n <= 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  fs::remove_all(dir.file("q"));
  for (ssize_t n; (n = read(out_pipe[0], buffer, sizeof buffer)) != 0;)
    if (n > 0) out.append(buffer, static_cast<std::size_t>(n));
  close(out_pipe[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status)) << out;
  EXPECT_EQ(WEXITSTATUS(status), 0) << out;
  EXPECT_EQ(out.find("Impossibile"), std::string::npos) << out;
  // The same rows but for the times (filtering, matching, total).
  auto untimed = [](const std::string& text) {
    std::vector<std::string> rows;
    for (const std::string& line : tessera_test::split(text, '\n')) {
      std::vector<std::string> fields = tessera_test::split(line, ',');
      for (std::size_t i : {1, 2, 6})
        if (i < fields.size()) fields[i].clear();
      std::string row;
      for (const std::string& f : fields) row += f + ",";
      rows.push_back(row);
    }
    std::sort(rows.begin() + 1, rows.end());
    return rows;
  };
  EXPECT_EQ(untimed(dir.read("res/details_molecules.txt")), untimed(details));
  EXPECT_EQ(temporaries(dir), std::vector<std::string>{});
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// Under an address-space limit, threads and memory run out at various
// points of a run: every run ends with status 0, or with status 1 and its
// reason, never by a signal, and leaves no temporary.
TEST(OwnedOutputs, ThreadsOrMemoryThatRunOutFailTheRunWithStatusOne) {
  if (access("/usr/bin/prlimit", X_OK) != 0) GTEST_SKIP() << "no prlimit";
  scratch_dir dir;
  prepare(dir);
  for (const char* threads : {"-j1", "-j15"}) {
    for (long megabytes : {60, 120, 200, 300, 400, 600, 800}) {
      SCOPED_TRACE(std::string(threads) + " " + std::to_string(megabytes) + " MB");
      for (const auto& args : {std::vector<std::string>{"-fb", threads, "--answers", "--mappings",
                                                        "molecules.txt", "q/", "res/"},
                               std::vector<std::string>{"-bb", threads, "molecules.txt", "res/"}}) {
        std::vector<std::string> limited = {"--as=" + std::to_string(megabytes << 20),
                                            tessera_test::tool_binary()};
        limited.insert(limited.end(), args.begin(), args.end());
        const run_result r = tessera_test::run_process("/usr/bin/prlimit", limited, dir.path());
        EXPECT_EQ(r.signal, 0) << r.describe();
        EXPECT_TRUE(r.status == 0 || r.status == 1) << r.describe();
        if (r.status == 1) {
          EXPECT_NE(r.out.find("\nErrore irreversibile. Impossibile generare i risultati per il "),
                    std::string::npos)
              << r.describe();
        }
        EXPECT_EQ(temporaries(dir), std::vector<std::string>{});
      }
    }
  }
}
#endif

}  // namespace
