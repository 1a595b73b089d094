// The build command as a process: the database file it writes, the build
// report, where both go, and that a failed build leaves an earlier database
// as it was.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/report_files.h"
#include "tests/tool_runner.h"

using tessera_test::run_result;
using tessera_test::run_tool;
using tessera_test::scratch_dir;

namespace {

// Labels C, C, O on vertices 0, 1, 2 with every pair joined. Small enough that the whole database
// can be spelled out by hand, and its 283 bytes truncate to 0 KB in the report rows.
const char* const triangle = R"(#0
3
C
C
O
3
0 1
1 2
2 0
)";

// Ends the output when an input or output file cannot be opened or saved. The dataset parse errors
// below are expected to end with their own message instead.
const std::string build_failed =
    "\nErrore irreversibile. Impossibile generare i risultati per il building\n\n";
// No newline at the end: each row brings its own leading newline, so a report without rows equals
// this string exactly.
const std::string report_header = "Dataset,Size (KB),Time (sec)";

// Little-endian, low byte first, whatever the host's order: u32(283) gives 1B 01 00 00.
std::string u32(uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  return s;
}

bool ends_with(const std::string& s, const std::string& suffix) {
  // The size test must come first. With a shorter s the unsigned subtraction would wrap and
  // compare would throw instead of returning false.
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// count graphs, each a single edge between two vertices labelled `label`.
std::string edges_dataset(int count, const std::string& label) {
  // Every graph repeats the same label, so the database's label table holds it once and its length
  // counts once in the file size.
  std::string text;
  for (int i = 0; i < count; ++i)
    text += "#" + std::to_string(i) + "\n2\n" + label + "\n" + label + "\n1\n0 1\n";
  return text;
}

}  // namespace

TEST(BuildCommand, TriangleDatabaseByteForByte) {
  scratch_dir dir;
  dir.write("data.txt", triangle);
  dir.make_dir("res");
  const run_result r = run_tool({"-bb", "data.txt", "res/"}, dir.path());
  ASSERT_EQ(r.status, 0) << r.describe();
  EXPECT_TRUE(ends_with(r.out, "Building...C \x01\nO \x02\nDone!\n")) << r.describe();

  std::string expected;
  // Offsets into expected of each bit array byte, used to mask the same positions in the file that
  // was read.
  std::vector<std::size_t> array_bytes;  // their padding bits are unspecified
  // Label table: the count, then per label its length, its text padded to four bytes and its
  // one-byte code, and at the end the next free code, 3. The explicit length 4 keeps the zero
  // bytes, which a plain literal would lose.
  expected += u32(2) + u32(1) + std::string("C\0\0\0", 4) + "\x01" + u32(1) +
              std::string("O\0\0\0", 4) + "\x02" + "\x03";
  expected += u32(8);
  // Label paths as code strings padded with spaces, each with its feature number. They are listed
  // with a prefix before its extensions but numbered the other way round: C-C-O is 0, C-C is 1 and
  // C alone is 4.
  const std::vector<std::pair<std::string, uint32_t>> paths = {
      {"\x01   ", 4}, {"\x01\x01  ", 1}, {"\x01\x01\x02 ", 0}, {"\x01\x02  ", 3},
      {"\x01\x02\x01 ", 2}, {"\x02   ", 7}, {"\x02\x01  ", 6}, {"\x02\x01\x01 ", 5}};
  for (const auto& p : paths) expected += p.first + u32(p.second);
  expected += u32(1) + u32(8);
  // The last number is how often the path occurs in graph 0. O (feature 7) starts at one vertex,
  // while every other path can be walked in two ways, such as C-C from 0 to 1 and from 1 to 0.
  for (uint32_t f = 0; f < 8; ++f) expected += u32(f) + u32(1) + u32(0) + u32(f == 7 ? 1 : 2);
  expected += u32(1) + u32(0) + u32(3) + u32(8);
  for (uint32_t f = 0; f < 8; ++f) {
    expected += u32(f);
    // Taken before the array byte is appended, so it is that byte's own index.
    array_bytes.push_back(expected.size());
    // One bit per vertex where the path starts. Features 0 to 4 begin with C, vertices 0 and 1,
    // hence 0x03; 5 to 7 begin with O, vertex 2, hence 0x04.
    expected += f < 5 ? "\x03" : "\x04";
  }
  // Checks the hand-built text itself, so a slip in the tables above is not mistaken for a wrong
  // file.
  ASSERT_EQ(expected.size(), 283u);

  std::string file = dir.read("database.data");
  ASSERT_EQ(file.size(), 283u);
  // Three vertices use bits 0 to 2. The size assertion above keeps these indices within the file.
  for (std::size_t at : array_bytes) file[at] = static_cast<char>(file[at] & 0x07);
  EXPECT_EQ(file, expected);
  EXPECT_EQ(dir.files(), (std::vector<std::string>{"data.txt", "database.data", "database.data.image",
                                                   "database.data.sum", "res/resbuild.txt"}));
}

TEST(BuildCommand, ReportFileNameAndRows) {
  struct row {
    const char* what;
    std::vector<std::string> dataset_files;  // written with the triangle
    std::vector<std::vector<std::string>> runs;
    std::string report;  // relative to the working directory
    std::string content;
  };
  const std::string one_row = report_header + "\ndata.txt,0,0";
  const std::vector<row> rows = {
      {"first run", {"data.txt"}, {{"-bb", "data.txt", "res/"}}, "res/resbuild.txt", one_row},
      {"second run appends a row, no second header",
       {"data.txt"},
       {{"-bb", "data.txt", "res/"}, {"-bb", "data.txt", "res/"}},
       "res/resbuild.txt",
       one_row + "\ndata.txt,0,0"},
      // An existing directory named without its '/' is still that directory;
      // any other name is a prefix.
      {"no separator after the directory", {"data.txt"}, {{"-bb", "data.txt", "res"}},
       "res/resbuild.txt", one_row},
      {"no separator after a name that is no directory", {"data.txt"},
       {{"-bb", "data.txt", "out"}}, "outresbuild.txt", one_row},
      {"a path with hyphens", {"my-data.txt"}, {{"-bb", "my-data.txt", "res/"}},
       "res/resbuild.txt", report_header + "\nmy-data.txt,0,0"},
      {"no results directory", {"data.txt"}, {{"-bb", "data.txt"}}, "resbuild.txt", one_row},
      {"the leaf of the dataset path",
       {"data/graphs.txt"},
       {{"-bb", "data/graphs.txt", "res/"}},
       "res/resbuild.txt",
       report_header + "\ngraphs.txt,0,0"},
  };
  for (const row& c : rows) {
    SCOPED_TRACE(c.what);
    // A fresh directory per row, since the report is appended to and would otherwise carry rows
    // over. The runs of one row share it on purpose.
    scratch_dir dir;
    for (const std::string& name : c.dataset_files) dir.write(name, triangle);
    dir.make_dir("res");
    for (const auto& args : c.runs) {
      const run_result r = run_tool(args, dir.path());
      ASSERT_EQ(r.status, 0) << r.describe();
    }
    EXPECT_EQ(dir.read(c.report), c.content);
    EXPECT_TRUE(dir.exists("database.data"));
    // When the report belongs elsewhere, the existing res directory must not receive a copy.
    if (c.report != "res/resbuild.txt") {
      EXPECT_TRUE(dir.files("res").empty());
    }
  }
}

// The size column is the byte size divided by 1024, truncated. Graphs of one
// edge with one label of length L (> 4, stored whole) give a file of
// 58 + L + 38 * graphs bytes.
TEST(BuildCommand, KilobytesAreTruncated) {
  struct row {
    int graphs;
    std::size_t label_length;
    std::size_t bytes;
    std::string kilobytes;
  };
  // 25 graphs with a label of 15 give 58 + 15 + 950 = 1023 bytes, and one more character reaches
  // 1024. The pairs sit on either side of a kilobyte, so rounding instead of truncating would
  // fail.
  const std::vector<row> rows = {{25, 15, 1023, "0"}, {25, 16, 1024, "1"}, {52, 13, 2047, "1"},
                                 {52, 14, 2048, "2"}};
  for (const row& c : rows) {
    SCOPED_TRACE(c.bytes);
    scratch_dir dir;
    dir.write("data.txt", edges_dataset(c.graphs, std::string(c.label_length, 'K')));
    dir.make_dir("res");
    const run_result r = run_tool({"-bb", "data.txt", "res/"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.describe();
    // Asserted before the report, so a change of the storage layout shows up as a wrong byte count
    // and not as a puzzling kilobyte value.
    ASSERT_EQ(dir.read("database.data").size(), c.bytes);
    EXPECT_EQ(dir.read("res/resbuild.txt"), report_header + "\ndata.txt," + c.kilobytes + ",0");
  }
}

TEST(BuildCommand, DatabaseGoesToTheWorkingDirectory) {
  scratch_dir dir;
  dir.write("input/data.txt", triangle);
  dir.make_dir("work");
  dir.make_dir("res");
  // Dataset and results are given as absolute paths, so the working directory can decide nothing
  // but where the database and its two companion files go.
  const run_result r =
      run_tool({"-bb", dir.file("input/data.txt"), dir.file("res/")}, dir.file("work"));
  ASSERT_EQ(r.status, 0) << r.describe();
  EXPECT_EQ(dir.files(), (std::vector<std::string>{"input/data.txt", "res/resbuild.txt",
                                                   "work/database.data", "work/database.data.image",
                                                   "work/database.data.sum"}));
  EXPECT_EQ(dir.read("work/database.data").size(), 283u);
}

TEST(BuildCommand, FailedBuildLeavesTheEarlierDatabaseAlone) {
  struct row {
    const char* what;
    // Empty means the triangle stays in place and the arguments alone cause the failure.
    std::string dataset;  // written as data.txt
    std::vector<std::string> args;
    std::string out_tail;
  };
  // In the malformed record the edge 0 5 is the sixth line and names a vertex beyond the two
  // declared. The short one announces three vertices and ends after two labels.
  const std::vector<row> rows = {
      {"malformed record",
       "#0\n2\nC\nC\n1\n0 5\n",
       {"-bb", "data.txt", "res/"},
       "Building...Errore nel file: 'data.txt'\n"
       "Errore grafo: 0 5 nella riga 6. Atteso arco tra due vertici da 0 a 1.\n"},
      {"record cut short", "#0\n3\nC\nC\n", {"-bb", "data.txt", "res/"},
       "Building...Errore nel file: 'data.txt'\nFine file inattesa.\n"},
      {"missing dataset", "", {"-bb", "absent.txt", "res/"},
       "Building...Impossibile aprire il file di input: 'absent.txt'\n" + build_failed},
      {"missing results directory", "", {"-bb", "data.txt", "nores/"},
       "Impossibile aprire il file di output: 'nores/resbuild.txt'\n" + build_failed},
  };
  for (const row& c : rows) {
    SCOPED_TRACE(c.what);
    scratch_dir dir;
    dir.write("data.txt", triangle);
    dir.make_dir("res");
    // This successful build provides the earlier database, checksum file and report that the
    // failing run must not alter.
    ASSERT_EQ(run_tool({"-bb", "data.txt", "res/"}, dir.path()).status, 0);
    const std::string good = dir.read("database.data");
    const std::string good_sum = dir.read("database.data.sum");
    const std::string report = dir.read("res/resbuild.txt");

    if (!c.dataset.empty()) dir.write("data.txt", c.dataset);
    const run_result r = run_tool(c.args, dir.path());
    EXPECT_EQ(r.status, 1) << r.describe();
    EXPECT_TRUE(ends_with(r.out, c.out_tail)) << "expected the output to end with\n"
                                              << c.out_tail << r.describe();
    EXPECT_EQ(dir.read("database.data"), good);
    EXPECT_EQ(dir.read("database.data.sum"), good_sum);
    EXPECT_EQ(dir.read("res/resbuild.txt"), report) << "no row for a failed build";
    EXPECT_EQ(dir.files(), (std::vector<std::string>{"data.txt", "database.data",
                                                     "database.data.image", "database.data.sum",
                                                     "res/resbuild.txt"}))
        << "no temporary left";
  }
}

TEST(BuildCommand, UnwritableDatabaseFails) {
  scratch_dir dir;
  dir.write("data.txt", triangle);
  // A directory under the database's name makes the final replacement fail whatever the user's
  // permissions are.
  dir.make_dir("database.data");
  dir.make_dir("res");
  const run_result r = run_tool({"-bb", "data.txt", "res/"}, dir.path());
  EXPECT_EQ(r.status, 1) << r.describe();
  EXPECT_TRUE(ends_with(r.out, "Impossibile salvare il db: 'database.data'\n"
                               "Impossibile sostituire il file 'database.data': Is a directory\n" +
                                   build_failed))
      << r.describe();
  EXPECT_EQ(dir.files(), (std::vector<std::string>{"data.txt", "res/resbuild.txt"}));
  // The report was opened and given its header before the save failed, but a row needs a finished
  // build.
  EXPECT_EQ(dir.read("res/resbuild.txt"), report_header);
}

// Labels of four characters fill the text field, shorter ones are padded
// and longer ones are stored whole, so a query meets the same code in a
// find run as the build gave.
TEST(BuildCommand, LabelsOfFourThreeAndNineCharactersSurviveTheDatabase) {
  scratch_dir dir;
  dir.write("data.txt", R"(#0
3
XYZ
ABCD
Carbonium
2
0 1
1 2
#1
2
Carbonium
Carboniux
1
0 1
)");
  dir.make_dir("res");
  const run_result built = run_tool({"-bb", "data.txt", "res/"}, dir.path());
  ASSERT_EQ(built.status, 0) << built.describe();
  const std::string db = dir.read("database.data");
  // Codes follow first appearance in the dataset: XYZ 1, ABCD 2, Carbonium 3, Carboniux 4, next
  // free 5. The entries themselves are sorted by label text, so XYZ comes last with code 1.
  const std::string section1 = u32(4) + u32(4) + "ABCD" + "\x02" + u32(9) + "Carbonium" + "\x03" +
                               u32(9) + "Carboniux" + "\x04" + u32(3) + std::string("XYZ\0", 4) +
                               "\x01" + "\x05";
  EXPECT_EQ(db.substr(0, section1.size()), section1);

  // Queries: the whole path, the long label's edge, and a label that
  // shares its first four characters with a stored one but is new.
  dir.write("q/path.txt", "#q\n3\nXYZ\nABCD\nCarbonium\n2\n0 1\n1 2\n");
  // The same edge as in graph 1 with its labels in the dataset's opposite order, so just the two
  // whole labels tell it from the third query.
  dir.write("q/long.txt", "#q\n2\nCarboniux\nCarbonium\n1\n0 1\n");
  dir.write("q/new.txt", "#q\n2\nCarbonixx\nCarbonium\n1\n0 1\n");
  const run_result found = run_tool({"-fb", "-s", "data.txt", "q/", "res/"}, dir.path());
  ASSERT_EQ(found.status, 0) << found.describe();
  bool ok = false;
  const auto rows = tessera_test::parse_details(dir.read("res/details_data.txt"), ok);
  ASSERT_TRUE(ok);
  // Keyed by query file name, so the comparison does not depend on the order of the rows.
  std::map<std::string, std::string> counts;
  for (const auto& row : rows) counts[row.query] = row.counts();
  // The path occurs in graph 0 and the long edge in graph 1, one graph each. Cutting labels to
  // four characters would turn Carbonixx into Carb and let the last query match.
  EXPECT_EQ(counts, (std::map<std::string, std::string>{
                        {"path.txt", "1,1,1"}, {"long.txt", "1,1,1"}, {"new.txt", "0,0,0"}}));
}
