#include "verification/automorphisms.h"

#include "vf2_mono_flat.h"

namespace {

struct same_label_and_class {
  const uint32_t* labels;
  const int* classes;
  bool operator()(node_id u, node_id v) const {
    return labels[u] == labels[v] && (!classes || classes[u] == classes[v]);
  }
};

struct capped_counter {
  uint64_t cap;
  uint64_t count = 0;
  bool operator()(int, const node_id*, const node_id*) { return ++count >= cap; }
};

}  // namespace

uint64_t count_automorphisms(const FlatGraph& graph, const uint32_t* labels, const int* classes,
                             uint64_t cap) {
  if (cap == 0) return 0;
  same_label_and_class compatible{labels, classes};
  capped_counter counter{cap};
  VF2MonoFlatWorkspace workspace;
  const VF2MonoFlatPlan plan(graph);
  VF2MonoFlatSearch<same_label_and_class, capped_counter> search(graph, graph, compatible, counter,
                                                                  workspace, &plan);
  search.Run();
  return counter.count;
}

bool occurrence_counter::subgraphs(uint64_t maps, uint64_t& subgraphs) {
  if (maps == 0) return false;
  if (!m_counted) {
    m_counted = true;
    // One more than the maps tells a group larger than they allow.
    const uint64_t cap = maps + 1;
    const uint64_t by_label = count_automorphisms(m_query, m_labels, nullptr, cap);
    const uint64_t by_row =
        m_classes ? count_automorphisms(m_query, m_labels, m_classes, cap) : by_label;
    if (by_label == by_row && by_label <= maps) m_automorphisms = by_label;
  }
  if (m_automorphisms == 0 || maps % m_automorphisms != 0) return false;
  subgraphs = maps / m_automorphisms;
  return true;
}
