/*
 * Enumerates the simple paths of up to four vertices in a labelled graph and turns them into path
 * counts and start-vertex bit rows. Two routes share one unrolled walk over a flat_graph:
 * path_indexer resolves each finished path to a feature id at once, while path_key_counter counts
 * by label-path key and index_from_path_counts takes the ids afterwards. Both routes end in
 * path_indexer::enter, which emits everything by ascending id. The lookup tables outlive a graph,
 * so entries of one graph have to be reset before the next is counted.
 */
#include "TesseraLibrary/all_path_visitor.h"

#include "TesseraLibrary/progress.h"

#include <algorithm>
#include <cstring>
#include <iostream>
#include <new>

namespace TesseraLibrary {

namespace detail {

// Keeps only the address of g in source, so g must outlive any walk that reads it. Without
// with_edges, edge_codes stays empty, which later selects the walk without edge labels.
void flat_graph::assign(const graph_t& g, bool with_edges) {
  source = &g;
  const uint32_t n = static_cast<uint32_t>(boost::num_vertices(g));
  offsets.assign(n + 1, 0);
  targets.clear();
  edge_codes.clear();
  labels.resize(n);
  for (uint32_t v = 0; v < n; ++v) {
    labels[v] = boost::get(boost::vertex_color, g, v);
    for (auto range = boost::out_edges(v, g); range.first != range.second; ++range.first) {
      targets.push_back(static_cast<uint32_t>(boost::target(*range.first, g)));
      if (with_edges) edge_codes.push_back(boost::get(boost::edge_color, g, *range.first));
    }
    // The end of v's list is the start of the next one: degrees 2, 1, 1 give offsets 0, 2, 3, 4.
    offsets[v + 1] = static_cast<uint32_t>(targets.size());
  }
}

}  // namespace detail

namespace {

// Only a graph of thousands of vertices reports its walk: there one start
// vertex can mean millions of paths (hubs), and the whole graph hours.
const char* const kWalkProgress = "vertici di partenza del grafo in corso";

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
    // A first meeting appends to m_met, m_counts and m_rows together, so one slot number indexes
    // all three.
    if (slot < 0) {
      slot = static_cast<int32_t>(m_met.size());
      m_slot_of[id] = slot;
      m_met.push_back(id);
      m_counts.push_back(0);
      m_rows.resize(m_rows.size() + m_stride, 0);
    }
    ++m_counts[slot];
    // Repeated paths from one start raise the count but set the same bit. With stride 2, slot 3
    // and start 10, the byte is 3 * 2 + 1 = 7 and the mask 1 << 2 = 4.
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
// With Edges, every step also adds the code of the edge it takes.
template <bool Edges>
inline detail::path_key_t step_key(detail::path_key_t prefix, const char* edge, uint32_t at,
                                   char code) {
  // edge may be null when Edges is false; it is indexed only in the other branch.
  return Edges ? detail::path_key_extend(prefix, edge[at], code)
               : detail::path_key_extend(prefix, code);
}

// On a chain 0-1-2 walked from 0, the reports are 0-1-2, then 0-1, then 0. Moving a count call
// ahead of its inner loop would change the order in which new paths are first met, and with it
// their ids.
template <bool Edges, typename Counter>
void count_paths_from(const detail::flat_graph& g, uint32_t s, Counter& counter) {
  const uint32_t* off = g.offsets.data();
  const uint32_t* to = g.targets.data();
  const char* label = g.labels.data();
  const char* edge = g.edge_codes.data();
  const detail::path_key_t k1 = detail::path_key_extend(0, label[s]);
  for (uint32_t i = off[s]; i < off[s + 1]; ++i) {
    const uint32_t a = to[i];
    // Drops self-loops. Parallel edges are kept: each list position is a step of its own and
    // counts its own path.
    if (a == s) continue;
    const detail::path_key_t k2 = step_key<Edges>(k1, edge, i, label[a]);
    for (uint32_t j = off[a]; j < off[a + 1]; ++j) {
      const uint32_t b = to[j];
      if (b == s || b == a) continue;
      const detail::path_key_t k3 = step_key<Edges>(k2, edge, j, label[b]);
      for (uint32_t l = off[b]; l < off[b + 1]; ++l) {
        const uint32_t c = to[l];
        if (c == s || c == a || c == b) continue;
        counter.count(step_key<Edges>(k3, edge, l, label[c]), s);
      }
      counter.count(k3, s);
    }
    counter.count(k2, s);
  }
  counter.count(k1, s);
}

template <typename Counter>
void count_paths_from(const detail::flat_graph& g, uint32_t s, Counter& counter) {
  // A graph without edges also lands here when read with edge labels; the result is the same,
  // since only one-vertex paths exist.
  if (g.edge_codes.empty())
    count_paths_from<false>(g, s, counter);
  else
    count_paths_from<true>(g, s, counter);
}

}  // namespace

void path_indexer::index(const graph_t& g, unsigned int graph_id, feature_map& db,
                         feature_map_bitarray& bits, bool edge_labels) {
  m_flat.assign(g, edge_labels);
  const uint32_t n = m_flat.num_vertices();
  // Every vertex starts its one-vertex path, so the largest start vertex is
  // n - 1; a graph without vertices gets the default size 1 of an empty map.
  const int max_size = n == 0 ? 1 : static_cast<int>(n);
  // Bytes per row, rounded up: 8 vertices need 1 byte, 9 need 2.
  const std::size_t stride = static_cast<std::size_t>((max_size + 7) / 8);

  // Slots of a call that ended in an exception must not leak into this one.
  for (feature_t id : m_met) m_slot_of[id] = -1;
  m_met.clear();
  m_counts.clear();
  m_rows.clear();
  path_counter counter(m_slot_of, m_met, m_counts, m_rows, stride);
  for (uint32_t v = 0; v < n; ++v) {
    count_paths_from(m_flat, v, counter);
    // Reports after every 1024 start vertices, so a smaller graph stays silent.
    if ((v & 1023) == 1023) progress_meter::inner(v + 1, n, kWalkProgress);
  }

  std::vector<int32_t>& order = m_order;
  order.resize(m_met.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int32_t>(i);
  // Sorts slot numbers and leaves counts and rows in place. Each id has one slot, so no two
  // compare equal.
  std::sort(order.begin(), order.end(),
            [this](int32_t a, int32_t b) { return m_met[a] < m_met[b]; });
  // Resets only the ids met, which costs far less than clearing a table sized by the largest id
  // seen.
  for (feature_t id : m_met) m_slot_of[id] = -1;
  enter(m_met.data(), m_counts.data(), m_rows.data(), order.data(), order.size(), max_size, stride,
        graph_id, &db, nullptr, bits);
}

// With db null, entries must be given, as the pairs have nowhere else to go. order lists slots,
// and ids, counts and rows are all read through it.
void path_indexer::enter(const feature_t* ids, const uint32_t* counts, const UCHAR* rows,
                         const int32_t* order, std::size_t features, int max_size,
                         std::size_t stride, unsigned int graph_id, feature_map* db,
                         std::vector<std::pair<feature_t, uint32_t>>* entries,
                         feature_map_bitarray& bits) {
  if (entries) entries->resize(features);
  // Built apart and moved into bits at the end, so bits keeps its old content until the loop is
  // done.
  feature_map_bitarray index;
  index.m_max_size = max_size;
  index.m_stride = static_cast<int>(stride);
  try {
    index.m_features.reserve(features);
    index.m_bytes.reserve(features * stride);
  } catch (const std::bad_alloc&) {
    // Fall through: the per-feature pushes below report what cannot be held.
  }
  for (std::size_t k = 0; k < features; ++k) {
    const int32_t slot = order[k];
    const feature_t id = ids[slot];
    if (db)
      db->record(id).insert(graph_id, counts[slot]);
    else
      (*entries)[k] = std::make_pair(id, counts[slot]);
    try {
      const UCHAR* row = rows + slot * stride;
      index.m_bytes.insert(index.m_bytes.end(), row, row + stride);
      try {
        index.m_features.push_back(id);
      } catch (const std::bad_alloc&) {
        // Takes the row back so that m_bytes still holds exactly stride bytes per entry of
        // m_features; otherwise all later rows would be shifted.
        index.m_bytes.resize(index.m_bytes.size() - stride);
        throw;
      }
    } catch (const std::bad_alloc&) {
      std::cout << "out of memory!" << std::endl;
    }
  }
  bits = std::move(index);
}

void path_indexer::enter_entries(const std::vector<std::pair<feature_t, uint32_t>>& entries,
                                 unsigned int graph_id, feature_map& db) {
  for (const auto& e : entries) db.record(e.first).insert(graph_id, e.second);
}

namespace {

// Counts finished paths by label path into a graph_path_counts.
class key_counter {
 public:
  key_counter(std::vector<detail::path_key_t>& table, std::vector<int32_t>& slot,
              std::size_t& mask, graph_path_counts& out)
      : m_table(table), m_slot(slot), m_mask(mask), m_out(out) {}

  // Linear probing from the key's hash position. The key must not be 0, since 0 marks a free
  // position.
  void count(detail::path_key_t key, uint32_t start) {
    std::size_t at = static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> 32) & m_mask;
    for (;; at = (at + 1) & m_mask) {
      if (m_table[at] == key) break;
      if (m_table[at] == 0) {
        m_table[at] = key;
        m_slot[at] = static_cast<int32_t>(m_out.keys.size());
        m_out.keys.push_back(key);
        m_out.counts.push_back(0);
        m_out.rows.resize(m_out.rows.size() + m_out.stride, 0);
        // At most half the positions stay filled, so a probe always reaches a free one. With 1024
        // positions, the 513th key triggers the growth.
        if (2 * m_out.keys.size() > m_table.size()) {
          grow();
          // Growing moved the keys, so the old position no longer holds this one.
          at = position(key);
        }
        break;
      }
    }
    const int32_t slot = m_slot[at];
    ++m_out.counts[slot];
    m_out.rows[slot * m_out.stride + (start >> 3)] |= static_cast<UCHAR>(1u << (start & 7));
  }

 private:
  // The key must be in the table: the probe does not stop at free positions and would circle
  // forever.
  std::size_t position(detail::path_key_t key) const {
    std::size_t at = static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> 32) & m_mask;
    while (m_table[at] != key) at = (at + 1) & m_mask;
    return at;
  }
  // Rebuilds from m_out.keys, which already includes the newest key, not from the old table. Slot
  // numbers are unchanged, so counts and rows need not move.
  void grow() {
    std::vector<detail::path_key_t> old(m_table.size() * 2, 0);
    old.swap(m_table);
    m_slot.assign(m_table.size(), -1);
    // Works as a mask only for a power of two, which doubling from 1024 preserves.
    m_mask = m_table.size() - 1;
    for (std::size_t k = 0; k < m_out.keys.size(); ++k) {
      std::size_t at = static_cast<std::size_t>((m_out.keys[k] * 0x9E3779B97F4A7C15ull) >> 32) & m_mask;
      while (m_table[at] != 0) at = (at + 1) & m_mask;
      m_table[at] = m_out.keys[k];
      m_slot[at] = static_cast<int32_t>(k);
    }
  }

  std::vector<detail::path_key_t>& m_table;
  std::vector<int32_t>& m_slot;
  // A reference, so the owning path_key_counter keeps the mask that matches a grown table for its
  // next graph.
  std::size_t& m_mask;
  graph_path_counts& m_out;
};

}  // namespace

void path_key_counter::count(const detail::flat_graph& g, graph_path_counts& out) {
  // Only the first call sets up the table; later graphs reuse it at whatever size it has reached.
  if (m_keys.empty()) {
    m_keys.assign(1024, 0);
    m_slot.assign(1024, -1);
    m_mask = 1023;
  }
  const uint32_t n = g.num_vertices();
  out.max_size = n == 0 ? 1 : static_cast<int>(n);
  out.stride = static_cast<std::size_t>((out.max_size + 7) / 8);
  out.keys.clear();
  out.counts.clear();
  out.rows.clear();
  key_counter counter(m_keys, m_slot, m_mask, out);
  for (uint32_t v = 0; v < n; ++v) {
    count_paths_from(g, v, counter);
    if ((v & 1023) == 1023) progress_meter::inner(v + 1, n, kWalkProgress);
  }
  // The table holds this graph's keys only; removing every one of them
  // leaves it empty, so no probe chain is broken.
  for (detail::path_key_t key : out.keys) {
    // Must repeat the hash used for insertion. The probe passes over positions already freed, so
    // removing one key does not hide another further along. m_slot can stay stale, as an insertion
    // overwrites it.
    std::size_t at = static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> 32) & m_mask;
    while (m_keys[at] != key) at = (at + 1) & m_mask;
    m_keys[at] = 0;
  }
}

void index_from_path_counts(const graph_path_counts& counts, const feature_t* ids,
                            std::vector<std::pair<feature_t, uint32_t>>& entries,
                            feature_map_bitarray& bits) {
  const std::size_t k = counts.keys.size();
  std::vector<int32_t> order(k);
  for (std::size_t i = 0; i < k; ++i) order[i] = static_cast<int32_t>(i);
  std::sort(order.begin(), order.end(), [ids](int32_t a, int32_t b) { return ids[a] < ids[b]; });
  // The graph id 0 goes unused because db is null; enter_path_counts takes the real one.
  path_indexer::enter(ids, counts.counts.data(), counts.rows.data(), order.data(), k,
                      counts.max_size, counts.stride, 0, nullptr, &entries, bits);
}

void enter_path_counts(const std::vector<std::pair<feature_t, uint32_t>>& entries,
                       unsigned int graph_id, feature_map& db) {
  path_indexer::enter_entries(entries, graph_id, db);
}

void index_graph_features(const graph_t& g, unsigned int graph_id, feature_map& db,
                          feature_map_bitarray& bits, bool edge_labels) {
  // Every call rewrites this one indexer's buffers, so calls must not overlap.
  static path_indexer indexer;
  indexer.index(g, graph_id, db, bits, edge_labels);
}

}  // namespace TesseraLibrary
