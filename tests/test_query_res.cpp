// Per-size averages of the query records: grouping by key in ascending
// order, field-wise means in double arithmetic, and absent keys.

#include <gtest/gtest.h>

#include <vector>

#include "tessera_console_1/query_res.h"

namespace {

// Flattens a record in the order in which these tests pass arguments to its constructor, so an
// expected row can be typed as the same seven numbers. A field left out here would go uncompared.
std::vector<double> fields(const query_res& r) {
  return {r.filtering_time, r.candidates,  r.matching_time, r.matching_graphs,
          r.matches,        r.total_time, r.comparisons};
}

}  // namespace

TEST(QueryResMap, MeansPerSizeInAscendingOrder) {
  struct added {
    uint32_t key;
    query_res record;
  };
  struct row {
    const char* what;
    std::vector<added> records;
    std::vector<uint32_t> keys;
    std::vector<std::vector<double>> means;  // per key, in field order
  };
  const std::vector<row> rows = {
      {"one record: the means are its fields",
       {{3, query_res(0.25, 4, 0.5, 2, 7, 1.0, 9)}},
       {3},
       {{0.25, 4, 0.5, 2, 7, 1.0, 9}}},
      {"sizes 5, 7, 5: keys 5 then 7, the first and third averaged",
       {{5, query_res(1, 2, 3, 1, 10, 6, 0)},
        {7, query_res(9, 9, 9, 9, 9, 9, 9)},
        {5, query_res(2, 3, 4, 2, 11, 8, 1)}},
       {5, 7},
       {{1.5, 2.5, 3.5, 1.5, 10.5, 7, 0.5}, {9, 9, 9, 9, 9, 9, 9}}},
      {"three records: a mean that is not a binary fraction",
       {{1, query_res(0, 1, 0, 1, 0, 0, 0)},
        {1, query_res(0, 1, 0, 0, 0, 0, 0)},
        {1, query_res(0, 2, 0, 0, 0, 0, 0)}},
       {1},
       {{0, 4.0 / 3.0, 0, 1.0 / 3.0, 0, 0, 0}}},
  };
  for (const row& c : rows) {
    SCOPED_TRACE(c.what);
    query_res_map map;
    for (const added& a : c.records) EXPECT_TRUE(map.add_query_res(a.key, a.record));
    // Walking the map shows grouping and order at once: records added as 5, 7, 5 must come out as
    // the keys 5, 7.
    std::vector<uint32_t> keys;
    for (const auto& entry : map) keys.push_back(entry.first);
    EXPECT_EQ(keys, c.keys);
    for (std::size_t k = 0; k < c.keys.size(); ++k) {
      query_res mean;
      ASSERT_TRUE(map.get_average_res(c.keys[k], mean));
      // Doubles compare exactly here, without tolerance. For key 5 the first field is (1 + 2) / 2
      // = 1.5; in the last row the mean must round to the very double that 4.0 / 3.0 gives.
      EXPECT_EQ(fields(mean), c.means[k]) << "size " << c.keys[k];
    }
  }
}

TEST(QueryResMap, AbsentSizeLeavesTheRecordAlone) {
  query_res_map map;
  // Seven different values, so an overwritten or swapped field would show. The first lookup meets
  // an empty map, the second a map holding just key 3.
  query_res untouched(1, 2, 3, 4, 5, 6, 7);
  EXPECT_FALSE(map.get_average_res(4, untouched));
  map.add_query_res(3, query_res(0, 0, 0, 0, 0, 0, 0));
  EXPECT_FALSE(map.get_average_res(4, untouched));
  EXPECT_EQ(fields(untouched), (std::vector<double>{1, 2, 3, 4, 5, 6, 7}));
}
