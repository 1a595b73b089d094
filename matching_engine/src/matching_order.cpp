#include "matching_order.h"

#include <cassert>
#include <cstddef>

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
  auto before = [&](std::size_t a, std::size_t b) {
    if (links[a] != links[b]) return links[a] > links[b];
    if (links[a] == 0) {
      if (weights[a] != weights[b]) return weights[a] < weights[b];
      return degree[a] > degree[b];
    }
    if (degree[a] != degree[b]) return degree[a] > degree[b];
    return weights[a] < weights[b];
  };
  auto link = [&](const uint32_t* start, const node_id* list, std::size_t u) {
    for (uint32_t i = start[u]; i < start[u + 1]; ++i)
      if (list[i] != u) ++links[list[i]];
  };

  std::vector<node_id> order;
  order.reserve(n);
  for (std::size_t k = 0; k < n; ++k) {
    std::size_t best = n;
    for (std::size_t u = 0; u < n; ++u)
      if (!placed[u] && (best == n || before(u, best))) best = u;
    placed[best] = 1;
    order.push_back(static_cast<node_id>(best));
    link(g.out_start, g.out, best);
    if (!g.Symmetric()) link(g.in_start, g.in, best);
  }
  return order;
}
