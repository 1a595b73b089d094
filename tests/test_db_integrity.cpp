// The database's sum file and what it guards against: a changed byte, a
// missing or foreign sum, a write that fails part way (through a file size
// limit with SIGXFSZ ignored, as on a full disk), and builds that run at
// once in one directory.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "database/db_checksum.h"
#include "tests/report_files.h"
#include "tests/tool_runner.h"

using tessera_test::run_process;
using tessera_test::run_result;
using tessera_test::run_tool;
using tessera_test::scratch_dir;

namespace {

const std::string build_failed =
    "\nErrore irreversibile. Impossibile generare i risultati per il building\n\n";
const std::string find_failed =
    "\nErrore irreversibile. Impossibile generare i risultati per il filter e match\n\n";

bool ends_with(const std::string& s, const std::string& suffix) {
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string molecules() {
  scratch_dir none;
  none.copy_in(tessera_test::source_dir() + "/tests/data/molecules.txt", "m.txt");
  return none.read("m.txt");
}

// The dataset, its queries and a results directory, built once.
void built_molecules(const scratch_dir& dir) {
  dir.write("data.txt", molecules());
  dir.copy_in(tessera_test::source_dir() + "/examples/molecules_queries", "q");
  dir.make_dir("res");
  const run_result b = run_tool({"-bb", "data.txt", "res/"}, dir.path());
  if (b.status != 0) throw std::runtime_error("the build failed:\n" + b.describe());
}

// The tool under a file size limit in bytes, with SIGXFSZ ignored so that a
// write past it fails with EFBIG instead of ending the process.
run_result run_limited(std::size_t limit, const std::vector<std::string>& args, const std::string& cwd) {
  std::vector<std::string> shell = {"-c", "trap '' XFSZ; exec prlimit --fsize=\"$0\" \"$@\"",
                                    std::to_string(limit), tessera_test::tool_binary()};
  shell.insert(shell.end(), args.begin(), args.end());
  return run_process("/bin/sh", shell, cwd);
}

// prlimit comes with util-linux, which every Debian system has; without it
// the limited runs cannot be made.
bool have_prlimit() { return std::system("command -v prlimit >/dev/null 2>&1") == 0; }

std::vector<std::string> counts_of(const std::string& details) {
  bool ok = false;
  std::vector<std::string> counts;
  for (const auto& row : tessera_test::parse_details(details, ok)) counts.push_back(row.query + " " + row.counts());
  if (!ok) counts.push_back("malformed details file");
  return counts;
}

}  // namespace

TEST(Crc32c, KnownValuesWholeInPiecesAndByTable) {
  std::string ascending;
  for (int i = 0; i < 32; ++i) ascending += static_cast<char>(i);
  struct row {
    const char* what;
    std::string bytes;
    uint32_t crc;
  };
  const std::vector<row> rows = {
      {"nothing", "", 0x00000000u},
      {"the check string", "123456789", 0xE3069283u},
      {"32 zero bytes", std::string(32, '\0'), 0x8A9136AAu},
      {"32 bytes of ones", std::string(32, '\xFF'), 0x62A8AB43u},
      {"32 ascending bytes", ascending, 0x46DD794Eu},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    crc32c whole;
    whole.update(r.bytes.data(), r.bytes.size());
    EXPECT_EQ(whole.value(), r.crc);
    crc32c bytewise;
    for (char c : r.bytes) bytewise.update(&c, 1);
    EXPECT_EQ(bytewise.value(), r.crc);
    EXPECT_EQ(crc32c_by_table(r.bytes.data(), r.bytes.size()), r.crc);
  }

  // Pieces of every length from 0 to 20 at every alignment, on a buffer
  // long enough for the word-wise loop.
  std::mt19937 random(7);
  std::string bytes(100000, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  const uint32_t expected = crc32c_by_table(bytes.data(), bytes.size());
  crc32c pieces;
  std::size_t at = 0;
  for (std::size_t length = 0; at < bytes.size(); length = (length + 1) % 21) {
    const std::size_t n = std::min(length, bytes.size() - at);
    pieces.update(bytes.data() + at, n);
    at += n;
  }
  EXPECT_EQ(pieces.value(), expected);
  EXPECT_EQ(sum_of(bytes.data(), bytes.size()).crc, expected);

  // Long runs are summed in interleaved stretches that are joined after:
  // runs just below, at and above a multiple of the stretches, from odd
  // starts, in one piece and in two.
  for (std::size_t start : {0u, 1u, 5u}) {
    for (std::size_t length : {24575u, 24576u, 24577u, 49152u + 13u, 99990u}) {
      SCOPED_TRACE("start " + std::to_string(start) + ", length " + std::to_string(length));
      const uint32_t want = crc32c_by_table(bytes.data() + start, length);
      EXPECT_EQ(sum_of(bytes.data() + start, length).crc, want);
      crc32c two;
      two.update(bytes.data() + start, length / 3);
      two.update(bytes.data() + start + length / 3, length - length / 3);
      EXPECT_EQ(two.value(), want);
    }
  }
}

TEST(SumFile, ReadsBackExactlyWhatItWrites) {
  db_sum sum;
  sum.crc = 0x0000abcdu;
  sum.size = 283;
  EXPECT_EQ(format_sum(sum), "crc32c 0000abcd 283\n");
  struct row {
    std::string text;
    bool accepted;
    uint32_t crc;
    uint64_t size;
  };
  const std::vector<row> rows = {
      {"crc32c 0000abcd 283\n", true, 0xabcd, 283},
      {"crc32c ffffffff 0\n", true, 0xffffffffu, 0},
      {"crc32c 00000000 18446744073709551615\n", true, 0, UINT64_MAX},
      {"", false, 0, 0},
      {"crc32c 0000abcd 283", false, 0, 0},
      {"crc32c 0000abcd 283\n\n", false, 0, 0},
      {"crc32c 0000abcd 283 \n", false, 0, 0},
      {"crc32c 0000abcd  283\n", false, 0, 0},
      {"crc32c 0000abcd 0283\n", false, 0, 0},
      {"crc32c 0000abcd \n", false, 0, 0},
      {"crc32c 0000ABCD 283\n", false, 0, 0},
      {"crc32c 000abcd 283\n", false, 0, 0},
      {"crc32c 0000abcdx 283\n", false, 0, 0},
      {"crc32 0000abcd 283\n", false, 0, 0},
      {"crc32c 0000abcd 18446744073709551616\n", false, 0, 0},
      {"crc32c 0000abcd 283\r\n", false, 0, 0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.text);
    db_sum parsed;
    EXPECT_EQ(parse_sum(r.text, parsed), r.accepted);
    if (!r.accepted) continue;
    EXPECT_EQ(parsed.crc, r.crc);
    EXPECT_EQ(parsed.size, r.size);
    EXPECT_EQ(format_sum(parsed), r.text);
  }
}

// A find run trusts a database only with its sum: without one it warns
// and gives the same answers; with a sum that does not fit it, it fails.
TEST(SumFile, FindRunWithoutForeignOrGarbledSum) {
  scratch_dir dir;
  built_molecules(dir);
  const std::vector<std::string> find = {"-fb", "data.txt", "q/", "res/", "-s"};
  const run_result good = run_tool(find, dir.path());
  ASSERT_EQ(good.status, 0) << good.describe();
  EXPECT_EQ(good.err, "");
  const std::vector<std::string> answers = counts_of(dir.read("res/details_data.txt"));
  const std::string sum = dir.read("database.data.sum");

  std::filesystem::remove(dir.file("database.data.sum"));
  const run_result unchecked = run_tool(find, dir.path());
  ASSERT_EQ(unchecked.status, 0) << unchecked.describe();
  EXPECT_EQ(unchecked.err,
            "tessera_console_1: no checksum file 'database.data.sum': 'database.data' loaded unchecked\n");
  EXPECT_EQ(unchecked.out, good.out);
  EXPECT_EQ(counts_of(dir.read("res/details_data.txt")), answers);

  scratch_dir other;
  other.write("other.txt", "#0\n2\nC\nO\n1\n0 1\n");
  ASSERT_EQ(run_tool({"-bb", "other.txt"}, other.path()).status, 0);
  const std::string details = dir.read("res/details_data.txt");
  const std::string damaged = "File database danneggiato o incompleto: 'database.data'\n" + find_failed;
  struct row {
    const char* what;
    std::string sum;
  };
  const std::vector<row> rows = {
      {"the sum of another database", other.read("database.data.sum")},
      {"the right checksum, another size", sum.substr(0, 16) + "1\n"},
      {"an empty sum file", ""},
      {"a sum file that is not one", "the database is fine\n"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    dir.write("database.data.sum", r.sum);
    const run_result refused = run_tool(find, dir.path());
    EXPECT_EQ(refused.status, 1) << refused.describe();
    EXPECT_TRUE(ends_with(refused.out, damaged)) << refused.describe();
    EXPECT_EQ(dir.read("res/details_data.txt"), details) << "the reports stay as they were";
  }
  std::filesystem::remove(dir.file("database.data.sum"));
  dir.make_dir("database.data.sum");
  EXPECT_EQ(run_tool(find, dir.path()).status, 1) << "a sum that is a directory is not a missing one";
}

// A database that cannot be written whole, wherever the writes stop, fails
// the build with the system's reason, and leaves the earlier database, its
// sum and the build report as they were, with no temporary behind.
TEST(BuildWriteFailures, DatabaseOrReportCutShortFailTheBuild) {
  if (!have_prlimit()) GTEST_SKIP() << "no prlimit";
  scratch_dir dir;
  built_molecules(dir);
  const std::string db = dir.read("database.data");
  const std::string sum = dir.read("database.data.sum");
  const std::string report = dir.read("res/resbuild.txt");
  // Another dataset, so that a build that went through would show.
  dir.write("data.txt", molecules().substr(0, molecules().find("\n#400\n") + 1));
  const std::vector<std::string> before = dir.files();

  for (std::size_t limit : {std::size_t(0), std::size_t(1), std::size_t(4096), db.size() / 4}) {
    SCOPED_TRACE("file size limit " + std::to_string(limit));
    const run_result r = run_limited(limit, {"-bb", "data.txt", "res/"}, dir.path());
    EXPECT_EQ(r.status, 1) << r.describe();
    EXPECT_TRUE(ends_with(r.out, "Impossibile salvare il db: 'database.data'\n"
                                 "Errore di scrittura del file 'database.data': File too large\n" +
                                     build_failed))
        << r.describe();
    EXPECT_EQ(dir.read("database.data"), db);
    EXPECT_EQ(dir.read("database.data.sum"), sum);
    EXPECT_EQ(dir.read("res/resbuild.txt"), report);
    EXPECT_EQ(dir.files(), before);
  }

  // The database fits, the report's row does not: the report keeps its
  // rows whole and the build fails.
  const std::string padding(db.size(), 'x');
  dir.write("res/resbuild.txt", report + "\n" + padding);
  const std::string padded = dir.read("res/resbuild.txt");
  const run_result row_cut = run_limited(padded.size() + 5, {"-bb", "data.txt", "res/"}, dir.path());
  EXPECT_EQ(row_cut.status, 1) << row_cut.describe();
  EXPECT_TRUE(ends_with(row_cut.out, "Errore di scrittura del file 'res/resbuild.txt': File too large\n" +
                                         build_failed))
      << row_cut.describe();
  EXPECT_EQ(dir.read("res/resbuild.txt"), padded) << "no part of a row";

  // A new report whose header cannot be written is not left headless.
  scratch_dir fresh;
  fresh.write("data.txt", "#0\n2\nC\nO\n1\n0 1\n");
  fresh.make_dir("res");
  const run_result headless = run_limited(10, {"-bb", "data.txt", "res/"}, fresh.path());
  EXPECT_EQ(headless.status, 1) << headless.describe();
  EXPECT_TRUE(ends_with(headless.out, "Errore di scrittura del file 'res/resbuild.txt': File too large\n" +
                                          build_failed))
      << headless.describe();
  EXPECT_EQ(fresh.files(), (std::vector<std::string>{"data.txt"}));
}

// Builds of two datasets, started together many times in one directory,
// with find runs of one of them among them. Every build succeeds (or fails
// with a message); the database in place is always one build's whole file
// with that build's sum; the report has one row per successful build, each
// with its own dataset's size. A find run meets either its own database
// (and gives its answers) or the other dataset's (and says so), never a
// pair it would call damaged.
TEST(ConcurrentBuilds, EachLeavesItsOwnWholeDatabaseOrFails) {
  const std::string big = molecules() + molecules();
  const std::string small = molecules().substr(0, molecules().find("\n#100\n") + 1);
  struct reference {
    std::string db, sum, image, row_start;
  };
  std::map<std::string, reference> refs;
  std::vector<std::string> answers;
  for (const auto& dataset : {std::make_pair("big.txt", big), std::make_pair("small.txt", small)}) {
    scratch_dir alone;
    alone.write(dataset.first, dataset.second);
    alone.copy_in(tessera_test::source_dir() + "/examples/molecules_queries", "q");
    alone.make_dir("res");
    ASSERT_EQ(run_tool({"-bb", dataset.first, "res/"}, alone.path()).status, 0);
    reference& ref = refs[dataset.first];
    ref.db = alone.read("database.data");
    ref.sum = alone.read("database.data.sum");
    ref.image = alone.read("database.data.image");
    ref.row_start = std::string(dataset.first) + "," + std::to_string(ref.db.size() / 1024) + ",";
    if (dataset.first == std::string("big.txt")) {
      ASSERT_EQ(run_tool({"-fb", "big.txt", "q/", "res/", "-s"}, alone.path()).status, 0);
      answers = counts_of(alone.read("res/details_big.txt"));
    }
  }
  ASSERT_NE(refs["big.txt"].db.size() / 1024, refs["small.txt"].db.size() / 1024);

  scratch_dir dir;
  dir.write("big.txt", big);
  dir.write("small.txt", small);
  dir.copy_in(tessera_test::source_dir() + "/examples/molecules_queries", "q");
  dir.make_dir("res");
  const std::set<std::string> own_files = [&] {
    const std::vector<std::string> f = dir.files();
    std::set<std::string> s(f.begin(), f.end());
    s.insert({"database.data", "database.data.image", "database.data.sum", "res/resbuild.txt"});
    return s;
  }();

  // A database is in place before the first round, so a find run always
  // meets one.
  ASSERT_EQ(run_tool({"-bb", "small.txt", "res/"}, dir.path()).status, 0);
  const int rounds = 5, builds = 12, finds = 4;
  int succeeded = 0;
  std::map<std::string, int> rows_expected = {{"small.txt", 1}};
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::vector<run_result> results(builds + finds);
    std::vector<std::thread> runs;
    for (int k = 0; k < builds + finds; ++k) {
      runs.emplace_back([&, k] {
        if (k < builds) {
          results[k] = run_tool({"-bb", k % 2 ? "small.txt" : "big.txt", "res/"}, dir.path());
        } else {
          dir.make_dir("find" + std::to_string(k));
          results[k] = run_tool({"-fb", "big.txt", "q/", "find" + std::to_string(k) + "/", "-s"}, dir.path());
        }
      });
    }
    for (std::thread& t : runs) t.join();

    for (int k = 0; k < builds; ++k) {
      const run_result& r = results[k];
      if (r.status == 0) {
        ++succeeded;
        ++rows_expected[k % 2 ? "small.txt" : "big.txt"];
      } else {
        EXPECT_EQ(r.status, 1) << r.describe();
        EXPECT_NE(r.out.find("Impossibile salvare il db: 'database.data'\n"), std::string::npos)
            << r.describe();
      }
    }
    for (int k = builds; k < builds + finds; ++k) {
      const run_result& r = results[k];
      const std::string res = "find" + std::to_string(k) + "/";
      if (r.status == 0) {
        EXPECT_EQ(counts_of(dir.read(res + "details_big.txt")), answers);
      } else {
        EXPECT_TRUE(ends_with(r.out, "Il file database 'database.data' non corrisponde al dataset "
                                     "'big.txt': ricostruirlo con -bb\n" + find_failed))
            << r.describe();
      }
      std::filesystem::remove_all(dir.file(res));
    }

    const std::string db = dir.read("database.data");
    const std::string sum = dir.read("database.data.sum");
    const bool is_big = db == refs["big.txt"].db, is_small = db == refs["small.txt"].db;
    EXPECT_TRUE(is_big || is_small) << "the database in place is no build's whole file";
    EXPECT_EQ(sum, refs[is_big ? "big.txt" : "small.txt"].sum) << "the sum is not the database's";
    EXPECT_EQ(dir.read("database.data.image"), refs[is_big ? "big.txt" : "small.txt"].image)
        << "the image is not the database's";
    const std::vector<std::string> left = dir.files();
    EXPECT_EQ(std::set<std::string>(left.begin(), left.end()), own_files) << "no temporary is left";
  }
  EXPECT_GT(succeeded, 0);

  // One header, then exactly the successful builds' rows, each with the
  // size of its own dataset's database.
  const std::vector<std::string> lines = tessera_test::split(dir.read("res/resbuild.txt"), '\n');
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "Dataset,Size (KB),Time (sec)");
  std::map<std::string, int> rows_found;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::string dataset = lines[i].substr(0, lines[i].find(','));
    ASSERT_TRUE(refs.count(dataset)) << lines[i];
    EXPECT_EQ(lines[i].compare(0, refs[dataset].row_start.size(), refs[dataset].row_start), 0) << lines[i];
    ++rows_found[dataset];
  }
  EXPECT_EQ(rows_found, rows_expected);
}

// A build that a signal ends while it saves (here SIGXFSZ at its default,
// when the database outgrows a file size limit) removes its temporary
// before it goes, and leaves the earlier database and its sum in place.
TEST(BuildWriteFailures, SignalDuringTheSaveLeavesNoTemporary) {
  if (!have_prlimit()) GTEST_SKIP() << "no prlimit";
  scratch_dir dir;
  built_molecules(dir);
  const std::string db = dir.read("database.data");
  const std::string sum = dir.read("database.data.sum");
  const std::vector<std::string> before = dir.files();
  std::vector<std::string> shell = {"-c", "exec prlimit --fsize=\"$0\" \"$@\"", std::to_string(db.size() / 2),
                                    tessera_test::tool_binary(), "-bb", "data.txt", "res/"};
  const run_result r = run_process("/bin/sh", shell, dir.path());
  EXPECT_EQ(r.signal, SIGXFSZ) << r.describe();
  EXPECT_EQ(dir.read("database.data"), db);
  EXPECT_EQ(dir.read("database.data.sum"), sum);
  EXPECT_EQ(dir.files(), before);
}
