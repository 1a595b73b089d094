// db_create with worker threads against db_create with one: the saved
// database (label codes, path ids, counts, bit indexes), the label lines on
// standard output, and a malformed record anywhere in the dataset, which
// must end the run with the message of the one-thread reader and nothing
// printed before it.

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "TesseraLibrary/graph_search_utility.h"
#include "database/database.h"
#include "database/graph_map.h"
#include "tests/index_fixtures.h"
#include "tests/tool_runner.h"

using namespace TesseraLibrary;
using tessera_test::reset_tables;
using tessera_test::scratch_dir;

namespace {

struct run_ended : std::runtime_error {
  explicit run_ended(int status) : std::runtime_error("run ended"), status(status) {}
  int status;
};
void throw_run_ended(int status) { throw run_ended(status); }

// What a build shows: the database file, standard output, and the status
// when the reader ended the run (-1 when it did not).
struct build_outcome {
  std::string file;
  std::string out;
  int status = -1;
};

build_outcome build(const scratch_dir& dir, unsigned int threads) {
  reset_tables();
  const run_end_handler previous = set_run_end_handler(throw_run_ended);
  build_outcome outcome;
  testing::internal::CaptureStdout();
  try {
    feature_map db;
    graph_map graphs;
    if (db_create(dir.file("data.txt"), db, graphs, threads) &&
        db_save(dir.file("database.data"), db, graphs))
      outcome.file = tessera_test::read_file(dir.file("database.data"));
  } catch (const run_ended& e) {
    outcome.status = e.status;
  }
  outcome.out = testing::internal::GetCapturedStdout();
  set_run_end_handler(previous);
  reset_tables();
  return outcome;
}

// The dataset file's path is part of a reader's message, so both builds
// read the same file.
build_outcome build(const std::string& text, unsigned int threads) {
  scratch_dir dir;
  dir.write("data.txt", text);
  return build(dir, threads);
}

void expect_same_build(const std::string& text, const std::string& what) {
  scratch_dir dir;
  dir.write("data.txt", text);
  const build_outcome one = build(dir, 1);
  for (unsigned int threads : {2u, 7u}) {
    const build_outcome many = build(dir, threads);
    EXPECT_EQ(many.status, one.status) << what << ", " << threads << " threads";
    EXPECT_EQ(many.out, one.out) << what << ", " << threads << " threads";
    EXPECT_TRUE(many.file == one.file) << what << ", " << threads << " threads: database differs";
  }
}

std::string molecules() {
  return tessera_test::read_file(tessera_test::source_dir() + "/tests/data/molecules.txt");
}

// Records in every form the reader accepts: blank lines before headers,
// CR LF ends, tokens after the counts, signed and zero-padded numbers,
// labels that start with '#' or are empty, self-loops, repeated edges,
// graphs without edges; random sizes, and labels drawn from `labels`
// names, so that more than 253 of them wrap the one-byte codes.
std::string random_records(unsigned int count, unsigned int labels, unsigned int seed) {
  std::mt19937 rng(seed);
  auto pick = [&rng](unsigned int n) { return static_cast<unsigned int>(rng() % n); };
  std::ostringstream out;
  for (unsigned int g = 0; g < count; ++g) {
    const char* end = pick(5) == 0 ? "\r\n" : "\n";
    for (unsigned int b = pick(3); b > 0; --b) out << (pick(2) ? "\n" : " \t\n");
    out << "#" << g << (pick(2) ? " header text" : "") << end;
    const unsigned int n = 1 + pick(pick(10) == 0 ? 40 : 9);
    out << (pick(4) == 0 ? "+" : "") << n << (pick(3) == 0 ? " vertices" : "") << end;
    for (unsigned int v = 0; v < n; ++v) {
      const unsigned int l = pick(labels);
      if (l == 0)
        out << end;
      else
        out << (l % 7 == 0 ? "#L" : "L") << l << (pick(4) == 0 ? " extra" : "") << end;
    }
    const unsigned int m = pick(6) == 0 ? 0 : pick(3 * n);
    out << (pick(4) == 0 ? "00" : "") << m << end;
    for (unsigned int e = 0; e < m; ++e) out << pick(n) << (pick(2) ? " " : "\t") << pick(n) << end;
  }
  return out.str();
}

// A grid of side x side vertices with long labels (one record of several
// megabytes) between small records.
std::string huge_among_small(unsigned int side) {
  std::ostringstream out;
  out << random_records(300, 12, 5);
  out << "#huge\n" << side * side << "\n";
  for (unsigned int v = 0; v < side * side; ++v)
    out << "H" << v % 5 << std::string(300, 'x') << "\n";
  out << 2 * side * (side - 1) << "\n";
  for (unsigned int r = 0; r < side; ++r)
    for (unsigned int c = 0; c + 1 < side; ++c) {
      out << r * side + c << " " << r * side + c + 1 << "\n";
      out << c * side + r << " " << (c + 1) * side + r << "\n";
    }
  out << random_records(300, 12, 6);
  return out.str();
}

TEST(ParallelIndex, SameDatabaseAsOneThread) {
  expect_same_build(molecules(), "bundled molecules");
  expect_same_build(molecules() + molecules(), "bundled molecules twice");
  expect_same_build(random_records(2000, 40, 1), "random records");
  expect_same_build(random_records(1500, 400, 2), "random records, more labels than codes");
  expect_same_build(huge_among_small(120), "one huge graph among small ones");
  expect_same_build("", "empty dataset");
  expect_same_build("\n\n  \n", "blank lines only");
  expect_same_build(std::string(tessera_test::triangle) + "\n\n", "one graph, blank lines after");
  std::string last_without_end(tessera_test::triangle);
  last_without_end.pop_back();
  expect_same_build(random_records(300, 10, 3) + last_without_end, "last line without line end");
}

// A malformed record late in the dataset, after many well-formed ones: the
// run must end with the message of the one-thread reader (record and line)
// and nothing of a later record.
TEST(ParallelIndex, MalformedRecordLateReportedAsOneThread) {
  const std::string before = random_records(900, 30, 4);
  const std::string after = random_records(400, 30, 9) + "#bad\nx\n";
  const struct {
    const char* what;
    const char* record;
  } cases[] = {
      {"header without #", "g7\n1\nC\n0\n"},
      {"vertex count not a number", "#7\nabc\nC\n0\n"},
      {"vertex count 0", "#7\n0\n0\n"},
      {"edge count negative", "#7\n2\nC\nO\n-1\n"},
      {"edge to a missing vertex", "#7\n2\nC\nO\n2\n0 1\n1 2\n"},
      {"edge line with one number", "#7\n2\nC\nO\n1\n0\n"},
      {"edge line with a word", "#7\n2\nC\nO\n1\nzero one\n"},
  };
  for (const auto& c : cases) {
    const build_outcome one = build(before + c.record + after, 1);
    ASSERT_EQ(one.status, 1) << c.what << ": the one-thread reader accepted it\n" << one.out;
    expect_same_build(before + c.record + after, c.what);
  }
  expect_same_build(before + "#7\n3\nC\nO\n", "file ends inside the last record");
  expect_same_build(before + "#7\n2\nC\nO\n3\n0 1\n", "file ends inside the edge lines");
}

// The first filter with workers against one thread, on a database whose
// occurrence lists are long enough to be cut into ranges: single features,
// pairs and triples of them, with counts from 1 up.
TEST(ParallelIndex, FirstFilterSameIdsAsOneThread) {
  scratch_dir dir;
  dir.write("data.txt", random_records(12000, 4, 8));
  reset_tables();
  feature_map db;
  graph_map graphs;
  ASSERT_TRUE(db_create(dir.file("data.txt"), db, graphs, 4));
  std::mt19937 rng(3);
  // Label paths of one and two vertices are in most graphs; longer ones
  // shorten the lists the workers confirm.
  std::vector<feature_t> common, all;
  for (const auto& entry : path_map.sorted_keys()) {
    all.push_back(entry.second);
    if (TesseraLibrary::detail::path_key_length(entry.first) <= 2) common.push_back(entry.second);
  }
  ASSERT_GT(common.size(), 4u);
  std::size_t long_seeds = 0;
  for (int q = 0; q < 300; ++q) {
    feature_set query;
    const int terms = 1 + q % 3;
    for (int t = 0; t < terms; ++t) {
      const feature_t f = t == 2 ? all[rng() % all.size()] : common[rng() % common.size()];
      for (unsigned int c = rng() % 3; c > 0; --c) query.insert(f);
      query.insert(f);
    }
    std::vector<unsigned int> one, many;
    db.match_query(query, one);
    db.match_query(query, many, 5);
    EXPECT_EQ(many, one) << "query " << q;
    if (one.size() > 4096) ++long_seeds;
  }
  EXPECT_GT(long_seeds, 10u) << "too few queries reach the workers";
  reset_tables();
}

}  // namespace
