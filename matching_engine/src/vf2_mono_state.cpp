/*
 * Holds a partial mapping of graph 1 into graph 2 and the moves that a depth-first search makes on
 * it. NextPair proposes a pair, IsFeasiblePair tests it, AddPair enters it and BackTrack takes it
 * out. A copy has its own counters but shares the mapping, mark and order arrays with its source,
 * so a pair added through a copy is visible to all until that copy backtracks. Marks store the
 * depth at which they were set, 0 meaning none, which lets BackTrack find exactly those of its own
 * step.
 */
#include "vf2_mono_state.h"

#include <cassert>
#include <cstdlib>

VF2MonoState::VF2MonoState(ARGraph_impl* ag1, ARGraph_impl* ag2, bool sortNodes)
    : core_len(0),
      orig_core_len(0),
      added_node1(NULL_NODE),
      t1both_len(0),
      t2both_len(0),
      t1in_len(0),
      t1out_len(0),
      t2in_len(0),
      t2out_len(0),
      order(nullptr),
      g1(ag1),
      g2(ag2),
      n1(ag1->NodeCount()),
      n2(ag2->NodeCount()) {
  if (sortNodes) order = SortNodesByFrequency(ag1);

  // One block: the counter first (int alignment), then the six arrays.
  const size_t nodes = 3 * static_cast<size_t>(n1) + 3 * static_cast<size_t>(n2);
  // With 3 and 5 nodes the block holds one int and 3 * 3 + 3 * 5 = 24 node ids.
  void* block = std::malloc(sizeof(int) + nodes * sizeof(node_id));
  if (!block) error("Out of memory");
  share_count = static_cast<int*>(block);
  *share_count = 1;
  core_1 = reinterpret_cast<node_id*>(share_count + 1);
  in_1 = core_1 + n1;
  out_1 = in_1 + n1;
  core_2 = out_1 + n1;
  in_2 = core_2 + n2;
  out_2 = in_2 + n2;
  for (int i = 0; i < n1; ++i) {
    core_1[i] = NULL_NODE;
    in_1[i] = 0;
    out_1[i] = 0;
  }
  for (int i = 0; i < n2; ++i) {
    core_2[i] = NULL_NODE;
    in_2[i] = 0;
    out_2[i] = 0;
  }
}

// Taking orig_core_len from the source's core_len makes the source's depth the one that BackTrack
// returns to.
VF2MonoState::VF2MonoState(const VF2MonoState& state)
    : State(),
      core_len(state.core_len),
      orig_core_len(state.core_len),
      added_node1(NULL_NODE),
      t1both_len(state.t1both_len),
      t2both_len(state.t2both_len),
      t1in_len(state.t1in_len),
      t1out_len(state.t1out_len),
      t2in_len(state.t2in_len),
      t2out_len(state.t2out_len),
      core_1(state.core_1),
      core_2(state.core_2),
      in_1(state.in_1),
      in_2(state.in_2),
      out_1(state.out_1),
      out_2(state.out_2),
      order(state.order),
      g1(state.g1),
      g2(state.g2),
      n1(state.n1),
      n2(state.n2),
      share_count(state.share_count) {
  // A plain int, so a state and its copies must stay on one thread.
  ++*share_count;
}

VF2MonoState::~VF2MonoState() {
  if (--*share_count == 0) {
    std::free(share_count);  // the block that holds the six arrays too
    delete[] order;
  }
}

// Expects the pair it returned last, or NULL_NODE twice to start. It keeps to one graph 1 node and
// steps through graph 2, returning false when those candidates run out: a full mapping must
// contain that node anyway, so trying another at this depth would only repeat work.
bool VF2MonoState::NextPair(node_id* pn1, node_id* pn2, node_id prev_n1, node_id prev_n2) {
  if (prev_n1 == NULL_NODE) prev_n1 = 0;
  if (prev_n2 == NULL_NODE)
    prev_n2 = 0;
  else
    prev_n2++;

  // Terminal sets are tried before free nodes, both-ways marks first.
  enum { both, out_only, in_only, free_nodes } category;
  // The lengths include mapped nodes, as AddPair marks these both ways. With core_len 2 and
  // t1both_len 3, one unmapped node is left in the set. Both graphs must have such a node, or the
  // next category is tried.
  if (t1both_len > core_len && t2both_len > core_len)
    category = both;
  else if (t1out_len > core_len && t2out_len > core_len)
    category = out_only;
  else if (t1in_len > core_len && t2in_len > core_len)
    category = in_only;
  else
    category = free_nodes;

  switch (category) {
    case both:
      while (prev_n1 < n1 && (core_1[prev_n1] != NULL_NODE || out_1[prev_n1] == 0 ||
                              in_1[prev_n1] == 0)) {
        prev_n1++;
        // A different graph 1 node has to see graph 2 from the beginning.
        prev_n2 = 0;
      }
      break;
    case out_only:
      while (prev_n1 < n1 && (core_1[prev_n1] != NULL_NODE || out_1[prev_n1] == 0)) {
        prev_n1++;
        prev_n2 = 0;
      }
      break;
    case in_only:
      while (prev_n1 < n1 && (core_1[prev_n1] != NULL_NODE || in_1[prev_n1] == 0)) {
        prev_n1++;
        prev_n2 = 0;
      }
      break;
    case free_nodes:
      // Here 0 means either a fresh start or that node 0 was the last choice; in the second case
      // the scan finds node 0 again, as the mapping has not changed. Any other choice is still
      // unmapped, so the loop in the else branch stays on it.
      if (prev_n1 == 0 && order != nullptr) {
        int i = 0;
        while (i < n1 && core_1[prev_n1 = order[i]] != NULL_NODE) i++;
        if (i == n1) prev_n1 = static_cast<node_id>(n1);
      } else {
        while (prev_n1 < n1 && core_1[prev_n1] != NULL_NODE) {
          prev_n1++;
          prev_n2 = 0;
        }
      }
      break;
  }

  switch (category) {
    case both:
      while (prev_n2 < n2 && (core_2[prev_n2] != NULL_NODE || out_2[prev_n2] == 0 ||
                              in_2[prev_n2] == 0))
        prev_n2++;
      break;
    case out_only:
      while (prev_n2 < n2 && (core_2[prev_n2] != NULL_NODE || out_2[prev_n2] == 0)) prev_n2++;
      break;
    case in_only:
      while (prev_n2 < n2 && (core_2[prev_n2] != NULL_NODE || in_2[prev_n2] == 0)) prev_n2++;
      break;
    case free_nodes:
      while (prev_n2 < n2 && core_2[prev_n2] != NULL_NODE) prev_n2++;
      break;
  }

  if (prev_n1 < n1 && prev_n2 < n2) {
    *pn1 = prev_n1;
    *pn2 = prev_n2;
    return true;
  }
  return false;
}

// Changes nothing, so a refused pair needs no undoing.
bool VF2MonoState::IsFeasiblePair(node_id node1, node_id node2) {
  assert(node1<n1);
  assert(node2<n2);
  assert(core_1[node1]==NULL_NODE);
  assert(core_2[node2]==NULL_NODE);

  if (!g1->CompatibleNode(g1->attr[node1], g2->attr[node2])) return false;

  int termout1 = 0, termout2 = 0, termin1 = 0, termin2 = 0, new1 = 0, new2 = 0;

  // Graph-1 edges between mapped nodes must exist in graph 2; unmapped
  // neighbours only feed the look-ahead counts. A self loop of node1 falls
  // in the second group, since node1 is not mapped yet.
  const int out1 = g1->out_count[node1];
  const node_id* out_list1 = g1->out[node1];
  for (int i = 0; i < out1; ++i) {
    const node_id other1 = out_list1[i];
    if (core_1[other1] != NULL_NODE) {
      const node_id other2 = core_1[other1];
      void* attr2 = nullptr;
      // The edge must run in the same direction in graph 2, and its attribute must be compatible
      // as well.
      if (!g2->HasEdge(node2, other2, &attr2) ||
          !g1->CompatibleEdge(g1->out_attr[node1][i], attr2))
        return false;
    } else {
      if (in_1[other1]) termin1++;
      if (out_1[other1]) termout1++;
      if (!in_1[other1] && !out_1[other1]) new1++;
    }
  }

  const int in1 = g1->in_count[node1];
  const node_id* in_list1 = g1->in[node1];
  for (int i = 0; i < in1; ++i) {
    const node_id other1 = in_list1[i];
    if (core_1[other1] != NULL_NODE) {
      const node_id other2 = core_1[other1];
      void* attr2 = nullptr;
      if (!g2->HasEdge(other2, node2, &attr2) ||
          !g1->CompatibleEdge(g1->in_attr[node1][i], attr2))
        return false;
    } else {
      if (in_1[other1]) termin1++;
      if (out_1[other1]) termout1++;
      if (!in_1[other1] && !out_1[other1]) new1++;
    }
  }

  const int out2 = g2->out_count[node2];
  const node_id* out_list2 = g2->out[node2];
  for (int i = 0; i < out2; ++i) {
    const node_id other2 = out_list2[i];
    // Mapped neighbours are passed over without a check, so graph 2 may have edges between mapped
    // nodes that graph 1 lacks.
    if (core_2[other2] == NULL_NODE) {
      if (in_2[other2]) termin2++;
      if (out_2[other2]) termout2++;
      if (!in_2[other2] && !out_2[other2]) new2++;
    }
  }

  const int in2 = g2->in_count[node2];
  const node_id* in_list2 = g2->in[node2];
  for (int i = 0; i < in2; ++i) {
    const node_id other2 = in_list2[i];
    if (core_2[other2] == NULL_NODE) {
      if (in_2[other2]) termin2++;
      if (out_2[other2]) termout2++;
      if (!in_2[other2] && !out_2[other2]) new2++;
    }
  }

  // The image of a neighbour carries at least its marks but may carry more, so fresh neighbours
  // are compared only within the sum. One fresh neighbour in graph 1 against one with only an in
  // mark in graph 2 gives 0 <= 1, 0 <= 0 and 1 <= 1, and passes.
  return termin1 <= termin2 && termout1 <= termout2 &&
         termin1 + termout1 + new1 <= termin2 + termout2 + new2;
}

void VF2MonoState::AddPair(node_id node1, node_id node2) {
  assert(node1<n1);
  assert(node2<n2);
  assert(core_len<n1);
  assert(core_len<n2);

  added_node1 = node1;
  core_len++;
  // Taken after the increment, so the first depth is 1 and cannot be confused with an unmarked 0.
  const node_id depth = static_cast<node_id>(core_len);

  if (!in_1[node1]) {
    in_1[node1] = depth;
    t1in_len++;
    // The both count rises with whichever mark comes second, so once per node. For an unmarked
    // node1, the in mark leaves it alone and the out mark below raises it.
    if (out_1[node1]) t1both_len++;
  }
  if (!out_1[node1]) {
    out_1[node1] = depth;
    t1out_len++;
    if (in_1[node1]) t1both_len++;
  }

  if (!in_2[node2]) {
    in_2[node2] = depth;
    t2in_len++;
    if (out_2[node2]) t2both_len++;
  }
  if (!out_2[node2]) {
    out_2[node2] = depth;
    t2out_len++;
    if (in_2[node2]) t2both_len++;
  }

  core_1[node1] = node2;
  core_2[node2] = node1;

  // An in mark means an edge into the mapped set, an out mark an edge from it. Marks already there
  // keep their older depth, or backtracking this step would wipe what an earlier one set.
  for (int i = 0; i < g1->in_count[node1]; ++i) {
    const node_id other = g1->in[node1][i];
    if (!in_1[other]) {
      in_1[other] = depth;
      t1in_len++;
      if (out_1[other]) t1both_len++;
    }
  }
  for (int i = 0; i < g1->out_count[node1]; ++i) {
    const node_id other = g1->out[node1][i];
    if (!out_1[other]) {
      out_1[other] = depth;
      t1out_len++;
      if (in_1[other]) t1both_len++;
    }
  }

  for (int i = 0; i < g2->in_count[node2]; ++i) {
    const node_id other = g2->in[node2][i];
    if (!in_2[other]) {
      in_2[other] = depth;
      t2in_len++;
      if (out_2[other]) t2both_len++;
    }
  }
  for (int i = 0; i < g2->out_count[node2]; ++i) {
    const node_id other = g2->out[node2][i];
    if (!out_2[other]) {
      out_2[other] = depth;
      t2out_len++;
      if (in_2[other]) t2both_len++;
    }
  }
}

// Writes core_len pairs, ascending by graph 1 node and not in the order they were added; both
// arrays need that much room.
void VF2MonoState::GetCoreSet(node_id* c1, node_id* c2) {
  int j = 0;
  for (int i = 0; i < n1 && j < core_len; ++i) {
    if (core_1[i] != NULL_NODE) {
      c1[j] = static_cast<node_id>(i);
      c2[j] = core_1[i];
      j++;
    }
  }
}

void VF2MonoState::BackTrack() {
  // Only one added node is remembered, so a state can take back a single AddPair; going deeper
  // needs another copy.
  assert(core_len - orig_core_len <= 1);
  assert(added_node1 != NULL_NODE);

  const node_id node1 = static_cast<node_id>(added_node1);
  // Read before core_1 is cleared below, since the partner is stored nowhere else in this state.
  const node_id node2 = core_1[node1];
  if (orig_core_len < core_len) {
    const node_id depth = static_cast<node_id>(core_len);

    // A mark with a smaller depth belongs to an earlier pair and stays.
    if (in_1[node1] == depth) in_1[node1] = 0;
    for (int i = 0; i < g1->in_count[node1]; ++i) {
      const node_id other = g1->in[node1][i];
      if (in_1[other] == depth) in_1[other] = 0;
    }
    if (out_1[node1] == depth) out_1[node1] = 0;
    for (int i = 0; i < g1->out_count[node1]; ++i) {
      const node_id other = g1->out[node1][i];
      if (out_1[other] == depth) out_1[other] = 0;
    }

    if (in_2[node2] == depth) in_2[node2] = 0;
    for (int i = 0; i < g2->in_count[node2]; ++i) {
      const node_id other = g2->in[node2][i];
      if (in_2[other] == depth) in_2[other] = 0;
    }
    if (out_2[node2] == depth) out_2[node2] = 0;
    for (int i = 0; i < g2->out_count[node2]; ++i) {
      const node_id other = g2->out[node2][i];
      if (out_2[other] == depth) out_2[other] = 0;
    }
  }

  core_1[node1] = NULL_NODE;
  core_2[node2] = NULL_NODE;
  // The set lengths keep their raised values, so the state is to be dropped after this, as match()
  // does with its clones; the parent's own lengths never changed.
  core_len = orig_core_len;
  added_node1 = NULL_NODE;
}
