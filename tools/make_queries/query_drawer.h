// Random connected subgraphs of dataset graphs, grown edge by edge.

#ifndef MAKE_QUERIES_QUERY_DRAWER_H
#define MAKE_QUERIES_QUERY_DRAWER_H

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "tools/make_queries/graph_list.h"

namespace make_queries {

// Uniform draws with a fixed recipe on top of mt19937, whose output sequence
// the standard fixes; the standard distributions are not fixed, and queries
// must come out the same for a seed with every library.
class random_source {
 public:
  explicit random_source(std::uint32_t seed) : m_engine(seed) {}

  // Uniform in [0, n); n from 1 to 2^32.
  std::size_t below(std::size_t n);

  template <class T>
  void shuffle(std::vector<T>& items) {
    for (std::size_t i = items.size(); i > 1; --i) std::swap(items[i - 1], items[below(i)]);
  }

 private:
  std::mt19937 m_engine;
};

struct drawn_query {
  std::size_t source_graph = 0;
  std::vector<int> source_vertex;          // query vertex -> vertex of the source graph
  std::vector<std::pair<int, int>> edges;  // in query vertex numbers
  std::vector<std::string> edge_labels;    // parallel to edges: the source edge's label
};

class query_drawer {
 public:
  // Self loops and repeated edges of the dataset are left out: a query edge
  // must be a distinct edge between two distinct vertices.
  explicit query_drawer(const std::vector<labelled_graph>& graphs);

  // The most edges, resp. vertices, that one connected component of any
  // graph has.
  std::size_t largest_component_edges() const;
  std::size_t largest_component_vertices() const;

  // Draws a connected subgraph with exactly `edges` edges and, when
  // `max_vertices` is not 0, at most that many vertices. Needs a graph with
  // a component of at least `edges` edges. False when `attempts` growths in
  // a row ran into the vertex bound; without a bound the first one succeeds.
  bool draw(std::size_t edges, std::size_t max_vertices, std::size_t attempts, random_source& rng,
            drawn_query& query) const;

  // Draws a connected subgraph with exactly `vertices` vertices: the edges
  // taken while growing until the last vertex is reached, so rings closed on
  // the way stay in. Needs a graph with a component that large.
  void draw_vertices(std::size_t vertices, random_source& rng, drawn_query& query) const;

 private:
  struct simple_graph {
    std::size_t vertices = 0;
    std::vector<std::pair<int, int>> edges;
    std::vector<std::string> edge_labels;            // parallel to edges
    std::vector<std::vector<std::size_t>> incident;  // edge indexes per vertex
    std::vector<std::size_t> component_of_edge;
    std::vector<std::size_t> component_edges;     // edge count per component
    std::vector<std::size_t> component_vertices;  // vertex count per component
    std::size_t largest_component_edges = 0;
    std::size_t largest_component_vertices = 0;
  };

  // Grows until `edges` edges are taken, or with `edges` 0 until
  // `vertices` vertices are reached.
  bool grow(const simple_graph& g, std::size_t graph_index, std::size_t edges,
            std::size_t vertices, std::size_t max_vertices, random_source& rng,
            drawn_query& query) const;

  std::vector<simple_graph> m_graphs;
};

}  // namespace make_queries

#endif
