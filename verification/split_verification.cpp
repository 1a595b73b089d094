#include "verification/split_verification.h"

#include <tbb/parallel_pipeline.h>

#include <algorithm>
#include <cmath>
#include <atomic>
#include <memory>

#include "TesseraLibrary/handover.h"
#include "TesseraLibrary/worker_arena.h"
#include "flat_graph.h"
#include "verification/candidate_verifier.h"
#include "verification/worker_verifiers.h"

namespace {

// What the search of one range handed on, kept until it is its turn: the
// uses of its section and its maps as ids, n of each per map.
class range_sink : public map_sink {
 public:
  void candidate_begin(unsigned int) override {}
  void section(unsigned int uses) override { m_uses = uses; }
  bool map(int n, const node_id* query_ids, const node_id* graph_ids) override {
    m_n = n;
    m_query.insert(m_query.end(), query_ids, query_ids + n);
    m_graph.insert(m_graph.end(), graph_ids, graph_ids + n);
    return true;
  }
  void candidate_end(const candidate_result& result) override { m_result = result; }
  bool ok() const override { return true; }

  unsigned int uses() const { return m_uses; }
  const candidate_result& result() const { return m_result; }
  // Hands the maps on; false when the sink failed.
  bool replay(map_sink& sink) const {
    for (std::size_t at = 0; at < m_graph.size(); at += static_cast<std::size_t>(m_n))
      if (!sink.map(m_n, m_query.data() + at, m_graph.data() + at)) return false;
    return true;
  }

 private:
  unsigned int m_uses = 0;
  int m_n = 0;
  std::vector<node_id> m_query, m_graph;
  candidate_result m_result;
};

// A part of the search: the root's graph vertices begin .. end-1, and below
// each of them the part-th of `parts` slices of the next state's
// candidates.
struct piece {
  uint32_t begin, end;
  uint32_t part, parts;
};

struct range {
  piece where;
  range_sink held;
};

// The work below each graph vertex as the root's partner, estimated by the
// walks the search makes: the first few query vertices of its placement
// order as a tree (each hung below the first vertex placed before it that
// it is joined to), and below a graph vertex, for each tree child, the sum
// of that child's estimate over the graph vertex's neighbours; a vertex of
// another label weighs nothing. So a star's centre on a hub weighs its
// degree cubed and a path's end next to hubs weighs their neighbourhoods,
// as the maps below them do, where the degree alone is off by orders of
// magnitude. Query vertices further down the order multiply every vertex's
// weight alike, which changes no share, so they are left out.
std::vector<double> root_weights(const FlatGraph& g, const uint32_t* labels,
                                 const candidate_verifier& verifier) {
  const std::size_t n = static_cast<std::size_t>(g.n);
  const FlatGraph& q = verifier.query_graph();
  const uint32_t* query_labels = verifier.query_labels();
  std::vector<node_id> order = verifier.placement_order();
  const std::size_t most_placed = 5;
  if (order.size() > most_placed) order.resize(most_placed);
  const std::size_t k = order.size();
  // parent[i] < i; out[i]: the tree edge runs from the parent to vertex i.
  std::vector<int> parent(k, -1);
  std::vector<bool> out(k, true);
  for (std::size_t i = 1; i < k; ++i)
    for (std::size_t j = 0; j < i && parent[i] < 0; ++j)
      if (q.HasEdge(order[j], order[i]) || q.HasEdge(order[i], order[j])) {
        parent[i] = static_cast<int>(j);
        out[i] = q.HasEdge(order[j], order[i]);
      }
  // estimate[i][v]: the tree below order[i] with order[i] on v.
  std::vector<std::vector<double>> estimate(k, std::vector<double>(n, 1.0));
  for (std::size_t i = k; i-- > 0;) {
    std::vector<double>& mine = estimate[i];
    for (std::size_t v = 0; v < n; ++v)
      if (labels[v] != query_labels[order[i]]) mine[v] = 0;
    if (i == 0 || parent[i] < 0) continue;
    std::vector<double>& above = estimate[static_cast<std::size_t>(parent[i])];
    for (std::size_t v = 0; v < n; ++v) {
      if (above[v] == 0) continue;
      const node_id u = static_cast<node_id>(v);
      const uint32_t* start = out[i] ? g.out_start : g.in_start;
      const node_id* next = out[i] ? g.out : g.in;
      double sum = 0;
      for (uint32_t e = start[u]; e < start[u + 1]; ++e) sum += mine[next[e]];
      above[v] *= sum;
    }
  }
  return k ? estimate[0] : std::vector<double>(n, 1.0);
}

// Pieces in the order of the search, of about equal estimated work
// (root_weights; every root vertex also costs its degree in tests). A root
// vertex that weighs more than a share is cut below it into slices of the
// next state's candidates, up to one per candidate (a star query whose
// centre only a hub can take has all its work under that one vertex). Many
// more pieces than workers, since a weight is only a guess.
std::vector<piece> cut_pieces(const argedit_map& graphs, unsigned int graph_id,
                              unsigned int threads, const candidate_verifier& verifier) {
  argedit_map::flat_entry entry;
  std::vector<piece> pieces;
  if (!graphs.get_flat(graph_id, entry) || entry.graph.n == 0) {
    pieces.push_back(piece{0, UINT32_MAX, 0, 1});
    return pieces;
  }
  const FlatGraph& g = entry.graph;
  const uint32_t n = static_cast<uint32_t>(g.n);
  auto degree = [&g](uint32_t v) {
    return static_cast<uint64_t>(g.OutCount(static_cast<node_id>(v))) +
           static_cast<uint64_t>(g.InCount(static_cast<node_id>(v)));
  };
  const std::vector<double> below = root_weights(g, entry.labels, verifier);
  std::vector<double> weight(n);
  double total = 0;
  for (uint32_t v = 0; v < n; ++v) total += weight[v] = 1 + static_cast<double>(degree(v)) + below[v];
  const double share = total / (64.0 * threads);
  uint32_t begin = 0;
  double held = 0;
  for (uint32_t v = 0; v < n; ++v) {
    const double w = weight[v];
    if (w > share && degree(v) > 1) {
      if (begin < v) pieces.push_back(piece{begin, v, 0, 1});
      const uint32_t parts =
          static_cast<uint32_t>(std::min<double>(static_cast<double>(degree(v)), std::ceil(w / share)));
      for (uint32_t k = 0; k < parts; ++k) pieces.push_back(piece{v, v + 1, k, parts});
      begin = v + 1;
      held = 0;
      continue;
    }
    held += w;
    if (held >= share) {
      pieces.push_back(piece{begin, v + 1, 0, 1});
      begin = v + 1;
      held = 0;
    }
  }
  if (begin < n || pieces.empty()) pieces.push_back(piece{begin, n, 0, 1});
  // The last piece takes whatever lies beyond, as the whole search would.
  pieces.back().end = UINT32_MAX;
  return pieces;
}

}  // namespace

bool splits_inside(const verify_plan& plan) {
  return plan.mode != verify_mode::first_match && plan.counts_every_map();
}

bool verify_inside(argedit_map& graphs, ARGEdit& query, unsigned int graph_id,
                   const TesseraLibrary::matrix_view& matrix, const verify_plan& plan,
                   map_sink& sink, SearchStop* stop, const std::vector<uint64_t>* order_weights) {
  const unsigned int threads = plan.threads;
  worker_verifiers verifiers(graphs, query, plan, stop, order_weights);
  const std::vector<piece> pieces = cut_pieces(graphs, graph_id, threads, verifiers.local());
  std::size_t next = 0;
  std::atomic<bool> ok{true};
  bool begun = false;
  bool sectioned = false;
  candidate_result total;
  total.graph_id = graph_id;
  total.complete = true;

  const char cut_stage = 0, commit_stage = 0;
  auto cut = [&](tbb::flow_control& fc) -> range* {
    TesseraLibrary::take_over_setup();
    TesseraLibrary::handover_scope stage(&cut_stage, &cut_stage);
    if (next >= pieces.size() || !ok.load(std::memory_order_relaxed)) {
      fc.stop();
      return nullptr;
    }
    range* r = new range;
    r->where = pieces[next++];
    TesseraLibrary::hand_over(r);
    return r;
  };
  auto search = [&](range* r) {
    TesseraLibrary::take_over_setup();
    TesseraLibrary::handover_scope token(r, r);
    candidate_verifier& verifier = verifiers.local();
    verifier.set_root_range(r->where.begin, r->where.end, r->where.part, r->where.parts);
    verifier.verify(graph_id, matrix, plan, r->held);
    return r;
  };
  auto commit = [&](range* r) {
    TesseraLibrary::take_over_setup();
    TesseraLibrary::handover_scope token(r, &commit_stage, &commit_stage);
    std::unique_ptr<range> owned(r);
    if (!ok.load(std::memory_order_relaxed)) return;
    if (!begun) {
      sink.candidate_begin(graph_id);
      begun = true;
    }
    // One search opens one section, before its first map, whatever range
    // that map is in.
    if (r->held.uses() && !sectioned) {
      sink.section(r->held.uses());
      sectioned = true;
    }
    if (!r->held.replay(sink)) ok.store(false);
    const candidate_result& part = r->held.result();
    total.matches += part.matches;
    total.comparisons += part.comparisons;
    total.complete = total.complete && part.complete;
  };

  const tbb::filter<void, void> chain =
      tbb::make_filter<void, range*>(tbb::filter_mode::serial_in_order, cut) &
      tbb::make_filter<range*, range*>(tbb::filter_mode::parallel, search) &
      tbb::make_filter<range*, void>(tbb::filter_mode::serial_in_order, commit);
  TesseraLibrary::hand_over_setup();
  TesseraLibrary::on_workers(threads, [&] { tbb::parallel_pipeline(4 * threads, chain); });
  TesseraLibrary::take_over(&cut_stage);
  TesseraLibrary::take_over(&commit_stage);
  if (!begun) sink.candidate_begin(graph_id);
  total.matched = total.matches > 0;
  if (stop && stop->Raised()) total.complete = false;
  sink.candidate_end(total);
  return ok.load() && sink.ok();
}
