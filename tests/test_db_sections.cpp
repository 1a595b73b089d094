// The four sections of the database file: the exact bytes for the triangle
// dataset, round trips (labels of every length), and damaged files, which
// must be refused quickly and without reserving memory from their counts.

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "TesseraLibrary/all_path_visitor.h"
#include "TesseraLibrary/feature.h"
#include "TesseraLibrary/feature_io.h"
#include "database/graph_map.h"
#include "tests/index_fixtures.h"

#if !defined(__SANITIZE_ADDRESS__)
// The largest single allocation since the last reset: a damaged count must
// never turn into a big reservation. (AddressSanitizer owns operator new.)
namespace {
std::size_t g_largest_allocation = 0;
}
void* operator new(std::size_t n) {
  if (n > g_largest_allocation) g_largest_allocation = n;
  void* p = std::malloc(n ? n : 1);
  if (!p) throw std::bad_alloc();
  return p;
}
// GCC pairs the inlined free with the built-in new, not with the
// replacement above, and warns of a mismatch that is not there.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop
#define TRACK_ALLOCATIONS 1
#endif

using namespace TesseraLibrary;
using tessera_test::read_graphs;
using tessera_test::reset_tables;
using tessera_test::triangle;

namespace {

struct database {
  feature_map db;
  graph_map graphs;
};

// The build of a dataset text through the per-graph maps.
database build(const std::string& dataset) {
  database d;
  const auto gs = read_graphs(dataset);
  for (unsigned id = 0; id < gs.size(); ++id) {
    feature_map per_graph;
    find_all_path(gs[id], per_graph);
    d.db.add_graph_features(per_graph, id);
    d.graphs[id] = graph_info<feature_map_bitarray>(feature_map_bitarray(per_graph));
  }
  d.db.set_max_size(static_cast<int>(gs.size()));
  return d;
}

std::string save(const database& d, std::string* listing = nullptr) {
  std::ostringstream out;
  ::testing::internal::CaptureStdout();
  const bool ok = d.db.save(out) && d.graphs.save(out);
  const std::string printed = ::testing::internal::GetCapturedStdout();
  EXPECT_TRUE(ok);
  if (listing) *listing = printed;
  return out.str();
}

// A find run: empty tables, then both loads on one stream.
bool load(const std::string& bytes, database& d) {
  reset_tables();
  std::istringstream in(bytes);
  return d.db.load(in) && d.graphs.load(in);
}

std::string u32(uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  return s;
}

void put_u32(std::string& bytes, std::size_t at, uint32_t v) { bytes.replace(at, 4, u32(v)); }

}  // namespace

TEST(DatabaseSections, TriangleFileByteForByte) {
  reset_tables();
  std::string listing;
  const std::string file = save(build(triangle), &listing);

  std::string expected;
  std::vector<std::size_t> array_bytes;  // positions whose padding bits are free
  // Section 1: labels C (1) and O (2), next code 3.
  expected += u32(2) + u32(1) + std::string("C\0\0\0", 4) + "\x01" + u32(1) +
              std::string("O\0\0\0", 4) + "\x02" + "\x03";
  ASSERT_EQ(expected.size(), 23u);
  // Section 2: label paths in ascending order with their ids.
  expected += u32(8);
  const std::vector<std::pair<std::string, uint32_t>> paths = {
      {"\x01   ", 4}, {"\x01\x01  ", 1}, {"\x01\x01\x02 ", 0}, {"\x01\x02  ", 3},
      {"\x01\x02\x01 ", 2}, {"\x02   ", 7}, {"\x02\x01  ", 6}, {"\x02\x01\x01 ", 5}};
  for (const auto& p : paths) expected += p.first + u32(p.second);
  ASSERT_EQ(expected.size(), 23u + 68u);
  // Section 3: max size 1, then one pair (graph 0, count) per feature.
  expected += u32(1) + u32(8);
  for (uint32_t f = 0; f < 8; ++f) expected += u32(f) + u32(1) + u32(0) + u32(f == 7 ? 1 : 2);
  ASSERT_EQ(expected.size(), 23u + 68u + 136u);
  // Section 4: graph 0, max size 3, one byte per feature.
  expected += u32(1) + u32(0) + u32(3) + u32(8);
  for (uint32_t f = 0; f < 8; ++f) {
    expected += u32(f);
    array_bytes.push_back(expected.size());
    expected += f < 5 ? "\x03" : "\x04";
  }
  ASSERT_EQ(expected.size(), 283u);

  ASSERT_EQ(file.size(), 283u);
  std::string masked = file;
  for (std::size_t at : array_bytes) masked[at] = static_cast<char>(masked[at] & 0x07);
  EXPECT_EQ(masked, expected);
  EXPECT_EQ(listing, "C \x01\nO \x02\n");
}

TEST(DatabaseSections, RoundTripAndIdsContinue) {
  reset_tables();
  const database original = build(triangle);
  const auto labels = label_map;
  const auto paths = path_map.entries();
  const std::string file = save(original);

  database loaded;
  ASSERT_TRUE(load(file, loaded));
  EXPECT_EQ(label_map, labels);
  EXPECT_EQ(label_val, 3);
  EXPECT_EQ(path_map.entries(), paths);
  EXPECT_EQ(path_val, 8u);
  EXPECT_TRUE(loaded.db == original.db);
  ASSERT_EQ(loaded.graphs.size(), 1u);
  EXPECT_TRUE(loaded.graphs.at(0).info() == original.graphs.at(0).info());
  EXPECT_EQ(get_feature_from_path({1, 1, 1}), 8u) << "a new query label path gets the next id";
  EXPECT_EQ(get_label_code("N"), 3);
}

TEST(DatabaseSections, LabelsOfFourThreeAndNineCharacters) {
  reset_tables();
  const database original = build(R"(#0
3
XYZ
ABCD
Carbonium
2
0 1
1 2
)");
  std::string listing;
  const std::string file = save(original, &listing);
  // Ascending text: ABCD (code 2), Carbonium (3), XYZ (1); the long label is
  // written whole after its real length.
  const std::string section1 = u32(3) + u32(4) + "ABCD" + "\x02" + u32(9) + "Carbonium" + "\x03" +
                               u32(3) + std::string("XYZ\0", 4) + "\x01" + "\x04";
  EXPECT_EQ(file.substr(0, section1.size()), section1);
  EXPECT_EQ(listing, "ABCD \x02\nCarbonium \x03\nXYZ \x01\n");

  const auto labels = label_map;
  database loaded;
  ASSERT_TRUE(load(file, loaded));
  EXPECT_EQ(label_map, labels);
  EXPECT_EQ(label_val, 4);
  EXPECT_TRUE(loaded.db == original.db);
  EXPECT_EQ(save(loaded), file);
}

TEST(DatabaseSections, EmptyDatabaseRoundTrips) {
  reset_tables();
  const database empty;
  const std::string file = save(empty);
  EXPECT_EQ(file, u32(0) + "\x01" + u32(0) + u32(0) + u32(0) + u32(0));
  database loaded;
  EXPECT_TRUE(load(file, loaded));
  EXPECT_TRUE(loaded.db.empty());
  EXPECT_TRUE(loaded.graphs.empty());
}

TEST(DatabaseSections, TruncatedFileIsRefusedAtEveryLength) {
  reset_tables();
  const std::string file = save(build(triangle));
  for (std::size_t length = 0; length < file.size(); ++length) {
    database d;
    EXPECT_FALSE(load(file.substr(0, length), d)) << "cut at " << length;
    EXPECT_TRUE(d.graphs.empty()) << "cut at " << length;
    if (length < 227) {
      EXPECT_TRUE(d.db.empty()) << "cut at " << length;
    }
  }
  database d;
  EXPECT_TRUE(load(file, d));
}

TEST(DatabaseSections, DamagedFieldsAreRefusedQuickly) {
  reset_tables();
  const std::string file = save(build(triangle));
  const std::size_t s2 = 23, s3 = 23 + 68, s4 = 23 + 68 + 136;
  const uint32_t huge = 0xFFFFFFFFu;
  struct row {
    const char* what;
    std::size_t at;       // where to write value
    uint32_t value;
    std::size_t keep;     // bytes of the result to keep (npos: all)
  };
  const std::size_t all = std::string::npos;
  const std::vector<row> rows = {
      {"label count huge", 0, huge, 4},
      {"label length huge", 4, 0x7FFFFFFF, all},
      {"label length just above the bound", 4, max_label_length + 1, all},
      {"labels out of order", 13 + 4, 0x41, all},  // O -> A after C
      {"path count huge", s2, huge, s2 + 4},
      {"path field starts with a pad byte", s2 + 4, 0x20202020, all},
      {"path field with a code after a pad byte", s2 + 4, 0x20012001, all},
      {"paths out of order", s2 + 4 + 8, 0x20202001, all},
      {"duplicate path id", s2 + 4 + 4, 1, all},
      {"path id not below the count", s2 + 4 + 4, 8, all},
      {"feature count huge", s3 + 4, huge, s3 + 8},
      {"features out of order", s3 + 8 + 16, 0, all},
      {"pair count huge", s3 + 8 + 4, huge, all},
      {"graph count huge", s4, huge, s4 + 4},
      {"graph id not 0", s4 + 4, 1, all},
      {"bit index max size 0", s4 + 8, 0, all},
      {"bit index max size negative", s4 + 8, 0x80000000u, all},
      {"bit index max size huge", s4 + 8, 0x7FFFFFFF, all},
      {"bit index feature count huge", s4 + 12, huge, all},
      {"bit index features out of order", s4 + 16 + 5, 0, all},
  };
  for (const row& r : rows) {
    std::string damaged = file;
    put_u32(damaged, r.at, r.value);
    if (r.keep != all) damaged.resize(r.keep);
#ifdef TRACK_ALLOCATIONS
    g_largest_allocation = 0;
#endif
    database d;
    EXPECT_FALSE(load(damaged, d)) << r.what;
    EXPECT_TRUE(d.graphs.empty()) << r.what;
#ifdef TRACK_ALLOCATIONS
    EXPECT_LT(g_largest_allocation, 1u << 20) << r.what;
#endif
  }
#ifdef TRACK_ALLOCATIONS
  g_largest_allocation = 0;
  {
    std::vector<char> probe(2u << 20);
    probe[7] = 1;
    EXPECT_EQ(static_cast<volatile char*>(probe.data())[7], 1);
  }
  EXPECT_GE(g_largest_allocation, 2u << 20) << "the allocation tracker itself";
#endif
}

TEST(DatabaseSections, RandomBytesAreRefused) {
  reset_tables();
  const std::string file = save(build(triangle));
  std::mt19937 rng(5);
  int refused_heads = 0;
  for (int round = 0; round < 400; ++round) {
    // Pure noise, or a valid head of the file followed by noise. Noise after
    // a head may by chance complete the file, so only safety is asked there.
    const bool noise_only = round % 2 != 0;
    std::string bytes = noise_only ? std::string() : file.substr(0, rng() % file.size());
    const std::size_t extra = rng() % 600;
    for (std::size_t i = 0; i < extra; ++i) bytes += static_cast<char>(rng());
#ifdef TRACK_ALLOCATIONS
    g_largest_allocation = 0;
#endif
    database d;
    const bool loaded = load(bytes, d);
    if (noise_only) {
      EXPECT_FALSE(loaded) << "round " << round;
    } else {
      refused_heads += !loaded;
    }
#ifdef TRACK_ALLOCATIONS
    EXPECT_LT(g_largest_allocation, 1u << 20) << "round " << round;
#endif
  }
  EXPECT_GT(refused_heads, 150);
}
