// db_create, db_save and db_load on real files: the round trip through
// "database.data", and every way a database file or its dataset can be wrong
// (cut, garbled, foreign, missing), which must make the load fail with the
// index maps and the process-wide tables as they were.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "TesseraLibrary/feature.h"
#include "TesseraLibrary/graph_search_utility.h"
#include "TesseraLibrary/path_table.h"
#include "database/database.h"
#include "database/graph_map.h"
#include "tests/db_sum.h"
#include "tests/index_fixtures.h"
#include "tests/tool_runner.h"
#include "verification/argedit_map.h"

using namespace TesseraLibrary;
using tessera_test::reset_tables;
using tessera_test::scratch_dir;
using tessera_test::write_database;

namespace {

// db_load reads "database.data" of the working directory, so each test runs
// inside a scratch directory of its own.
class in_scratch_dir {
 public:
  in_scratch_dir() : m_previous(std::filesystem::current_path()) {
    std::filesystem::current_path(m_dir.path());
  }
  ~in_scratch_dir() { std::filesystem::current_path(m_previous); }
  const scratch_dir& dir() const { return m_dir; }

 private:
  scratch_dir m_dir;
  std::filesystem::path m_previous;
};

// Triangle C, C, O first, so the first 283 bytes of layout are the worked
// example's; then a path and a lone edge with a third label.
const char* const dataset = R"(#0
3
C
C
O
3
0 1
1 2
2 0
#1
4
C
N
C
O
3
0 1
1 2
2 3
#2
2
N
N
1
0 1
)";

const char* const triangle_only = tessera_test::triangle;

struct db_index {
  feature_map db;
  graph_map graphs;
};

// Builds and saves the dataset text as the build command does, with its
// label listing kept off the test's output.
db_index build_and_save(const scratch_dir& dir, const std::string& text) {
  dir.write("data.txt", text);
  reset_tables();
  db_index built;
  EXPECT_TRUE(db_create("data.txt", built.db, built.graphs));
  testing::internal::CaptureStdout();
  EXPECT_TRUE(db_save("database.data", built.db, built.graphs));
  testing::internal::GetCapturedStdout();
  return built;
}

struct load_result {
  bool ok = false;
  std::string why;
  std::string printed;
  db_index loaded;
  unsigned int matcher_graphs = 0;
};

// A find run's load: empty tables, then db_load with the center method.
load_result load_database(const std::string& db_path, const std::string& dataset_path,
                          unsigned int threads = 1) {
  reset_tables();
  load_result r;
  argedit_map graphs;
  testing::internal::CaptureStdout();
  r.ok = db_load(r.loaded.db, r.loaded.graphs, graphs, dataset_path, method_center, kind_undirected,
                 &r.why, db_path, threads);
  r.printed = testing::internal::GetCapturedStdout();
  r.matcher_graphs = graphs.size();
  return r;
}

load_result load(const std::string& dataset_path = "data.txt", unsigned int threads = 1) {
  return load_database("database.data", dataset_path, threads);
}

load_result load_from(const std::string& db_path) { return load_database(db_path, "data.txt"); }

void expect_refused(const load_result& r, const std::string& why, const std::string& what) {
  EXPECT_FALSE(r.ok) << what;
  EXPECT_EQ(r.why, why) << what;
  EXPECT_TRUE(r.loaded.db.empty()) << what;
  EXPECT_EQ(r.loaded.db.get_max_size(), 0) << what;
  EXPECT_TRUE(r.loaded.graphs.empty()) << what;
  EXPECT_EQ(r.matcher_graphs, 0u) << what;
  // The tables are as the load found them: empty, counters at their start.
  EXPECT_TRUE(label_map.empty()) << what;
  EXPECT_EQ(label_val, 1) << what;
  EXPECT_TRUE(path_map.empty()) << what;
  EXPECT_EQ(path_val, 0u) << what;
}

const std::string damaged = "File database danneggiato o incompleto: 'database.data'";

}  // namespace

TEST(Database, SaveThenLoadGivesBackTheIndexAndIdsContinue) {
  in_scratch_dir here;
  const db_index built = build_and_save(here.dir(), dataset);
  EXPECT_EQ(built.db.get_max_size(), 3);
  const auto labels = label_map;
  const char next_code = label_val;
  const auto paths = path_map.entries();
  // Written under temporary names, then moved: only the database and its
  // sum remain.
  EXPECT_EQ(here.dir().files(),
            (std::vector<std::string>{"data.txt", "database.data", "database.data.sum"}));

  reset_tables();
  feature_map db;
  graph_map graphs;
  argedit_map matcher;
  std::string why;
  ASSERT_TRUE(db_load(db, graphs, matcher, "data.txt", method_center, kind_undirected, &why)) << why;
  EXPECT_TRUE(db == built.db);
  ASSERT_EQ(graphs.size(), 3u);
  for (unsigned id = 0; id < 3; ++id)
    EXPECT_TRUE(graphs.at(id).info() == built.graphs.at(id).info()) << "graph " << id;
  EXPECT_EQ(label_map, labels);
  EXPECT_EQ(label_val, next_code);
  EXPECT_EQ(path_map.entries(), paths);
  ASSERT_EQ(matcher.size(), 3u);
  EXPECT_EQ(matcher.get_argedit(0).NodeCount(), 3);
  EXPECT_EQ(matcher.get_argedit(1).NodeCount(), 4);
  EXPECT_EQ(matcher.get_argedit(2).NodeCount(), 2);

  // Codes and ids met first in a query continue after the stored ones.
  const feature_t next_id = static_cast<feature_t>(paths.size());
  EXPECT_EQ(path_val, next_id);
  EXPECT_EQ(get_feature_from_path({get_label_code("S")}), next_id);
  EXPECT_EQ(get_label_code("S"), next_code);
}

TEST(Database, TriangleLoadsWithTheWorkedExampleTables) {
  in_scratch_dir here;
  build_and_save(here.dir(), triangle_only);
  EXPECT_EQ(std::filesystem::file_size("database.data"), 283u);
  const load_result r = load();
  ASSERT_TRUE(r.ok) << r.why;
  EXPECT_EQ(label_val, 3);
  EXPECT_EQ(path_val, 8u);
  // A query label path not among the eight gets id 8.
  EXPECT_EQ(get_feature_from_path({1, 1, 1}), 8u);
}

TEST(Database, CutFileIsRefusedAtEveryLength) {
  in_scratch_dir here;
  build_and_save(here.dir(), dataset);
  const std::string file = here.dir().read("database.data");
  // Sealed with their own sum, so that the reading itself must see the cut.
  // With workers too, which read the bit indexes apart.
  for (unsigned int threads : {1u, 4u}) {
    for (std::size_t length = 0; length < file.size(); ++length) {
      write_database(here.dir(), "database.data", file.substr(0, length));
      expect_refused(load("data.txt", threads), damaged,
                     "cut at " + std::to_string(length) + ", threads " + std::to_string(threads));
    }
    write_database(here.dir(), "database.data", file);
    EXPECT_TRUE(load("data.txt", threads).ok);
  }
}

// Files that read to their last byte but break an invariant every database
// of the build keeps. Offsets are those of the triangle's 283-byte file.
TEST(Database, GarbledCompleteFilesAreRefused) {
  in_scratch_dir here;
  build_and_save(here.dir(), triangle_only);
  const std::string file = here.dir().read("database.data");
  ASSERT_EQ(file.size(), 283u);
  const std::size_t s3 = 91, s4 = 227;
  const std::size_t last_feature_s3 = s3 + 8 + 7 * 16;  // the record of feature 7
  const std::size_t last_feature_s4 = s4 + 16 + 7 * 5;  // the array of feature 7
  struct row {
    const char* what;
    std::size_t at;
    std::string bytes;  // written over the file at `at`; at == size appends
  };
  const std::string u32_1("\x01\0\0\0", 4), u32_0("\0\0\0\0", 4), u32_2("\x02\0\0\0", 4),
      u32_8("\x08\0\0\0", 4);
  const std::vector<row> rows = {
      {"two labels with one code", 21, "\x01"},
      {"database map counts two graphs, the graph map one", s3, u32_2},
      {"feature id beyond the path table", last_feature_s3, u32_8},
      {"graph id beyond the graphs", last_feature_s3 + 8, u32_1},
      {"a graph counted with no path", last_feature_s3 + 12, u32_0},
      {"bit index of a feature beyond the path table", last_feature_s4, u32_8},
      {"a byte after the last field", file.size(), "\x00"},
  };
  for (const row& r : rows) {
    std::string garbled = file;
    if (r.at == file.size())
      garbled += std::string(1, '\0');
    else
      garbled.replace(r.at, r.bytes.size(), r.bytes);
    write_database(here.dir(), "database.data", garbled);
    for (unsigned int threads : {1u, 4u}) expect_refused(load("data.txt", threads), damaged, r.what);
  }
}

TEST(Database, DatabaseOfAnotherDatasetIsRefused) {
  in_scratch_dir here;
  build_and_save(here.dir(), dataset);
  const std::string foreign =
      "Il file database 'database.data' non corrisponde al dataset 'other.txt': ricostruirlo con -bb";
  struct row {
    const char* what;
    std::string text;
  };
  const std::string third_graph = "#2\n2\nN\nN\n1\n0 1\n";
  const std::string first_two = std::string(dataset).substr(0, std::string(dataset).find("#2"));
  const std::vector<row> rows = {
      {"one graph fewer", first_two},
      {"one graph more", std::string(dataset) + "#3\n2\nC\nC\n1\n0 1\n"},
      {"same count, a graph with another vertex count",
       first_two + "#2\n3\nN\nN\nN\n2\n0 1\n1 2\n"},
  };
  for (const row& r : rows) {
    here.dir().write("other.txt", r.text);
    expect_refused(load("other.txt"), foreign, r.what);
  }
  // The dataset itself is missing: that, not a mismatch, is the message.
  expect_refused(load("absent.txt"), "Impossibile aprire il file di input: 'absent.txt'", "absent");
  here.dir().make_dir("adir");
  expect_refused(load("adir"), "Impossibile aprire il file di input: 'adir'", "directory");
}

TEST(Database, MissingDatabaseFileIsRefused) {
  in_scratch_dir here;
  here.dir().write("data.txt", dataset);
  const std::string cannot_open = "Impossibile aprire il file database: 'database.data'";
  expect_refused(load(), cannot_open, "no file");
  here.dir().make_dir("database.data");
  expect_refused(load(), cannot_open, "a directory of that name");
  std::filesystem::remove(here.dir().file("database.data"));
  // Opening a FIFO for reading would wait for a writer that never comes.
  ASSERT_EQ(mkfifo(here.dir().file("database.data").c_str(), 0600), 0);
  expect_refused(load(), cannot_open, "a FIFO of that name");
  std::filesystem::remove(here.dir().file("database.data"));
  build_and_save(here.dir(), dataset);
  std::filesystem::remove(here.dir().file("database.data.sum"));
  ASSERT_EQ(mkfifo(here.dir().file("database.data.sum").c_str(), 0600), 0);
  expect_refused(load(), damaged, "a FIFO as the sum file");
}

// db_save in a child process whose files may not grow past `limit` bytes,
// with SIGXFSZ ignored, so a write fails with EFBIG as on a full disk
// instead of ending the process. The child's result and reason come back
// through a pipe, which the limit does not touch.
db_save_report save_limited(std::size_t limit, db_index& index, bool& saved) {
  int link[2];
  if (pipe(link) != 0) throw std::runtime_error("pipe");
  const pid_t pid = fork();
  if (pid == 0) {
    close(link[0]);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    signal(SIGXFSZ, SIG_IGN);
    const rlimit cap = {static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)};
    setrlimit(RLIMIT_FSIZE, &cap);
    db_save_report report;
    const char ok = db_save("database.data", index.db, index.graphs, &report) ? '1' : '0';
    const std::string reply = ok + report.why;
    if (write(link[1], reply.data(), reply.size()) < 0) _exit(2);
    _exit(0);
  }
  close(link[1]);
  std::string reply;
  char buffer[256];
  for (ssize_t n; (n = read(link[0], buffer, sizeof buffer)) > 0;) reply.append(buffer, n);
  close(link[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (reply.empty()) throw std::runtime_error("the saving child sent nothing");
  saved = reply[0] == '1';
  db_save_report report;
  report.why = reply.substr(1);
  return report;
}

TEST(Database, FailedSaveLeavesThePreviousPairWhole) {
  in_scratch_dir here;
  build_and_save(here.dir(), dataset);
  const std::string good = here.dir().read("database.data");
  const std::string good_sum = here.dir().read("database.data.sum");

  reset_tables();
  db_index other;
  here.dir().write("other.txt", triangle_only);
  ASSERT_TRUE(db_create("other.txt", other.db, other.graphs));
  // The triangle's file is 283 bytes: writes fail at its first byte, inside
  // it, and at its last.
  for (std::size_t limit : {0, 1, 100, 282}) {
    SCOPED_TRACE("file size limit " + std::to_string(limit));
    bool saved = true;
    const db_save_report report = save_limited(limit, other, saved);
    EXPECT_FALSE(saved);
    EXPECT_EQ(report.why, "Errore di scrittura del file 'database.data': File too large");
  }

  // The target, or its sum, is a directory: the complete files cannot be
  // moved over it and are discarded.
  here.dir().make_dir("target");
  here.dir().make_dir("sum_blocked.sum");
  db_save_report report;
  testing::internal::CaptureStdout();
  EXPECT_FALSE(db_save("target", other.db, other.graphs, &report));
  EXPECT_EQ(report.why, "Impossibile sostituire il file 'target': Is a directory");
  EXPECT_FALSE(db_save("sum_blocked", other.db, other.graphs, &report));
  EXPECT_EQ(report.why, "Impossibile sostituire il file 'sum_blocked.sum': Is a directory");
  testing::internal::GetCapturedStdout();

  EXPECT_EQ(here.dir().read("database.data"), good);
  EXPECT_EQ(here.dir().read("database.data.sum"), good_sum);
  EXPECT_TRUE(load().ok);
  // The database whose sum could not follow it is in place, and refused.
  EXPECT_FALSE(load_from("sum_blocked").ok);
  EXPECT_EQ(here.dir().files(), (std::vector<std::string>{"data.txt", "database.data",
                                                          "database.data.sum", "other.txt",
                                                          "sum_blocked"}));
}

TEST(Database, CreateReadsEveryRecordOrNothing) {
  in_scratch_dir here;
  struct row {
    const char* what;
    std::string text;
    int graphs;
  };
  const std::vector<row> rows = {
      {"no record", "", 0},
      {"blank lines only", "\n\n  \n", 0},
      {"three records", dataset, 3},
      {"three records and blank lines after the last", std::string(dataset) + "\n\n", 3},
      {"last edge line without a line break", std::string(dataset, std::string(dataset).size() - 1),
       3},
  };
  for (const row& r : rows) {
    here.dir().write("data.txt", r.text);
    reset_tables();
    db_index built;
    EXPECT_TRUE(db_create("data.txt", built.db, built.graphs)) << r.what;
    EXPECT_EQ(built.db.get_max_size(), r.graphs) << r.what;
    ASSERT_EQ(built.graphs.size(), static_cast<std::size_t>(r.graphs)) << r.what;
    for (int id = 0; id < r.graphs; ++id)
      EXPECT_EQ(built.graphs.count(static_cast<unsigned>(id)), 1u) << r.what;
  }

  here.dir().make_dir("adir");
  for (const std::string name : {"absent.txt", "adir"}) {
    db_index built;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(db_create(name, built.db, built.graphs));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Impossibile aprire il file di input: '" + name + "'\n");
    EXPECT_TRUE(built.db.empty());
    EXPECT_TRUE(built.graphs.empty());
  }
}

// The database may live anywhere: every message names the path given, and
// nothing is written to or read from the working directory's default file.
TEST(Database, ExplicitPathIsUsedForSaveLoadAndEveryRefusal) {
  in_scratch_dir here;
  here.dir().write("data.txt", dataset);
  here.dir().make_dir("sub");
  const std::string path = "sub/my db.data";
  reset_tables();
  db_index built;
  ASSERT_TRUE(db_create("data.txt", built.db, built.graphs));
  testing::internal::CaptureStdout();
  ASSERT_TRUE(db_save(path, built.db, built.graphs));
  testing::internal::GetCapturedStdout();
  EXPECT_FALSE(here.dir().exists("database.data"));

  auto load_at = [&] { return load_from(path); };
  const load_result good = load_at();
  ASSERT_TRUE(good.ok) << good.why;
  EXPECT_TRUE(good.loaded.db == built.db);

  const std::string file = here.dir().read(path);
  here.dir().write(path, file.substr(0, file.size() - 1));
  expect_refused(load_at(), "File database danneggiato o incompleto: '" + path + "'", "cut");
  std::filesystem::remove(here.dir().file(path));
  expect_refused(load_at(), "Impossibile aprire il file database: '" + path + "'", "missing");
}

// One changed byte anywhere can leave a file that still reads and is
// consistent, and gives other counts: the sum refuses every such change,
// and every change to the sum file itself.
TEST(Database, EverySingleByteChangeIsRefused) {
  in_scratch_dir here;
  build_and_save(here.dir(), dataset);
  const std::string file = here.dir().read("database.data");
  const std::string sum = here.dir().read("database.data.sum");
  ASSERT_TRUE(load().ok);
  for (std::size_t at = 0; at < file.size(); ++at) {
    for (const unsigned char change : {0x00, 0x01, 0x80}) {
      std::string changed = file;
      changed[at] = static_cast<char>(change ? changed[at] ^ change : (changed[at] ? 0 : 0xFF));
      here.dir().write("database.data", changed);
      expect_refused(load(), damaged, "byte " + std::to_string(at) + " change " + std::to_string(change));
    }
  }
  here.dir().write("database.data", file);
  for (std::size_t at = 0; at < sum.size(); ++at) {
    std::string changed = sum;
    changed[at] = static_cast<char>(changed[at] ^ 0x01);
    here.dir().write("database.data.sum", changed);
    expect_refused(load(), damaged, "sum byte " + std::to_string(at));
  }
  here.dir().write("database.data.sum", sum);
  EXPECT_TRUE(load().ok);
}
