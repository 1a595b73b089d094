/*
 * Keeps candidate matrices in word buffers that are reused from one fill to the next. start()
 * empties the parts, add() hands out words in one part, and seal() copies the entries, part after
 * part, into the order that readers index. After start(), size() stays 0 until seal() runs.
 */
#include "TesseraLibrary/candidate_list.h"

#include <algorithm>

namespace TesseraLibrary {

void candidate_list::start(std::size_t parts) {
  if (m_parts.size() < parts) m_parts.resize(parts);
  // m_used still holds the previous fill's count here, so the loop empties the parts that fill
  // used.
  for (std::size_t p = 0; p < m_used; ++p) {
    m_parts[p].entries.clear();
    m_parts[p].words.clear();
  }
  m_used = parts;
  m_order.clear();
}

uint64_t* candidate_list::add(std::size_t part, unsigned int id, std::size_t rows,
                           std::size_t columns) {
  struct part& p = m_parts[part];
  const std::size_t offset = p.words.size();
  p.entries.push_back(entry{id, static_cast<uint32_t>(part), static_cast<uint32_t>(rows),
                            static_cast<uint32_t>(columns), offset});
  // This resize may move the buffer, which is why entries hold an offset and not a pointer.
  p.words.resize(offset + rows * matrix_view::stride_for(columns));
  return p.words.data() + offset;
}

void candidate_list::seal() {
  std::size_t total = 0;
  for (std::size_t p = 0; p < m_used; ++p) total += m_parts[p].entries.size();
  m_order.clear();
  m_order.reserve(total);
  for (std::size_t p = 0; p < m_used; ++p)
    m_order.insert(m_order.end(), m_parts[p].entries.begin(), m_parts[p].entries.end());
}

candidate_list single_matrix(unsigned int id, const std::vector<std::vector<bool>>& rows) {
  std::size_t columns = rows.empty() ? 0 : rows.front().size();
  for (const std::vector<bool>& row : rows) columns = std::min(columns, row.size());
  candidate_list list;
  list.start(1);
  uint64_t* words = list.add(0, id, rows.size(), columns);
  const std::size_t stride = matrix_view::stride_for(columns);
  std::fill(words, words + rows.size() * stride, uint64_t(0));
  // Column 70 goes to bit 6 of word 1 of its row.
  for (std::size_t u = 0; u < rows.size(); ++u)
    for (std::size_t v = 0; v < columns; ++v)
      if (rows[u][v]) words[u * stride + v / 64] |= uint64_t(1) << (v % 64);
  list.seal();
  return list;
}

}  // namespace TesseraLibrary
