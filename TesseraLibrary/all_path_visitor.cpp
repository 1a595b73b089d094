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

// Counts finished paths in the indexer's slot buffers: one slot per feature
// met in the graph, holding its path count and a row of start-vertex bits.
class path_counter {
 public:
  path_counter(std::vector<int32_t>& slot_of, std::vector<feature_t>& met,
               std::vector<uint32_t>& counts, std::vector<UCHAR>& rows, std::size_t stride)
      : m_slot_of(slot_of), m_met(met), m_counts(counts), m_rows(rows), m_stride(stride) {}

  void count(detail::path_key_t key, uint32_t start) {
    const feature_t id = get_feature_from_key(key);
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
    m_rows[slot * m_stride + (start >> 3)] |= static_cast<UCHAR>(1u << (start & 7));
  }

 private:
  std::vector<int32_t>& m_slot_of;
  std::vector<feature_t>& m_met;
  std::vector<uint32_t>& m_counts;
  std::vector<UCHAR>& m_rows;
  std::size_t m_stride;
};

static_assert(max_depth == 4, "the unrolled walk below enumerates paths of up to four vertices");

// The walk of graph_path_finder from one start vertex, unrolled into one loop
// per depth: neighbours in incidence-list order, vertices on the path
// skipped, and paths reported in the walk's finish order (every extension
// before the path itself).
void count_paths_from(const detail::flat_graph& g, uint32_t s, path_counter& counter) {
  const uint32_t* off = g.offsets.data();
  const uint32_t* to = g.targets.data();
  const char* label = g.labels.data();
  const detail::path_key_t k1 = detail::path_key_extend(0, label[s]);
  for (uint32_t i = off[s]; i < off[s + 1]; ++i) {
    const uint32_t a = to[i];
    if (a == s) continue;
    const detail::path_key_t k2 = detail::path_key_extend(k1, label[a]);
    for (uint32_t j = off[a]; j < off[a + 1]; ++j) {
      const uint32_t b = to[j];
      if (b == s || b == a) continue;
      const detail::path_key_t k3 = detail::path_key_extend(k2, label[b]);
      for (uint32_t l = off[b]; l < off[b + 1]; ++l) {
        const uint32_t c = to[l];
        if (c == s || c == a || c == b) continue;
        counter.count(detail::path_key_extend(k3, label[c]), s);
      }
      counter.count(k3, s);
    }
    counter.count(k2, s);
  }
  counter.count(k1, s);
}

}  // namespace

void path_indexer::index(const graph_t& g, unsigned int graph_id, feature_map& db,
                         feature_map_bitarray& bits) {
  m_flat.assign(g);
  const uint32_t n = m_flat.num_vertices();
  // Every vertex starts its one-vertex path, so the largest start vertex is
  // n - 1; a graph without vertices gets the default size 1 of an empty map.
  const int max_size = n == 0 ? 1 : static_cast<int>(n);
  const std::size_t stride = static_cast<std::size_t>((max_size + 7) / 8);

  // Slots of a call that ended in an exception must not leak into this one.
  for (feature_t id : m_met) m_slot_of[id] = -1;
  m_met.clear();
  m_counts.clear();
  m_rows.clear();
  path_counter counter(m_slot_of, m_met, m_counts, m_rows, stride);
  for (uint32_t v = 0; v < n; ++v) count_paths_from(m_flat, v, counter);

  std::vector<int32_t>& order = m_order;
  order.resize(m_met.size());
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
  for (feature_t id : m_met) m_slot_of[id] = -1;
  for (int32_t slot : order) {
    const feature_t id = m_met[slot];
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
