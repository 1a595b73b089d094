#include "vf2_mono_flat.h"

VF2MonoFlatPlan::VF2MonoFlatPlan(const FlatGraph& g1) : usable(g1.Symmetric()) {
  if (!usable) return;
  const int n = g1.n;
  // The walk of graph 1 with marks as booleans: on a symmetric graph the
  // depths stored in them only serve the undo.
  std::vector<char> mapped(static_cast<std::size_t>(n), 0), marked(static_cast<std::size_t>(n), 0);
  int marked_count = 0;
  steps.resize(static_cast<std::size_t>(n));
  for (int d = 0; d < n; ++d) {
    step& st = steps[static_cast<std::size_t>(d)];
    st.marked = marked_count;
    // The lowest unmapped node, among the marked ones while there are any.
    const bool terminal_set = marked_count > d;
    int u = 0;
    while (mapped[u] || (terminal_set && !marked[u])) ++u;
    st.node = static_cast<node_id>(u);

    st.anchor = NULL_NODE;
    st.anchor_label = 0;
    st.terminal = 0;
    st.fresh = 0;
    st.mapped = static_cast<uint32_t>(neighbours.size());
    for (uint32_t i = g1.out_start[u]; i < g1.out_start[u + 1]; ++i) {
      const node_id other = g1.out[i];
      if (mapped[other]) {
        if (st.anchor == NULL_NODE) {
          st.anchor = other;
          st.anchor_label = g1.OutLabel(i);
        } else {
          neighbours.push_back(other);
          neighbour_labels.push_back(g1.OutLabel(i));
        }
      } else if (marked[other]) {
        ++st.terminal;
      } else {
        ++st.fresh;
      }
    }
    st.mapped_end = static_cast<uint32_t>(neighbours.size());

    mapped[u] = 1;
    if (!marked[u]) {
      marked[u] = 1;
      ++marked_count;
    }
    for (uint32_t i = g1.out_start[u]; i < g1.out_start[u + 1]; ++i)
      if (!marked[g1.out[i]]) {
        marked[g1.out[i]] = 1;
        ++marked_count;
      }
  }
}
