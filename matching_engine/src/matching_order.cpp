#include "matching_order.h"

#include <cassert>
#include <cstddef>
#include <queue>

std::vector<node_id> MatchingOrder(const FlatGraph& g, const std::vector<uint64_t>& weights) {
  const std::size_t n = static_cast<std::size_t>(g.n);
  assert(weights.size() == n && "one weight per pattern node");
  std::vector<char> placed(n, 0);
  // Edges to placed nodes, either way, a self loop never counted.
  std::vector<uint32_t> links(n, 0), degree(n, 0);
  for (std::size_t u = 0; u < n; ++u) {
    const node_id id = static_cast<node_id>(u);
    degree[u] = static_cast<uint32_t>(g.OutCount(id) + (g.Symmetric() ? 0 : g.InCount(id)));
  }
  // A strict weak order on the nodes' keys; the lower id breaks its ties,
  // which makes it the total order whose least unplaced node comes next.
  auto before = [&](std::size_t a, uint32_t links_a, std::size_t b, uint32_t links_b) {
    if (links_a != links_b) return links_a > links_b;
    if (links_a == 0) {
      if (weights[a] != weights[b]) return weights[a] < weights[b];
      if (degree[a] != degree[b]) return degree[a] > degree[b];
    } else {
      if (degree[a] != degree[b]) return degree[a] > degree[b];
      if (weights[a] != weights[b]) return weights[a] < weights[b];
    }
    return a < b;
  };
  // A heap of (links when pushed, node); an entry whose count is no longer
  // the node's, or whose node is placed, is stale and passed over. Each
  // edge pushes at most one entry per end, so the whole order costs
  // O((nodes + edges) log nodes) instead of a scan of every node per step.
  struct entry {
    uint32_t links;
    node_id node;
  };
  auto later = [&](const entry& a, const entry& b) { return before(b.node, b.links, a.node, a.links); };
  std::priority_queue<entry, std::vector<entry>, decltype(later)> heap(later);
  for (std::size_t u = 0; u < n; ++u) heap.push(entry{0, static_cast<node_id>(u)});
  auto link = [&](const uint32_t* start, const node_id* list, std::size_t u) {
    for (uint32_t i = start[u]; i < start[u + 1]; ++i) {
      const node_id x = list[i];
      if (x == u) continue;
      ++links[x];
      if (!placed[x]) heap.push(entry{links[x], x});
    }
  };

  std::vector<node_id> order;
  order.reserve(n);
  while (order.size() < n) {
    const entry top = heap.top();
    heap.pop();
    if (placed[top.node] || top.links != links[top.node]) continue;
    placed[top.node] = 1;
    order.push_back(top.node);
    link(g.out_start, g.out, top.node);
    if (!g.Symmetric()) link(g.in_start, g.in, top.node);
  }
  return order;
}
