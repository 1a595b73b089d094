#ifndef MATCHING_ENGINE_VF2_MONO_FLAT_H
#define MATCHING_ENGINE_VF2_MONO_FLAT_H

// The walk of VF2MonoState under the visitor form of match(), on flat
// graphs and without virtual calls, for callers that verify many pairs of
// graphs: the same candidate pairs in the same order, the same feasibility
// rules, the same mappings in the same order, the same stop. Edges carry
// labels at most (FlatGraph): a pattern edge fits its counterpart as the
// classic search's EdgeLabelComparator says, and without labels every
// counterpart fits, as with no edge comparator installed; there is no node
// order (sortNodes false).
//
// What the classic state does per call of IsFeasiblePair, one call of the
// node comparator, is counted in Tests(), so callers can report the
// comparisons they would have made. The count is not made by testing every
// pair, though:
// - the graph-2 nodes a state tests are the unmapped ones of its category,
//   and as every mapped node carries both marks, their number is the
//   category's length minus the mapped nodes (n2 minus them for free
//   nodes); only when the visitor stops the search inside a state are the
//   nodes up to the last one tried counted one by one;
// - a pair can only be feasible if its graph-2 node is joined to the
//   partners of the graph-1 node's mapped neighbours as the graph-1 node is
//   to them, so when there is such a neighbour only the neighbours of its
//   partner (an ascending list) are tried, in the same order.
// The comparator is therefore called for some of the pairs only, and must
// have no side effects.

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <vector>

#include "argraph.h"
#include "flat_graph.h"
#include "search_stop.h"

// Scratch arrays of the search, kept between searches so that a search
// allocates nothing once they have grown to the largest graphs seen.
class VF2MonoFlatWorkspace {
 public:
  struct level {
    // The lengths of the state at this depth: marked nodes, mapped ones
    // included, as in VF2MonoState.
    int t1both, t2both, t1in, t1out, t2in, t2out;
    node_id n1;       // the graph-1 node this state tries
    node_id n2;       // the graph-2 node of the pair below, while it is searched
    int category;
    // The graph-2 nodes to try, ascending: candidates[0 .. count-1], or all
    // nodes 0 .. count-1 when candidates is null; next is where the walk
    // goes on.
    const node_id* candidates;
    uint32_t count;
    uint32_t next;
    uint32_t tests;   // the pairs the classic state tests here
  };

  // Sized to the largest graphs seen. Between searches every entry is
  // clean (core NULL_NODE, marks 0) unless clean is false: a search that
  // runs to its end, the visitor's stop included, backtracks to the empty
  // state, so only an abandoned or interrupted one leaves marks behind.
  std::vector<node_id> core_1, in_1, out_1, core_2, in_2, out_2;
  std::vector<node_id> identity;  // 0, 1, 2 ...: the graph-1 side of a complete mapping
  std::vector<level> levels;
  bool clean = true;
};

// The graph-1 side of the walk when both graphs have every edge both ways,
// worked out once per pattern. Then a node's in-mark and out-mark are
// always set and cleared together, so a node is marked exactly when it is
// mapped or next to a mapped node, and a state is either dead or of the
// both-marks category while graph 1 has marked unmapped nodes, else of the
// free category. Which graph-1 node a state tries, and everything the
// feasibility test counts on graph 1, thus depends on the depth alone: the
// graph-1 nodes are tried in one fixed order on every path.
class VF2MonoFlatPlan {
 public:
  struct step {
    node_id node;      // the graph-1 node tried at this depth
    node_id anchor;    // one of its mapped neighbours, or NULL_NODE if none
    edge_label_t anchor_label;  // the label of the edge between them
    int marked;        // marked graph-1 nodes, mapped ones included
    int terminal;      // edges to unmapped marked neighbours (a self loop too)
    int fresh;         // edges to unmarked neighbours
    uint32_t mapped;   // its other mapped neighbours: neighbours[mapped ..
    uint32_t mapped_end;  //   .. mapped_end-1]
  };

  // Usable() is false unless g1 is symmetric.
  explicit VF2MonoFlatPlan(const FlatGraph& g1);
  bool Usable() const { return usable; }
  const step& Step(int depth) const { return steps[static_cast<std::size_t>(depth)]; }
  const node_id* Neighbours() const { return neighbours.data(); }
  // Parallel to Neighbours(): the label of the edge to each.
  const edge_label_t* NeighbourLabels() const { return neighbour_labels.data(); }

 private:
  bool usable;
  std::vector<step> steps;
  std::vector<node_id> neighbours;
  std::vector<edge_label_t> neighbour_labels;
};

// Compatible: bool(node_id n1, node_id n2), the node comparator with the
// graph-1 node first. Visitor: bool(int n, const node_id* c1, const node_id*
// c2) as a match_visitor: true stops the search. Poll: bool(), asked before
// each candidate pair; true abandons the search where it stands.
template <typename Compatible, typename Visitor, typename Poll = NoStopPoll>
class VF2MonoFlatSearch {
 public:
  // plan, when given, is the plan of g1; it makes the search faster when
  // both graphs are symmetric and changes nothing else.
  VF2MonoFlatSearch(const FlatGraph& g1, const FlatGraph& g2, Compatible& compatible,
                    Visitor& visitor, VF2MonoFlatWorkspace& ws,
                    const VF2MonoFlatPlan* plan = nullptr, Poll poll = Poll())
      : g1(g1), g2(g2), compatible(compatible), visitor(visitor), ws(ws), plan(plan), poll(poll),
        tests(0), stopped(false) {}

  // The number of complete mappings reached, the one on which the visitor
  // stopped the search included; the result of match(s0, vis, usr_data),
  // which counts in an int, where this one still counts past 2^31. When
  // the poll abandons the search, the mappings reached until then.
  uint64_t Run();
  // How many candidate pairs were tested for feasibility; after an
  // abandoned search, the untried pairs of the states on the abandoned
  // path are in it too.
  uint32_t Tests() const { return tests; }
  // The poll abandoned the search.
  bool Stopped() const { return stopped; }

  // Induced: a pair is also refused when its graph-2 node is joined to the
  // partner of a mapped graph-1 node that the graph-1 node is not joined to
  // (each direction on its own), so the maps met are those that carry
  // non-edges onto non-edges too, in the same order as before.
  void SetInduced(bool on) { induced = on; }
  // Only the root's candidates begin .. end-1 (graph-2 nodes in ascending
  // order) are tried. The searches of consecutive ranges that cover every
  // node meet, one after the other, the maps of the whole search in its
  // order, and their Tests() add up to its Tests(): the root's own tests are
  // counted by the range that starts at 0. A visitor that stops a search
  // makes the sum that of the pieces, not of the whole.
  void SetRootRange(uint32_t begin, uint32_t end) {
    root_begin = begin;
    root_end = end;
  }
  // Below each root pair, only the part-th of `parts` consecutive slices of
  // the second state's candidates is tried: the slices 0 .. parts-1 of one
  // root range, one after the other, are that range's search, the tests of
  // the root and of the second state counted by slice 0.
  void SetSecondSlice(uint32_t part, uint32_t parts) {
    second_part = part;
    second_parts = parts;
  }

 private:
  enum { both, out_only, in_only, free_nodes };
  typedef VF2MonoFlatWorkspace::level level;

  void Reset();
  // Labels: the pattern has edge labels to fit; without, the walks make no
  // label test at all.
  template <bool Labels>
  uint64_t RunGeneral();
  template <bool Labels>
  uint64_t RunSymmetric();
  // Leaves the marks of the abandoned path behind: the next Run clears them.
  uint64_t Abandon(uint64_t count) {
    stopped = true;
    return count;
  }
  // Chooses the category, the graph-1 node and the graph-2 nodes to try of
  // the state at depth d; false when the state proposes no pair.
  bool Enter(int d);
  bool Qualifies2(node_id v, int category) const;
  // The graph-2 nodes up to v that the state of category tests.
  uint32_t TestsUpTo(node_id v, int category) const;
  template <bool Labels>
  bool Feasible(node_id node1, node_id node2) const;
  void AddPair(node_id node1, node_id node2, level& lv, node_id depth);
  void BackTrack(node_id node1, node_id node2, node_id depth);
  void RestrictRoot(level& lv) {
    lv.next = std::min(root_begin, lv.count);
    lv.count = std::min(root_end, lv.count);
    if (root_begin > 0 || second_part > 0) tests -= lv.tests;
  }
  void SliceSecond(level& lv) {
    const uint64_t count = lv.count;
    lv.next = static_cast<uint32_t>(count * second_part / second_parts);
    lv.count = static_cast<uint32_t>(count * (second_part + 1) / second_parts);
    if (second_part > 0) tests -= lv.tests;
  }

  const FlatGraph& g1;
  const FlatGraph& g2;
  Compatible& compatible;
  Visitor& visitor;
  VF2MonoFlatWorkspace& ws;
  const VF2MonoFlatPlan* plan;
  Poll poll;
  uint32_t tests;
  bool stopped;
  bool induced = false;
  uint32_t root_begin = 0;
  uint32_t root_end = UINT32_MAX;
  uint32_t second_part = 0;
  uint32_t second_parts = 1;
  node_id* core_1;
  node_id* in_1;
  node_id* out_1;
  node_id* core_2;
  node_id* in_2;
  node_id* out_2;
};

template <typename Compatible, typename Visitor, typename Poll>
void VF2MonoFlatSearch<Compatible, Visitor, Poll>::Reset() {
  // Clearing per search would cost more than the walk on small graphs, so
  // the arrays are only cleared after a search that left marks.
  if (!ws.clean) {
    std::fill(ws.core_1.begin(), ws.core_1.end(), NULL_NODE);
    std::fill(ws.in_1.begin(), ws.in_1.end(), 0);
    std::fill(ws.out_1.begin(), ws.out_1.end(), 0);
    std::fill(ws.core_2.begin(), ws.core_2.end(), NULL_NODE);
    std::fill(ws.in_2.begin(), ws.in_2.end(), 0);
    std::fill(ws.out_2.begin(), ws.out_2.end(), 0);
  }
  const std::size_t n1 = static_cast<std::size_t>(g1.n), n2 = static_cast<std::size_t>(g2.n);
  if (ws.core_1.size() < n1) {
    ws.core_1.resize(n1, NULL_NODE);
    ws.in_1.resize(n1, 0);
    ws.out_1.resize(n1, 0);
    const std::size_t from = ws.identity.size();
    ws.identity.resize(n1);
    for (std::size_t i = from; i < n1; ++i) ws.identity[i] = static_cast<node_id>(i);
  }
  if (ws.levels.size() < n1 + 1) ws.levels.resize(n1 + 1);
  if (ws.core_2.size() < n2) {
    ws.core_2.resize(n2, NULL_NODE);
    ws.in_2.resize(n2, 0);
    ws.out_2.resize(n2, 0);
  }
  ws.clean = false;
  core_1 = ws.core_1.data();
  in_1 = ws.in_1.data();
  out_1 = ws.out_1.data();
  core_2 = ws.core_2.data();
  in_2 = ws.in_2.data();
  out_2 = ws.out_2.data();
}

template <typename Compatible, typename Visitor, typename Poll>
bool VF2MonoFlatSearch<Compatible, Visitor, Poll>::Enter(int d) {
  level& lv = ws.levels[static_cast<std::size_t>(d)];
  const int n1 = g1.n;
  if (lv.t1both > d && lv.t2both > d)
    lv.category = both;
  else if (lv.t1out > d && lv.t2out > d)
    lv.category = out_only;
  else if (lv.t1in > d && lv.t2in > d)
    lv.category = in_only;
  else
    lv.category = free_nodes;

  // The lowest unmapped graph-1 node of the category: NextPair keeps it for
  // as long as the state is unchanged.
  int u = 0;
  switch (lv.category) {
    case both:
      while (u < n1 && (core_1[u] != NULL_NODE || out_1[u] == 0 || in_1[u] == 0)) ++u;
      break;
    case out_only:
      while (u < n1 && (core_1[u] != NULL_NODE || out_1[u] == 0)) ++u;
      break;
    case in_only:
      while (u < n1 && (core_1[u] != NULL_NODE || in_1[u] == 0)) ++u;
      break;
    default:
      while (u < n1 && core_1[u] != NULL_NODE) ++u;
      break;
  }
  if (u >= n1) return false;
  lv.n1 = static_cast<node_id>(u);
  lv.next = 0;
  switch (lv.category) {
    case both:
      lv.tests = static_cast<uint32_t>(lv.t2both - d);
      break;
    case out_only:
      lv.tests = static_cast<uint32_t>(lv.t2out - d);
      break;
    case in_only:
      lv.tests = static_cast<uint32_t>(lv.t2in - d);
      break;
    default:
      lv.tests = static_cast<uint32_t>(g2.n - d);
      break;
  }
  tests += lv.tests;

  // The shortest list of graph-2 nodes joined to the partner of a mapped
  // neighbour the way u is joined to that neighbour.
  lv.candidates = nullptr;
  lv.count = static_cast<uint32_t>(g2.n);
  const node_id node = lv.n1;
  for (uint32_t i = g1.in_start[node], end = g1.in_start[node + 1]; i < end; ++i) {
    const node_id partner = core_1[g1.in[i]];
    if (partner == NULL_NODE) continue;
    const uint32_t count = g2.out_start[partner + 1] - g2.out_start[partner];
    if (!lv.candidates || count < lv.count) {
      lv.candidates = g2.out + g2.out_start[partner];
      lv.count = count;
    }
  }
  for (uint32_t i = g1.out_start[node], end = g1.out_start[node + 1]; i < end; ++i) {
    const node_id partner = core_1[g1.out[i]];
    if (partner == NULL_NODE) continue;
    const uint32_t count = g2.in_start[partner + 1] - g2.in_start[partner];
    if (!lv.candidates || count < lv.count) {
      lv.candidates = g2.in + g2.in_start[partner];
      lv.count = count;
    }
  }
  return true;
}

template <typename Compatible, typename Visitor, typename Poll>
uint32_t VF2MonoFlatSearch<Compatible, Visitor, Poll>::TestsUpTo(node_id v, int category) const {
  uint32_t tests = 0;
  for (uint32_t w = 0; w <= v; ++w)
    if (Qualifies2(static_cast<node_id>(w), category)) ++tests;
  return tests;
}

template <typename Compatible, typename Visitor, typename Poll>
inline bool VF2MonoFlatSearch<Compatible, Visitor, Poll>::Qualifies2(node_id v, int category) const {
  if (core_2[v] != NULL_NODE) return false;
  switch (category) {
    case both:
      return out_2[v] != 0 && in_2[v] != 0;
    case out_only:
      return out_2[v] != 0;
    case in_only:
      return in_2[v] != 0;
    default:
      return true;
  }
}

template <typename Compatible, typename Visitor, typename Poll>
template <bool Labels>
bool VF2MonoFlatSearch<Compatible, Visitor, Poll>::Feasible(node_id node1, node_id node2) const {
  int termout1 = 0, termout2 = 0, termin1 = 0, termin2 = 0, new1 = 0, new2 = 0;

  for (uint32_t i = g1.out_start[node1], end = g1.out_start[node1 + 1]; i < end; ++i) {
    const node_id other1 = g1.out[i];
    if (core_1[other1] != NULL_NODE) {
      if (Labels ? !g2.HasEdge(node2, core_1[other1], g1.OutLabel(i))
                 : !g2.HasEdge(node2, core_1[other1]))
        return false;
    } else {
      if (in_1[other1]) termin1++;
      if (out_1[other1]) termout1++;
      if (!in_1[other1] && !out_1[other1]) new1++;
    }
  }
  for (uint32_t i = g1.in_start[node1], end = g1.in_start[node1 + 1]; i < end; ++i) {
    const node_id other1 = g1.in[i];
    if (core_1[other1] != NULL_NODE) {
      if (Labels ? !g2.HasEdge(core_1[other1], node2, g1.InLabel(i))
                 : !g2.HasEdge(core_1[other1], node2))
        return false;
    } else {
      if (in_1[other1]) termin1++;
      if (out_1[other1]) termout1++;
      if (!in_1[other1] && !out_1[other1]) new1++;
    }
  }
  for (uint32_t i = g2.out_start[node2], end = g2.out_start[node2 + 1]; i < end; ++i) {
    const node_id other2 = g2.out[i];
    if (core_2[other2] == NULL_NODE) {
      if (in_2[other2]) termin2++;
      if (out_2[other2]) termout2++;
      if (!in_2[other2] && !out_2[other2]) new2++;
    } else if (induced && !g1.HasEdge(node1, core_2[other2])) {
      return false;
    }
  }
  for (uint32_t i = g2.in_start[node2], end = g2.in_start[node2 + 1]; i < end; ++i) {
    const node_id other2 = g2.in[i];
    if (core_2[other2] == NULL_NODE) {
      if (in_2[other2]) termin2++;
      if (out_2[other2]) termout2++;
      if (!in_2[other2] && !out_2[other2]) new2++;
    } else if (induced && !g1.HasEdge(core_2[other2], node1)) {
      return false;
    }
  }
  return termin1 <= termin2 && termout1 <= termout2 &&
         termin1 + termout1 + new1 <= termin2 + termout2 + new2;
}

// Gives a node a mark of the given depth unless it has one, counting the
// newly marked node and, when its other mark is set as well, the nodes that
// carry both.
namespace detail {
inline void SetMark(node_id* marks, const node_id* other_marks, node_id node, node_id depth,
                    int& len, int& both_len) {
  if (marks[node]) return;
  marks[node] = depth;
  ++len;
  if (other_marks[node]) ++both_len;
}
}  // namespace detail

template <typename Compatible, typename Visitor, typename Poll>
void VF2MonoFlatSearch<Compatible, Visitor, Poll>::AddPair(node_id node1, node_id node2, level& lv,
                                                     node_id depth) {
  detail::SetMark(in_1, out_1, node1, depth, lv.t1in, lv.t1both);
  detail::SetMark(out_1, in_1, node1, depth, lv.t1out, lv.t1both);
  detail::SetMark(in_2, out_2, node2, depth, lv.t2in, lv.t2both);
  detail::SetMark(out_2, in_2, node2, depth, lv.t2out, lv.t2both);
  core_1[node1] = node2;
  core_2[node2] = node1;

  for (uint32_t i = g1.in_start[node1], end = g1.in_start[node1 + 1]; i < end; ++i)
    detail::SetMark(in_1, out_1, g1.in[i], depth, lv.t1in, lv.t1both);
  for (uint32_t i = g1.out_start[node1], end = g1.out_start[node1 + 1]; i < end; ++i)
    detail::SetMark(out_1, in_1, g1.out[i], depth, lv.t1out, lv.t1both);
  for (uint32_t i = g2.in_start[node2], end = g2.in_start[node2 + 1]; i < end; ++i)
    detail::SetMark(in_2, out_2, g2.in[i], depth, lv.t2in, lv.t2both);
  for (uint32_t i = g2.out_start[node2], end = g2.out_start[node2 + 1]; i < end; ++i)
    detail::SetMark(out_2, in_2, g2.out[i], depth, lv.t2out, lv.t2both);
}

template <typename Compatible, typename Visitor, typename Poll>
void VF2MonoFlatSearch<Compatible, Visitor, Poll>::BackTrack(node_id node1, node_id node2,
                                                       node_id depth) {
  // Marks store the depth at which they were set, so undoing one addition
  // clears exactly the marks equal to its depth.
  if (in_1[node1] == depth) in_1[node1] = 0;
  for (uint32_t i = g1.in_start[node1], end = g1.in_start[node1 + 1]; i < end; ++i)
    if (in_1[g1.in[i]] == depth) in_1[g1.in[i]] = 0;
  if (out_1[node1] == depth) out_1[node1] = 0;
  for (uint32_t i = g1.out_start[node1], end = g1.out_start[node1 + 1]; i < end; ++i)
    if (out_1[g1.out[i]] == depth) out_1[g1.out[i]] = 0;
  if (in_2[node2] == depth) in_2[node2] = 0;
  for (uint32_t i = g2.in_start[node2], end = g2.in_start[node2 + 1]; i < end; ++i)
    if (in_2[g2.in[i]] == depth) in_2[g2.in[i]] = 0;
  if (out_2[node2] == depth) out_2[node2] = 0;
  for (uint32_t i = g2.out_start[node2], end = g2.out_start[node2 + 1]; i < end; ++i)
    if (out_2[g2.out[i]] == depth) out_2[g2.out[i]] = 0;
  core_1[node1] = NULL_NODE;
  core_2[node2] = NULL_NODE;
}

template <typename Compatible, typename Visitor, typename Poll>
template <bool Labels>
uint64_t VF2MonoFlatSearch<Compatible, Visitor, Poll>::RunSymmetric() {
  // Graph 2 keeps one mark per node, in in_2; level.t2both stands for all
  // three lengths of graph 2, the plan's marked for those of graph 1.
  const int n1 = g1.n, n2 = g2.n;
  const node_id* plan_neighbours = plan->Neighbours();
  const edge_label_t* plan_labels = plan->NeighbourLabels();
  uint64_t count = 0;
  ws.levels[0] = level{0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr, 0, 0, 0};
  int d = 0;
  bool stop = false;
  bool entered = false;
  for (;;) {
    level& lv = ws.levels[static_cast<std::size_t>(d)];
    bool descend = false;
    if (!entered) {
      if (d == n1) {
        ++count;
        stop = visitor(n1, ws.identity.data(), core_1);
      } else {
        const VF2MonoFlatPlan::step& st = plan->Step(d);
        if (!(n1 > n2 || st.marked > lv.t2both)) {
          entered = true;
          lv.n1 = st.node;
          lv.next = 0;
          if (st.marked > d) {
            lv.category = both;
            lv.tests = static_cast<uint32_t>(lv.t2both - d);
            const node_id partner = core_1[st.anchor];
            lv.candidates = g2.out + g2.out_start[partner];
            lv.count = g2.out_start[partner + 1] - g2.out_start[partner];
          } else {
            lv.category = free_nodes;
            lv.tests = static_cast<uint32_t>(n2 - d);
            lv.candidates = nullptr;
            lv.count = static_cast<uint32_t>(n2);
          }
          tests += lv.tests;
          if (d == 0) RestrictRoot(lv);
          if (d == 1 && second_parts > 1) SliceSecond(lv);
        }
      }
    }
    if (entered && !stop) {
      const node_id u = lv.n1;
      const VF2MonoFlatPlan::step& st = plan->Step(d);
      // The candidates of a terminal state are neighbours of a mapped node,
      // hence marked: unmapped is all a graph-2 node must be to qualify.
      auto feasible = [&](node_id w) {
        if (core_2[w] != NULL_NODE || !compatible(u, w)) return false;
        for (uint32_t k = st.mapped; k < st.mapped_end; ++k)
          if (Labels ? !g2.HasEdge(w, core_1[plan_neighbours[k]], plan_labels[k])
                     : !g2.HasEdge(w, core_1[plan_neighbours[k]]))
            return false;
        int terminal2 = 0, fresh2 = 0;
        for (uint32_t i = g2.out_start[w], end = g2.out_start[w + 1]; i < end; ++i) {
          const node_id other = g2.out[i];
          if (core_2[other] == NULL_NODE)
            (in_2[other] ? terminal2 : fresh2)++;
          else if (induced && !g1.HasEdge(u, core_2[other]))
            return false;
        }
        // The classic counts see every edge twice, once per direction.
        return st.terminal <= terminal2 && 2 * st.terminal + st.fresh <= 2 * terminal2 + fresh2;
      };
      uint32_t p = lv.next;
      if (lv.candidates) {
        // The edge to the anchor's partner holds by construction, its label
        // does not (a symmetric graph reads the same label both ways).
        const bool anchor_labelled = Labels && st.anchor_label != 0;
        const edge_label_t* anchor_labels =
            anchor_labelled && g2.out_label ? g2.out_label + g2.out_start[core_1[st.anchor]]
                                            : nullptr;
        // A target without labels has none that fits.
        if (anchor_labelled && !g2.out_label) p = lv.count;
        for (; p < lv.count; ++p) {
          if (poll()) return Abandon(count);
          if (Labels && anchor_labels && anchor_labels[p] != st.anchor_label) continue;
          if (feasible(lv.candidates[p])) break;
        }
      } else {
        for (; p < lv.count; ++p) {
          if (poll()) return Abandon(count);
          if (feasible(static_cast<node_id>(p))) break;
        }
      }
      if (p < lv.count) {
        const node_id w = lv.candidates ? lv.candidates[p] : static_cast<node_id>(p);
        lv.next = p + 1;
        lv.n2 = w;
        level& child = ws.levels[static_cast<std::size_t>(d) + 1];
        child.t2both = lv.t2both;
        const node_id depth = static_cast<node_id>(d + 1);
        if (!in_2[w]) {
          in_2[w] = depth;
          child.t2both++;
        }
        core_1[u] = w;
        core_2[w] = u;
        for (uint32_t i = g2.out_start[w], end = g2.out_start[w + 1]; i < end; ++i) {
          const node_id other = g2.out[i];
          if (!in_2[other]) {
            in_2[other] = depth;
            child.t2both++;
          }
        }
        descend = true;
      }
    }
    if (descend) {
      ++d;
      entered = false;
      continue;
    }
    if (d == 0) break;
    --d;
    const level& parent = ws.levels[static_cast<std::size_t>(d)];
    const node_id w = parent.n2, depth = static_cast<node_id>(d + 1);
    if (in_2[w] == depth) in_2[w] = 0;
    for (uint32_t i = g2.out_start[w], end = g2.out_start[w + 1]; i < end; ++i)
      if (in_2[g2.out[i]] == depth) in_2[g2.out[i]] = 0;
    core_1[parent.n1] = NULL_NODE;
    core_2[w] = NULL_NODE;
    if (stop) {
      uint32_t tried = 0;
      for (uint32_t v = 0; v <= w; ++v)
        if (core_2[v] == NULL_NODE && (parent.category != both || in_2[v] != 0)) ++tried;
      tests -= parent.tests - tried;
    }
    entered = true;
  }
  return count;
}

template <typename Compatible, typename Visitor, typename Poll>
uint64_t VF2MonoFlatSearch<Compatible, Visitor, Poll>::Run() {
  Reset();
  const bool labels = g1.Labelled();
  uint64_t count = 0;
  if (plan && plan->Usable() && g2.Symmetric())
    count = labels ? RunSymmetric<true>() : RunSymmetric<false>();
  else
    count = labels ? RunGeneral<true>() : RunGeneral<false>();
  ws.clean = !stopped;
  return count;
}

template <typename Compatible, typename Visitor, typename Poll>
template <bool Labels>
uint64_t VF2MonoFlatSearch<Compatible, Visitor, Poll>::RunGeneral() {
  const int n1 = g1.n, n2 = g2.n;
  uint64_t count = 0;

  // The recursion of match() as a loop over an explicit stack of levels:
  // level d is the state with d pairs.
  ws.levels[0] = level{0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr, 0, 0, 0};
  int d = 0;
  bool stop = false;
  bool entered = false;  // level d has chosen its graph-1 node
  for (;;) {
    level& lv = ws.levels[static_cast<std::size_t>(d)];
    bool descend = false;
    if (!entered) {
      if (d == n1) {
        ++count;
        stop = visitor(n1, ws.identity.data(), core_1);
      } else if (!(n1 > n2 || lv.t1both > lv.t2both || lv.t1out > lv.t2out ||
                   lv.t1in > lv.t2in) &&
                 Enter(d)) {
        entered = true;
        if (d == 0) RestrictRoot(lv);
        if (d == 1 && second_parts > 1) SliceSecond(lv);
      }
    }
    if (entered && !stop) {
      const node_id u = lv.n1;
      for (uint32_t p = lv.next; p < lv.count; ++p) {
        if (poll()) return Abandon(count);
        const node_id w = lv.candidates ? lv.candidates[p] : static_cast<node_id>(p);
        if (!Qualifies2(w, lv.category) || !compatible(u, w) || !Feasible<Labels>(u, w)) continue;
        lv.next = p + 1;
        lv.n2 = w;
        level& child = ws.levels[static_cast<std::size_t>(d) + 1];
        child = lv;
        AddPair(u, w, child, static_cast<node_id>(d + 1));
        descend = true;
        break;
      }
    }
    if (descend) {
      ++d;
      entered = false;
      continue;
    }
    // This state is done (or stopped): back to its parent, undoing the pair
    // that led here.
    if (d == 0) break;
    --d;
    const level& parent = ws.levels[static_cast<std::size_t>(d)];
    BackTrack(parent.n1, parent.n2, static_cast<node_id>(d + 1));
    // The classic state stops after testing the pair that led to the stop.
    if (stop) tests -= parent.tests - TestsUpTo(parent.n2, parent.category);
    entered = true;
  }
  return count;
}

#endif
