#ifndef TESSERA_LIBRARY_CANDIDATE_LIST_H
#define TESSERA_LIBRARY_CANDIDATE_LIST_H

// The candidates of a query that pass the second filter, in ascending graph
// id, each with its matrix (matrix_view.h). The matrices lie side by side in
// a few word buffers instead of one allocation per row: a list is filled in
// parts, each part by one thread at a time into buffers of its own, and
// clear() keeps every buffer, so a list reused from query to query stops
// allocating once it has held the largest query.
//
// Filling: start(parts), then add() to any part (parts in any order and at
// the same time, one thread per part), then seal(), which lists the parts'
// candidates part after part. Reading: size(), id(i), matrix(i), from any
// number of threads at once.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "TesseraLibrary/matrix_view.h"

namespace TesseraLibrary {

class candidate_list {
 public:
  // No candidates, and `parts` empty parts to fill; the buffers are kept.
  void start(std::size_t parts);
  void clear() { start(0); }

  // Room for the matrix of a new candidate at the end of `part`: every one
  // of the rows * stride_for(columns) words must be written. The address
  // holds until the next add to the same part.
  uint64_t* add(std::size_t part, unsigned int id, std::size_t rows, std::size_t columns);
  void seal();

  std::size_t size() const { return m_order.size(); }
  bool empty() const { return m_order.empty(); }
  unsigned int id(std::size_t i) const { return m_order[i].id; }
  matrix_view matrix(std::size_t i) const {
    const entry& e = m_order[i];
    return matrix_view(m_parts[e.part].words.data() + e.offset, e.rows, e.columns);
  }

 private:
  struct entry {
    unsigned int id;
    uint32_t part;
    uint32_t rows, columns;
    std::size_t offset;  // of its first word in its part's buffer
  };
  struct part {
    std::vector<entry> entries;
    std::vector<uint64_t> words;
  };

  std::vector<part> m_parts;  // the first m_used are this query's
  std::size_t m_used = 0;
  std::vector<entry> m_order;
};

// A list of one candidate, `id`, with the entries of `rows` (every row as
// long as the shortest: a matrix covers no column that a row lacks).
candidate_list single_matrix(unsigned int id, const std::vector<std::vector<bool>>& rows);

}  // namespace TesseraLibrary

#endif
