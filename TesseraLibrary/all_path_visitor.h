#ifndef TESSERA_LIBRARY_ALL_PATH_VISITOR_H
#define TESSERA_LIBRARY_ALL_PATH_VISITOR_H

// The bounded depth-first walk over simple paths and the two visitors that
// turn its events into features: every path of a dataset graph, counted per
// start vertex, or the maximal paths of a query.
//
// Event order is a contract: feature ids are handed out in the order paths
// are finished, and the ids go into the database file.

#include <array>
#include <cassert>
#include <cstdint>
#include <utility>
#include <vector>

#include "TesseraLibrary/feature.h"
#include "TesseraLibrary/graph_search_utility.h"
#include "TesseraLibrary/path_table.h"

namespace TesseraLibrary {

// Largest number of vertices on an enumerated path.
const int max_depth = 4;
static_assert(max_depth <= detail::path_key_capacity, "a label path key holds at most four codes");

// One step of the current path: (vertex, position of the next edge to try in
// that vertex's incidence list).
typedef std::pair<uint32_t, uint32_t> stack_item_t;

// The current path, start vertex at the bottom; capacity max_depth.
class my_stack {
 public:
  my_stack() : m_index(-1), m_items() {}

  void push_back(stack_item_t* item) {
    assert(m_index + 1 < max_depth);
    m_items[++m_index] = item;
  }
  void pop_back() {
    assert(m_index >= 0);
    --m_index;
  }
  stack_item_t* back() const {
    assert(m_index >= 0);
    return m_items[m_index];
  }
  stack_item_t* at(int i) const { return m_items[i]; }
  int size() const { return m_index + 1; }
  void clear() { m_index = -1; }
  bool empty() const { return m_index < 0; }

 private:
  int32_t m_index;
  std::array<stack_item_t*, max_depth> m_items;
};

namespace detail {

// Flat copy of a graph's incidence lists (targets in incidence-list order)
// and its label codes, made once per graph so that the walks from its start
// vertices touch only two arrays.
struct flat_graph {
  const graph_t* source = nullptr;
  std::vector<uint32_t> offsets;  // incidence list of v: targets[offsets[v] .. offsets[v+1])
  std::vector<uint32_t> targets;
  std::vector<char> labels;
  // Parallel to targets: the code of the edge, when the graph is read with
  // edge labels; empty otherwise.
  std::vector<char> edge_codes;

  flat_graph() = default;
  explicit flat_graph(const graph_t& g, bool with_edges = false) { assign(g, with_edges); }
  void assign(const graph_t& g, bool with_edges = false);
  uint32_t num_vertices() const { return static_cast<uint32_t>(labels.size()); }
};

}  // namespace detail

// One walk over one graph from one start vertex.
template <typename Visitor>
class graph_path_finder {
 public:
  graph_path_finder(const graph_t& g, Visitor* visitor)
      : m_own(g), m_graph(&m_own), m_visitor(visitor) {}
  // Walks a flat copy made by the caller, shared by many walks.
  graph_path_finder(const detail::flat_graph& g, Visitor* visitor)
      : m_graph(&g), m_visitor(visitor) {}
  graph_path_finder(const graph_path_finder&) = delete;
  graph_path_finder& operator=(const graph_path_finder&) = delete;

  void run(const unsigned int& start);

 private:
  // The path has at most max_depth vertices, so scanning it is cheaper than
  // any per-vertex mark.
  bool on_path(uint32_t v) const {
    for (int i = 0; i < m_stack.size(); ++i)
      if (m_stack.at(i)->first == v) return true;
    return false;
  }

  detail::flat_graph m_own;
  const detail::flat_graph* m_graph;
  my_stack m_stack;
  // Item storage: the item at depth d lives in m_items[d - 1], so joining
  // and leaving the path allocates nothing.
  stack_item_t m_items[max_depth];
  Visitor* m_visitor;
};

template <typename Visitor>
void graph_path_finder<Visitor>::run(const unsigned int& start) {
  const graph_t& g = *m_graph->source;
  const uint32_t* offsets = m_graph->offsets.data();
  const uint32_t* targets = m_graph->targets.data();
  const char* edge_codes = m_graph->edge_codes.empty() ? nullptr : m_graph->edge_codes.data();

  m_stack.clear();
  int d = 1;
  uint32_t u = start;
  bool new_item = true;
  m_visitor->start_vertex(u, g);
  for (;;) {
    if (new_item) {
      stack_item_t* item = &m_items[d - 1];
      item->first = u;
      item->second = 0;
      m_stack.push_back(item);
      new_item = false;
    }
    stack_item_t* top = m_stack.back();
    const uint32_t begin = offsets[top->first];
    const uint32_t degree = offsets[top->first + 1] - begin;
    while (top->second < degree && d < max_depth) {
      const uint32_t at = begin + top->second++;
      const uint32_t v = targets[at];
      if (on_path(v)) continue;
      u = v;
      m_visitor->discover_vertex(v, edge_codes ? edge_codes[at] : '\0', g);
      ++d;
      new_item = true;
      break;
    }
    if (new_item) continue;
    m_visitor->finish_vertex(top->first, g);
    m_stack.pop_back();
    --d;
    if (m_stack.empty()) return;
  }
}

template <typename Graph, typename Visitor, typename Vertex>
void all_path_DFS(const Graph& g, Visitor& visitor, const Vertex& start) {
  graph_path_finder<Visitor> finder(g, &visitor);
  finder.run(static_cast<unsigned int>(start));
}

// Counts every path of a dataset graph in its per-graph map, per start vertex.
class all_path_visitor {
 public:
  explicit all_path_visitor(feature_map& map)
      : m_labels(max_depth), m_map(&map), m_label_index(0), m_start(0) {}

  void start_vertex(unsigned int s, const graph_t& g) {
    m_label_index = 0;
    m_start = s;
    m_labels[0] = boost::get(boost::vertex_color, g, s);
    m_label_index = 1;
  }
  // edge: the code of the edge that led to v (0 without edge labels).
  void discover_vertex(unsigned int v, char edge, const graph_t& g) {
    m_edges[m_label_index - 1] = edge;
    m_labels[m_label_index++] = boost::get(boost::vertex_color, g, v);
  }
  void finish_vertex(unsigned int /*x*/, const graph_t& /*g*/) {
    if (m_label_index <= 0) return;
    m_map->add_feature(get_feature_from_path(m_labels.data(), m_edges.data(), m_label_index),
                       m_start);
    --m_label_index;
  }

 private:
  std::vector<char> m_labels;
  std::array<char, max_depth> m_edges{};
  feature_map* m_map;
  int32_t m_label_index;
  uint32_t m_start;
};

// Records the maximal paths of a query: a path finished right after it was
// discovered could not be extended. Its prefixes finish later with no
// discovery in between and are not recorded.
//
// With edge labels, an edge without one (code 0) matches an edge of any
// label, so no feature may name a label for it. A path through such an
// edge is not recorded; instead the longest prefix before its first one is,
// and that prefix is recorded once, when it finishes, however many paths go
// on from it through edges without label. Every recorded path is still a
// distinct path of the query whose every edge has a label, so a graph that
// holds the query holds each of them, at as many distinct paths.
class query_path_visitor {
 public:
  query_path_visitor(feature_set& query_set, std::vector<feature_set>& vertex_sets,
                     bool edge_labels = false)
      : m_labels(max_depth),
        m_query_set(&query_set),
        m_vertex_sets(&vertex_sets),
        m_label_index(0),
        m_start(0),
        m_pending(true),
        m_edge_labels(edge_labels) {}

  void start_vertex(unsigned int s, const graph_t& g) {
    m_label_index = 0;
    m_start = s;
    m_labels[0] = boost::get(boost::vertex_color, g, s);
    m_label_index = 1;
    m_wild_from = max_depth;
    m_wild_next.fill(false);
  }
  void discover_vertex(unsigned int v, char edge, const graph_t& g) {
    if (m_edge_labels) {
      m_edges[m_label_index - 1] = edge;
      if (edge == '\0') {
        m_wild_next[m_label_index - 1] = true;
        if (m_wild_from == max_depth) m_wild_from = m_label_index;
      }
    }
    m_labels[m_label_index++] = boost::get(boost::vertex_color, g, v);
    m_pending = true;
  }
  void finish_vertex(unsigned int /*x*/, const graph_t& /*g*/) {
    if (m_label_index <= 0) return;
    const int top = m_label_index - 1;
    if (!m_edge_labels) {
      if (m_pending) record(get_feature_from_path(m_labels.data(), m_label_index));
    } else if (top < m_wild_from && (m_pending || m_wild_next[top])) {
      record(get_feature_from_path(m_labels.data(), m_edges.data(), m_label_index));
    }
    m_pending = false;
    m_wild_next[top] = false;
    if (m_wild_from == top) m_wild_from = max_depth;
    --m_label_index;
  }

 private:
  void record(feature_t id) {
    m_query_set->insert(id);
    (*m_vertex_sets)[m_start].insert(id);
  }

  std::vector<char> m_labels;
  std::array<char, max_depth> m_edges{};
  feature_set* m_query_set;
  std::vector<feature_set>* m_vertex_sets;
  int32_t m_label_index;
  uint32_t m_start;
  bool m_pending;
  bool m_edge_labels;
  // The depth of the first vertex reached over an edge without label, or
  // max_depth when the path has none.
  int m_wild_from = max_depth;
  // The path up to depth d has an extension over an edge without label.
  std::array<bool, max_depth> m_wild_next{};
};

// Fills an empty per-graph map with every path of g, by start vertex.
template <typename Graph>
void find_all_path(const Graph& g, feature_map& map, bool edge_labels = false) {
  const detail::flat_graph flat(g, edge_labels);
  for (uint32_t v = 0; v < flat.num_vertices(); ++v) {
    all_path_visitor visitor(map);
    graph_path_finder<all_path_visitor> finder(flat, &visitor);
    finder.run(v);
  }
}

// Fills an empty query set and an empty per-vertex vector with the maximal
// paths of g (over its edge labels with edge_labels).
template <typename Graph>
void find_query_path(const Graph& g, feature_set& query_set, std::vector<feature_set>& vertex_sets,
                     bool edge_labels = false) {
  const detail::flat_graph flat(g, edge_labels);
  vertex_sets.resize(flat.num_vertices());
  for (uint32_t v = 0; v < flat.num_vertices(); ++v) {
    query_path_visitor visitor(query_set, vertex_sets, edge_labels);
    graph_path_finder<query_path_visitor> finder(flat, &visitor);
    finder.run(v);
  }
}

// The build's route for one dataset graph: the same ids and results as
// find_all_path + feature_map::add_graph_features + the bit index built from
// the per-graph map, without the per-graph map. The walk is unrolled per
// depth and counts go to a flat buffer per feature met (one slot per
// feature: a count and a start-vertex bit row), so a path costs one table
// lookup and two increments.
class path_indexer {
 public:
  // The bit index of one graph's counts with their ids, by ascending id
  // (slots in `order`); the database map's pairs go to db under graph_id
  // when db is given, to entries otherwise.
  static void enter(const feature_t* ids, const uint32_t* counts, const UCHAR* rows,
                    const int32_t* order, std::size_t features, int max_size, std::size_t stride,
                    unsigned int graph_id, feature_map* db,
                    std::vector<std::pair<feature_t, uint32_t>>* entries,
                    feature_map_bitarray& bits);
  static void enter_entries(const std::vector<std::pair<feature_t, uint32_t>>& entries,
                            unsigned int graph_id, feature_map& db);

  // Adds g's paths to db under graph_id and sets bits to g's bit index;
  // the paths carry g's edge labels with edge_labels.
  void index(const graph_t& g, unsigned int graph_id, feature_map& db, feature_map_bitarray& bits,
             bool edge_labels = false);

 private:
  detail::flat_graph m_flat;
  std::vector<int32_t> m_slot_of;  // feature id -> slot, -1 when not met in this graph
  std::vector<feature_t> m_met;    // features met, by slot
  std::vector<uint32_t> m_counts;  // by slot
  std::vector<UCHAR> m_rows;       // start-vertex bits, stride bytes per slot
  std::vector<int32_t> m_order;    // slots by ascending feature id
};

// The paths of one graph by label path, before the label paths have ids:
// what a worker can count on its own, apart from the process-wide table.
struct graph_path_counts {
  int max_size = 1;
  std::size_t stride = 1;
  std::vector<detail::path_key_t> keys;  // label paths in the order the walk first finished them
  std::vector<uint32_t> counts;          // by key
  std::vector<UCHAR> rows;               // start-vertex bits, stride bytes per key
};

// Counts the paths of graphs, one after another, by label path; its table
// of the label paths met is reused graph after graph. One per worker.
class path_key_counter {
 public:
  void count(const detail::flat_graph& g, graph_path_counts& out);

 private:
  std::vector<detail::path_key_t> m_keys;  // open addressing; 0 marks a free slot
  std::vector<int32_t> m_slot;             // by table position: the key's index in out.keys
  std::size_t m_mask = 0;
};

// The bit index of one graph from its counts, once its label paths have
// ids (ids[k] of keys[k]), as path_indexer::index makes it, with the
// (id, count) pairs it enters into the database map, by ascending id.
void index_from_path_counts(const graph_path_counts& counts, const feature_t* ids,
                            std::vector<std::pair<feature_t, uint32_t>>& entries,
                            feature_map_bitarray& bits);

// Enters the pairs of a graph into the database map under graph_id.
void enter_path_counts(const std::vector<std::pair<feature_t, uint32_t>>& entries,
                       unsigned int graph_id, feature_map& db);

// index() on a process-wide indexer whose buffers are reused graph after graph.
void index_graph_features(const graph_t& g, unsigned int graph_id, feature_map& db,
                          feature_map_bitarray& bits, bool edge_labels = false);

}  // namespace TesseraLibrary

#endif
