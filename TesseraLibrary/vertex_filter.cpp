#include "TesseraLibrary/vertex_filter.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace TesseraLibrary {

namespace {

// Word w of an array of `stride` bytes: bytes 8w .. 8w + 7, the first in the
// low bits, so bit v of the array is bit v % 64 of word v / 64 whatever the
// host's byte order. `block_end` ends the index's byte block: on a
// little-endian host a word that lies inside it is read whole, and the bytes
// past the array that the last word may take in sit above the row's last
// bit, where the row mask clears them with the padding.
inline uint64_t word_of(const UCHAR* bytes, const UCHAR* block_end, std::size_t stride,
                        std::size_t w) {
  const std::size_t from = 8 * w;
  const std::size_t to = std::min(from + 8, stride);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  if (block_end - (bytes + from) >= 8) {
    uint64_t word;
    std::memcpy(&word, bytes + from, 8);
    return word;
  }
#else
  (void)block_end;
#endif
  uint64_t word = 0;
  for (std::size_t b = to; b-- > from;) word = word << 8 | bytes[b];
  return word;
}

// Copies the words of a row into a vector<bool> of the same bit count,
// which is all false. libstdc++ keeps the bits in 64-bit words with the
// layout of the rows here (bit v in word v / 64 under 1 << v % 64), so there
// the words are stored as they are; the bits beyond the row's length are
// clear in both. Elsewhere the set bits are written one by one.
inline void write_row(const uint64_t* bits, std::size_t words, std::vector<bool>& row) {
#if defined(__GLIBCXX__)
  static_assert(sizeof(std::_Bit_type) == sizeof(uint64_t) && std::_S_word_bit == 64,
                "vector<bool> words of 64 bits");
  std::_Bit_type* storage = row.begin()._M_p;
  for (std::size_t w = 0; w < words; ++w) storage[w] = bits[w];
#else
  for (std::size_t w = 0; w < words; ++w)
    for (uint64_t word = bits[w]; word != 0; word &= word - 1)
      row[64 * w + static_cast<std::size_t>(__builtin_ctzll(word))] = true;
#endif
}

}  // namespace

vertex_filter::vertex_filter(const std::vector<feature_set>& vertex_sets) {
  for (const feature_set& set : vertex_sets)
    for (const auto& f : set) m_terms.push_back(f.first);
  std::sort(m_terms.begin(), m_terms.end());
  m_terms.erase(std::unique(m_terms.begin(), m_terms.end()), m_terms.end());
  m_term_present.resize(m_terms.size());
  m_term_pos.resize(m_terms.size() + 1);
  if (!m_terms.empty()) {
    m_term_of.assign(static_cast<std::size_t>(m_terms.back()) + 1, -1);
    for (std::size_t t = 0; t < m_terms.size(); ++t) m_term_of[m_terms[t]] = static_cast<int32_t>(t);
  }

  std::map<std::vector<feature_t>, uint32_t> group_of_list;
  std::vector<feature_t> list;
  m_group_begin.push_back(0);
  m_group_of.reserve(vertex_sets.size());
  for (const feature_set& set : vertex_sets) {
    list.clear();
    for (const auto& f : set) list.push_back(f.first);
    auto known = group_of_list.emplace(list, static_cast<uint32_t>(groups()));
    if (known.second) {
      for (feature_t f : list)
        m_group_terms.push_back(static_cast<uint32_t>(
            std::lower_bound(m_terms.begin(), m_terms.end(), f) - m_terms.begin()));
      m_group_begin.push_back(static_cast<uint32_t>(m_group_terms.size()));
    }
    m_group_of.push_back(known.first->second);
  }
}

void vertex_filter::locate_terms(const feature_map_bitarray& index, std::size_t words) {
  // A term the index lacks reads as all ones, so that ANDing it changes
  // nothing and the rows need no test per term. The buffer keeps the size
  // of the widest graph seen: only the first words of each term are set.
  const std::size_t needed = m_terms.size() * words;
  if (m_term_words.size() < needed) m_term_words.resize(needed);
  std::fill(m_term_present.begin(), m_term_present.end(), 0);
  const feature_t* features = index.feature_data();
  const std::size_t feature_count = index.size();
  if (m_terms.empty() || feature_count == 0) {
    std::fill_n(m_term_words.data(), needed, ~uint64_t(0));
    return;
  }

  // Position of every term among the index's features, -1 when absent;
  // slot 0 takes the features that are no term.
  std::fill(m_term_pos.begin(), m_term_pos.end(), -1);
  int32_t* pos = m_term_pos.data() + 1;
  // Both id lists ascend. A graph holds a few dozen features, so one pass
  // over them with the term table, without a branch per feature, beats a
  // search per term; against a large index the searches win, each starting
  // where the previous ended.
  if (feature_count <= 16 * m_terms.size()) {
    const feature_t last = m_terms.back();
    const int32_t* term_of = m_term_of.data();
    for (std::size_t i = 0; i < feature_count && features[i] <= last; ++i)
      pos[term_of[features[i]]] = static_cast<int32_t>(i);
  } else {
    const feature_t* from = features;
    const feature_t* end = features + feature_count;
    for (std::size_t t = 0; t < m_terms.size(); ++t) {
      from = std::lower_bound(from, end, m_terms[t]);
      if (from == end) break;
      if (*from == m_terms[t]) pos[t] = static_cast<int32_t>(from - features);
    }
  }

  const std::size_t stride = static_cast<std::size_t>(index.stride());
  const UCHAR* block_end = index.array_data(0) + feature_count * stride;
  for (std::size_t t = 0; t < m_terms.size(); ++t) {
    if (pos[t] < 0) {
      std::fill_n(m_term_words.data() + t * words, words, ~uint64_t(0));
      continue;
    }
    m_term_present[t] = 1;
    const UCHAR* bytes = index.array_data(static_cast<std::size_t>(pos[t]));
    for (std::size_t w = 0; w < words; ++w)
      m_term_words[t * words + w] = word_of(bytes, block_end, stride, w);
  }
}

void vertex_filter::build_rows(std::size_t words, int width) {
  // Every row is written below, so the buffer only ever grows.
  if (m_rows.size() < groups() * words) m_rows.resize(groups() * words);
  const uint64_t last_mask = width % 64 == 0 ? ~uint64_t(0) : (uint64_t(1) << (width % 64)) - 1;
  const uint64_t* term_words = m_term_words.data();
  for (std::size_t g = 0; g < groups(); ++g) {
    const uint32_t* term = m_group_terms.data() + m_group_begin[g];
    const uint32_t* end = m_group_terms.data() + m_group_begin[g + 1];
    // Without the smallest feature there is no row at all, whatever the
    // others give.
    uint64_t* row = m_rows.data() + g * words;
    if (term == end || !m_term_present[*term]) {
      std::fill_n(row, words, uint64_t(0));
      continue;
    }
    if (words == 1) {
      uint64_t bits = last_mask;
      for (; term != end; ++term) bits &= term_words[*term];
      *row = bits;
      continue;
    }
    for (std::size_t w = 0; w < words; ++w) row[w] = ~uint64_t(0);
    for (; term != end; ++term)
      for (std::size_t w = 0; w < words; ++w) row[w] &= term_words[*term * words + w];
    // Padding bits of the stored arrays are no vertices.
    row[words - 1] &= last_mask;
  }
}

int vertex_filter::prepare_rows(const feature_map_bitarray& index) {
  const int width = index.get_max_size();
  if (width <= 0) return 0;
  const std::size_t words = matrix_view::stride_for(static_cast<std::size_t>(width));
  locate_terms(index, words);
  build_rows(words, width);
  return width;
}

bool vertex_filter::match(const feature_map_bitarray& index,
                          std::vector<std::vector<bool>>& matrix) {
  matrix.clear();
  if (vertices() == 0) return true;
  const int width = prepare_rows(index);
  if (width == 0) return false;
  const std::size_t words = matrix_view::stride_for(static_cast<std::size_t>(width));

  matrix.reserve(vertices());
  for (std::size_t u = 0; u < vertices(); ++u) {
    matrix.emplace_back(static_cast<std::size_t>(width), false);
    write_row(m_rows.data() + m_group_of[u] * words, words, matrix.back());
  }
  return true;
}

bool vertex_filter::match(const feature_map_bitarray& index, unsigned int id, candidate_list& list,
                          std::size_t part) {
  if (vertices() == 0) {
    list.add(part, id, 0, 0);
    return true;
  }
  const int width = prepare_rows(index);
  if (width == 0) return false;
  const std::size_t words = matrix_view::stride_for(static_cast<std::size_t>(width));

  uint64_t* out = list.add(part, id, vertices(), static_cast<std::size_t>(width));
  const uint64_t* rows = m_rows.data();
  if (words == 1) {
    for (std::size_t u = 0; u < vertices(); ++u) out[u] = rows[m_group_of[u]];
  } else {
    for (std::size_t u = 0; u < vertices(); ++u, out += words)
      std::memcpy(out, rows + m_group_of[u] * words, words * sizeof(uint64_t));
  }
  return true;
}

}  // namespace TesseraLibrary
