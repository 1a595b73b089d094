// The query pipeline's verifier against the nardo_match routines it stands
// in for: per candidate the same result, per query the same pc_counter and
// the same matches-file text, byte for byte, in every mode; also for entries
// that get_argedit has handed out. A sink that fails stops the search.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "argedit.h"
#include "tessera_console_1/run_options.h"
#include "verification/argedit_map.h"
#include "verification/buffered_sink.h"
#include "verification/candidate_verifier.h"
#include "verification/comparators.h"
#include "verification/kind_method.h"
#include "verification/map_lines.h"
#include "verification/nardo_match.h"
#include "verification/vf_readers.h"

using TesseraLibrary::Kind;
using TesseraLibrary::kind_directed;
using TesseraLibrary::kind_undirected;

namespace {

typedef std::vector<std::vector<bool>> matrix_t;

// The verification calls of the query pipeline, one per mode.
enum mode { center_all_write, center_all, center_first_write, center_first, label_write, label };
const mode all_modes[] = {center_all_write, center_all,  center_first_write,
                          center_first,     label_write, label};

int classic_call(mode m, unsigned int id, ARGEdit& graph, matrix_t& matrix, ARGEdit& center_query,
                 ARGEdit& label_query) {
  switch (m) {
    case center_all_write:
      return nardo_match_by_center_multi(id, graph, matrix, center_query, true, 0, true);
    case center_all:
      return nardo_match_by_center_multi(id, graph, matrix, center_query, true, 0, false);
    case center_first_write:
      return nardo_match_by_center_multi(id, graph, matrix, center_query, false, 0, true);
    case center_first:
      return nardo_match_by_center_multi(id, graph, matrix, center_query, false, 0, false);
    case label_write:
      return nardo_match_by_label(id, graph, label_query, true);
    default:
      return nardo_match_by_label(id, graph, label_query, false);
  }
}

bool writes(mode m) { return m == center_all_write || m == center_first_write || m == label_write; }

// The text the find command's writers make of what a verifier hands on,
// kept in memory: the matches file, and the vertex maps (whose sections are
// a matching graph's only).
struct text_sink : map_sink {
  std::string matches_file, mappings;
  std::vector<candidate_result> results;
  bool failing = false;

  void candidate_begin(unsigned int id) override { graph = id; }
  void section(unsigned int u) override {
    uses = u;
    untitled = true;
    if (uses & use_matches) matches_file += title();
  }
  bool map(int n, const node_id* q, const node_id* g) override {
    text.clear();
    text.line(n, q, g);
    const std::string line(text.data(), text.size());
    if (uses & use_matches) matches_file += line;
    if (uses & use_maps) {
      if (untitled) mappings += title();
      untitled = false;
      mappings += line;
    }
    return !failing;
  }
  void candidate_end(const candidate_result& r) override {
    uses = 0;
    results.push_back(r);
  }
  bool ok() const override { return !failing; }

 private:
  std::string title() {
    text.clear();
    text.graph(graph);
    return std::string(text.data(), text.size());
  }
  unsigned int graph = 0, uses = 0;
  bool untitled = false;
  map_lines text;
};

int fast_call(mode m, unsigned int id, matrix_t& matrix, candidate_verifier& center,
              candidate_verifier& by_label, map_sink& sink) {
  switch (m) {
    case center_all_write:
      return center.by_center_multi(id, matrix, true, true, sink);
    case center_all:
      return center.by_center_multi(id, matrix, true, false, sink);
    case center_first_write:
      return center.by_center_multi(id, matrix, false, true, sink);
    case center_first:
      return center.by_center_multi(id, matrix, false, false, sink);
    case label_write:
      return by_label.by_label(id, true, sink);
    default:
      return by_label.by_label(id, false, sink);
  }
}

// One mode's results over a list of candidates.
struct outcome {
  std::vector<int> results;
  uint32_t comparisons;
  std::string matches;  // the matches file, or "<none>"
  std::string console;

  bool operator==(const outcome& o) const {
    return results == o.results && comparisons == o.comparisons && matches == o.matches &&
           console == o.console;
  }
};

std::ostream& operator<<(std::ostream& out, const outcome& o) {
  out << "results";
  for (int r : o.results) out << " " << r;
  return out << ", comparisons " << o.comparisons << ", console '" << o.console
             << "', matches file of " << o.matches.size() << " bytes";
}

// The matches file, removed; "<none>" when there is none, and "<not a
// file>" (left in place) when "output" is something else.
std::string take_matches_file() {
  struct stat info;
  if (stat("output", &info) != 0) return "<none>";
  if (!S_ISREG(info.st_mode)) return "<not a file>";
  std::ifstream in("output", std::ios::binary);
  if (!in) return "<none>";
  std::ostringstream text;
  text << in.rdbuf();
  in.close();
  std::remove("output");
  return text.str();
}

// A dataset, loaded twice in each form: one map for the classic routines,
// whose entries get_argedit hands out, and one whose entries stay flat
// (except those listed in handed_out) for the verifier.
class Verifier : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/candidate_verifier.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    m_dir = pattern;
    char* cwd = getcwd(nullptr, 0);
    m_previous = cwd;
    std::free(cwd);
    ASSERT_EQ(chdir(m_dir.c_str()), 0);
  }
  void TearDown() override {
    ASSERT_EQ(chdir(m_previous.c_str()), 0);
    std::system(("rm -rf '" + m_dir + "'").c_str());
  }

  static std::string write(const std::string& name, const std::string& text) {
    std::ofstream(name, std::ios::binary) << text;
    return name;
  }

  struct dataset {
    argedit_map classic_center, classic_label, fast_center, fast_label;
  };

  static void load(dataset& d, const std::string& path, unsigned int graphs, Kind kind) {
    for (argedit_map* map : {&d.classic_center, &d.classic_label, &d.fast_center, &d.fast_label})
      map->init(graphs);
    ASSERT_TRUE(read_graphs_vf_by_center_multi(d.classic_center, path, kind));
    ASSERT_TRUE(read_graphs_vf_by_label(d.classic_label, path, kind));
    ASSERT_TRUE(read_graphs_vf_by_center_multi(d.fast_center, path, kind));
    ASSERT_TRUE(read_graphs_vf_by_label(d.fast_label, path, kind));
  }

  // Every mode over the candidates, both ways; the label mode runs on the
  // maps read with method_label, as in the pipeline with "-l", and also on
  // the center-multi maps, as the "-n" fallback does.
  void compare(dataset& d, const std::string& query_path, Kind kind,
                      const std::vector<unsigned int>& candidates, std::vector<matrix_t>& matrices,
                      const std::string& what) {
    ARGEdit center_query, label_query;
    node_attribute_owner center_owner(center_query, method_center_multi);
    node_attribute_owner label_owner(label_query, method_label);
    ASSERT_TRUE(read_query_vf(query_path, center_query, method_center_multi, kind));
    ASSERT_TRUE(read_query_vf(query_path, label_query, method_label, kind));

    for (mode m : all_modes) {
      for (bool label_maps : {false, true}) {
        if (label_maps && m != label && m != label_write) continue;
        argedit_map& classic_map = label_maps ? d.classic_label : d.classic_center;
        argedit_map& fast_map = label_maps ? d.fast_label : d.fast_center;

        outcome slow{{}, 0, "", ""};
        pc_counter = 0;
        testing::internal::CaptureStdout();
        for (size_t c = 0; c < candidates.size(); ++c)
          slow.results.push_back(classic_call(m, candidates[c],
                                              classic_map.get_argedit(candidates[c]), matrices[c],
                                              center_query, label_query));
        slow.console = testing::internal::GetCapturedStdout();
        slow.comparisons = pc_counter;
        slow.matches = take_matches_file();

        outcome fast{{}, 0, "", ""};
        pc_counter = 0;
        testing::internal::CaptureStdout();
        text_sink sink;
        {
          candidate_verifier center(fast_map, center_query, method_center_multi);
          candidate_verifier by_label(fast_map, label_query, method_label);
          for (size_t c = 0; c < candidates.size(); ++c)
            fast.results.push_back(
                fast_call(m, candidates[c], matrices[c], center, by_label, sink));
        }
        fast.console = testing::internal::GetCapturedStdout();
        fast.comparisons = pc_counter;
        // The routines create the file whenever they write, with or
        // without maps in it.
        fast.matches = writes(m) ? sink.matches_file : "<none>";
        EXPECT_EQ(sink.mappings, "");

        EXPECT_EQ(fast, slow) << what << ", mode " << m << (label_maps ? " on label maps" : "");
        for (int r : slow.results) m_nonzero += r != 0;
        for (int r : slow.results) m_capped += r == 100;
        if (slow.matches != "<none>") m_match_bytes += slow.matches.size();
      }
    }
  }

  std::string m_dir, m_previous;
  // What the compared calls found, so a test can tell that it compared
  // more than empty results.
  long m_nonzero = 0, m_capped = 0;
  size_t m_match_bytes = 0;
};

struct random_graph {
  std::vector<std::string> labels;
  std::vector<std::pair<int, int>> edges;
};

std::string graph_list(const std::vector<random_graph>& graphs) {
  std::string text;
  for (size_t g = 0; g < graphs.size(); ++g) {
    text += "#" + std::to_string(g) + "\n" + std::to_string(graphs[g].labels.size()) + "\n";
    for (const std::string& l : graphs[g].labels) text += l + "\n";
    text += std::to_string(graphs[g].edges.size()) + "\n";
    for (const auto& e : graphs[g].edges)
      text += std::to_string(e.first) + " " + std::to_string(e.second) + "\n";
  }
  return text;
}

// Labels as vertex lines: "C " differs from "C" for the whole-line readers
// but not for the first-token one.
random_graph make_random(std::mt19937& rng, int nodes, double density, bool directed) {
  static const char* const label_lines[] = {"C", "C", "O", "N", "C "};
  std::uniform_int_distribution<int> label(0, 4);
  std::bernoulli_distribution edge(density), flip(0.5);
  random_graph g;
  for (int i = 0; i < nodes; ++i) g.labels.push_back(label_lines[label(rng)]);
  for (int a = 0; a < nodes; ++a)
    for (int b = directed ? 0 : a + 1; b < nodes; ++b)
      if (a != b && edge(rng))
        g.edges.push_back(!directed && flip(rng) ? std::make_pair(b, a) : std::make_pair(a, b));
  std::shuffle(g.edges.begin(), g.edges.end(), rng);
  return g;
}

matrix_t random_matrix(std::mt19937& rng, int rows, int columns, double density) {
  std::bernoulli_distribution allowed(density);
  matrix_t m(static_cast<size_t>(rows), std::vector<bool>(static_cast<size_t>(columns)));
  for (auto& row : m)
    for (size_t v = 0; v < row.size(); ++v) row[v] = allowed(rng);
  return m;
}

}  // namespace

TEST_F(Verifier, AgreesWithTheRoutinesOnRandomGraphs) {
  std::mt19937 rng(4242);
  std::uniform_int_distribution<int> data_nodes(1, 9), query_nodes(1, 5);
  std::uniform_real_distribution<double> density(0.2, 0.8);
  for (Kind kind : {kind_undirected, kind_directed}) {
    const bool directed = kind == kind_directed;
    std::vector<random_graph> graphs;
    for (int g = 0; g < 40; ++g) graphs.push_back(make_random(rng, data_nodes(rng), density(rng), directed));
    dataset d;
    load(d, write("data.txt", graph_list(graphs)), 40, kind);
    // Entries handed out before the verifier runs are verified the classic
    // way, between flat ones, in the same matches file.
    for (unsigned int id : {3u, 4u, 17u}) {
      d.fast_center.get_argedit(id);
      d.fast_label.get_argedit(id);
    }

    for (int q = 0; q < 12; ++q) {
      const random_graph query = make_random(rng, query_nodes(rng), 0.5, directed);
      const std::string path = write("query.txt", graph_list({query}));
      std::vector<unsigned int> candidates;
      std::vector<matrix_t> matrices;
      for (unsigned int id = 0; id < graphs.size(); ++id) {
        if (id % 3 == static_cast<unsigned int>(q) % 3) continue;  // not every graph is a candidate
        candidates.push_back(id);
        matrices.push_back(random_matrix(rng, static_cast<int>(query.labels.size()),
                                         static_cast<int>(graphs[id].labels.size()),
                                         q % 2 ? 1.0 : 0.7));
      }
      compare(d, path, kind, candidates, matrices,
              std::string(directed ? "directed" : "undirected") + " query " + std::to_string(q));
    }
  }
  EXPECT_GE(m_nonzero, 500);
  EXPECT_GE(m_match_bytes, 10000u);
}

TEST_F(Verifier, AgreesWithTheRoutinesOnMolecules) {
  // Real queries on real molecules; the matrix lets a query vertex go to
  // graph vertices of at least its degree, a filter of the second filter's
  // kind, so matrix and labels both prune.
  const std::string source = TESSERA_SOURCE_DIR;
  dataset d;
  load(d, source + "/tests/data/molecules.txt", 775, kind_undirected);
  ARGEdit& first = d.classic_center.get_argedit(0);
  ASSERT_GT(first.NodeCount(), 0);

  for (const char* name : {"q4_0.txt", "q4_3.txt", "q8_1.txt", "q8_8.txt", "q16_5.txt", "q32_9.txt"}) {
    const std::string path = source + "/bench/data/queries/" + name;
    ARGEdit query;
    node_attribute_owner owner(query, method_center_multi);
    ASSERT_TRUE(read_query_vf(path, query, method_center_multi, kind_undirected));
    std::vector<unsigned int> candidates;
    std::vector<matrix_t> matrices;
    for (unsigned int id = 0; id < 775; id += 3) {
      ARGEdit& graph = d.classic_center.get_argedit(id);
      matrix_t m(static_cast<size_t>(query.NodeCount()),
                 std::vector<bool>(static_cast<size_t>(graph.NodeCount())));
      for (int u = 0; u < query.NodeCount(); ++u)
        for (int v = 0; v < graph.NodeCount(); ++v)
          m[u][v] = graph.OutEdgeCount(static_cast<node_id>(v)) >=
                    query.OutEdgeCount(static_cast<node_id>(u));
      candidates.push_back(id);
      matrices.push_back(m);
    }
    compare(d, path, kind_undirected, candidates, matrices, name);
  }
  EXPECT_GE(m_nonzero, 600);
  EXPECT_GE(m_capped, 5);  // graphs with more than 100 matches
}

// Once the sink has failed nothing found can be kept: the search stops at
// the next buffer it hands on instead of running to its end.
TEST_F(Verifier, FailedSinkStopsTheSearch) {
  // A path of six C into a 10-clique of C: 10*9*8*7*6*5 = 151200 maps of
  // about 30 bytes each, several times the buffer handed on at once.
  std::string clique = "#0\n10\n";
  for (int i = 0; i < 10; ++i) clique += "C\n";
  clique += "45\n";
  for (int a = 0; a < 10; ++a)
    for (int b = a + 1; b < 10; ++b) clique += std::to_string(a) + " " + std::to_string(b) + "\n";
  std::string query = "#q\n6\n";
  for (int i = 0; i < 6; ++i) query += "C\n";
  query += "5\n0 1\n1 2\n2 3\n3 4\n4 5\n";
  dataset d;
  load(d, write("data.txt", clique), 1, kind_undirected);
  ARGEdit q;
  node_attribute_owner owner(q, method_center_multi);
  ASSERT_TRUE(read_query_vf(write("query.txt", query), q, method_center_multi, kind_undirected));
  matrix_t matrix(6, std::vector<bool>(10, true));
  verify_plan plan;  // every map, written
  plan.maps = true;
  const uint64_t all = 10ull * 9 * 8 * 7 * 6 * 5;

  text_sink whole;
  candidate_verifier verify(d.fast_center, q, method_center_multi);
  const candidate_result full = verify.verify(0, matrix, plan, whole);
  EXPECT_EQ(full.matches, all);
  EXPECT_TRUE(full.matched && full.complete);
  EXPECT_EQ(whole.matches_file, whole.mappings);
  EXPECT_EQ(static_cast<uint64_t>(std::count(whole.matches_file.begin(), whole.matches_file.end(), '\n')),
            all + 1);
  ASSERT_GT(whole.matches_file.size(), 2u << 20);

  text_sink failing;
  failing.failing = true;
  const candidate_result cut = verify.verify(0, matrix, plan, failing);
  EXPECT_LT(cut.matches, all / 2);
  EXPECT_LT(failing.matches_file.size(), whole.matches_file.size() / 2);
}

// What a worker's buffer hands on is what the sink would have received
// directly, piece for piece, in every mode of the run.
TEST_F(Verifier, BufferedResultsReplayAsReceived) {
  std::mt19937 rng(99);
  std::vector<random_graph> graphs;
  for (int g = 0; g < 30; ++g) graphs.push_back(make_random(rng, 8, 0.5, false));
  dataset d;
  load(d, write("data.txt", graph_list(graphs)), 30, kind_undirected);
  const random_graph query = make_random(rng, 4, 0.6, false);
  ARGEdit center_query, label_query;
  node_attribute_owner center_owner(center_query, method_center_multi);
  node_attribute_owner label_owner(label_query, method_label);
  const std::string path = write("query.txt", graph_list({query}));
  ASSERT_TRUE(read_query_vf(path, center_query, method_center_multi, kind_undirected));
  ASSERT_TRUE(read_query_vf(path, label_query, method_label, kind_undirected));
  std::vector<matrix_t> matrices;
  for (const random_graph& g : graphs)
    matrices.push_back(random_matrix(rng, 4, static_cast<int>(g.labels.size()), 0.8));

  long matched = 0;
  for (bool all : {true, false}) {
    for (bool labels : {false, true}) {
      for (bool written : {true, false}) {
        for (bool maps : {true, false}) {
          run_options opts;
          opts.find_all_matches = all;
          opts.use_labels = labels;
          opts.write_matches = written;
          opts.mappings = maps;
          const verify_plan plan = make_verify_plan(opts);
          argedit_map& map = labels ? d.fast_label : d.fast_center;
          ARGEdit& q = labels ? label_query : center_query;
          candidate_verifier direct_verifier(map, q, labels ? method_label : method_center_multi);
          candidate_verifier worker(map, q, labels ? method_label : method_center_multi);
          text_sink direct, replayed;
          buffered_sink buffer;
          for (unsigned int id = 0; id < graphs.size(); ++id) {
            direct_verifier.verify(id, matrices[id], plan, direct);
            worker.verify(id, matrices[id], plan, buffer);
            // Committed in batches, as a worker's candidates would be.
            if (id % 7 == 6) {
              ASSERT_TRUE(buffer.replay(replayed));
            }
          }
          ASSERT_TRUE(buffer.replay(replayed));
          EXPECT_TRUE(buffer.empty());
          EXPECT_EQ(replayed.matches_file, direct.matches_file);
          EXPECT_EQ(replayed.mappings, direct.mappings);
          ASSERT_EQ(replayed.results.size(), direct.results.size());
          for (size_t i = 0; i < direct.results.size(); ++i) {
            EXPECT_EQ(replayed.results[i].graph_id, direct.results[i].graph_id);
            EXPECT_EQ(replayed.results[i].matches, direct.results[i].matches);
            EXPECT_EQ(replayed.results[i].matched, direct.results[i].matched);
            EXPECT_EQ(replayed.results[i].complete, direct.results[i].complete);
            EXPECT_EQ(replayed.results[i].comparisons, direct.results[i].comparisons);
            matched += direct.results[i].matched;
          }
        }
      }
    }
  }
  EXPECT_GT(matched, 20);
}
