// Bad inputs run end to end: the tool as a process in a working directory
// that already holds the results of a good build and find run, so every row
// also shows that a failing run leaves the earlier database and reports as
// they were and writes nothing besides the files it names.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/tool_runner.h"

namespace {

using tessera_test::run_result;
using tessera_test::run_tool;
using tessera_test::scratch_dir;

const char* const tiny = R"(#0
3
C
C
O
2
0 1
1 2
#1
3
C
C
C
3
0 1
1 2
2 0
#2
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
#3
4
N
C
C
C
3
0 1
0 2
0 3
#4
4
C
C
C
C
3
0 1
1 2
2 3
#5
4
C
C
O
N
4
0 1
1 2
2 0
0 3
#6
4
C
C
O
N
2
0 1
2 3
#7
2
O
C
1
1 0
)";

// Query file -> text. Expected answers (matching graphs, matches):
// cc 6/26, path 3/18, triangle 1/6, star 1/6, square 1/8, absent 0/0.
const std::map<std::string, std::string> tiny_queries = {
    {"cc.txt", "#cc\n2\nC\nC\n1\n0 1\n"},
    {"path.txt", "#path\n3\nC\nC\nC\n2\n0 1\n1 2\n"},
    {"triangle.txt", "#triangle\n3\nC\nC\nC\n3\n2 0\n0 1\n1 2\n"},
    {"star.txt", "#star\n4\nC\nN\nC\nC\n3\n1 0\n1 2\n3 1\n"},
    {"square.txt", "#square\n4\nC\nC\nC\nC\n4\n0 1\n1 2\n2 3\n3 0\n"},
    {"absent.txt", "#absent\n2\nC\nS\n1\n0 1\n"},
};

const std::string build_failed =
    "\nErrore irreversibile. Impossibile generare i risultati per il building\n\n";
const std::string find_failed =
    "\nErrore irreversibile. Impossibile generare i risultati per il filter e match\n\n";
const std::string details_header =
    "QueryName,FilteringTime,MatchingTime,Candidates,MatchingGraphs,Matches,TotalTime,Comparions";
const std::string results_header =
    "QuerySize,FilteringTime,MatchingTime,Candidates,MatchingGraphs,Matches,TotalTime,Comparisons\n";

bool root() { return geteuid() == 0; }

// Every file below the directory with its content.
std::map<std::string, std::string> snapshot(const scratch_dir& dir) {
  std::map<std::string, std::string> files;
  for (const std::string& name : dir.files()) files[name] = dir.read(name);
  return files;
}

// True when text holds block starting at the beginning of a line.
bool has_lines(const std::string& text, const std::string& block) {
  if (text.compare(0, block.size(), block) == 0) return true;
  return text.find("\n" + block) != std::string::npos;
}

// The good state every row starts from: the dataset tiny.txt, its queries
// in q/, and res/ holding the build report and both find reports of one
// successful build and find run, with database.data beside them.
class good_state {
 public:
  good_state() {
    m_dir.write("tiny.txt", tiny);
    for (const auto& q : tiny_queries) m_dir.write("q/" + q.first, q.second);
    m_dir.make_dir("res");
    const run_result b = run_tool({"-bb", "tiny.txt", "res/"}, m_dir.path());
    const run_result f = run_tool({"-fb", "tiny.txt", "q/", "res/"}, m_dir.path());
    if (b.status != 0 || f.status != 0)
      throw std::runtime_error("the good run failed:\n" + b.describe() + "\n" + f.describe());
  }
  // A fresh copy of the good state.
  void copy_to(const scratch_dir& dir) const {
    for (const std::string& name : m_dir.files()) dir.copy_in(m_dir.file(name), name);
  }
  const scratch_dir& dir() const { return m_dir; }

 private:
  scratch_dir m_dir;
};

const good_state& good() {
  static const good_state state;
  return state;
}

struct row {
  std::string name;
  // Lays the bad input over the good state; may run the tool (a build whose
  // database the row's find then reads).
  std::function<void(const scratch_dir&)> prepare;
  std::vector<std::string> args;
  int status;
  // Lines that standard output must hold, from a line start; empty: none.
  std::string out;
  // Lines of standard error; empty: standard error stays empty.
  std::string err;
  // The only files the run may create or change.
  std::set<std::string> may_write;
};

std::function<void(const scratch_dir&)> with_file(const std::string& name, const std::string& text) {
  return [=](const scratch_dir& dir) { dir.write(name, text); };
}

// The dataset replaced by text and built: what a find run then meets.
std::function<void(const scratch_dir&)> built_from(const std::string& text) {
  return [=](const scratch_dir& dir) {
    dir.write("tiny.txt", text);
    const run_result b = run_tool({"-bb", "tiny.txt", "res/"}, dir.path());
    if (b.status != 0) throw std::runtime_error("the row's build failed:\n" + b.describe());
  };
}

std::string malformed(const std::string& file, const std::string& message) {
  return "Errore nel file: '" + file + "'\n" + message + "\n";
}

std::string vertex_count_error(const std::string& line) {
  return "Errore grafo: " + line + " nella riga 2. Atteso numero di vertici (intero >= 1).";
}

std::string edge_count_error(const std::string& line) {
  return "Errore grafo: " + line + " nella riga 5. Atteso numero di archi (intero >= 0).";
}

std::string edge_error(const std::string& line) {
  return "Errore grafo: " + line + " nella riga 6. Atteso arco tra due vertici da 0 a 1.";
}

// A graph of 65536 vertices on a path: the build indexes it, the matcher
// cannot hold it.
std::string long_path() {
  std::ostringstream os;
  const int n = 65536;
  os << "#0\n" << n << "\n";
  for (int i = 0; i < n; ++i) os << "C\n";
  os << n - 1 << "\n";
  for (int i = 0; i + 1 < n; ++i) os << i << " " << i + 1 << "\n";
  return os.str();
}

// Files of after that are new or differ from before must be in may_write,
// and nothing of before may be gone.
void expect_only_written(const std::map<std::string, std::string>& before,
                         const std::map<std::string, std::string>& after,
                         const std::set<std::string>& may_write) {
  for (const auto& file : after) {
    if (may_write.count(file.first)) continue;
    auto was = before.find(file.first);
    if (was == before.end())
      ADD_FAILURE() << "the run wrote " << file.first;
    else if (was->second != file.second)
      ADD_FAILURE() << "the run changed " << file.first;
  }
  for (const auto& file : before)
    if (!after.count(file.first)) ADD_FAILURE() << "the run removed " << file.first;
}

void run_rows(const std::vector<row>& rows) {
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    scratch_dir dir;
    good().copy_to(dir);
    if (r.prepare) r.prepare(dir);
    const std::map<std::string, std::string> before = snapshot(dir);

    const run_result res = run_tool(r.args, dir.path());
    EXPECT_EQ(res.status, r.status) << res.describe();
    if (!r.out.empty()) {
      EXPECT_TRUE(has_lines(res.out, r.out)) << "expected lines\n" << r.out << res.describe();
    }
    if (r.err.empty()) {
      EXPECT_EQ(res.err, "");
    } else {
      EXPECT_TRUE(has_lines(res.err, r.err)) << "expected on stderr\n" << r.err << res.describe();
    }

    expect_only_written(before, snapshot(dir), r.may_write);
  }
}

TEST(BadInputs, MalformedDatasetsFailTheBuildAndKeepTheEarlierDatabase) {
  const std::vector<std::string> build = {"-bb", "bad.txt", "res/"};
  auto bad = [](const std::string& text) { return with_file("bad.txt", text); };
  const std::string two = "#0\n2\nC\nC\n";  // a record up to its edge count
  // The build prints its reader's messages right after "Building...".
  auto building = [](const std::string& message) { return "Building..." + message; };
  const std::string garbage("\x7f" "ELF\x02\x01\x00\xff", 8);
  const std::vector<row> rows = {
      {"missing dataset file", nullptr, {"-bb", "missing.txt", "res/"}, 1,
       "Building...Impossibile aprire il file di input: 'missing.txt'\n" + build_failed, "", {}},
      {"dataset that is a directory", nullptr, {"-bb", "q", "res/"}, 1,
       "Building...Impossibile aprire il file di input: 'q'\n" + build_failed, "", {}},
      {"binary garbage", bad(garbage + "\n\x01#\n"), build, 1,
       building(malformed("bad.txt", "Errore grafo: " + garbage + " nella riga 1. Atteso #ID.")), "", {}},
      {"header missing", bad("3\nC\nC\nO\n1\n0 1\n"), build, 1,
       building(malformed("bad.txt", "Errore grafo: 3 nella riga 1. Atteso #ID.")), "", {}},
      {"header missing after a good record", bad(std::string(tiny) + "\n2\nC\nC\n1\n0 1\n"), build, 1,
       building(malformed("bad.txt", "Errore grafo: 2 nella riga 1. Atteso #ID.")), "", {}},
      {"vertex count negative", bad("#0\n-1\nC\n1\n0 1\n"), build, 1,
       building(malformed("bad.txt", vertex_count_error("-1"))), "", {}},
      {"vertex count zero", bad("#0\n0\n1\n0 1\n"), build, 1,
       building(malformed("bad.txt", vertex_count_error("0"))), "", {}},
      {"vertex count 2^32", bad("#0\n4294967296\nC\n"), build, 1,
       building(malformed("bad.txt", vertex_count_error("4294967296"))), "", {}},
      {"vertex count 10^12", bad("#0\n1000000000000\nC\n"), build, 1,
       building(malformed("bad.txt", vertex_count_error("1000000000000"))), "", {}},
      {"vertex count not a number", bad("#0\nthree\nC\n"), build, 1,
       building(malformed("bad.txt", vertex_count_error("three"))), "", {}},
      {"edge count negative", bad(two + "-1\n0 1\n"), build, 1,
       building(malformed("bad.txt", edge_count_error("-1"))), "", {}},
      {"edge count 2^32", bad(two + "4294967296\n0 1\n"), build, 1,
       building(malformed("bad.txt", edge_count_error("4294967296"))), "", {}},
      {"edge count 10^12", bad(two + "1000000000000\n0 1\n"), build, 1,
       building(malformed("bad.txt", edge_count_error("1000000000000"))), "", {}},
      {"edge count not a number", bad(two + "x\n0 1\n"), build, 1,
       building(malformed("bad.txt", edge_count_error("x"))), "", {}},
      // With no edges the record ends at its count: the next line must be a header.
      {"edge count zero, then an edge line", bad(two + "0\n0 1\n"), build, 1,
       building(malformed("bad.txt", "Errore grafo: 0 1 nella riga 1. Atteso #ID.")), "", {}},
      {"vertex number out of range", bad(two + "1\n0 2\n"), build, 1,
       building(malformed("bad.txt", edge_error("0 2"))), "", {}},
      {"vertex number negative", bad(two + "1\n-1 1\n"), build, 1,
       building(malformed("bad.txt", edge_error("-1 1"))), "", {}},
      {"vertex number missing", bad(two + "1\n0\n"), build, 1,
       building(malformed("bad.txt", edge_error("0"))), "", {}},
      {"vertex number 2^32", bad(two + "1\n0 4294967296\n"), build, 1,
       building(malformed("bad.txt", edge_error("0 4294967296"))), "", {}},
      {"truncated in the labels", bad(std::string(tiny) + "#8\n3\nC\n"), build, 1,
       building(malformed("bad.txt", "Fine file inattesa.")), "", {}},
      {"truncated after the header", bad(std::string(tiny) + "#8\n"), build, 1,
       building(malformed("bad.txt", "Fine file inattesa.")), "", {}},
      {"truncated in the edges", bad(two + "2\n0 1\n"), build, 1,
       building(malformed("bad.txt", "Fine file inattesa.")), "", {}},
      {"results directory missing", nullptr, {"-bb", "tiny.txt", "nores/"}, 1,
       "Impossibile aprire il file di output: 'nores/resbuild.txt'\n" + build_failed, "", {}},
      {"results directory under a regular file", nullptr, {"-bb", "tiny.txt", "tiny.txt/"}, 1,
       "Impossibile aprire il file di output: 'tiny.txt/resbuild.txt'\n" + build_failed, "", {}},
  };
  run_rows(rows);
}

// A record the build accepts but the matcher cannot hold fails the find
// command through the matcher's error, before any query runs; the file and
// the line come first on standard output.
TEST(BadInputs, GraphsTheMatcherCannotHoldFailTheFind) {
  const std::vector<std::string> find = {"-fb", "tiny.txt", "q/", "res/"};
  const long tiny_lines = std::count(tiny, tiny + std::strlen(tiny), '\n');
  const std::vector<row> rows = {
      {"duplicate edge", built_from("#0\n2\nC\nC\n2\n0 1\n0 1\n"), find, 1,
       "Errore nel file: 'tiny.txt', riga 7, arco '0 1'\n", "ERROR: Bad param 2 in ARGEdit::InsertEdge: 1\n",
       {}},
      {"duplicate edge, reversed", built_from("#0\n2\nC\nC\n2\n0 1\n1 0\n"), find, 1,
       "Errore nel file: 'tiny.txt', riga 7, arco '1 0'\n", "ERROR: Bad param 2 in ARGEdit::InsertEdge: 0\n",
       {}},
      {"self-loop", built_from(std::string(tiny) + "#8\n2\nC\nC\n2\n0 1\n1 1\n"), find, 1,
       "Errore nel file: 'tiny.txt', riga " + std::to_string(tiny_lines + 7) + ", arco '1 1'\n",
       "ERROR: Bad param 2 in ARGEdit::InsertEdge: 1\n", {}},
      {"more than 65535 vertices", built_from(long_path()), find, 1, "",
       "ERROR: File 'tiny.txt', riga 2: atteso il numero di vertici (intero da 1 a 65535), trovato "
       "'65536'\n",
       {}},
  };
  run_rows(rows);
}

TEST(BadInputs, BadQueriesAndResultsPathsFailTheFind) {
  const std::string junk("\x00\x01\x02\xfe\xff\n#\n", 8);
  const std::string reversed_twice =
      "Errore grafo: 1 0 nella riga 7. Atteso un arco non ancora elencato: la riga 6 ha lo stesso "
      "arco (in un grafo non orientato 'a b' e 'b a' sono lo stesso arco).";
  const std::vector<row> rows = {
      {"queries directory missing", nullptr, {"-fb", "tiny.txt", "nosuch/", "res/"}, 1,
       "Impossibile aprire la cartella delle query: 'nosuch/'\n" + find_failed, "", {}},
      {"queries path is a file", nullptr, {"-fb", "tiny.txt", "tiny.txt", "res/"}, 1,
       "Impossibile aprire la cartella delle query: 'tiny.txt'\n" + find_failed, "", {}},
      // Every query is read before the details file is touched. Alone in its
      // directory, so that no label notice of another query may come first.
      {"binary file among the queries", with_file("qj/junk", junk), {"-fb", "tiny.txt", "qj/", "res/"}, 1,
       malformed("qj/junk", "Errore grafo: " + junk.substr(0, 5) + " nella riga 1. Atteso #ID."), "",
       {}},
      // The matcher cannot hold an edge twice: the run ends before any
      // report is touched, on the second line.
      {"query edge listed twice", with_file("qd/dup.txt", "#d\n3\nC\nC\nC\n3\n0 1\n1 2\n0 1\n"),
       {"-fb", "tiny.txt", "qd/", "res/"}, 1,
       malformed("qd/dup.txt", "Errore grafo: 0 1 nella riga 9. Atteso un arco non ancora elencato: la "
                               "riga 7 ha lo stesso arco."),
       "", {}},
      {"query edge listed both ways", with_file("qd/dup.txt", "#d\n2\nC\nC\n2\n0 1\n1 0\n"),
       {"-fb", "tiny.txt", "qd/", "res/"}, 1, malformed("qd/dup.txt", reversed_twice), "", {}},
      {"query edge listed both ways, -l -d", with_file("qd/dup.txt", "#d\n2\nC\nC\n2\n0 1\n1 0\n"),
       {"-fb", "-l", "-d", "tiny.txt", "qd/", "res/"}, 1, malformed("qd/dup.txt", reversed_twice), "", {}},
      // Directed, they are two arcs.
      {"query arcs both ways, -d", with_file("qd/dup.txt", "#d\n2\nC\nC\n2\n0 1\n1 0\n"),
       {"-fb", "-d", "tiny.txt", "qd/", "res/"}, 0, "qd/dup.txt 0\n", "",
       {"res/details_tiny.txt", "res/results_tiny.txt"}},
      {"results directory missing", nullptr, {"-fb", "tiny.txt", "q/", "nores/"}, 1,
       "Impossibile aprire il file di output: 'nores/details_tiny.txt'\n" + find_failed, "", {}},
      {"results directory under a regular file", nullptr, {"-fb", "tiny.txt", "q/", "tiny.txt/"}, 1,
       "Impossibile aprire il file di output: 'tiny.txt/details_tiny.txt'\n" + find_failed, "", {}},
  };
  run_rows(rows);
}

TEST(BadInputs, DamagedOrForeignDatabasesFailTheFind) {
  const std::vector<std::string> find = {"-fb", "tiny.txt", "q/", "res/"};
  const std::string damaged = "File database danneggiato o incompleto: 'database.data'\n" + find_failed;
  const std::string foreign =
      "Il file database 'database.data' non corrisponde al dataset 'tiny.txt': ricostruirlo con -bb\n" +
      find_failed;
  auto database = [](std::function<std::string(const std::string&)> change) {
    return [=](const scratch_dir& dir) { dir.write("database.data", change(dir.read("database.data"))); };
  };
  // Byte garbage of a fixed seed, as long as the good database.
  auto random_bytes = [](const std::string& good_file) {
    std::string bytes(good_file.size(), '\0');
    unsigned state = 12345;
    for (char& c : bytes) {
      state = state * 1103515245u + 12345u;
      c = static_cast<char>(state >> 16);
    }
    return bytes;
  };
  // Edited datasets of the same shape: a label changed; an edge moved to
  // other ends of the same labels.
  std::string other_label = tiny;
  other_label.replace(other_label.find("O\n2\n0 1"), 1, "S");
  std::string moved_edge = tiny;
  moved_edge.replace(moved_edge.find("1 2\n#1"), 3, "0 2");
  const std::vector<row> rows = {
      {"database missing", [](const scratch_dir& dir) { std::filesystem::remove(dir.file("database.data")); },
       find, 1, "Impossibile aprire il file database: 'database.data'\n" + find_failed, "", {}},
      {"database of zero bytes", database([](const std::string&) { return std::string(); }), find, 1,
       damaged, "", {}},
      {"database truncated", database([](const std::string& s) { return s.substr(0, s.size() / 2); }), find,
       1, damaged, "", {}},
      {"database missing its last byte",
       database([](const std::string& s) { return s.substr(0, s.size() - 1); }), find, 1, damaged, "", {}},
      {"database with a byte more", database([](const std::string& s) { return s + '\0'; }), find, 1,
       damaged, "", {}},
      {"database of random bytes", database(random_bytes), find, 1, damaged, "", {}},
      {"dataset with another graph count", with_file("tiny.txt", std::string(tiny) + "#8\n1\nC\n0\n"), find,
       1, foreign, "", {}},
      {"dataset with other vertex counts",
       with_file("tiny.txt", "#0\n2\nC\nC\n1\n0 1\n" + std::string(tiny).substr(std::string(tiny).find("#1"))),
       find, 1, foreign, "", {}},
      {"dataset with a label changed", with_file("tiny.txt", other_label), find, 1, foreign, "", {}},
      {"dataset with an edge moved", with_file("tiny.txt", moved_edge), find, 1, foreign, "", {}},
  };
  run_rows(rows);
}

// Results of a find run that must not depend on how the input was spelled:
// per query (candidates, matching graphs, matches), by query file name.
std::map<std::string, std::string> answers(const scratch_dir& dir, const std::string& details) {
  std::map<std::string, std::string> rows;
  std::istringstream in(dir.read(details));
  std::string line;
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    std::vector<std::string> cells;
    std::istringstream row(line);
    std::string cell;
    while (std::getline(row, cell, ',')) cells.push_back(cell);
    if (cells.size() != 8) throw std::runtime_error("bad details row: " + line);
    rows[cells[0]] = cells[3] + "," + cells[4] + "," + cells[5];
  }
  return rows;
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// Every label line named in `names` renamed; other lines as they are.
std::string labels_renamed(const std::string& text, const std::map<std::string, std::string>& names) {
  std::istringstream in(text);
  std::string out, line;
  while (std::getline(in, line)) {
    auto it = names.find(line);
    out += (it == names.end() ? line : it->second) + "\n";
  }
  return out;
}

// Builds and finds with the dataset and the queries spelled by `spell`,
// plus `extra` queries as they are; the answers must be those of the plain
// spelling, and those of `extra_answers` for the extra queries.
void expect_same_results(const std::function<std::string(const std::string&)>& spell,
                         bool same_database, const std::map<std::string, std::string>& extra = {},
                         const std::map<std::string, std::string>& extra_answers = {},
                         const std::set<std::string>& extra_absent = {}) {
  scratch_dir dir;
  dir.write("tiny.txt", spell(tiny));
  for (const auto& q : tiny_queries) dir.write("q/" + q.first, spell(q.second));
  for (const auto& q : extra) dir.write("q/" + q.first, q.second);
  dir.make_dir("res");
  const run_result b = run_tool({"-bb", "tiny.txt", "res/"}, dir.path());
  ASSERT_EQ(b.status, 0) << b.describe();
  const run_result f = run_tool({"-fb", "tiny.txt", "q/", "res/"}, dir.path());
  ASSERT_EQ(f.status, 0) << f.describe();
  // Standard error names each label that no graph has once, as the queries
  // are met (absent.txt asks for sulphur): "<label> <query file>" each.
  std::set<std::string> absent = {"S absent.txt"};
  absent.insert(extra_absent.begin(), extra_absent.end());
  std::set<std::string> named;
  std::istringstream err(f.err);
  for (std::string line; std::getline(err, line);) {
    const std::string label = line.substr(line.find('\'') + 1);
    const std::string query = line.substr(line.find("'q/") + 3);
    named.insert(label.substr(0, label.find('\'')) + " " + query.substr(0, query.find('\'')));
    EXPECT_EQ(line.substr(line.rfind(" is ")), " is in no graph of 'tiny.txt'") << line;
  }
  EXPECT_EQ(named, absent) << f.err;
  if (same_database) {
    EXPECT_EQ(dir.read("database.data"), good().dir().read("database.data"));
  }
  std::map<std::string, std::string> expected = answers(good().dir(), "res/details_tiny.txt");
  expected.insert(extra_answers.begin(), extra_answers.end());
  EXPECT_EQ(answers(dir, "res/details_tiny.txt"), expected);
  std::vector<std::string> files = good().dir().files();
  for (const auto& q : extra) files.push_back("q/" + q.first);
  std::sort(files.begin(), files.end());
  EXPECT_EQ(dir.files(), files) << "no file besides the reports and the database";
}

TEST(BadInputs, LineEndsTabsAndLongLabelsGiveTheSameResults) {
  const std::map<std::string, std::string> plain = answers(good().dir(), "res/details_tiny.txt");
  ASSERT_EQ(plain.at("cc.txt"), "6,6,26");
  ASSERT_EQ(plain.at("star.txt"), "1,1,6");
  ASSERT_EQ(plain.at("absent.txt"), "0,0,0");
  {
    SCOPED_TRACE("CR LF");
    expect_same_results([](const std::string& t) { return replaced(t, "\n", "\r\n"); }, true);
  }
  {
    SCOPED_TRACE("tabs between and before tokens");
    expect_same_results(
        [](const std::string& t) { return replaced(replaced(t, " ", "\t"), "\n", "\n\t"); }, true);
  }
  {
    // The four-character prefix of a long label is another label.
    SCOPED_TRACE("labels longer than four characters");
    const std::map<std::string, std::string> names = {
        {"C", "Carbonio"}, {"O", "Ossigeno"}, {"N", "AzotoAzotoAzoto"}};
    expect_same_results([&](const std::string& t) { return labels_renamed(t, names); }, false,
                        {{"prefix.txt", "#p\n2\nCarb\nCarb\n1\n0 1\n"}}, {{"prefix.txt", "0,0,0"}},
                        {"Carb prefix.txt"});
  }
}

// 300 labels: codes are shared past the 253rd, which may let more graphs
// through the filters but never changes an answer. Graph k is one edge
// between the labels L<k> and L<k+1>, so the query of that edge has
// exactly one matching graph and one match.
TEST(BadInputs, MoreLabelsThanCodesKeepTheAnswersExact) {
  const int graphs = 300;
  auto label = [&](int k) { return "L" + std::to_string(k % graphs); };
  std::string dataset;
  for (int k = 0; k < graphs; ++k)
    dataset += "#" + std::to_string(k) + "\n2\n" + label(k) + "\n" + label(k + 1) + "\n1\n0 1\n";
  scratch_dir dir;
  dir.write("many.txt", dataset);
  const std::vector<int> asked = {0, 5, 252, 253, 254, 280, 299};
  for (int k : asked)
    dir.write("q/q" + std::to_string(k), "#q\n2\n" + label(k + 1) + "\n" + label(k) + "\n1\n1 0\n");
  dir.make_dir("res");
  const run_result b = run_tool({"-bb", "many.txt", "res/"}, dir.path());
  ASSERT_EQ(b.status, 0) << b.describe();
  const run_result f = run_tool({"-fb", "many.txt", "q/", "res/"}, dir.path());
  ASSERT_EQ(f.status, 0) << f.describe();
  const std::map<std::string, std::string> got = answers(dir, "res/details_many.txt");
  ASSERT_EQ(got.size(), asked.size());
  for (const auto& query : got) {
    SCOPED_TRACE(query.first);
    const std::string& counts = query.second;  // candidates,matching,matches
    EXPECT_EQ(counts.substr(counts.find(',')), ",1,1");
    EXPECT_GE(std::stoi(counts), 1);
  }
}

TEST(BadInputs, EmptyInputsAreRunsWithoutResults) {
  const std::vector<row> rows = {
      // A dataset without a record is a database of no graph.
      {"empty dataset", with_file("empty.txt", ""), {"-bb", "empty.txt", "res/"}, 0, "Building...Done!\n",
       "", {"database.data", "database.data.image", "database.data.sum", "res/resbuild.txt"}},
      {"dataset of blank lines", with_file("empty.txt", "\n \r\n\t\n"), {"-bb", "empty.txt", "res/"}, 0,
       "Building...Done!\n", "", {"database.data", "database.data.image", "database.data.sum", "res/resbuild.txt"}},
      {"empty queries directory", [](const scratch_dir& dir) { dir.make_dir("none"); },
       {"-fb", "tiny.txt", "none/", "res/"}, 0, "", "", {"res/details_tiny.txt", "res/results_tiny.txt"}},
      // Subdirectories are not queries.
      {"queries directory of subdirectories", [](const scratch_dir& dir) { dir.make_dir("sub/q/deeper"); },
       {"-fb", "tiny.txt", "sub/", "res/"}, 0, "", "", {"res/details_tiny.txt", "res/results_tiny.txt"}},
  };
  run_rows(rows);
  for (const char* queries : {"none/", "sub/"}) {
    SCOPED_TRACE(queries);
    scratch_dir dir;
    good().copy_to(dir);
    dir.make_dir("none");
    dir.make_dir("sub/q");
    const run_result f = run_tool({"-fb", "tiny.txt", queries, "res/"}, dir.path());
    EXPECT_EQ(f.status, 0) << f.describe();
    EXPECT_EQ(dir.read("res/details_tiny.txt"), details_header);
    EXPECT_EQ(dir.read("res/results_tiny.txt"), results_header);
  }
}

// Permissions do not stop root, so these rows need another user.
TEST(BadInputs, ReadOnlyPlacesFailWithoutDamage) {
  if (root()) GTEST_SKIP() << "running as root: file permissions do not stop writes";
  namespace fs = std::filesystem;
  const fs::perms write = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
  // The directory and, for the results directory, the reports in it: a
  // read-only directory alone still lets existing files be rewritten.
  auto places = [](const scratch_dir& dir, const std::string& name) {
    std::vector<std::string> paths = {dir.file(name)};
    if (name != ".")
      for (const std::string& f : dir.files(name)) paths.push_back(dir.file(name + "/" + f));
    return paths;
  };
  auto read_only = [=](const std::string& name) {
    return [=](const scratch_dir& dir) {
      for (const std::string& p : places(dir, name)) fs::permissions(p, write, fs::perm_options::remove);
    };
  };
  auto writable_again = [=](const scratch_dir& dir, const std::string& name) {
    for (const std::string& p : places(dir, name)) fs::permissions(p, fs::perms::owner_write, fs::perm_options::add);
  };
  struct ro_row {
    row r;
    std::string place;
  };
  const std::vector<ro_row> rows = {
      {{"read-only results directory, build", read_only("res"), {"-bb", "tiny.txt", "res/"}, 1,
        "Impossibile aprire il file di output: 'res/resbuild.txt'\n" + build_failed, "", {}}, "res"},
      {{"read-only results directory, find", read_only("res"), {"-fb", "tiny.txt", "q/", "res/"}, 1,
        "Impossibile aprire il file di output: 'res/details_tiny.txt'\n" + find_failed, "", {}}, "res"},
      {{"read-only working directory, build", read_only("."), {"-bb", "tiny.txt", "res/"}, 1,
        "Building...Impossibile salvare il db: 'database.data'\n"
        "Impossibile creare il file temporaneo per 'database.data': Permission denied\n" +
            build_failed,
        "", {}}, "."},
      {{"read-only working directory, find", read_only("."), {"-fb", "tiny.txt", "q/", "res/"}, 1,
        "Impossibile aprire il file di output: 'output'\n"
        "Impossibile creare il file temporaneo per 'output': Permission denied\n" +
            find_failed,
        "", {}}, "."},
  };
  for (const ro_row& ro : rows) {
    SCOPED_TRACE(ro.r.name);
    scratch_dir dir;
    good().copy_to(dir);
    ro.r.prepare(dir);
    const std::map<std::string, std::string> before = snapshot(dir);
    const run_result res = run_tool(ro.r.args, dir.path());
    writable_again(dir, ro.place);
    EXPECT_EQ(res.status, ro.r.status) << res.describe();
    EXPECT_TRUE(has_lines(res.out, ro.r.out)) << "expected lines\n" << ro.r.out << res.describe();
    expect_only_written(before, snapshot(dir), {});
  }
}

}  // namespace
