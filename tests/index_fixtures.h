#ifndef TESSERA_TESTS_INDEX_FIXTURES_H
#define TESSERA_TESTS_INDEX_FIXTURES_H

// Shared pieces of the index tests: the triangle of the worked examples,
// resetting the process-wide tables, graphs from text, a small random graph
// generator and a brute-force monomorphism search to check filters against.

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "TesseraLibrary/all_path_visitor.h"
#include "TesseraLibrary/feature.h"
#include "TesseraLibrary/graph_search_utility.h"
#include "TesseraLibrary/path_table.h"

namespace tessera_test {

using TesseraLibrary::graph_t;

// Labels C, C, O; codes 1 and 2 with an empty label table.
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

// A run starts with empty label and feature tables; tests that count ids
// or codes must too.
inline void reset_tables() {
  TesseraLibrary::label_map.clear();
  TesseraLibrary::label_val = 1;
  TesseraLibrary::path_map.clear();
  TesseraLibrary::path_val = 0;
}

inline std::vector<graph_t> read_graphs(const std::string& text) {
  std::istringstream in(text);
  std::vector<graph_t> out;
  for (;;) {
    graph_t g;
    if (!TesseraLibrary::read_graph_cirro(in, g)) break;
    out.push_back(g);
  }
  return out;
}

inline graph_t read_graph(const std::string& text) { return read_graphs(text).at(0); }

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// A graph built directly, for shapes the graph list format cannot hold (an
// isolated vertex) and for generated graphs. Edges in the given order.
inline graph_t make_graph(const std::vector<char>& codes,
                          const std::vector<std::pair<unsigned, unsigned>>& edges) {
  graph_t g;
  for (char c : codes) {
    auto v = boost::add_vertex(g);
    boost::put(boost::vertex_color, g, v, c);
  }
  for (const auto& e : edges) boost::add_edge(e.first, e.second, g);
  return g;
}

struct small_graph {
  std::vector<char> codes;
  std::vector<std::pair<unsigned, unsigned>> edges;
  graph_t build() const { return make_graph(codes, edges); }
};

// Random labelled graph with n vertices over `labels` codes starting at 1:
// a random spanning tree plus extra edges. With multi set, also self-loops
// and repeated edges, which the walk must treat in its own way.
inline small_graph random_graph(std::mt19937& rng, unsigned n, int labels, unsigned extra,
                                bool multi) {
  small_graph g;
  std::uniform_int_distribution<int> label(1, labels);
  for (unsigned v = 0; v < n; ++v) g.codes.push_back(static_cast<char>(label(rng)));
  for (unsigned v = 1; v < n; ++v) {
    std::uniform_int_distribution<unsigned> parent(0, v - 1);
    g.edges.emplace_back(parent(rng), v);
  }
  std::uniform_int_distribution<unsigned> vertex(0, n - 1);
  for (unsigned k = 0; k < extra; ++k) {
    unsigned a = vertex(rng), b = vertex(rng);
    if (!multi) {
      auto same = [&](const std::pair<unsigned, unsigned>& e) {
        return (e.first == a && e.second == b) || (e.first == b && e.second == a);
      };
      if (a == b || std::any_of(g.edges.begin(), g.edges.end(), same)) continue;
    }
    g.edges.emplace_back(a, b);
  }
  std::shuffle(g.edges.begin(), g.edges.end(), rng);
  for (auto& e : g.edges)
    if (rng() & 1) std::swap(e.first, e.second);
  return g;
}

// Every injective, label-preserving map of the query's vertices into the
// graph's under which each query edge lands on a graph edge. Simple graphs.
class monomorphisms {
 public:
  monomorphisms(const small_graph& query, const small_graph& graph) : m_q(query), m_g(graph) {
    const unsigned n = static_cast<unsigned>(graph.codes.size());
    m_adj.assign(n, std::vector<bool>(n, false));
    for (const auto& e : graph.edges) m_adj[e.first][e.second] = m_adj[e.second][e.first] = true;
  }

  std::vector<std::vector<unsigned>> all() {
    m_found.clear();
    m_map.assign(m_q.codes.size(), 0);
    m_used.assign(m_g.codes.size(), false);
    extend(0);
    return m_found;
  }

 private:
  void extend(unsigned u) {
    if (u == m_q.codes.size()) {
      m_found.push_back(m_map);
      return;
    }
    for (unsigned v = 0; v < m_g.codes.size(); ++v) {
      if (m_used[v] || m_g.codes[v] != m_q.codes[u]) continue;
      bool ok = true;
      for (const auto& e : m_q.edges) {
        unsigned a = e.first, b = e.second;
        if (b == u) std::swap(a, b);
        if (a == u && b < u && !m_adj[v][m_map[b]]) ok = false;
      }
      if (!ok) continue;
      m_map[u] = v;
      m_used[v] = true;
      extend(u + 1);
      m_used[v] = false;
    }
  }

  const small_graph& m_q;
  const small_graph& m_g;
  std::vector<std::vector<bool>> m_adj;
  std::vector<unsigned> m_map;
  std::vector<bool> m_used;
  std::vector<std::vector<unsigned>> m_found;
};

}  // namespace tessera_test

#endif
