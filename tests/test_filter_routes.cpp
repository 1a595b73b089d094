// The fast routes of the two filters against the plain ones of
// database/filter_reference.h: the first filter in both its forms (std::set and
// ascending vector) and the second filter from either, also into the pooled
// matrices of the query pipeline (by one thread and by several, into one
// list reused from query to query), on the molecules, on
// random graphs whose bit rows span one to three 64-bit words, and on bit
// indexes read from bytes whose padding bits are set.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "TesseraLibrary/all_path_visitor.h"
#include "TesseraLibrary/feature.h"
#include "TesseraLibrary/candidate_list.h"
#include "TesseraLibrary/vertex_filter.h"
#include "database/db_query_mapping.h"
#include "database/graph_map.h"
#include "database/index_graph.h"
#include "database/filter_reference.h"
#include "tests/index_fixtures.h"

using namespace TesseraLibrary;
using tessera_test::reset_tables;

namespace {

struct database {
  feature_map db;
  graph_map graphs;
};

database build(const std::vector<graph_t>& graphs) {
  reset_tables();
  database d;
  for (unsigned id = 0; id < graphs.size(); ++id) index_graph(graphs[id], id, d.db, d.graphs);
  d.db.set_max_size(static_cast<int>(graphs.size()));
  return d;
}

// The pipeline's form of the second filter, by one thread and by three,
// into one list that every call reuses as a run does from query to query:
// the same candidates, ascending, with the same entries, and no bit set
// past a row's last column.
void expect_list_agrees(const std::vector<unsigned>& ids, const graph_map& graphs,
                        const std::vector<feature_set>& per_vertex, const candidate_map& expected,
                        const std::string& what) {
  static TesseraLibrary::candidate_list list;
  for (unsigned threads : {1u, 3u}) {
    db_query_mapping_list(ids, graphs, per_vertex, list, threads);
    candidate_map got;
    bool ascending = true, padding_clear = true;
    for (std::size_t i = 0; i < list.size(); ++i) {
      const matrix_view m = list.matrix(i);
      candidate_matrix rows(m.rows(), std::vector<bool>(m.columns(), false));
      for (std::size_t u = 0; u < m.rows(); ++u) {
        for (std::size_t v = 0; v < m.columns(); ++v) rows[u][v] = m.at(u, v);
        for (std::size_t v = m.columns(); v < 64 * m.stride(); ++v) padding_clear &= !m.at(u, v);
      }
      ascending &= i == 0 || list.id(i - 1) < list.id(i);
      got.emplace(list.id(i), std::move(rows));
    }
    const std::string where = what + ", " + std::to_string(threads) + " threads";
    EXPECT_TRUE(got == expected) << where;
    EXPECT_TRUE(ascending) << where;
    EXPECT_TRUE(padding_clear) << where;
  }
}

struct outcome {
  std::size_t first = 0;
  std::size_t second = 0;
};

// Both forms of the first filter and the second filter from each, against
// the reference; stale content of the result containers must not survive.
outcome expect_routes_agree(const database& d, const feature_set& set,
                            std::vector<feature_set>& per_vertex, const std::string& what) {
  const std::set<unsigned> ref_first = filter_reference::reference_first_filter(d.db, set);
  std::set<unsigned> first{123456};
  d.db.match_query(set, first);
  EXPECT_EQ(first, ref_first) << what;
  std::vector<unsigned> ids{7, 3};
  d.db.match_query(set, ids);
  EXPECT_EQ(ids, std::vector<unsigned>(ref_first.begin(), ref_first.end())) << what;

  const candidate_map ref_second = filter_reference::reference_second_filter(ref_first, d.graphs, per_vertex);
  candidate_map from_set{{999999, candidate_matrix{{true}}}};
  db_query_mapping(first, d.graphs, per_vertex, from_set, "");
  EXPECT_TRUE(from_set == ref_second) << what;
  candidate_map from_ids{{999999, candidate_matrix{{true}}}};
  db_query_mapping_sorted(ids, d.graphs, per_vertex, from_ids, "");
  EXPECT_TRUE(from_ids == ref_second) << what;
  expect_list_agrees(ids, d.graphs, per_vertex, ref_second, what);
  return {ref_first.size(), ref_second.size()};
}

outcome expect_routes_agree(const database& d, const graph_t& query, const std::string& what) {
  feature_set set;
  std::vector<feature_set> per_vertex;
  find_query_path(query, set, per_vertex);
  return expect_routes_agree(d, set, per_vertex, what);
}

// A connected query of up to `edges` edges grown from a random edge of g,
// vertices renumbered in the order they are reached.
graph_t grown_query(std::mt19937& rng, const graph_t& g, unsigned edges) {
  std::vector<std::pair<unsigned, unsigned>> all;
  for (auto range = boost::edges(g); range.first != range.second; ++range.first)
    all.emplace_back(static_cast<unsigned>(boost::source(*range.first, g)),
                     static_cast<unsigned>(boost::target(*range.first, g)));
  std::vector<int> number(boost::num_vertices(g), -1);
  std::vector<char> codes;
  std::vector<std::pair<unsigned, unsigned>> taken;
  std::vector<bool> used(all.size(), false);
  auto reach = [&](unsigned v) {
    if (number[v] < 0) {
      number[v] = static_cast<int>(codes.size());
      codes.push_back(boost::get(boost::vertex_color, g, v));
    }
    return static_cast<unsigned>(number[v]);
  };
  std::size_t e = rng() % all.size();
  for (;;) {
    used[e] = true;
    taken.emplace_back(reach(all[e].first), reach(all[e].second));
    if (taken.size() == edges) break;
    std::vector<std::size_t> touching;
    for (std::size_t k = 0; k < all.size(); ++k)
      if (!used[k] && (number[all[k].first] >= 0 || number[all[k].second] >= 0)) touching.push_back(k);
    if (touching.empty()) break;
    e = touching[rng() % touching.size()];
  }
  return tessera_test::make_graph(codes, taken);
}

}  // namespace

TEST(FilterRoutes, AgreeOnMolecules) {
  const auto graphs = tessera_test::read_graphs(
      tessera_test::read_file(std::string(TESSERA_SOURCE_DIR) + "/tests/data/molecules.txt"));
  ASSERT_EQ(graphs.size(), 775u);
  const database d = build(graphs);
  std::mt19937 rng(2024);
  int with_candidates = 0, many = 0;
  for (int q = 0; q < 80; ++q) {
    const graph_t& source = graphs[rng() % graphs.size()];
    graph_t query = grown_query(rng, source, 1 + rng() % 16);
    // Now and then a label no molecule has: a feature new to the table.
    if (q % 10 == 9) boost::put(boost::vertex_color, query, 0, static_cast<char>(120));
    const outcome o = expect_routes_agree(d, query, "molecule query " + std::to_string(q));
    if (q % 10 == 9) {
      EXPECT_EQ(o.first, 0u);
    } else {
      EXPECT_GE(o.first, 1u) << "the source molecule contains its query";
    }
    with_candidates += o.second > 0;
    many += o.second > 100;
  }
  EXPECT_GE(with_candidates, 60);
  EXPECT_GE(many, 5) << "some queries must keep a large part of the database";
}

TEST(FilterRoutes, AgreeOnRandomGraphsOfEveryWidth) {
  reset_tables();
  std::mt19937 rng(41);
  std::vector<graph_t> graphs;
  // Vertex counts around one, two and three 64-bit words, and small ones
  // whose arrays are a single byte.
  const unsigned sizes[] = {1, 2, 7, 8, 9, 63, 64, 65, 127, 128, 129, 140};
  for (int i = 0; i < 150; ++i) {
    const unsigned n = i % 2 ? sizes[rng() % 12] : 1 + rng() % 20;
    graphs.push_back(tessera_test::random_graph(rng, n, 3, n / 3 + rng() % 4, false).build());
  }
  database d = build(graphs);
  // Records without graph: single ids and a run longer than the forward
  // steps, so that the search for the next record is taken too.
  for (unsigned id : {3u, 50u, 51u, 52u, 53u, 54u, 55u, 56u, 57u, 58u, 59u, 60u, 61u, 149u})
    d.graphs.erase(id);

  int with_candidates = 0, wide = 0;
  for (int q = 0; q < 150; ++q) {
    const auto query = tessera_test::random_graph(rng, 1 + rng() % 5, 3, rng() % 2, false);
    const outcome o = expect_routes_agree(d, query.build(), "random query " + std::to_string(q));
    with_candidates += o.second > 0;
  }
  for (const auto& g : d.graphs) wide += g.second.info().get_max_size() > 64;
  EXPECT_GE(with_candidates, 100);
  EXPECT_GE(wide, 15);

  // Feature sets drawn from the database's own features with counts above
  // what most graphs reach, so that the count thresholds decide.
  std::vector<feature_t> features;
  for (const auto& r : d.db) features.push_back(r.first);
  int thresholds_bite = 0;
  for (int q = 0; q < 200; ++q) {
    feature_set set;
    const int n = 1 + static_cast<int>(rng() % 4);
    for (int k = 0; k < n; ++k) {
      const feature_t f = features[rng() % features.size()];
      const unsigned count = 1 + rng() % 6;
      for (unsigned c = 0; c < count; ++c) set.insert(f);
    }
    std::vector<feature_set> per_vertex(1 + rng() % 3);
    for (feature_set& v : per_vertex)
      for (int k = 0; k < 3; ++k) v.insert(features[rng() % features.size()]);
    const outcome o = expect_routes_agree(d, set, per_vertex, "drawn set " + std::to_string(q));
    thresholds_bite += o.first > 0 && o.first < 40;
  }
  EXPECT_GE(thresholds_bite, 20);
}

TEST(FilterRoutes, PaddingBitsOfLoadedArraysAreNoVertices) {
  // A bit index as the database file holds it: max size 3, two features
  // whose storage bytes have every padding bit set, then one of 70 vertices
  // (padding in its ninth byte) and arrays at the end of the byte block.
  auto index_from = [](int max_size, const std::vector<std::pair<feature_t, std::vector<UCHAR>>>& arrays) {
    std::ostringstream out;
    auto u32 = [&](uint32_t v) {
      for (int i = 0; i < 4; ++i) out.put(static_cast<char>((v >> (8 * i)) & 0xFF));
    };
    u32(static_cast<uint32_t>(max_size));
    u32(static_cast<uint32_t>(arrays.size()));
    for (const auto& a : arrays) {
      u32(a.first);
      out.write(reinterpret_cast<const char*>(a.second.data()), static_cast<std::streamsize>(a.second.size()));
    }
    std::istringstream in(out.str());
    graph_info<feature_map_bitarray> record;
    EXPECT_TRUE(record.load(in));
    return record;
  };
  graph_map graphs;
  graphs[0] = index_from(3, {{1, {0xFD}}, {2, {0xFE}}});
  std::vector<UCHAR> all(9, 0xFF), some(9, 0xAA);
  graphs[1] = index_from(70, {{1, all}, {2, some}});

  std::vector<feature_set> per_vertex(3);
  per_vertex[0].insert(1);
  per_vertex[1].insert(1);
  per_vertex[1].insert(2);
  per_vertex[2].insert(2);
  candidate_map result;
  db_query_mapping({0, 1}, graphs, per_vertex, result, "");
  EXPECT_TRUE(result == filter_reference::reference_second_filter({0, 1}, graphs, per_vertex));
  ASSERT_EQ(result.count(0), 1u);
  EXPECT_EQ(result.at(0), (candidate_matrix{{true, false, true}, {false, false, true}, {false, true, true}}));
  expect_list_agrees({0, 1}, graphs, per_vertex, result, "padding set in the stored bytes");
  ASSERT_EQ(result.count(1), 1u);
  for (const auto& row : result.at(1)) EXPECT_EQ(row.size(), 70u);
  EXPECT_EQ(std::count(result.at(1)[0].begin(), result.at(1)[0].end(), true), 70);
  EXPECT_EQ(std::count(result.at(1)[2].begin(), result.at(1)[2].end(), true), 35);
}

TEST(FilterRoutes, QueriesWithoutVerticesOrFeatures) {
  reset_tables();
  const database d = build({tessera_test::read_graph(tessera_test::triangle)});
  // An empty feature set keeps no graph in either form.
  std::vector<feature_set> none;
  EXPECT_EQ(expect_routes_agree(d, feature_set(), none, "empty set").first, 0u);

  // No query vertex: no row can be short, so every graph with a record
  // passes with an empty matrix, also one whose index has no bits.
  graph_map graphs = d.graphs;
  graphs[1] = graph_info<feature_map_bitarray>();
  candidate_map result;
  db_query_mapping({0, 1}, graphs, none, result, "");
  EXPECT_TRUE(result == filter_reference::reference_second_filter({0, 1}, graphs, none));
  EXPECT_EQ(result.size(), 2u);
  expect_list_agrees({0, 1}, graphs, none, result, "no query vertex");
  // One query vertex: the index without bits is refused.
  std::vector<feature_set> one(1);
  one[0].insert(0);
  db_query_mapping({0, 1}, graphs, one, result, "");
  EXPECT_TRUE(result == filter_reference::reference_second_filter({0, 1}, graphs, one));
  EXPECT_EQ(result.size(), 1u);
  expect_list_agrees({0, 1}, graphs, one, result, "an index without bits");
}

TEST(FilterRoutes, VerticesWithEqualFeatureListsShareARow) {
  reset_tables();
  graph_map graphs;
  feature_map db;
  index_graph(tessera_test::read_graph(tessera_test::triangle), 0, db, graphs);
  feature_set set;
  std::vector<feature_set> per_vertex;
  find_query_path(tessera_test::read_graph(tessera_test::triangle), set, per_vertex);
  // Vertices 0 and 1 have the lists {0, 2}; a count alone does not part
  // two lists.
  per_vertex.push_back(per_vertex[2]);
  per_vertex.back().insert(5);
  vertex_filter filter(per_vertex);
  EXPECT_EQ(filter.vertices(), 4u);
  EXPECT_EQ(filter.groups(), 2u);
  candidate_matrix matrix{{true}};
  ASSERT_TRUE(filter.match(graphs[0].info(), matrix));
  EXPECT_EQ(matrix, (candidate_matrix{{true, true, false},
                                      {true, true, false},
                                      {false, false, true},
                                      {false, false, true}}));
}

TEST(FilterRoutes, GraphMapFindsRecordsAcrossEveryChange) {
  // Record id gets an index of id + 1 bits, so its size names it.
  auto record_for = [](unsigned bits) {
    feature_map per_graph;
    per_graph.add_feature(0, bits - 1);
    return graph_info<feature_map_bitarray>(feature_map_bitarray(per_graph));
  };
  auto size_at = [](const graph_map& g, unsigned id) {
    const graph_map::mapped_type* r = g.record(id);
    return r ? r->info().get_max_size() : -1;
  };
  graph_map g;
  for (unsigned id = 0; id < 5; ++id) g[id] = record_for(id + 1);
  for (unsigned id = 0; id < 5; ++id) EXPECT_EQ(size_at(g, id), static_cast<int>(id) + 1);
  EXPECT_EQ(size_at(g, 5), -1);

  g.erase(2u);  // a gap: found by search, the erased record is gone
  EXPECT_EQ(size_at(g, 2), -1);
  EXPECT_EQ(size_at(g, 3), 4);
  g[2] = record_for(9);
  EXPECT_EQ(size_at(g, 2), 9);

  graph_map copy = g;
  g.clear();
  EXPECT_EQ(size_at(g, 2), -1);
  EXPECT_EQ(size_at(copy, 2), 9);
  graph_map moved(std::move(copy));
  EXPECT_EQ(size_at(moved, 4), 5);
  graph_map other;
  other.swap(moved);
  EXPECT_EQ(size_at(other, 4), 5);
  EXPECT_EQ(size_at(moved, 4), -1);
  g = other;
  other.clear();
  EXPECT_EQ(size_at(g, 1), 2);
  other = std::move(g);
  EXPECT_EQ(size_at(other, 1), 2);
  EXPECT_EQ(size_at(g, 1), -1);

  std::stringstream file;
  ASSERT_TRUE(other.save(file));
  graph_map loaded;
  loaded[7] = record_for(3);
  EXPECT_EQ(size_at(loaded, 7), 3);
  ASSERT_TRUE(loaded.load(file));
  EXPECT_EQ(size_at(loaded, 7), -1);
  for (unsigned id = 0; id < 5; ++id) EXPECT_EQ(size_at(loaded, id), size_at(other, id));
}
