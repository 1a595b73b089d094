/*
 * Builds and edits a graph whose leaving edges share one pool, where each node has a run of slots
 * given by start, count and capacity. InsertEdge keeps a run strictly ascending by destination,
 * which its duplicate check and DeleteEdge need for their binary search, and calls Grow when the
 * run is full. Edge attributes sit in a parallel array that stays empty until the first non-null
 * one arrives; from then on they move together with the destinations.
 */
#include "argedit.h"

#include <algorithm>

namespace {

// The compact graph counts a node's edges in 16 signed bits.
const int max_edges_per_node = 32767;
const uint16_t first_capacity = 4;

}  // namespace

// All nodes go in before the first edge, because InsertEdge rejects a destination that is not yet
// a node.
ARGEdit::ARGEdit(ARGraph_impl& g) {
  for (int i = 0; i < g.NodeCount(); ++i) InsertNode(g.GetNodeAttr(static_cast<node_id>(i)));
  for (int i = 0; i < g.NodeCount(); ++i) {
    const node_id from = static_cast<node_id>(i);
    for (int j = 0; j < g.OutEdgeCount(from); ++j) {
      void* attr = nullptr;
      node_id to = g.GetOutEdge(from, j, &attr);
      InsertEdge(from, to, attr);
    }
  }
}

ARGEdit::ARGEdit(ARGLoader& g) {
  const int n = g.NodeCount();
  for (int i = 0; i < n; ++i) InsertNode(g.GetNodeAttr(static_cast<node_id>(i)));
  for (int i = 0; i < n; ++i) {
    const node_id from = static_cast<node_id>(i);
    const int k = g.OutEdgeCount(from);
    for (int j = 0; j < k; ++j) {
      void* attr = nullptr;
      node_id to = g.GetOutEdge(from, j, &attr);
      InsertEdge(from, to, attr);
    }
  }
}

void* ARGEdit::GetNodeAttr(node_id id) {
  if (id >= nodes.size()) error("Inconsistent data");
  return nodes[id].attr;
}

void ARGEdit::SetNodeAttr(node_id id, void* attr) {
  if (id >= nodes.size()) error("Inconsistent data");
  nodes[id].attr = attr;
}

int ARGEdit::OutEdgeCount(node_id id) {
  if (id >= nodes.size()) error("Inconsistent data");
  return nodes[id].count;
}

node_id ARGEdit::GetOutEdge(node_id id, int i, void** pattr) {
  if (id >= nodes.size()) error("Inconsistent data");
  const node_rec& node = nodes[id];
  if (i < 0 || i >= node.count) error("Inconsistent data");
  const uint32_t slot = node.start + static_cast<uint32_t>(i);
  if (pattr) *pattr = EdgeAttr(slot);
  return pool[slot];
}

node_id ARGEdit::InsertNode(void* attr) {
  // The id NULL_NODE would be indistinguishable from "no node".
  if (nodes.size() >= NULL_NODE)
    error("ARGEdit::InsertNode: a graph holds at most %d nodes", static_cast<int>(NULL_NODE));
  nodes.push_back(node_rec{attr, 0, 0, 0});
  return static_cast<node_id>(nodes.size() - 1);
}

// Moves the node's run to new slots at the end of the pool and abandons the old ones. Capacities
// go 4, 8, 16 and so on up to 32768, which fits 16 bits; the limit of 32767 edges means that last
// run is never full, so the doubling cannot wrap to 0.
void ARGEdit::Grow(node_rec& node) {
  const uint16_t capacity =
      node.capacity ? static_cast<uint16_t>(2 * node.capacity) : first_capacity;
  const uint32_t start = static_cast<uint32_t>(pool.size());
  pool.resize(pool.size() + capacity);
  std::copy(pool.begin() + node.start, pool.begin() + node.start + node.count,
            pool.begin() + start);
  if (!pool_attr.empty()) {
    pool_attr.resize(pool.size(), nullptr);
    std::copy(pool_attr.begin() + node.start, pool_attr.begin() + node.start + node.count,
              pool_attr.begin() + start);
  }
  node.start = start;
  node.capacity = capacity;
}

void ARGEdit::InsertEdge(node_id id1, node_id id2, void* attr) {
  const size_t n = nodes.size();
  if (id1 >= n) error("Bad param 1 in ARGEdit::InsertEdge: %d", static_cast<int>(id1));
  if (id2 >= n) error("Bad param 2 in ARGEdit::InsertEdge: %d is not a node", static_cast<int>(id2));

  node_rec& node = nodes[id1];
  {
    // Kept in a block of their own, since Grow may resize the pool and invalidate these iterators.
    auto begin = pool.begin() + node.start;
    auto end = begin + node.count;
    auto place = std::lower_bound(begin, end, id2);
    if (place != end && *place == id2)
      error("Bad param 2 in ARGEdit::InsertEdge: %d", static_cast<int>(id2));
  }
  if (node.count >= max_edges_per_node)
    error("ARGEdit::InsertEdge: node %d would have more than %d leaving edges",
          static_cast<int>(id1), max_edges_per_node);

  if (node.count == node.capacity) Grow(node);
  // Has to follow Grow: before the very first edge the pool is empty, and an array assigned at
  // that size would stay empty and lose the attribute. Earlier edges get null.
  if (attr != nullptr && pool_attr.empty()) pool_attr.assign(pool.size(), nullptr);

  const uint32_t begin = node.start;
  // With 2 5 9 in the run, inserting 4 moves 9 and then 5 up and gives 2 4 5 9.
  uint32_t slot = begin + node.count;
  // Shift the larger destinations up by one; the node has a free slot.
  while (slot > begin && pool[slot - 1] > id2) {
    pool[slot] = pool[slot - 1];
    if (!pool_attr.empty()) pool_attr[slot] = pool_attr[slot - 1];
    --slot;
  }
  pool[slot] = id2;
  if (!pool_attr.empty()) pool_attr[slot] = attr;
  ++node.count;
}

void ARGEdit::DeleteEdge(node_id id1, node_id id2) {
  if (id1 >= nodes.size()) error("Bad param in ARGEdit::DeleteEdge");
  node_rec& node = nodes[id1];
  auto begin = pool.begin() + node.start;
  auto end = begin + node.count;
  auto place = std::lower_bound(begin, end, id2);
  if (place == end || *place != id2) error("Bad param in ARGEdit::DeleteEdge");

  const uint32_t slot = static_cast<uint32_t>(place - pool.begin());
  // Read before the shift below overwrites the slot.
  void* attr = EdgeAttr(slot);
  const uint32_t last = node.start + node.count - 1;
  for (uint32_t s = slot; s < last; ++s) {
    pool[s] = pool[s + 1];
    if (!pool_attr.empty()) pool_attr[s] = pool_attr[s + 1];
  }
  --node.count;
  destroyEdgeAttr(attr);
}

// Ids above the removed one drop by one, so larger ids a caller still holds no longer name the
// same nodes.
void ARGEdit::DeleteNode(node_id id) {
  if (id >= nodes.size()) error("Bad param in ARGEdit::DeleteNode");

  // Destroy calls come in this order: the node's own edges, the node, then
  // the edges into it, node by node.
  const node_rec removed = nodes[id];
  for (uint32_t s = removed.start; s < removed.start + removed.count; ++s)
    destroyEdgeAttr(EdgeAttr(s));
  destroyNodeAttr(removed.attr);
  // With its record gone, the loop below does not meet this node's own run again, so the attribute
  // of a self-loop is destroyed once.
  nodes.erase(nodes.begin() + id);

  for (node_rec& node : nodes) {
    uint32_t w = node.start;
    for (uint32_t s = node.start; s < node.start + node.count; ++s) {
      const node_id to = pool[s];
      if (to == id) {
        destroyEdgeAttr(EdgeAttr(s));
        continue;
      }
      // Deleting node 2 turns the list 1 2 5 into 1 4. The order survives, and w never passes s,
      // so the list is compacted in place.
      pool[w] = to > id ? static_cast<node_id>(to - 1) : to;
      if (!pool_attr.empty()) pool_attr[w] = pool_attr[s];
      ++w;
    }
    node.count = static_cast<uint16_t>(w - node.start);
  }
}
