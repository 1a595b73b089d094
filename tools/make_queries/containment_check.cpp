/*
 * Decides whether a dataset graph contains a query with a Boost VF2 subgraph search over integer
 * label codes. The constructor codes every distinct label text, then stores the graphs with their
 * label counts; find codes the query the same way and takes the graphs in order. Cheap count
 * comparisons come first, and a graph that passes them is searched. The two callbacks share one
 * search_state per call, which carries the verdict and the remaining budget back to find.
 */
#include "tools/make_queries/containment_check.h"

#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/vf2_sub_graph_iso.hpp>

#include <algorithm>
#include <set>

namespace make_queries {

namespace {

struct vertex_code {
  // Must be replaced by a real code before code_counts runs, since that uses it as an index.
  int code = -1;
};

typedef boost::adjacency_list<boost::vecS, boost::vecS, boost::undirectedS, vertex_code> code_graph;

struct search_state {
  std::uint64_t tests_left = 0;
  bool found = false;
  bool gave_up = false;
};

struct equal_codes {
  const code_graph* query;
  const code_graph* data;
  // A pointer, because Boost takes callbacks by value and all copies must charge the same budget.
  search_state* state;
  template <typename QueryVertex, typename DataVertex>
  bool operator()(QueryVertex q, DataVertex d) const {
    // Out of budget every test fails, which unwinds the search at once.
    if (state->tests_left == 0) {
      state->gave_up = true;
      return false;
    }
    --state->tests_left;
    return (*query)[q].code == (*data)[d].code;
  }
};

struct stop_at_first {
  search_state* state;
  template <typename QueryToData, typename DataToQuery>
  bool operator()(const QueryToData&, const DataToQuery&) const {
    state->found = true;
    return false;
  }
};

// Label codes of a graph, counted, so a graph short of some label is passed
// over without a search.
std::vector<std::size_t> code_counts(const code_graph& g, std::size_t codes) {
  std::vector<std::size_t> counts(codes, 0);
  for (auto v : boost::make_iterator_range(boost::vertices(g))) ++counts[static_cast<std::size_t>(g[v].code)];
  return counts;
}

}  // namespace

struct containment_check::graphs {
  std::vector<code_graph> data;
  std::vector<std::vector<std::size_t>> counts;
};

containment_check::containment_check(const std::vector<labelled_graph>& source)
    : m_graphs(new graphs) {
  // emplace keeps the first code of a repeated label, so codes run from 0 without gaps: C, O, C
  // gives C=0, O=1. Coding all labels before any counting gives the count vectors one common
  // length.
  for (const labelled_graph& g : source)
    for (const std::string& label : g.labels) m_codes.emplace(label, static_cast<int>(m_codes.size()));
  for (const labelled_graph& g : source) {
    code_graph data(g.labels.size());
    for (std::size_t v = 0; v < g.labels.size(); ++v) data[v].code = m_codes.at(g.labels[v]);
    std::set<std::pair<int, int>> seen;
    for (const auto& e : g.edges) {
      // minmax orders the ends, so 5-2 is a repeat of 2-5.
      if (e.first == e.second || !seen.insert(std::minmax(e.first, e.second)).second) continue;
      boost::add_edge(static_cast<std::size_t>(e.first), static_cast<std::size_t>(e.second), data);
    }
    m_graphs->counts.push_back(code_counts(data, m_codes.size()));
    m_graphs->data.push_back(std::move(data));
  }
}

// Defined here because unique_ptr needs the complete graphs type to delete it.
containment_check::~containment_check() = default;

containment_check::answer containment_check::find(const std::vector<std::string>& labels,
                                                  const std::vector<std::pair<int, int>>& edges,
                                                  std::uint64_t budget) const {
  code_graph query(labels.size());
  for (std::size_t v = 0; v < labels.size(); ++v) {
    auto it = m_codes.find(labels[v]);
    if (it == m_codes.end()) return answer::none;  // no graph has this label
    query[v].code = it->second;
  }
  // Edges are added unfiltered: a repeated pair would raise the edge count compared below, so
  // callers pass each pair once.
  for (const auto& e : edges)
    boost::add_edge(static_cast<std::size_t>(e.first), static_cast<std::size_t>(e.second), query);
  const std::vector<std::size_t> need = code_counts(query, m_codes.size());

  search_state state;
  state.tests_left = budget;
  for (std::size_t i = 0; i < m_graphs->data.size(); ++i) {
    const code_graph& data = m_graphs->data[i];
    const std::vector<std::size_t>& have = m_graphs->counts[i];
    bool enough = boost::num_edges(data) >= boost::num_edges(query);
    for (std::size_t c = 0; enough && c < need.size(); ++c) enough = have[c] >= need[c];
    if (!enough) continue;
    boost::vf2_subgraph_mono(query, data, stop_at_first{&state}, boost::vertex_order_by_mult(query),
                             boost::vertices_equivalent(equal_codes{&query, &data, &state}));
    if (state.found) return answer::found;
    // The budget covers all graphs together, so the remaining ones cannot be searched and "none"
    // would be unproven.
    if (state.gave_up) return answer::undecided;
  }
  return answer::none;
}

}  // namespace make_queries
