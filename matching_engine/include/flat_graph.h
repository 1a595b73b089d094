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

// Edge labels as the flat form keeps them. 0 is an edge without label: as a
// pattern edge it fits a target edge of any label, as a target edge only a
// pattern edge without label.
typedef uint16_t edge_label_t;

inline bool EdgeLabelFits(edge_label_t pattern, edge_label_t target) {
  return pattern == 0 || pattern == target;
}

// A loader whose edges carry labels holds each label in the attribute
// pointer itself, so that edge attributes need no storage nor release; a
// null attribute is an edge without label.
inline void* EdgeLabelAttr(edge_label_t label) {
  return reinterpret_cast<void*>(static_cast<uintptr_t>(label));
}
inline edge_label_t EdgeLabelOf(void* attr) {
  return static_cast<edge_label_t>(reinterpret_cast<uintptr_t>(attr));
}

// The edge comparator of the classic search for such graphs, the pattern's
// attribute first.
class EdgeLabelComparator : public AttrComparator {
 public:
  bool compatible(void* pattern, void* target) override {
    return EdgeLabelFits(EdgeLabelOf(pattern), EdgeLabelOf(target));
  }
};

// A read-only view of one graph. The destinations of the edges leaving
// node i are out[out_start[i]] .. out[out_start[i+1]-1], ascending; the
// sources of the edges entering it likewise in in/in_start. When every edge
// has its reverse (with the same label), in and out are the same arrays.
// out_label and in_label, parallel to out and in, are null in a graph
// without edge labels, whose edges all read as label 0.
struct FlatGraph {
  int n;
  const uint32_t* out_start;
  const node_id* out;
  const uint32_t* in_start;
  const node_id* in;
  const edge_label_t* out_label = nullptr;
  const edge_label_t* in_label = nullptr;

  // Every edge has its reverse, which the store records by sharing the
  // lists.
  bool Symmetric() const { return in == out && in_start == out_start; }
  bool Labelled() const { return out_label != nullptr; }
  int OutCount(node_id i) const { return static_cast<int>(out_start[i + 1] - out_start[i]); }
  int InCount(node_id i) const { return static_cast<int>(in_start[i + 1] - in_start[i]); }
  // The labels of the edges at positions of out and in.
  edge_label_t OutLabel(uint32_t at) const { return out_label ? out_label[at] : 0; }
  edge_label_t InLabel(uint32_t at) const { return in_label ? in_label[at] : 0; }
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
  // The edge n1->n2 exists and fits the pattern edge's label.
  bool HasEdge(node_id n1, node_id n2, edge_label_t pattern) const {
    uint32_t lo = out_start[n1], hi = out_start[n1 + 1];
    while (lo < hi) {
      const uint32_t mid = (lo + hi) / 2;
      if (out[mid] < n2)
        lo = mid + 1;
      else if (out[mid] == n2)
        return EdgeLabelFits(pattern, OutLabel(mid));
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
  // same limits and messages as ARGraph_impl; returns its index. With
  // labels, the loader's edge attributes are edge labels (EdgeLabelAttr),
  // and from then on the store keeps labels for every graph, 0 for the
  // edges of those added without.
  uint32_t Add(ARGLoader& loader, bool labels = false);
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
  // Whether the store keeps edge labels.
  bool Labelled() const { return m_view ? m_view_labels != nullptr : m_labelled; }
  // Replaces every label l != 0 of the graphs first_graph .. Size()-1 by
  // to[l]: the labels of graphs read apart, with labels of their own, are
  // made those of the store they join.
  void MapLabels(uint32_t first_graph, const std::vector<edge_label_t>& to);

  // A store that reads pools kept elsewhere (a mapped image) in place, for
  // as long as that memory stays; nothing can be added to it. labels, when
  // not null, is the edge label pool, parallel to the edges. Every record
  // must lie within the pools: CheckedView makes sure of the records, and
  // with `lists` of every list (its destinations nodes, strictly ascending,
  // within the pool), and fails otherwise.
  static bool CheckedView(const Record* graphs, std::size_t count, const uint32_t* offsets,
                          std::size_t offset_count, const node_id* edges,
                          const edge_label_t* labels, std::size_t edge_count, bool lists,
                          FlatGraphStore& view);
  // The pools, for writing them out; LabelData is null in a store without
  // edge labels.
  const Record* RecordData() const { return m_view ? m_view_records : m_graphs.data(); }
  const uint32_t* OffsetData() const { return m_view ? m_view_offsets : m_offsets.data(); }
  std::size_t OffsetCount() const { return m_view ? m_view_offset_count : m_offsets.size(); }
  const node_id* EdgeData() const { return m_view ? m_view_edges : m_edges.data(); }
  std::size_t EdgeCount() const { return m_view ? m_view_edge_count : m_edges.size(); }
  const edge_label_t* LabelData() const {
    return m_view ? m_view_labels : m_labelled ? m_labels.data() : nullptr;
  }

 private:
  typedef Record record;

  void StartLabels();

  std::vector<record> m_graphs;
  // Parallel to m_edges once the store is labelled.
  bool m_labelled = false;
  std::vector<edge_label_t> m_labels;
  std::vector<edge_label_t> m_in_labels;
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
  const edge_label_t* m_view_labels = nullptr;
  std::size_t m_view_edge_count = 0;
  bool m_view = false;
};

#endif
