#include "TesseraLibrary/all_path_visitor.h"

#include <algorithm>
#include <cstring>
#include <iostream>
#include <new>

namespace TesseraLibrary {

namespace detail {

void flat_graph::assign(const graph_t& g) {
  source = &g;
  const uint32_t n = static_cast<uint32_t>(boost::num_vertices(g));
  offsets.assign(n + 1, 0);
  targets.clear();
  labels.resize(n);
  for (uint32_t v = 0; v < n; ++v) {
    labels[v] = boost::get(boost::vertex_color, g, v);
    for (auto range = boost::out_edges(v, g); range.first != range.second; ++range.first)
      targets.push_back(static_cast<uint32_t>(boost::target(*range.first, g)));
    offsets[v + 1] = static_cast<uint32_t>(targets.size());
  }
}

}  // namespace detail

namespace {

// Keeps the packed key of every prefix of the current path, so a finished
// path's feature is one hash lookup away, and counts it in the indexer's
// slot buffers.
class counting_visitor {
 public:
  counting_visitor(const char* labels, std::vector<int32_t>& slot_of, std::vector<feature_t>& met,
                   std::vector<uint32_t>& counts, std::vector<UCHAR>& rows, std::size_t stride)
      : m_labels(labels),
        m_slot_of(slot_of),
        m_met(met),
        m_counts(counts),
        m_rows(rows),
        m_stride(stride),
        m_depth(0),
        m_start(0) {}

  void start_vertex(unsigned int s, const graph_t&) {
    m_start = s;
    m_keys[0] = detail::path_key_extend(0, m_labels[s]);
    m_depth = 1;
  }
  void discover_vertex(unsigned int v, const graph_t&) {
    m_keys[m_depth] = detail::path_key_extend(m_keys[m_depth - 1], m_labels[v]);
    ++m_depth;
  }
  void finish_vertex(unsigned int, const graph_t&) {
    if (m_depth <= 0) return;
    const feature_t id = get_feature_from_key(m_keys[m_depth - 1]);
    if (id >= m_slot_of.size()) m_slot_of.resize(static_cast<std::size_t>(id) + 1, -1);
    int32_t slot = m_slot_of[id];
    if (slot < 0) {
      slot = static_cast<int32_t>(m_met.size());
      m_slot_of[id] = slot;
      m_met.push_back(id);
      m_counts.push_back(0);
      m_rows.resize(m_rows.size() + m_stride, 0);
    }
    ++m_counts[slot];
    m_rows[slot * m_stride + (m_start >> 3)] |= static_cast<UCHAR>(1u << (m_start & 7));
    --m_depth;
  }

 private:
  const char* m_labels;
  std::vector<int32_t>& m_slot_of;
  std::vector<feature_t>& m_met;
  std::vector<uint32_t>& m_counts;
  std::vector<UCHAR>& m_rows;
  std::size_t m_stride;
  detail::path_key_t m_keys[max_depth];
  int m_depth;
  uint32_t m_start;
};

}  // namespace

void path_indexer::index(const graph_t& g, unsigned int graph_id, feature_map& db,
                         feature_map_bitarray& bits) {
  m_flat.assign(g);
  const uint32_t n = m_flat.num_vertices();
  // Every vertex starts its one-vertex path, so the largest start vertex is
  // n - 1; a graph without vertices gets the default size 1 of an empty map.
  const int max_size = n == 0 ? 1 : static_cast<int>(n);
  const std::size_t stride = static_cast<std::size_t>((max_size + 7) / 8);

  m_met.clear();
  m_counts.clear();
  m_rows.clear();
  counting_visitor visitor(m_flat.labels.data(), m_slot_of, m_met, m_counts, m_rows, stride);
  for (uint32_t v = 0; v < n; ++v) {
    graph_path_finder<counting_visitor> finder(m_flat, &visitor);
    finder.run(v);
  }

  std::vector<int32_t> order(m_met.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int32_t>(i);
  std::sort(order.begin(), order.end(),
            [this](int32_t a, int32_t b) { return m_met[a] < m_met[b]; });

  feature_map_bitarray index;
  index.m_max_size = max_size;
  index.m_stride = static_cast<int>(stride);
  try {
    index.m_features.reserve(order.size());
    index.m_bytes.reserve(order.size() * stride);
  } catch (const std::bad_alloc&) {
    // Fall through: the per-feature pushes below report what cannot be held.
  }
  for (int32_t slot : order) {
    const feature_t id = m_met[slot];
    m_slot_of[id] = -1;
    db.record(id).insert(graph_id, m_counts[slot]);
    try {
      const UCHAR* row = m_rows.data() + slot * stride;
      index.m_bytes.insert(index.m_bytes.end(), row, row + stride);
      try {
        index.m_features.push_back(id);
      } catch (const std::bad_alloc&) {
        index.m_bytes.resize(index.m_bytes.size() - stride);
        throw;
      }
    } catch (const std::bad_alloc&) {
      std::cout << "out of memory!" << std::endl;
    }
  }
  bits = std::move(index);
}

void index_graph_features(const graph_t& g, unsigned int graph_id, feature_map& db,
                          feature_map_bitarray& bits) {
  static path_indexer indexer;
  indexer.index(g, graph_id, db, bits);
}

}  // namespace TesseraLibrary
