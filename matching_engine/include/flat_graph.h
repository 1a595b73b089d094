#ifndef MATCHING_ENGINE_FLAT_GRAPH_H
#define MATCHING_ENGINE_FLAT_GRAPH_H

// The structure of attributed relational graphs as flat arrays, for
// searches that run many times over the same graphs: built once from a
// loader, read by index without virtual calls. Attributes are not kept;
// whoever compares nodes keeps its own per-node data beside the graph.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "argraph.h"

// A read-only view of one graph. The destinations of the edges leaving
// node i are out[out_start[i]] .. out[out_start[i+1]-1], ascending; the
// sources of the edges entering it likewise in in/in_start. When every edge
// has its reverse, in and out are the same arrays.
struct FlatGraph {
  int n;
  const uint32_t* out_start;
  const node_id* out;
  const uint32_t* in_start;
  const node_id* in;

  // Every edge has its reverse, which the store records by sharing the
  // lists.
  bool Symmetric() const { return in == out && in_start == out_start; }
  int OutCount(node_id i) const { return static_cast<int>(out_start[i + 1] - out_start[i]); }
  int InCount(node_id i) const { return static_cast<int>(in_start[i + 1] - in_start[i]); }
  // Binary search over the leaving edges of n1, as ARGraph_impl::HasEdge.
  bool HasEdge(node_id n1, node_id n2) const {
    uint32_t lo = out_start[n1], hi = out_start[n1 + 1];
    while (lo < hi) {
      const uint32_t mid = (lo + hi) / 2;
      if (out[mid] < n2)
        lo = mid + 1;
      else if (out[mid] == n2)
        return true;
      else
        hi = mid;
    }
    return false;
  }
};

// Many graphs in shared pools. Views stay valid until the next Add.
class FlatGraphStore {
 public:
  // Where a graph lies in the pools. Fixed-width fields, so that the pools
  // can be written out and read back in place as they are.
  struct Record {
    uint32_t offsets;    // first out offset of the graph in the offset pool
    uint32_t edges;      // first out destination of the graph in the edge pool
    uint32_t nodes;
    uint32_t symmetric;  // 1: in lists are the out lists, stored once
  };

  // Appends the structure of the loader's graph, which must keep the loader
  // contract (strictly ascending destinations that are nodes), under the
  // same limits and messages as ARGraph_impl; returns its index.
  uint32_t Add(ARGLoader& loader);
  FlatGraph Get(uint32_t index) const;
  // Appends every graph of another store, in its order; returns the index
  // the first of them gets.
  uint32_t Append(const FlatGraphStore& other);
  // Room for the pools of `others` on top of these, so that appending
  // stores of known sizes does not grow the pools step by step.
  void ReserveFor(const std::vector<const FlatGraphStore*>& others);
  std::size_t Size() const { return m_view ? m_view_graphs : m_graphs.size(); }
  // Gives back the growth slack of the pools once every graph is in.
  void ShrinkToFit();

  // A store that reads pools kept elsewhere (a mapped image) in place, for
  // as long as that memory stays; nothing can be added to it. Every record
  // must lie within the pools: CheckedView makes sure of the records, and
  // with `lists` of every list (its destinations nodes, strictly ascending,
  // within the pool), and fails otherwise.
  static bool CheckedView(const Record* graphs, std::size_t count, const uint32_t* offsets,
                          std::size_t offset_count, const node_id* edges, std::size_t edge_count,
                          bool lists, FlatGraphStore& view);
  // The pools, for writing them out.
  const Record* RecordData() const { return m_view ? m_view_records : m_graphs.data(); }
  const uint32_t* OffsetData() const { return m_view ? m_view_offsets : m_offsets.data(); }
  std::size_t OffsetCount() const { return m_view ? m_view_offset_count : m_offsets.size(); }
  const node_id* EdgeData() const { return m_view ? m_view_edges : m_edges.data(); }
  std::size_t EdgeCount() const { return m_view ? m_view_edge_count : m_edges.size(); }

 private:
  typedef Record record;

  std::vector<record> m_graphs;
  // Scratch of Add, kept so that adding a graph allocates nothing once they
  // have grown.
  std::vector<uint32_t> m_in_count, m_in_start, m_fill;
  std::vector<node_id> m_in_edges;
  // Per graph: n+1 out offsets, then n+1 in offsets unless symmetric;
  // offsets count from the graph's first destination.
  std::vector<uint32_t> m_offsets;
  // Per graph: the out lists, then the in lists unless symmetric.
  std::vector<node_id> m_edges;

  // A view reads these instead of the vectors, which then stay empty.
  const record* m_view_records = nullptr;
  std::size_t m_view_graphs = 0;
  const uint32_t* m_view_offsets = nullptr;
  std::size_t m_view_offset_count = 0;
  const node_id* m_view_edges = nullptr;
  std::size_t m_view_edge_count = 0;
  bool m_view = false;
};

#endif
