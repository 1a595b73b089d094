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

namespace {

// A query with edges of both kinds, with and without label: a symmetry of
// its shape that moves a labelled edge onto an unlabelled one makes some
// images reachable by more maps than others (the unlabelled edge fits any
// label there), so the maps tell the images only when no symmetry does.
bool mixes_edge_kinds(const FlatGraph& query) {
  if (!query.Labelled()) return false;
  bool with = false, without = false;
  const uint32_t edges = query.out_start[query.n];
  for (uint32_t k = 0; k < edges; ++k) (query.out_label[k] != 0 ? with : without) = true;
  return with && without;
}

}  // namespace

bool occurrence_counter::subgraphs(uint64_t maps, uint64_t& subgraphs) {
  if (maps == 0) return false;
  if (!m_counted) {
    m_counted = true;
    // One more than the maps tells a group larger than they allow.
    const uint64_t cap = maps + 1;
    const uint64_t by_label = count_automorphisms(m_query, m_labels, nullptr, cap);
    const uint64_t by_row =
        m_classes ? count_automorphisms(m_query, m_labels, m_classes, cap) : by_label;
    // The automorphisms keep edge labels too, an unlabelled edge counted as
    // a label of its own: the monomorphisms of a query into itself carry
    // the edges of each label onto those of the same label.
    bool same_for_every_image = by_label == by_row;
    if (same_for_every_image && mixes_edge_kinds(m_query)) {
      FlatGraph shape = m_query;
      shape.out_label = shape.in_label = nullptr;
      same_for_every_image = count_automorphisms(shape, m_labels, nullptr, cap) == by_label;
    }
    if (same_for_every_image && by_label <= maps) m_automorphisms = by_label;
  }
  if (m_automorphisms == 0 || maps % m_automorphisms != 0) return false;
  subgraphs = maps / m_automorphisms;
  return true;
}
