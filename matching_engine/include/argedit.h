#ifndef MATCHING_ENGINE_ARGEDIT_H
#define MATCHING_ENGINE_ARGEDIT_H

// The editable form of an attributed relational graph: nodes and edges are
// added one at a time, then the graph is read through the loader interface,
// usually by an ARGraph_impl constructor.

#include <cstdint>
#include <vector>

#include "argraph.h"

class ARGEdit : public ARGLoader {
 public:
  ARGEdit() {}
  explicit ARGEdit(ARGraph_impl& g);
  explicit ARGEdit(ARGLoader& g);

  // Copies are independent graphs sharing only the attribute pointers.
  ARGEdit(const ARGEdit&) = default;
  ARGEdit(ARGEdit&&) = default;
  ARGEdit& operator=(const ARGEdit&) = default;
  ARGEdit& operator=(ARGEdit&&) = default;

  int NodeCount() override { return static_cast<int>(nodes.size()); }
  void* GetNodeAttr(node_id id) override;
  int OutEdgeCount(node_id id) override;
  // Edges of a node come in ascending order of destination, whatever the
  // order in which they were inserted.
  node_id GetOutEdge(node_id id, int i, void** pattr) override;

  // Called with the attribute of every node or edge that DeleteNode or
  // DeleteEdge removes; the graph itself never owns attributes.
  virtual void destroyNodeAttr(void*) {}
  virtual void destroyEdgeAttr(void*) {}

  node_id InsertNode(void* attr);
  void InsertEdge(node_id id1, node_id id2, void* attr);
  // Ids above the removed node move down by one, so the ids stay 0 .. n-1.
  void DeleteNode(node_id id);
  void DeleteEdge(node_id id1, node_id id2);

  // Replaces a node attribute without any destroy call; lets the owner of
  // the attributes clear them after releasing them.
  void SetNodeAttr(node_id id, void* attr);

  // Removes every node and edge without any destroy call, keeping the
  // storage, so that one ARGEdit can be filled graph after graph.
  void Clear() {
    nodes.clear();
    pool.clear();
    pool_attr.clear();
  }

 private:
  friend class ARGraph_impl;
  friend class FlatGraphStore;

  // Node i owns the pool slots start .. start+capacity-1, of which the first
  // count hold its edges, ascending by destination. A full node moves to a
  // range of twice the size at the end of the pool, so an insertion costs
  // the node's degree, never the graph's size.
  struct node_rec {
    void* attr;
    uint32_t start;
    uint16_t count;
    uint16_t capacity;
  };

  void* EdgeAttr(uint32_t slot) const { return pool_attr.empty() ? nullptr : pool_attr[slot]; }
  void Grow(node_rec& node);

  std::vector<node_rec> nodes;
  std::vector<node_id> pool;
  // Parallel to pool; stays empty while every edge attribute is null, which
  // is how every graph of the tool is built.
  std::vector<void*> pool_attr;
};

#endif
