#ifndef VERIFICATION_MAP_LINES_H
#define VERIFICATION_MAP_LINES_H

// The text of the matches file and of the vertex maps: a "Graph:<id>" line
// per section, then a line "(0,g0)(1,g1)..." per map. A writer formats into
// one of these and hands the bytes on in large pieces; a stream of maps costs
// no allocation and no division by ten for node numbers below a thousand.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "argraph.h"
#include "verification/matches_file.h"

class map_lines {
 public:
  // Bytes worth handing on: a writer's pieces are at least this large.
  static const std::size_t piece = 1 << 20;

  void graph(unsigned int graph_id) {
    static const char text[] = "Graph:";
    char* at = room(sizeof(text) + 11);
    char* const begin = at;
    std::memcpy(at, text, sizeof(text) - 1);
    at = matches_file::put_uint(at + sizeof(text) - 1, graph_id);
    *at++ = '\n';
    m_size += static_cast<std::size_t>(at - begin);
  }

  void line(int n, const node_id* query_ids, const node_id* graph_ids) {
    if (static_cast<std::size_t>(n) >= m_prefix_start.size()) grow_prefixes(n);
    // A query vertex's prefix "(i," and at most five digits and ')' after it.
    const std::size_t longest = m_prefix_start[static_cast<std::size_t>(n)] + 7 * static_cast<std::size_t>(n) + 1;
    char* at = room(longest);
    char* const begin = at;
    const char* prefix = m_prefixes.data();
    const uint32_t* start = m_prefix_start.data();
    for (int i = 0; i < n; ++i) {
      const uint32_t from = start[query_ids[i]], to = start[query_ids[i] + 1];
      for (uint32_t k = from; k < to; ++k) *at++ = prefix[k];
      at = put_node(at, graph_ids[i]);
      *at++ = ')';
    }
    *at++ = '\n';
    m_size += static_cast<std::size_t>(at - begin);
  }

  // Bytes formatted elsewhere, such as a line of another map_lines.
  void append(const char* data, std::size_t size) {
    std::memcpy(room(size), data, size);
    m_size += size;
  }

  const char* data() const { return m_data.get(); }
  std::size_t size() const { return m_size; }
  bool full() const { return m_size >= piece; }
  void clear() { m_size = 0; }

 private:
  struct small_numbers {
    static const unsigned int count = 1000;
    char text[count][4];
    unsigned char length[count];
    small_numbers() {
      for (unsigned int v = 0; v < count; ++v)
        length[v] = static_cast<unsigned char>(matches_file::put_uint(text[v], v) - text[v]);
    }
  };

  static char* put_node(char* out, node_id v) {
    static const small_numbers numbers;
    if (v >= small_numbers::count) return matches_file::put_uint(out, v);
    std::memcpy(out, numbers.text[v], 4);  // whole entry: cheaper than its length
    return out + numbers.length[v];
  }

  // Room for n more bytes at data() + size().
  char* room(std::size_t n) {
    if (m_capacity - m_size < n) {
      const std::size_t wanted = std::max(m_size + n, std::max(2 * m_capacity, piece + 4096));
      std::unique_ptr<char[]> bigger(new char[wanted]);
      if (m_size) std::memcpy(bigger.get(), m_data.get(), m_size);
      m_data.swap(bigger);
      m_capacity = wanted;
    }
    return m_data.get() + m_size;
  }

  // Prefixes "(i," of the query vertices 0 .. n (a map of n vertices names
  // vertices below n).
  void grow_prefixes(int n) {
    if (m_prefix_start.empty()) m_prefix_start.push_back(0);
    for (std::size_t i = m_prefix_start.size() - 1; i <= static_cast<std::size_t>(n); ++i) {
      char text[16] = {'('};
      char* end = matches_file::put_uint(text + 1, static_cast<unsigned int>(i));
      *end++ = ',';
      m_prefixes.insert(m_prefixes.end(), text, end);
      m_prefix_start.push_back(static_cast<uint32_t>(m_prefixes.size()));
    }
  }

  std::unique_ptr<char[]> m_data;
  std::size_t m_size = 0, m_capacity = 0;
  std::vector<char> m_prefixes;
  std::vector<uint32_t> m_prefix_start;  // one more than the prefixes
};

#endif
