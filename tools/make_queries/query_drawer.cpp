/*
 * Grows random connected subgraphs out of dataset graphs. The constructor turns each source graph
 * into a simple graph with incidence lists and the sizes of its connected components. draw and
 * draw_vertices use those sizes to pick a graph uniformly among the ones with a large enough
 * component and hand it to grow, which takes one edge at a time and then renumbers the result. All
 * randomness comes from the caller's random_source, so the order of the calls on it decides which
 * query a seed gives.
 */
#include "tools/make_queries/query_drawer.h"

#include <algorithm>
#include <cassert>
#include <set>

namespace make_queries {

std::size_t random_source::below(std::size_t n) {
  assert(n >= 1 && n <= (std::uint64_t(1) << 32));
  // Rejection keeps every value equally likely: accept only the largest
  // multiple of n below 2^32.
  const std::uint64_t span = std::uint64_t(1) << 32;
  // For n = 3, span % n is 1 and the limit 4294967295, so only the value 4294967295 is drawn again
  // and each remainder keeps 1431655765 values. For n = 2^32 the limit is 2^32 itself, which needs
  // 64 bits, and nothing is rejected.
  const std::uint64_t limit = span - span % n;
  std::uint64_t x;
  do {
    x = m_engine();
  } while (x >= limit);
  return static_cast<std::size_t>(x % n);
}

query_drawer::query_drawer(const std::vector<labelled_graph>& graphs) {
  m_graphs.reserve(graphs.size());
  for (const labelled_graph& source : graphs) {
    simple_graph g;
    g.vertices = source.labels.size();
    std::set<std::pair<int, int>> seen;
    for (std::size_t i = 0; i < source.edges.size(); ++i) {
      const auto& e = source.edges[i];
      if (e.first == e.second) continue;
      // Ordering the ends makes (2, 5) and (5, 2) the same key. The first of them is kept, with
      // its own orientation and label.
      std::pair<int, int> key = std::minmax(e.first, e.second);
      if (seen.insert(key).second) {
        g.edges.push_back(e);
        // The label is looked up by source index i, since skipped edges shift the positions in
        // g.edges. Edges past the end of a shorter label list get an empty label.
        g.edge_labels.push_back(i < source.edge_labels.size() ? source.edge_labels[i] : std::string());
      }
    }

    g.incident.assign(g.vertices, {});
    for (std::size_t i = 0; i < g.edges.size(); ++i) {
      g.incident[static_cast<std::size_t>(g.edges[i].first)].push_back(i);
      g.incident[static_cast<std::size_t>(g.edges[i].second)].push_back(i);
    }

    // A depth-first search from each vertex not yet numbered finds the components. A vertex
    // without edges becomes a component of 1 vertex and 0 edges.
    const std::size_t none = static_cast<std::size_t>(-1);
    std::vector<std::size_t> component(g.vertices, none);
    std::vector<std::size_t> stack;
    for (std::size_t start = 0; start < g.vertices; ++start) {
      if (component[start] != none) continue;
      std::size_t c = g.component_edges.size();
      g.component_edges.push_back(0);
      g.component_vertices.push_back(0);
      component[start] = c;
      stack.push_back(start);
      while (!stack.empty()) {
        std::size_t v = stack.back();
        stack.pop_back();
        ++g.component_vertices[c];
        for (std::size_t e : g.incident[v]) {
          std::size_t w = static_cast<std::size_t>(g.edges[e].first) == v
                              ? static_cast<std::size_t>(g.edges[e].second)
                              : static_cast<std::size_t>(g.edges[e].first);
          // The number is set on pushing, not on popping, so that no vertex gets on the stack
          // twice and is counted twice.
          if (component[w] == none) {
            component[w] = c;
            stack.push_back(w);
          }
        }
      }
    }
    g.component_of_edge.resize(g.edges.size());
    for (std::size_t i = 0; i < g.edges.size(); ++i) {
      // Both ends of an edge lie in one component, so looking at the first is enough.
      std::size_t c = component[static_cast<std::size_t>(g.edges[i].first)];
      g.component_of_edge[i] = c;
      ++g.component_edges[c];
    }
    for (std::size_t count : g.component_edges)
      g.largest_component_edges = std::max(g.largest_component_edges, count);
    for (std::size_t count : g.component_vertices)
      g.largest_component_vertices = std::max(g.largest_component_vertices, count);
    m_graphs.push_back(std::move(g));
  }
}

std::size_t query_drawer::largest_component_edges() const {
  std::size_t largest = 0;
  for (const simple_graph& g : m_graphs) largest = std::max(largest, g.largest_component_edges);
  return largest;
}

std::size_t query_drawer::largest_component_vertices() const {
  std::size_t largest = 0;
  for (const simple_graph& g : m_graphs) largest = std::max(largest, g.largest_component_vertices);
  return largest;
}

void query_drawer::draw_vertices(std::size_t vertices, random_source& rng,
                                 drawn_query& query) const {
  // The first edge already brings two vertices, so growth cannot stop at fewer.
  assert(vertices >= 2);
  std::vector<std::size_t> eligible;
  for (std::size_t i = 0; i < m_graphs.size(); ++i)
    if (m_graphs[i].largest_component_vertices >= vertices) eligible.push_back(i);
  assert(!eligible.empty());
  std::size_t index = eligible[rng.below(eligible.size())];
  // Without a vertex bound no edge is dropped, so the frontier runs empty only when the whole
  // component is reached, and that has at least `vertices` vertices.
  bool grown = grow(m_graphs[index], index, 0, vertices, 0, rng, query);
  assert(grown);
  (void)grown;
}

bool query_drawer::draw(std::size_t edges, std::size_t max_vertices, std::size_t attempts,
                        random_source& rng, drawn_query& query) const {
  assert(edges >= 1);
  std::vector<std::size_t> eligible;
  for (std::size_t i = 0; i < m_graphs.size(); ++i)
    if (m_graphs[i].largest_component_edges >= edges) eligible.push_back(i);
  assert(!eligible.empty());

  // Each attempt picks a graph anew. A failed one leaves query untouched but has used up random
  // numbers, which changes what later draws from rng give.
  for (std::size_t attempt = 0; attempt < attempts; ++attempt) {
    std::size_t index = eligible[rng.below(eligible.size())];
    if (grow(m_graphs[index], index, edges, 0, max_vertices, rng, query)) return true;
  }
  return false;
}

bool query_drawer::grow(const simple_graph& g, std::size_t graph_index, std::size_t edges,
                        std::size_t vertices, std::size_t max_vertices, random_source& rng,
                        drawn_query& query) const {
  // Only a component large enough can hold the query, so the first edge
  // comes from one of those.
  std::vector<std::size_t> seeds;
  for (std::size_t i = 0; i < g.edges.size(); ++i) {
    std::size_t c = g.component_of_edge[i];
    // An edge target of 0 switches both this test and the growth loop to counting vertices.
    if (edges != 0 ? g.component_edges[c] >= edges : g.component_vertices[c] >= vertices)
      seeds.push_back(i);
  }

  std::vector<char> reached(g.vertices, 0);
  std::vector<char> offered(g.edges.size(), 0);  // chosen or in the frontier
  std::vector<int> order;                        // reached vertices, in order met
  std::vector<std::size_t> frontier;             // unchosen edges touching a reached vertex
  std::vector<std::size_t> chosen;

  auto reach = [&](int v) {
    reached[static_cast<std::size_t>(v)] = 1;
    order.push_back(v);
    for (std::size_t e : g.incident[static_cast<std::size_t>(v)]) {
      if (!offered[e]) {
        offered[e] = 1;
        frontier.push_back(e);
      }
    }
  };
  auto take = [&](std::size_t e) {
    // Marked before reach runs; otherwise the first edge would enter the frontier through its own
    // end and could be chosen twice.
    offered[e] = 1;
    chosen.push_back(e);
    if (!reached[static_cast<std::size_t>(g.edges[e].first)]) reach(g.edges[e].first);
    if (!reached[static_cast<std::size_t>(g.edges[e].second)]) reach(g.edges[e].second);
  };

  take(seeds[rng.below(seeds.size())]);
  // Every edge after the first touches a reached vertex and adds at most one more, so the vertex
  // count meets its target exactly.
  while (edges != 0 ? chosen.size() < edges : order.size() < vertices) {
    if (frontier.empty()) return false;  // the vertex bound closed every way out
    std::size_t slot = rng.below(frontier.size());
    std::size_t e = frontier[slot];
    frontier[slot] = frontier.back();
    frontier.pop_back();
    // An edge between two reached vertices closes a ring and stays allowed at the bound: in a
    // triangle with max_vertices 3, two edges reach all vertices and the third can still be taken.
    bool adds_vertex = !reached[static_cast<std::size_t>(g.edges[e].first)] ||
                       !reached[static_cast<std::size_t>(g.edges[e].second)];
    // Once the bound is reached the vertex set never changes again, so an
    // edge leading out of it can be dropped for good.
    if (adds_vertex && max_vertices != 0 && order.size() >= max_vertices) continue;
    take(e);
  }

  // Random vertex numbers, edge order and orientation, so a query says
  // nothing about how it was grown.
  rng.shuffle(order);
  // The inverse of order: with order {7, 3}, source vertex 7 becomes query vertex 0 and source
  // vertex 3 becomes 1.
  std::vector<int> query_vertex(g.vertices, -1);
  for (std::size_t q = 0; q < order.size(); ++q)
    query_vertex[static_cast<std::size_t>(order[q])] = static_cast<int>(q);

  query.source_graph = graph_index;
  query.source_vertex = order;
  // Each edge keeps its label through the shuffle, which swaps as it would
  // swap the edges alone, so a seed draws the same queries with labels or
  // without.
  std::vector<std::pair<std::pair<int, int>, std::size_t>> taken;
  for (std::size_t e : chosen) {
    int a = query_vertex[static_cast<std::size_t>(g.edges[e].first)];
    int b = query_vertex[static_cast<std::size_t>(g.edges[e].second)];
    if (rng.below(2)) std::swap(a, b);
    taken.emplace_back(std::make_pair(a, b), e);
  }
  rng.shuffle(taken);
  // The caller may pass the same query again, so what an earlier draw left is dropped first.
  query.edges.clear();
  query.edge_labels.clear();
  for (const auto& t : taken) {
    query.edges.push_back(t.first);
    query.edge_labels.push_back(g.edge_labels[t.second]);
  }
  return true;
}

}  // namespace make_queries
