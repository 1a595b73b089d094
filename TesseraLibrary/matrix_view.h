#ifndef TESSERA_LIBRARY_MATRIX_VIEW_H
#define TESSERA_LIBRARY_MATRIX_VIEW_H

// A candidate matrix read where it lies: one row per query vertex, one
// column per graph vertex, an entry true when the second filter lets the
// pair through. A row is `stride()` 64-bit words; column v is bit v % 64 of
// word v / 64, and the bits past the last column are clear, so rows can be
// compared and copied word by word. The view owns nothing: the words
// outlive it.

#include <cstddef>
#include <cstdint>

namespace TesseraLibrary {

class matrix_view {
 public:
  matrix_view() = default;
  matrix_view(const uint64_t* words, std::size_t rows, std::size_t columns)
      : m_words(words), m_rows(rows), m_columns(columns), m_stride(stride_for(columns)) {}

  // Words of a row of `columns` entries.
  static std::size_t stride_for(std::size_t columns) { return (columns + 63) / 64; }
  static bool entry(const uint64_t* row, std::size_t v) { return row[v / 64] >> (v % 64) & 1; }

  std::size_t rows() const { return m_rows; }
  std::size_t columns() const { return m_columns; }
  std::size_t stride() const { return m_stride; }
  const uint64_t* row(std::size_t u) const { return m_words + u * m_stride; }
  bool at(std::size_t u, std::size_t v) const { return entry(row(u), v); }

 private:
  const uint64_t* m_words = nullptr;
  std::size_t m_rows = 0, m_columns = 0, m_stride = 0;
};

}  // namespace TesseraLibrary

#endif
