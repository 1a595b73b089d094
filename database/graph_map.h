#ifndef DATABASE_GRAPH_MAP_H
#define DATABASE_GRAPH_MAP_H

// The bit indexes of all database graphs, by graph id, and the second
// filter's result types.

#include <iosfwd>
#include <map>
#include <utility>
#include <vector>

#include "TesseraLibrary/feature.h"

// The index record of one graph.
template <typename T>
class graph_info {
 public:
  graph_info() = default;
  explicit graph_info(const T& info) : m_info(info) {}
  explicit graph_info(T&& info) : m_info(std::move(info)) {}

  T& info() { return m_info; }
  const T& info() const { return m_info; }

  bool save(std::ostream& out) const { return m_info.save(out); }
  bool load(std::istream& in) { return m_info.load(in); }

 private:
  T m_info;
};

// Graph id -> bit index, ascending id. Ids are the positions of the graphs in
// the dataset file, 0, 1, 2, ... without gaps.
class graph_map : public std::map<unsigned int, graph_info<TesseraLibrary::feature_map_bitarray>> {
 public:
  // Graph count, then (graph id, bit index) per graph.
  bool save(std::ostream& out) const;
  // Replaces the content. False, with the map left empty, on a short input,
  // a damaged bit index, or graph ids other than 0, 1, 2, ... in this order.
  bool load(std::istream& in);
};

// [query vertex][graph vertex]: true when the graph vertex starts a path of
// every feature recorded for the query vertex.
typedef std::vector<std::vector<bool>> candidate_matrix;
// Graphs that pass the second filter, by id.
typedef std::map<unsigned int, candidate_matrix> candidate_map;

#endif
