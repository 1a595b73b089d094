// The verification's way in, watched through a counting sink: per mode the
// counts of graphs whose monomorphism counts are known, the maps handed on
// for each use, and the same results in the same order on one thread and on
// several, in the default and the matching order.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "argedit.h"
#include "verification/argedit_map.h"
#include "verification/buffered_sink.h"
#include "verification/counting_sink.h"
#include "verification/verify_candidates.h"
#include "verification/vf_readers.h"

using TesseraLibrary::kind_undirected;

namespace {

const char* triangle = R"(#t
3
C
C
C
3
0 1
1 2
2 0
)";

const char* petersen = R"(#p
10
C
C
C
C
C
C
C
C
C
C
15
0 1
1 2
2 3
3 4
4 0
0 5
1 6
2 7
3 8
4 9
5 7
7 9
9 6
6 8
8 5
)";

const char* cycle10 = R"(#c
10
C
C
C
C
C
C
C
C
C
C
10
0 1
1 2
2 3
3 4
4 5
5 6
6 7
7 8
8 9
9 0
)";

// A path of ten C: 240 maps into the Petersen graph, 20 into the 10-cycle,
// none into the triangle.
const char* path10 = R"(#q
10
C
C
C
C
C
C
C
C
C
C
9
0 1
1 2
2 3
3 4
4 5
5 6
6 7
7 8
8 9
)";

const unsigned int copies = 10;  // of the three graphs, in turn
const uint64_t known[] = {0, 240, 20};

std::string write_file(const std::string& name, const std::string& text) {
  const std::string path = testing::TempDir() + "verify_candidates_" + std::to_string(getpid()) +
                           "_" + name;
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

// Every graph a candidate, every matrix entry allowed.
TesseraLibrary::candidate_list all_candidates(const argedit_map& graphs, int query_vertices) {
  TesseraLibrary::candidate_list list;
  list.start(1);
  for (unsigned int id = 0; id < graphs.size(); ++id) {
    const std::size_t columns = graphs.node_count(id);
    const std::size_t words = static_cast<std::size_t>(query_vertices) *
                              TesseraLibrary::matrix_view::stride_for(columns);
    uint64_t* row = list.add(0, id, static_cast<std::size_t>(query_vertices), columns);
    for (std::size_t w = 0; w < words; ++w) row[w] = ~uint64_t(0);
  }
  list.seal();
  return list;
}

class VerifyCandidates : public testing::Test {
 protected:
  void SetUp() override {
    std::string data;
    for (unsigned int k = 0; k < copies; ++k) data += std::string(triangle) + petersen + cycle10;
    m_data = write_file("data.txt", data);
    m_query = write_file("query.txt", path10);
    for (argedit_map* map : {&m_center, &m_label}) map->init(3 * copies);
    ASSERT_TRUE(read_graphs_vf_by_center_multi(m_center, m_data, kind_undirected));
    ASSERT_TRUE(read_graphs_vf_by_label(m_label, m_data, kind_undirected));
  }
  void TearDown() override {
    std::remove(m_data.c_str());
    std::remove(m_query.c_str());
  }

  // The plan's verification of every graph, into a counting sink.
  counting_sink run(const verify_plan& plan) {
    argedit_map& graphs = plan.label_matcher() ? m_label : m_center;
    ARGEdit query;
    node_attribute_owner owner(query, plan.method);
    EXPECT_TRUE(read_query_vf(m_query, query, plan.method, plan.kind));
    const TesseraLibrary::candidate_list candidates = all_candidates(graphs, query.NodeCount());
    counting_sink sink;
    const verify_outcome outcome = verify_candidates(graphs, query, candidates, plan, sink);
    EXPECT_TRUE(outcome.sink_ok);
    EXPECT_FALSE(outcome.timed_out);
    return sink;
  }

  std::string m_data, m_query;
  argedit_map m_center, m_label;
};

TEST_F(VerifyCandidates, CountsAndHandedMapsByMode) {
  struct row {
    const char* what;
    Method method;
    verify_mode mode;
    uint64_t cap;
    bool write, maps;
    uint64_t expected[3];  // matches of triangle, Petersen graph, 10-cycle
    bool complete[3];
    uint64_t written, mapped;  // maps handed on per use, over one copy of the three
  };
  const row rows[] = {
      {"every map, written", method_center_multi, verify_mode::every_map, 100, true, false,
       {0, 240, 20}, {true, true, true}, 260, 0},
      {"every map, written and mapped", method_center_multi, verify_mode::every_map, 100, true,
       true, {0, 240, 20}, {true, true, true}, 260, 260},
      {"counted to 100", method_center_multi, verify_mode::capped_count, 100, false, false,
       {0, 100, 20}, {true, false, true}, 0, 0},
      {"counted to 100, mapped", method_center_multi, verify_mode::capped_count, 100, false, true,
       {0, 100, 20}, {true, false, true}, 0, 120},
      {"counted to 20", method_center_multi, verify_mode::capped_count, 20, false, false,
       {0, 20, 20}, {true, false, false}, 0, 0},
      {"counted without cap", method_center_multi, verify_mode::capped_count, 0, false, true,
       {0, 240, 20}, {true, true, true}, 0, 260},
      {"counted to 1000", method_center_multi, verify_mode::capped_count, 1000, false, false,
       {0, 240, 20}, {true, true, true}, 0, 0},
      {"first match, mapped", method_center_multi, verify_mode::first_match, 100, false, true,
       {0, 1, 1}, {false, false, false}, 0, 2},
      {"first match, written", method_center_multi, verify_mode::first_match, 100, true, false,
       {0, 1, 1}, {false, false, false}, 0, 0},
      {"label matcher, every map", method_label, verify_mode::every_map, 100, true, true,
       {0, 240, 20}, {true, true, true}, 260, 260},
      {"label matcher, counted", method_label, verify_mode::capped_count, 100, false, false,
       {0, 100, 20}, {true, false, true}, 0, 0},
      {"label matcher, first match", method_label, verify_mode::first_match, 100, false, true,
       {0, 1, 1}, {false, false, false}, 0, 2},
  };
  for (const row& r : rows) {
    verify_plan plan;
    plan.method = r.method;
    plan.mode = r.mode;
    plan.cap = r.cap;
    plan.write_matches = r.write;
    plan.maps = r.maps;
    const counting_sink one = run(plan);
    ASSERT_EQ(one.begun(), 3 * copies) << r.what;
    ASSERT_EQ(one.results().size(), 3 * copies) << r.what;
    for (unsigned int id = 0; id < 3 * copies; ++id) {
      const candidate_result& got = one.results()[id];
      EXPECT_EQ(got.graph_id, id) << r.what;
      EXPECT_EQ(got.matches, r.expected[id % 3]) << r.what << ", graph " << id;
      EXPECT_EQ(got.matched, known[id % 3] > 0) << r.what << ", graph " << id;
      if (r.mode != verify_mode::first_match) {
        EXPECT_EQ(got.complete, r.complete[id % 3]) << r.what << ", graph " << id;
      }
    }
    EXPECT_EQ(one.maps_for(use_matches), copies * r.written) << r.what;
    EXPECT_EQ(one.maps_for(use_maps), copies * r.mapped) << r.what;
    // The matches file lists every candidate it was searched for, with or
    // without maps; a first match writes none of the graphs it finds.
    std::size_t written_sections = 0;
    for (const counting_sink::section_count& s : one.sections())
      written_sections += (s.uses & use_matches) != 0;
    const std::size_t expected_sections =
        !r.write ? 0 : r.mode == verify_mode::first_match ? copies : 3 * copies;
    EXPECT_EQ(written_sections, expected_sections) << r.what;

    // Workers and the matching order change how the maps are reached, never
    // what each candidate reports (the order changes the pair tests).
    for (unsigned int threads : {1u, 4u}) {
      for (bool order : {false, true}) {
        if (threads == 1 && !order) continue;
        verify_plan other = plan;
        other.threads = threads;
        other.order = order;
        const counting_sink got = run(other);
        const std::string how = std::string(r.what) + ", " + std::to_string(threads) +
                                " threads" + (order ? ", ordered" : "");
        ASSERT_EQ(got.results().size(), one.results().size()) << how;
        for (std::size_t i = 0; i < got.results().size(); ++i) {
          EXPECT_EQ(got.results()[i].graph_id, one.results()[i].graph_id) << how;
          EXPECT_EQ(got.results()[i].matches, one.results()[i].matches) << how;
          EXPECT_EQ(got.results()[i].matched, one.results()[i].matched) << how;
          EXPECT_EQ(got.results()[i].complete, one.results()[i].complete) << how;
          if (!order) {
            EXPECT_EQ(got.results()[i].comparisons, one.results()[i].comparisons) << how;
          }
        }
        EXPECT_EQ(got.maps_for(use_matches), one.maps_for(use_matches)) << how;
        EXPECT_EQ(got.maps_for(use_maps), one.maps_for(use_maps)) << how;
        EXPECT_EQ(got.sections().size(), one.sections().size()) << how;
      }
    }
  }
}

// A worker's buffer keeps maps as ids: replayed, the sink receives the
// same calls with the same vertices as one that was handed them directly.
TEST_F(VerifyCandidates, BufferKeepsTheMapsItWasHanded) {
  struct recording_sink : map_sink {
    std::vector<std::string> calls;
    void candidate_begin(unsigned int id) override { calls.push_back("begin " + std::to_string(id)); }
    void section(unsigned int uses) override { calls.push_back("section " + std::to_string(uses)); }
    bool map(int n, const node_id* q, const node_id* g) override {
      std::string text = "map";
      for (int i = 0; i < n; ++i) text += " " + std::to_string(q[i]) + ":" + std::to_string(g[i]);
      calls.push_back(text);
      return true;
    }
    void candidate_end(const candidate_result& r) override {
      calls.push_back("end " + std::to_string(r.graph_id) + " " + std::to_string(r.matches));
    }
    bool ok() const override { return true; }
  };
  verify_plan plan;
  plan.maps = true;
  ARGEdit query;
  node_attribute_owner owner(query, plan.method);
  ASSERT_TRUE(read_query_vf(m_query, query, plan.method, plan.kind));
  const TesseraLibrary::candidate_list candidates = all_candidates(m_center, query.NodeCount());
  recording_sink direct, replayed;
  buffered_sink buffer;
  verify_candidates(m_center, query, candidates, plan, direct);
  verify_candidates(m_center, query, candidates, plan, buffer);
  ASSERT_TRUE(buffer.replay(replayed));
  EXPECT_TRUE(buffer.empty());
  ASSERT_EQ(replayed.calls.size(), direct.calls.size());
  EXPECT_EQ(replayed.calls, direct.calls);
  // Two sections' worth of maps per copy (240 + 20), plus the calls that
  // frame the candidates.
  EXPECT_EQ(direct.calls.size(), copies * (260 + 3 * 3));
}

}  // namespace
