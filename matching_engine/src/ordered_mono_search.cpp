/*
 * Turns a pattern graph and a fixed node order into a table of steps. For the node placed at each
 * depth, a step gives its degrees and index ranges into three shared arrays: edges to nodes placed
 * earlier, edges missing towards them, and neighbours still to come. One pass over the order fills
 * everything.
 */
#include "ordered_mono_search.h"

#include <cassert>
#include <cstddef>

OrderedMonoPlan::OrderedMonoPlan(const FlatGraph& g1, const std::vector<node_id>& order)
    : usable(true), symmetric(g1.Symmetric()) {
  const std::size_t n = static_cast<std::size_t>(g1.n);
  assert(order.size() == n && "the order holds every pattern node");
  std::vector<char> placed(n, 0);
  steps.resize(n);
  degrees.resize(2 * n);
  for (std::size_t u = 0; u < n; ++u) {
    degrees[2 * u] = static_cast<uint32_t>(g1.OutCount(static_cast<node_id>(u)));
    degrees[2 * u + 1] = static_cast<uint32_t>(g1.InCount(static_cast<node_id>(u)));
  }
  std::vector<int> slot(n, -1);  // a later neighbour's entry, while its step is made
  for (std::size_t d = 0; d < n; ++d) {
    const node_id u = order[d];
    assert(u < n && !placed[u] && "the order holds every pattern node once");
    step& st = steps[d];
    st.node = u;
    st.out_degree = static_cast<uint32_t>(g1.OutCount(u));
    st.in_degree = static_cast<uint32_t>(g1.InCount(u));
    st.checks = static_cast<uint32_t>(checks.size());
    st.pending = static_cast<uint32_t>(laters.size());
    for (uint32_t i = g1.out_start[u]; i < g1.out_start[u + 1]; ++i) {
      const node_id x = g1.out[i];
      const edge_label_t label = g1.OutLabel(i);
      if (x == u) {
        // A self loop gets no entry in any array, so clearing usable is the only trace it leaves.
        usable = false;
      } else if (placed[x]) {
        checks.push_back(check{x, true, label});
      } else {
        slot[x] = static_cast<int>(laters.size());
        laters.push_back(later{x, true, symmetric, label, symmetric ? label : edge_label_t(0)});
      }
    }
    if (!symmetric)
      for (uint32_t i = g1.in_start[u]; i < g1.in_start[u + 1]; ++i) {
        const node_id x = g1.in[i];
        const edge_label_t label = g1.InLabel(i);
        if (x == u) continue;
        if (placed[x]) {
          checks.push_back(check{x, false, label});
        } else if (slot[x] >= 0) {
          // With edges u->x and x->u, the leaving pass has made the entry for x, and this
          // completes it instead of adding a second.
          laters[static_cast<std::size_t>(slot[x])].in = true;
          laters[static_cast<std::size_t>(slot[x])].in_label = label;
        } else {
          laters.push_back(later{x, false, true, 0, label});
        }
      }
    st.checks_end = static_cast<uint32_t>(checks.size());
    st.apart = static_cast<uint32_t>(aparts.size());
    for (std::size_t e = 0; e < d; ++e) {
      const node_id x = order[e];
      // A pair without any edge gives two entries on an asymmetric graph, one per direction, but
      // one on a symmetric graph.
      if (!g1.HasEdge(u, x)) aparts.push_back(check{x, true, 0});
      if (!symmetric && !g1.HasEdge(x, u)) aparts.push_back(check{x, false, 0});
    }
    st.apart_end = static_cast<uint32_t>(aparts.size());
    st.pending_end = static_cast<uint32_t>(laters.size());
    if (st.pending_end - st.pending > most_later) most_later = st.pending_end - st.pending;
    // Resets just the entries this step made; a stale index would send a later step's entering
    // edge into an older step's entry.
    for (uint32_t k = st.pending; k < st.pending_end; ++k) slot[laters[k].other] = -1;
    placed[u] = 1;
  }
}
