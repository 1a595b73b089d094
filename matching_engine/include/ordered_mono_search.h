#ifndef MATCHING_ENGINE_ORDERED_MONO_SEARCH_H
#define MATCHING_ENGINE_ORDERED_MONO_SEARCH_H

// Subgraph monomorphism with the pattern's nodes placed in a fixed order
// (MatchingOrder), for patterns on which the VF2 walk, which takes them by
// node number, meets hubs and common labels first. It reaches exactly the
// mappings of VF2MonoFlatSearch, in another order: every injective map that
// pairs compatible nodes and carries every pattern edge onto a target edge.
// That set does not depend on the walk while the pattern has no self loop;
// the VF2 look-ahead counts a self loop as a neighbour instead of matching
// it, which makes the classic mappings of such a pattern depend on the node
// order, so a plan of one is not usable and its caller keeps the VF2 walk.
//
// At each depth the target nodes tried are the neighbours of the partner of
// one placed neighbour (the one with the fewest), or every target node for
// the first node of a piece. A pair is kept when the target node is free,
// has at least the pattern node's in- and out-degree, is compatible, has
// every edge the placed neighbours demand, and has distinct free
// neighbours that could take the pattern node's neighbours still to be
// placed, one each (a matching between the two sets of neighbours). The
// last test is what keeps a star of leaves from multiplying out: a hub
// lacking one leaf's label, or with two leaves of a label it has once,
// fails at once, instead of after every combination of its other leaves.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "argraph.h"
#include "flat_graph.h"
#include "search_stop.h"

// The pattern side, worked out once per pattern and order.
class OrderedMonoPlan {
 public:
  // An edge between a step's node and a node placed before it. out: the
  // edge runs from the step's node to other.
  struct check {
    node_id other;
    bool out;
    edge_label_t label;
  };
  // A neighbour of a step's node placed after it, with the edges between
  // them: out from the step's node, in to it (both on a symmetric pattern),
  // and their labels.
  struct later {
    node_id other;
    bool out, in;
    edge_label_t out_label, in_label;
  };
  struct step {
    node_id node;
    uint32_t checks, checks_end;    // its placed neighbours: Checks()[checks .. checks_end-1]
    // The directions in which it has no edge to a node placed before it:
    // Apart()[apart .. apart_end-1], each once (as out) on a symmetric
    // pattern; set by the first call of Apart().
    uint32_t apart, apart_end;
    uint32_t pending, pending_end;  // its later neighbours: Later()[pending .. pending_end-1]
    uint32_t out_degree, in_degree;
  };

  // order holds every node of g1 once.
  OrderedMonoPlan(const FlatGraph& g1, const std::vector<node_id>& order);
  bool Usable() const { return usable; }
  // g1 is symmetric: its checks list each edge once, as out.
  bool Symmetric() const { return symmetric; }
  int Size() const { return static_cast<int>(steps.size()); }
  const step& Step(int depth) const { return steps[static_cast<std::size_t>(depth)]; }
  const check* Checks() const { return checks.data(); }
  // Made on first use, by one thread however many search: only an induced
  // search needs them, and they grow with the square of the pattern (a
  // path of 65,535 nodes would need some 17 GB of them).
  const check* Apart() const {
    std::call_once(*apart_once, [this] { BuildApart(); });
    return aparts.data();
  }
  const later* Later() const { return laters.data(); }
  // The most later neighbours of any step.
  uint32_t MostLater() const { return most_later; }
  uint32_t OutDegree(node_id u) const { return degrees[2 * static_cast<std::size_t>(u)]; }
  uint32_t InDegree(node_id u) const { return degrees[2 * static_cast<std::size_t>(u) + 1]; }

 private:
  void BuildApart() const;

  bool usable;
  bool symmetric;
  // The steps' apart ranges are set with aparts, which happens before any
  // search reads them (Apart() comes first).
  mutable std::vector<step> steps;
  std::vector<check> checks;
  mutable std::vector<check> aparts;
  std::unique_ptr<std::once_flag> apart_once{new std::once_flag};
  std::vector<later> laters;
  uint32_t most_later = 0;
  std::vector<uint32_t> degrees;  // out, in of each node
};

// A pattern with as many nodes and edges as the target (both symmetric, or
// both not) can only be mapped onto all of it, every target edge the image
// of one pattern edge, so each node keeps its degrees exactly: a pair of
// unequal degrees has no mapping below it. On a long path into itself this
// is what turns a quadratic walk (every start runs to the path's end before
// it fails) into a linear one.
inline bool FillsTarget(const FlatGraph& pattern, const FlatGraph& target) {
  if (pattern.n != target.n || pattern.Symmetric() != target.Symmetric()) return false;
  const std::size_t n = static_cast<std::size_t>(pattern.n);
  if (pattern.out_start[n] != target.out_start[n]) return false;
  return pattern.Symmetric() || pattern.in_start[n] == target.in_start[n];
}

// Scratch of the search, kept between searches.
struct OrderedMonoWorkspace {
  struct frame {
    node_id n2;             // the target node of the pair below, while it is searched
    const node_id* candidates;  // null: every target node 0 .. count-1
    // Parallel to candidates: the labels of their edges to the anchor's
    // partner, when the anchor's edge has a label to fit.
    const edge_label_t* candidate_labels;
    uint32_t count, next;
    uint32_t anchor;        // the check the candidates satisfy by construction
  };
  // Sized to the largest graphs seen; between searches every entry is
  // NULL_NODE unless clean is false (a search cut short by an exception).
  std::vector<node_id> core_1, core_2, identity;
  std::vector<frame> frames;
  bool clean = true;
  // The matching of later neighbours: up to P options each (P of them),
  // how many, the option each one holds, the options tried in one round.
  std::vector<node_id> options;
  std::vector<uint32_t> option_count;
  std::vector<node_id> held, tried;
};

// Compatible, Visitor and Poll as for VF2MonoFlatSearch. The visitor
// receives the mapping by pattern node: c1[i] is i.
template <typename Compatible, typename Visitor, typename Poll = NoStopPoll>
class OrderedMonoSearch {
 public:
  // plan is a usable plan of g1.
  OrderedMonoSearch(const OrderedMonoPlan& plan, const FlatGraph& g1, const FlatGraph& g2,
                    Compatible& compatible, Visitor& visitor, OrderedMonoWorkspace& ws,
                    Poll poll = Poll())
      : plan(plan), g1(g1), g2(g2), compatible(compatible), visitor(visitor), ws(ws), poll(poll),
        tests(0), stopped(false), exact_degrees(FillsTarget(g1, g2)) {}

  // The number of complete mappings reached, the one on which the visitor
  // stopped the search included; when the poll abandons the search, the
  // mappings reached until then.
  uint64_t Run();
  // Calls of the comparator.
  uint32_t Tests() const { return tests; }
  bool Stopped() const { return stopped; }

  // As VF2MonoFlatSearch's: induced maps only, and the first step's target
  // nodes restricted to begin .. end-1, ranges whose searches add up to the
  // whole one, maps in its order and tests summed.
  void SetInduced(bool on) { induced = on; }
  void SetRootRange(uint32_t begin, uint32_t end) {
    root_begin = begin;
    root_end = end;
  }
  void SetSecondSlice(uint32_t part, uint32_t parts) {
    second_part = part;
    second_parts = parts;
  }

 private:
  typedef OrderedMonoWorkspace::frame frame;

  void Enter(int d, frame& f) const;
  // Labels: the pattern has edge labels to fit; without, no label test.
  template <bool Labels>
  bool Fits(const OrderedMonoPlan::step& st, const frame& f, uint32_t p, node_id w);
  template <bool Labels>
  uint64_t Walk();
  // Every later neighbour of the step's node can have its own free target
  // node, joined to w as it is to the step's node.
  template <bool Labels>
  bool Reachable(const OrderedMonoPlan::step& st, node_id w);
  bool Augment(uint32_t k, uint32_t width, uint32_t pending);
  // Frees the pairs of the first d depths, those of the path a search
  // stopped on, so that the workspace is clean for the next one.
  uint64_t Unwind(int d, uint64_t count);

  const OrderedMonoPlan& plan;
  const FlatGraph& g1;
  const FlatGraph& g2;
  Compatible& compatible;
  Visitor& visitor;
  OrderedMonoWorkspace& ws;
  Poll poll;
  uint32_t tests;
  bool stopped;
  bool both_ways = false;  // the in-edges of the target need their own checks
  bool induced = false;
  bool exact_degrees;
  uint32_t root_begin = 0;
  uint32_t root_end = UINT32_MAX;
  uint32_t second_part = 0;
  uint32_t second_parts = 1;
  node_id* core_1 = nullptr;
  node_id* core_2 = nullptr;
};

template <typename Compatible, typename Visitor, typename Poll>
void OrderedMonoSearch<Compatible, Visitor, Poll>::Enter(int d, frame& f) const {
  const OrderedMonoPlan::step& st = plan.Step(d);
  const OrderedMonoPlan::check* checks = plan.Checks();
  f.candidates = nullptr;
  f.candidate_labels = nullptr;
  f.count = static_cast<uint32_t>(g2.n);
  f.next = 0;
  f.anchor = st.checks_end;
  for (uint32_t k = st.checks; k < st.checks_end; ++k) {
    const node_id partner = core_1[checks[k].other];
    // Sources of the edges into the partner for an out edge, else the
    // destinations of the edges out of it.
    const uint32_t* start = checks[k].out ? g2.in_start : g2.out_start;
    const node_id* list = checks[k].out ? g2.in : g2.out;
    const uint32_t count = start[partner + 1] - start[partner];
    if (!f.candidates || count < f.count) {
      f.candidates = list + start[partner];
      f.count = count;
      f.anchor = k;
      const edge_label_t* labels = checks[k].out ? g2.in_label : g2.out_label;
      f.candidate_labels =
          checks[k].label != 0 && labels ? labels + start[partner] : nullptr;
    }
  }
  // A target without labels has no edge that fits a labelled anchor.
  if (f.candidates && !g2.Labelled() && checks[f.anchor].label != 0) f.count = 0;
}

template <typename Compatible, typename Visitor, typename Poll>
template <bool Labels>
inline bool OrderedMonoSearch<Compatible, Visitor, Poll>::Fits(const OrderedMonoPlan::step& st,
                                                               const frame& f, uint32_t p,
                                                               node_id w) {
  if (core_2[w] != NULL_NODE) return false;
  if (exact_degrees) {
    if (static_cast<uint32_t>(g2.OutCount(w)) != st.out_degree) return false;
    if (static_cast<uint32_t>(g2.InCount(w)) != st.in_degree) return false;
  }
  if (static_cast<uint32_t>(g2.OutCount(w)) < st.out_degree) return false;
  if (static_cast<uint32_t>(g2.InCount(w)) < st.in_degree) return false;
  ++tests;
  if (!compatible(st.node, w)) return false;
  const OrderedMonoPlan::check* checks = plan.Checks();
  for (uint32_t k = st.checks; k < st.checks_end; ++k) {
    const node_id partner = core_1[checks[k].other];
    const edge_label_t label = Labels ? checks[k].label : 0;
    if (k != f.anchor) {
      if (checks[k].out ? !g2.HasEdge(w, partner, label) : !g2.HasEdge(partner, w, label))
        return false;
    } else if (Labels && f.candidate_labels && f.candidate_labels[p] != label) {
      return false;
    }
    // A symmetric pattern lists its edge once; a target that is not
    // symmetric must hold it both ways.
    if (both_ways && plan.Symmetric() && !g2.HasEdge(partner, w, label)) return false;
  }
  if (induced) {
    // The nodes placed before this step that the plan does not join to it.
    const OrderedMonoPlan::check* apart = plan.Apart();
    for (uint32_t k = st.apart; k < st.apart_end; ++k) {
      const node_id partner = core_1[apart[k].other];
      // A symmetric pattern lists each pair once; a target that is not
      // symmetric must lack it both ways.
      const bool reverse = !apart[k].out || (both_ways && plan.Symmetric());
      if ((apart[k].out && g2.HasEdge(w, partner)) || (reverse && g2.HasEdge(partner, w)))
        return false;
    }
  }
  return Reachable<Labels>(st, w);
}

template <typename Compatible, typename Visitor, typename Poll>
template <bool Labels>
bool OrderedMonoSearch<Compatible, Visitor, Poll>::Reachable(const OrderedMonoPlan::step& st,
                                                             node_id w) {
  const uint32_t pending = st.pending_end - st.pending;
  if (pending == 0) return true;
  // A neighbour with as many options as there are neighbours always finds
  // one the others left, so no more need be listed.
  const uint32_t width = pending;
  node_id* options = ws.options.data();
  for (uint32_t k = 0; k < pending; ++k) {
    const OrderedMonoPlan::later& x = plan.Later()[st.pending + k];
    const uint32_t* start = x.out ? g2.out_start : g2.in_start;
    const node_id* list = x.out ? g2.out : g2.in;
    const edge_label_t label = x.out ? x.out_label : x.in_label;
    const uint32_t out_degree = plan.OutDegree(x.other), in_degree = plan.InDegree(x.other);
    // The other way too, unless the target's lists say it already.
    const bool reverse = x.out && x.in && both_ways;
    uint32_t found = 0, i = start[w];
    for (const uint32_t end = start[w + 1]; i < end && found < width; ++i) {
      const node_id y = list[i];
      if (y == w || core_2[y] != NULL_NODE) continue;
      if (static_cast<uint32_t>(g2.OutCount(y)) < out_degree ||
          static_cast<uint32_t>(g2.InCount(y)) < in_degree)
        continue;
      if (Labels && !EdgeLabelFits(label, x.out ? g2.OutLabel(i) : g2.InLabel(i))) continue;
      ++tests;
      if (!compatible(x.other, y)) continue;
      if (reverse && !g2.HasEdge(y, w, x.in_label)) continue;
      options[k * width + found++] = y;
    }
    poll.Charge(i - start[w]);
    if (found == 0) return false;
    ws.option_count[k] = found;
  }
  if (pending == 1) return true;
  for (uint32_t k = 0; k < pending; ++k) ws.held[k] = NULL_NODE;
  for (uint32_t k = 0; k < pending; ++k) {
    ws.tried.clear();
    if (!Augment(k, width, pending)) return false;
  }
  return true;
}

// Kuhn's augmenting path for later neighbour k.
template <typename Compatible, typename Visitor, typename Poll>
bool OrderedMonoSearch<Compatible, Visitor, Poll>::Augment(uint32_t k, uint32_t width,
                                                           uint32_t pending) {
  for (uint32_t i = 0; i < ws.option_count[k]; ++i) {
    const node_id y = ws.options[k * width + i];
    bool seen = false;
    for (node_id t : ws.tried) seen |= t == y;
    if (seen) continue;
    ws.tried.push_back(y);
    uint32_t holder = pending;
    for (uint32_t j = 0; j < pending; ++j)
      if (ws.held[j] == y) holder = j;
    if (holder == pending || Augment(holder, width, pending)) {
      ws.held[k] = y;
      return true;
    }
  }
  return false;
}

template <typename Compatible, typename Visitor, typename Poll>
uint64_t OrderedMonoSearch<Compatible, Visitor, Poll>::Run() {
  const int n1 = g1.n, n2 = g2.n;
  const std::size_t size1 = static_cast<std::size_t>(n1), size2 = static_cast<std::size_t>(n2);
  // Clearing per search would cost more than the walk on small graphs.
  if (!ws.clean) {
    std::fill(ws.core_1.begin(), ws.core_1.end(), NULL_NODE);
    std::fill(ws.core_2.begin(), ws.core_2.end(), NULL_NODE);
  }
  if (ws.core_1.size() < size1) ws.core_1.resize(size1, NULL_NODE);
  if (ws.core_2.size() < size2) ws.core_2.resize(size2, NULL_NODE);
  if (ws.identity.size() < size1) {
    const std::size_t from = ws.identity.size();
    ws.identity.resize(size1);
    for (std::size_t i = from; i < size1; ++i) ws.identity[i] = static_cast<node_id>(i);
  }
  if (ws.frames.size() < size1 + 1) ws.frames.resize(size1 + 1);
  const std::size_t most = plan.MostLater();
  if (ws.options.size() < most * most) ws.options.resize(most * most);
  if (ws.option_count.size() < most) ws.option_count.resize(most);
  if (ws.held.size() < most) ws.held.resize(most);
  ws.tried.reserve(most * most);
  core_1 = ws.core_1.data();
  core_2 = ws.core_2.data();
  both_ways = !g2.Symmetric();
  if (n1 > n2) return 0;
  ws.clean = false;
  return g1.Labelled() ? Walk<true>() : Walk<false>();
}

template <typename Compatible, typename Visitor, typename Poll>
template <bool Labels>
uint64_t OrderedMonoSearch<Compatible, Visitor, Poll>::Walk() {
  const int n1 = g1.n;

  uint64_t count = 0;
  int d = 0;
  bool entered = false;
  for (;;) {
    frame& f = ws.frames[static_cast<std::size_t>(d)];
    if (!entered) {
      if (d == n1) {
        ++count;
        if (visitor(n1, ws.identity.data(), core_1)) return Unwind(d, count);
      } else {
        Enter(d, f);
        if (d == 0) {
          f.next = std::min(root_begin, f.count);
          f.count = std::min(root_end, f.count);
        } else if (d == 1 && second_parts > 1) {
          const uint64_t count = f.count;
          f.next = static_cast<uint32_t>(count * second_part / second_parts);
          f.count = static_cast<uint32_t>(count * (second_part + 1) / second_parts);
        }
        entered = true;
      }
    }
    if (entered && d < n1) {
      const OrderedMonoPlan::step& st = plan.Step(d);
      uint32_t p = f.next;
      for (; p < f.count; ++p) {
        if (poll()) {
          stopped = true;
          return Unwind(d, count);
        }
        const node_id w = f.candidates ? f.candidates[p] : static_cast<node_id>(p);
        // The root pair of a slice other than the first was tested by the
        // first: its tests are not counted again.
        const uint32_t before = tests;
        const bool fits = Fits<Labels>(st, f, p, w);
        if (d == 0 && second_part > 0) tests = before;
        if (fits) break;
      }
      if (p < f.count) {
        const node_id w = f.candidates ? f.candidates[p] : static_cast<node_id>(p);
        f.next = p + 1;
        f.n2 = w;
        core_1[st.node] = w;
        core_2[w] = st.node;
        ++d;
        entered = false;
        continue;
      }
    }
    if (d == 0) break;
    --d;
    const frame& parent = ws.frames[static_cast<std::size_t>(d)];
    core_1[plan.Step(d).node] = NULL_NODE;
    core_2[parent.n2] = NULL_NODE;
    entered = true;
  }
  return Unwind(0, count);
}

template <typename Compatible, typename Visitor, typename Poll>
uint64_t OrderedMonoSearch<Compatible, Visitor, Poll>::Unwind(int d, uint64_t count) {
  for (int k = 0; k < d; ++k) {
    core_1[plan.Step(k).node] = NULL_NODE;
    core_2[ws.frames[static_cast<std::size_t>(k)].n2] = NULL_NODE;
  }
  ws.clean = true;
  return count;
}

#endif
