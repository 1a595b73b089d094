#ifndef VERIFICATION_AUTOMORPHISMS_H
#define VERIFICATION_AUTOMORPHISMS_H

// The automorphisms of a query, counted by the engine that counts its
// matches: the monomorphisms of the query into itself. With as many nodes
// and edges on both sides, an injective map that keeps every edge is onto
// the edges as well, so it keeps non-edges too: an automorphism, for
// directed graphs and self loops alike (the flat form holds each edge once).
// Every subgraph a query is mapped onto is reached by exactly that many of
// its maps, as long as the compatibility the matches were counted with is
// the same for a vertex and its image under every automorphism.

#include <cstdint>

#include "flat_graph.h"

// Maps that keep the label id of every vertex and, when classes is given,
// its class; counting stops at cap.
uint64_t count_automorphisms(const FlatGraph& graph, const uint32_t* labels, const int* classes,
                             uint64_t cap);

// Distinct subgraphs from a complete count of maps, for one query. The
// automorphisms are counted once, when first needed, and never beyond the
// maps of a matching graph, which are at least as many.
class occurrence_counter {
 public:
  // The query as the matches were counted: label ids, and for a matcher
  // that also asks the candidate matrix, a class per vertex that is equal
  // for vertices with equal rows (null otherwise). All outlive the counter.
  occurrence_counter(const FlatGraph& query, const uint32_t* labels, const int* classes)
      : m_query(query), m_labels(labels), m_classes(classes) {}

  // False when the count cannot be told from the maps: the automorphisms
  // that keep labels do not all keep the matrix rows, so some images are
  // reached by fewer maps than others.
  bool subgraphs(uint64_t maps, uint64_t& subgraphs);

 private:
  const FlatGraph& m_query;
  const uint32_t* m_labels;
  const int* m_classes;
  bool m_counted = false;
  uint64_t m_automorphisms = 0;  // 0: not usable
};

#endif
