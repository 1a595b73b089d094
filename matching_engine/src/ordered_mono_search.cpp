#include "ordered_mono_search.h"

#include <cassert>
#include <cstddef>

OrderedMonoPlan::OrderedMonoPlan(const FlatGraph& g1, const std::vector<node_id>& order)
    : usable(true), symmetric(g1.Symmetric()) {
  const std::size_t n = static_cast<std::size_t>(g1.n);
  assert(order.size() == n && "the order holds every pattern node");
  std::vector<char> placed(n, 0);
  steps.resize(n);
  for (std::size_t d = 0; d < n; ++d) {
    const node_id u = order[d];
    assert(u < n && !placed[u] && "the order holds every pattern node once");
    step& st = steps[d];
    st.node = u;
    st.out_degree = static_cast<uint32_t>(g1.OutCount(u));
    st.in_degree = static_cast<uint32_t>(g1.InCount(u));
    st.checks = static_cast<uint32_t>(checks.size());
    for (uint32_t i = g1.out_start[u]; i < g1.out_start[u + 1]; ++i) {
      if (g1.out[i] == u) usable = false;
      if (placed[g1.out[i]]) checks.push_back(check{g1.out[i], true});
    }
    if (!symmetric)
      for (uint32_t i = g1.in_start[u]; i < g1.in_start[u + 1]; ++i)
        if (placed[g1.in[i]]) checks.push_back(check{g1.in[i], false});
    st.checks_end = static_cast<uint32_t>(checks.size());
    placed[u] = 1;
  }
}
