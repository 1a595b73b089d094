#ifndef TESSERA_LIBRARY_VERTEX_FILTER_H
#define TESSERA_LIBRARY_VERTEX_FILTER_H

// The second filter's per-vertex step for a whole query, prepared once and
// applied to the bit index of every candidate graph.
//
// A row depends only on the list of feature ids of its query vertex (the
// counts play no part), so vertices with equal lists share one row, as the
// hydrogens of a molecule query often do. Rows are ANDed in 64-bit words and
// stored into the matrix's rows a word at a time where the standard library
// keeps vector<bool> in such words, a set bit at a time elsewhere.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "TesseraLibrary/feature.h"
#include "TesseraLibrary/candidate_list.h"

namespace TesseraLibrary {

class vertex_filter {
 public:
  explicit vertex_filter(const std::vector<feature_set>& vertex_sets);

  std::size_t vertices() const { return m_group_of.size(); }
  // Distinct feature lists among the vertices.
  std::size_t groups() const { return m_group_begin.size() - 1; }

  // Replaces matrix by the rows that feature_map_bitarray::match_query
  // gives for the vertex sets on a matrix of vertices() rows of max-size
  // false entries: row u holds the vertices of the graph that start every
  // feature of vertex u the index holds, all false when the index lacks the
  // vertex's smallest feature or the vertex has none. False, with the matrix
  // cleared, when the index has no bits and there is a query vertex, as a
  // row of length 0 refuses the graph.
  bool match(const feature_map_bitarray& index, std::vector<std::vector<bool>>& matrix);
  // The same rows, as bits, appended to `part` of the list as the matrix of
  // candidate `id` when the graph passes (the same verdict).
  bool match(const feature_map_bitarray& index, unsigned int id, candidate_list& list,
             std::size_t part);

 private:
  // The rows of every group for the graph of `index` into m_rows: the
  // graph's width, or 0 when its index has no bits (no rows made).
  int prepare_rows(const feature_map_bitarray& index);
  void locate_terms(const feature_map_bitarray& index, std::size_t words);
  void build_rows(std::size_t words, int width);

  std::vector<feature_t> m_terms;        // every feature of any vertex, ascending
  std::vector<int32_t> m_term_of;        // feature id -> term number, -1 for no term
  std::vector<uint32_t> m_group_terms;   // term numbers of group g, ascending feature id:
  std::vector<uint32_t> m_group_begin;   //   m_group_terms[m_group_begin[g] .. m_group_begin[g + 1])
  std::vector<uint32_t> m_group_of;      // query vertex -> group

  // Scratch of match, kept to spare an allocation per candidate.
  std::vector<char> m_term_present;     // term -> the index holds it
  std::vector<int32_t> m_term_pos;      // 1 + term -> its position in the index, or -1
  std::vector<uint64_t> m_term_words;   // words per term: its array, when present
  std::vector<uint64_t> m_rows;         // words per group; bit v of a row = graph vertex v
};

}  // namespace TesseraLibrary

#endif
