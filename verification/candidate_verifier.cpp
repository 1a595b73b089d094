/*
 * Searches one database graph at a time for the maps of a fixed query into it and reports the
 * outcome of each candidate to a map_sink. The constructor flattens the query and turns its labels
 * into ids, candidate() supplies a graph in the same form, and center_multi() or label() chooses
 * the test that decides which vertices may be paired. From there search() goes down through
 * run_with_lines and run_search to one template instance, whose visitor counts maps, hands them on
 * and ends the walk at the cap. Plans, settings and scratch memory are members reused by
 * successive searches, so one object can run only one search at a time.
 */
#include "verification/candidate_verifier.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <map>
#include <tuple>

#include "TesseraLibrary/candidate_list.h"
#include "matching_order.h"
#include "verification/comparators.h"
#include "verification/matches_file.h"
#include "verification/point.h"

namespace {

// Only an assert calls this, so a build with NDEBUG leaves it without a caller; the attribute
// keeps that build free of a warning.
[[maybe_unused]] bool matrix_covers(const TesseraLibrary::matrix_view& matrix,
                                    const std::vector<int>& rows, int graph_nodes) {
  for (int row : rows)
    if (row < 0 || static_cast<size_t>(row) >= matrix.rows() ||
        matrix.columns() < static_cast<size_t>(graph_nodes))
      return false;
  return true;
}

// The comparators of nardo_match on label ids: multi_point_comparator and
// string_point_comparator. rows[u] is the matrix row of query node u.
struct center_multi_compatible {
  const uint32_t* query_labels;
  const uint32_t* graph_labels;
  // One pointer per query node, already resolved to its matrix row, so a test costs one label
  // comparison and one entry lookup. The label is compared first and the matrix is read only when
  // it agrees.
  const uint64_t* const* rows;
  bool operator()(node_id u, node_id v) const {
    return query_labels[u] == graph_labels[v] && TesseraLibrary::matrix_view::entry(rows[u], v);
  }
};

// The test without a matrix: any two vertices with equal label ids may be paired, and the search
// itself checks the edges.
struct label_compatible {
  const uint32_t* query_labels;
  const uint32_t* graph_labels;
  bool operator()(node_id u, node_id v) const { return query_labels[u] == graph_labels[v]; }
};

typedef candidate_verifier::line_kind line_kind;

// The visitors of nardo_match (my_visitor, my_visitor_count, light_visitor)
// in one: cap maps stop the search (0: none does), Lines says which maps met
// are handed on. A sink that has failed stops the search at once.
template <line_kind Lines>
struct map_visitor {
  map_sink* sink;
  // With cap 1 the first map ends the search; with cap 0 the count never ends it.
  uint64_t cap;
  uint64_t count = 0;

  // Returning true tells the search to stop. The map is counted before it is handed on, so the
  // count includes a map the sink failed to take, and first_line can recognise the first map by
  // count being 1.
  bool operator()(int n, const node_id* c1, const node_id* c2) {
    ++count;
    if (Lines == candidate_verifier::all_lines ||
        (Lines == candidate_verifier::first_line && count == 1)) {
      if (!sink->map(n, c1, c2)) return true;
    }
    return cap != 0 && count >= cap;
  }
};

// The searches a verifier can run, with their scratch: the VF2 walk, or
// the ordered search when there is an ordered plan; polling stop when
// there is one.
struct search_tools {
  const VF2MonoFlatPlan* plan;
  VF2MonoFlatWorkspace* workspace;
  // Null selects the VF2 walk with plan and workspace; otherwise this plan and ordered_workspace
  // are used.
  const OrderedMonoPlan* ordered;
  OrderedMonoWorkspace* ordered_workspace;
  SearchStop* stop;
  bool induced;
  // Graph vertices tried for the root, end exclusive; 0 and UINT32_MAX stand for the whole range.
  uint32_t root_begin, root_end;
  uint32_t second_part, second_parts;
};

// The searches of --order, --timeout, --induced and of a part of the root,
// apart from the default one so that this one is compiled as it would be
// alone.
template <line_kind Lines, typename Compatible>
[[gnu::noinline]] uint64_t run_other_search(const FlatGraph& query, const FlatGraph& graph,
                                            Compatible& compatible, map_sink& sink, uint64_t cap,
                                            const search_tools& tools, uint32_t& tests) {
  typedef map_visitor<Lines> visitor_t;
  visitor_t visitor{&sink, cap};
  // Polling is a template parameter of the search, so the four combinations of walk and stop are
  // four different types and need a branch each. In each branch the settings must be made before
  // Run, and Tests is read after it. A new setting has to be added to all four.
  if (tools.ordered && tools.stop) {
    OrderedMonoSearch<Compatible, visitor_t, StopPoll> search(*tools.ordered, query, graph,
                                                              compatible, visitor,
                                                              *tools.ordered_workspace,
                                                              StopPoll(tools.stop));
    search.SetInduced(tools.induced);
    search.SetRootRange(tools.root_begin, tools.root_end);
    search.SetSecondSlice(tools.second_part, tools.second_parts);
    search.Run();
    tests = search.Tests();
  } else if (tools.ordered) {
    OrderedMonoSearch<Compatible, visitor_t> search(*tools.ordered, query, graph, compatible,
                                                    visitor, *tools.ordered_workspace);
    search.SetInduced(tools.induced);
    search.SetRootRange(tools.root_begin, tools.root_end);
    search.SetSecondSlice(tools.second_part, tools.second_parts);
    search.Run();
    tests = search.Tests();
  } else if (tools.stop) {
    VF2MonoFlatSearch<Compatible, visitor_t, StopPoll> search(
        query, graph, compatible, visitor, *tools.workspace, tools.plan, StopPoll(tools.stop));
    search.SetInduced(tools.induced);
    search.SetRootRange(tools.root_begin, tools.root_end);
    search.SetSecondSlice(tools.second_part, tools.second_parts);
    search.Run();
    tests = search.Tests();
  } else {
    VF2MonoFlatSearch<Compatible, visitor_t> search(query, graph, compatible, visitor,
                                                     *tools.workspace, tools.plan);
    search.SetInduced(tools.induced);
    search.SetRootRange(tools.root_begin, tools.root_end);
    search.SetSecondSlice(tools.second_part, tools.second_parts);
    search.Run();
    tests = search.Tests();
  }
  // The search reports its tests, but the number of maps is kept by the visitor.
  return visitor.count;
}

// Takes the plain VF2 search when every setting has its default value and passes anything else to
// run_other_search.
template <line_kind Lines, typename Compatible>
uint64_t run_search(const FlatGraph& query, const FlatGraph& graph, Compatible& compatible,
                    map_sink& sink, uint64_t cap, const search_tools& tools, uint32_t& tests) {
  // This condition has to name every setting that run_other_search applies: one left out would be
  // silently ignored, because the search below is given none of them. A slice number matters only
  // when there is more than one slice.
  if (tools.ordered || tools.stop || tools.induced || tools.root_begin != 0 ||
      tools.root_end != UINT32_MAX || tools.second_parts > 1)
    return run_other_search<Lines>(query, graph, compatible, sink, cap, tools, tests);
  map_visitor<Lines> visitor{&sink, cap};
  VF2MonoFlatSearch<Compatible, map_visitor<Lines>> search(query, graph, compatible, visitor,
                                                            *tools.workspace, tools.plan);
  search.Run();
  tests = search.Tests();
  return visitor.count;
}

// One instance of the search per stop and per line kind.
template <typename Compatible>
uint64_t run_with_lines(line_kind lines, const FlatGraph& query, const FlatGraph& graph,
                        Compatible& compatible, map_sink& sink, uint64_t cap,
                        const search_tools& tools, uint32_t& tests) {
  // Turns the run-time line kind into a template argument, so the visitor's choice of which maps
  // to hand on is settled at compile time.
  switch (lines) {
    case candidate_verifier::all_lines:
      return run_search<candidate_verifier::all_lines>(query, graph, compatible, sink, cap, tools,
                                                       tests);
    case candidate_verifier::first_line:
      return run_search<candidate_verifier::first_line>(query, graph, compatible, sink, cap,
                                                        tools, tests);
    default:
      return run_search<candidate_verifier::no_lines>(query, graph, compatible, sink, cap, tools,
                                                      tests);
  }
}

}  // namespace

candidate_verifier::candidate_verifier(argedit_map& graphs, ARGEdit& query, Method method)
    : m_graphs(graphs), m_query(query), m_method(method) {
  // Node attributes are untyped pointers, and method alone decides what they are cast to below and
  // in candidate(). A method that does not fit the way the query was read would make those casts
  // invalid.
  assert((method == method_center_multi || method == method_label) &&
         "the verification compares labels");
  // The query is flattened with the edge label table of the database graphs, so that edge labels
  // on both sides are numbered alike.
  m_query_store.Add(query, graphs.edge_labels());
  m_query_flat = m_query_store.Get(0);
  m_plan.reset(new VF2MonoFlatPlan(m_query_flat));
  const int n = query.NodeCount();
  m_query_labels.resize(static_cast<size_t>(n));
  m_query_rows.resize(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    void* attr = query.GetNodeAttr(static_cast<node_id>(i));
    if (method == method_center_multi) {
      const multi_point_t* point = static_cast<const multi_point_t*>(attr);
      // The query's labels are looked up in the table of the graphs, which makes comparing ids the
      // same as comparing texts. A label found in no graph keeps no_label, which candidate()
      // relies on.
      m_query_labels[i] = graphs.find_label(point->first.value());
      m_query_rows[i] = point->second.value();
    } else {
      m_query_labels[i] = graphs.find_label(static_cast<const Point<std::string>*>(attr)->value());
      // Without an index in the attribute, a node's own number serves as its row, so m_query_rows
      // has an entry per node with either method.
      m_query_rows[i] = i;
    }
  }
}

// Fills entry with the graph's flat form and label ids, from the map when it still has them, else
// by building them in the scratch members. A built entry points into those members and is valid
// only until the next call that builds one. Both paths return true, so the callers do not look at
// the result.
bool candidate_verifier::candidate(unsigned int graph_id, argedit_map::flat_entry& entry) {
  if (m_graphs.get_flat(graph_id, entry)) return true;
  // A handed-out entry carries the attributes the dataset reader of this
  // method creates; its labels are looked up as the query's are. A label the
  // map does not know gets an id no query label has.
  ARGEdit& graph = m_graphs.get_argedit(graph_id);
  // A fresh store drops the graph built before, so scratch memory does not grow with the number of
  // candidates.
  m_scratch_store.reset(new FlatGraphStore);
  entry.graph = m_scratch_store->Get(m_scratch_store->Add(graph, m_graphs.edge_labels()));
  m_scratch_labels.resize(static_cast<size_t>(graph.NodeCount()));
  for (int i = 0; i < graph.NodeCount(); ++i) {
    void* attr = graph.GetNodeAttr(static_cast<node_id>(i));
    const std::string& text = m_method == method_center_multi
                                  ? static_cast<const multi_point_t*>(attr)->first.value()
                                  : static_cast<const Point<std::string>*>(attr)->value();
    const uint32_t id = m_graphs.find_label(text);
    // Unknown query labels hold no_label itself. If an unknown graph label kept that value too,
    // two different texts would compare equal and give false matches, so it is moved down by one.
    m_scratch_labels[static_cast<size_t>(i)] = id == argedit_map::no_label ? id - 1 : id;
  }
  entry.labels = m_scratch_labels.data();
  return true;
}


template <typename Compatible>
candidate_verifier::outcome candidate_verifier::search(const argedit_map::flat_entry& entry,
                                                       Compatible& compatible, uint64_t cap,
                                                       line_kind lines, unsigned int uses,
                                                       map_sink& sink) {
  // The section has to be opened before the search, since the visitor hands maps to the sink while
  // the walk runs. With no_lines no map is handed on, and no section is opened either.
  if (lines != no_lines) sink.section(uses);
  const search_tools tools{m_plan.get(), &m_workspace, m_ordered.get(), &m_ordered_workspace,
                           m_stop, m_induced, m_root_begin, m_root_end, m_second_part,
                           m_second_parts};
  outcome found;
  found.maps = run_with_lines(lines, m_query_flat, entry.graph, compatible, sink, cap, tools,
                              found.tests);
  return found;
}

// Searches with labels and matrix together. It resolves the row of each query node once per
// candidate; these pointers lead into the caller's matrix, which must therefore stay alive until
// the search returns.
candidate_verifier::outcome candidate_verifier::center_multi(
    unsigned int graph_id, const TesseraLibrary::matrix_view& matrix, uint64_t cap,
    line_kind lines, unsigned int uses, map_sink& sink) {
  assert(m_method == method_center_multi && "the query carries no vertex indexes");
  argedit_map::flat_entry entry;
  candidate(graph_id, entry);
  assert(matrix_covers(matrix, m_query_rows, entry.graph.n) &&
         "the candidate matrix needs a row per query vertex and a column per graph vertex");
  // Row indexes come from the query's attributes and need not follow node order: if node 0 carries
  // index 2, m_row_of[0] is the matrix's row 2.
  m_row_of.resize(m_query_rows.size());
  for (size_t u = 0; u < m_query_rows.size(); ++u)
    m_row_of[u] = matrix.row(static_cast<size_t>(m_query_rows[u]));
  center_multi_compatible compatible{m_query_labels.data(), entry.labels, m_row_of.data()};
  return search(entry, compatible, cap, lines, uses, sink);
}

// Searches on labels alone. It needs no vertex indexes, so it also works for a query read with
// method_center_multi, which is how verify() can fall back on it.
candidate_verifier::outcome candidate_verifier::label(unsigned int graph_id, uint64_t cap,
                                                      line_kind lines, unsigned int uses,
                                                      map_sink& sink) {
  argedit_map::flat_entry entry;
  candidate(graph_id, entry);
  label_compatible compatible{m_query_labels.data(), entry.labels};
  return search(entry, compatible, cap, lines, uses, sink);
}

int candidate_verifier::by_center_multi(unsigned int graph_id,
                                        const std::vector<std::vector<bool>>& matrix,
                                        bool all_matches, bool write, map_sink& sink) {
  // The copy owns the rows that the view passed on points into, so it has to be a named local that
  // lives through the call.
  const TesseraLibrary::candidate_list copy = TesseraLibrary::single_matrix(graph_id, matrix);
  return by_center_multi(graph_id, copy.matrix(0), all_matches, write, sink);
}

// The return value depends on the mode: 1 or 0 for a first match, the number of maps for a count,
// and 0 for a written enumeration, whose maps go to the sink. The sink's result carries the count
// in all three cases.
int candidate_verifier::by_center_multi(unsigned int graph_id,
                                        const TesseraLibrary::matrix_view& matrix,
                                        bool all_matches, bool write, map_sink& sink) {
  // The routine writes an enumeration only; a first match is never written.
  const uint64_t cap = !all_matches ? 1 : write ? 0 : matches_file::max_counted;
  const bool written = all_matches && write;
  sink.candidate_begin(graph_id);
  const outcome found =
      center_multi(graph_id, matrix, cap, written ? all_lines : no_lines, use_matches, sink);
  // Only the two by_ routines add to pc_counter; verify() reports its tests through the result
  // alone.
  pc_counter += found.tests;
  candidate_result result;
  result.graph_id = graph_id;
  result.matched = found.maps > 0;
  result.matches = found.maps;
  result.comparisons = found.tests;
  sink.candidate_end(result);
  if (!all_matches) return found.maps > 0 ? 1 : 0;
  return write ? 0 : static_cast<int>(found.maps);
}

// Enumerates without a cap when writing and then returns 0; otherwise it counts up to max_counted
// and returns that count. There is no first-match mode here.
int candidate_verifier::by_label(unsigned int graph_id, bool write, map_sink& sink) {
  sink.candidate_begin(graph_id);
  const outcome found = label(graph_id, write ? 0 : matches_file::max_counted,
                              write ? all_lines : no_lines, use_matches, sink);
  pc_counter += found.tests;
  candidate_result result;
  result.graph_id = graph_id;
  result.matched = found.maps > 0;
  result.matches = found.maps;
  result.comparisons = found.tests;
  sink.candidate_end(result);
  return write ? 0 : static_cast<int>(found.maps);
}

candidate_result candidate_verifier::verify(unsigned int graph_id,
                                            const std::vector<std::vector<bool>>& matrix,
                                            const verify_plan& plan, map_sink& sink) {
  const TesseraLibrary::candidate_list copy = TesseraLibrary::single_matrix(graph_id, matrix);
  return verify(graph_id, copy.matrix(0), plan, sink);
}

// Brackets each candidate with one candidate_begin and one candidate_end on every path, including
// the early return, so the sink can pair them. The plan's mode picks the cap, and its other fields
// decide which maps are handed on and for which uses.
candidate_result candidate_verifier::verify(unsigned int graph_id,
                                            const TesseraLibrary::matrix_view& matrix,
                                            const verify_plan& plan, map_sink& sink) {
  assert(plan.method == m_method && "the plan verifies with another method than the query's");
  candidate_result result;
  result.graph_id = graph_id;
  sink.candidate_begin(graph_id);
  // Past the limit a candidate is not searched; it still reports, so every
  // candidate has its result.
  if (m_stop && m_stop->Raised()) {
    sink.candidate_end(result);
    return result;
  }
  const bool write = plan.write_matches;
  const bool maps = plan.maps;
  // Multiplying by a bool keeps the flag or gives 0, so uses can be put together without branches.
  // Writing matches and vertex sets but no maps, for example, gives use_matches | use_sets.
  const unsigned int wanted = use_maps * maps;
  outcome found;
  if (plan.mode != verify_mode::first_match) {
    // Counted maps are at most the cap, and so are the mapped ones.
    const uint64_t cap = plan.mode == verify_mode::every_map ? 0 : plan.cap;
    // One search serves all the uses: each map is handed on once, and the section's uses tell the
    // sink what it is for.
    const line_kind lines = write || maps || plan.vertex_sets ? all_lines : no_lines;
    const unsigned int uses = use_matches * write | wanted | use_sets * plan.vertex_sets;
    found = plan.label_matcher() ? label(graph_id, cap, lines, uses, sink)
                                 : center_multi(graph_id, matrix, cap, lines, uses, sink);
    result.matched = found.maps > 0;
    // With a cap of 1000, 999 maps are known to be all of them, while 1000 are marked incomplete
    // even if no further one exists.
    result.matches = found.maps;
    // A count that stopped at the cap may have stopped short.
    result.complete = cap == 0 || found.maps < cap;
  } else if (!plan.label_matcher()) {
    // A cap of 1 is enough here, as only the existence of a map is asked for.
    found = center_multi(graph_id, matrix, 1, maps ? first_line : no_lines, wanted, sink);
    result.matched = found.maps > 0;
    // Finding nothing after the limit was raised does not show that there is no map, and a second
    // search must not start then.
    if (!result.matched && !(m_stop && m_stop->Raised())) {
      // The label matcher, as its routine runs here: written matches are
      // not counted, so the graph only matches when they are counted.
      const uint32_t first_tests = found.tests;
      const line_kind lines = write ? all_lines : maps ? first_line : no_lines;
      // When writing, the cap is 0 so that every map reaches the matches file, and the result
      // stays unmatched whatever is found. When not writing, the search counts up to the plan's
      // cap and a single map makes the graph match.
      found = label(graph_id, write ? 0 : plan.cap, lines, write ? use_matches : wanted, sink);
      // The assignment above replaced the first outcome, so its tests are added back: 40 tests
      // without a map followed by 25 in the label search are reported as 65 comparisons.
      found.tests += first_tests;
      result.matched = !write && found.maps > 0;
    }
    // A first match reports 1 or 0, not the number of maps the label search may have counted on
    // its way to the cap.
    result.matches = result.matched ? 1 : 0;
  } else {
    // A first match with the label matcher: its count, never written,
    // tells whether the candidate matches; its first map is the witness.
    found = label(graph_id, plan.cap, maps ? first_line : no_lines, wanted, sink);
    result.matched = found.maps > 0;
    result.matches = result.matched ? 1 : 0;
  }
  result.comparisons = found.tests;
  // A search the limit may have cut short has not seen every map.
  if (m_stop && m_stop->Raised()) result.complete = false;
  sink.candidate_end(result);
  return result;
}

// Adds to what weights already holds, so calling it for several graphs sums their counts per query
// node. A null matrix leaves labels and degrees as the only conditions.
void candidate_verifier::add_weights(unsigned int graph_id,
                                     const TesseraLibrary::matrix_view* matrix,
                                     std::vector<uint64_t>& weights) {
  argedit_map::flat_entry entry;
  candidate(graph_id, entry);
  const FlatGraph& g = entry.graph;
  // The vector only ever grows here; sums from earlier calls are kept, and new places start at 0.
  if (weights.size() < m_query_labels.size()) weights.resize(m_query_labels.size(), 0);
  // On a graph of the query's own size the ordered search pairs only equal
  // degrees, and so does the count.
  const bool exact = FillsTarget(m_query_flat, g);
  // Query nodes of one label, degrees and matrix row (by content) have one
  // count: a large query of few kinds of node costs a pass per kind over the
  // graph, not one per node.
  const size_t words = (static_cast<size_t>(g.n) + 63) / 64;
  // Masks the bits of the last word that belong to real columns. For 70 vertices there are 2 words
  // and the mask is (1 << 6) - 1 = 63. A multiple of 64 uses the whole word and is handled apart,
  // because shifting a 64-bit value by 64 is undefined.
  const uint64_t last = g.n % 64 ? (uint64_t(1) << (g.n % 64)) - 1 : ~uint64_t(0);
  // Compares rows by content but leaves out the padding bits after the last column. A null row
  // equals only another null, and the test for zero words keeps words - 1 from wrapping around.
  auto same_row = [&](const uint64_t* a, const uint64_t* b) {
    if (a == b) return true;
    if (!a || !b || words == 0) return !a && !b;
    return std::memcmp(a, b, (words - 1) * sizeof(uint64_t)) == 0 &&
           ((a[words - 1] ^ b[words - 1]) & last) == 0;
  };
  // Applies the same mask as same_row, so rows that compare equal also hash equal; otherwise equal
  // nodes would land under different keys and be counted again. A null row hashes to 0.
  auto row_hash = [&](const uint64_t* row) {
    uint64_t h = 0;
    for (size_t i = 0; row && i < words; ++i)
      h = (h ^ (i + 1 < words ? row[i] : row[i] & last)) * 0x9E3779B97F4A7C15ull;
    return h;
  };
  // The row is borrowed from the matrix, which outlives this table since both are used only within
  // the call.
  struct kind {
    const uint64_t* row;
    uint64_t count;
  };
  // The key holds only a hash of the row, so different rows can share one; the list under each key
  // keeps them apart and is searched with same_row.
  std::map<std::tuple<uint32_t, int, int, uint64_t>, std::vector<kind>> counted;
  for (size_t u = 0; u < m_query_labels.size(); ++u) {
    const node_id q = static_cast<node_id>(u);
    const int out = m_query_flat.OutCount(q), in = m_query_flat.InCount(q);
    const uint64_t* row = matrix ? matrix->row(static_cast<size_t>(m_query_rows[u])) : nullptr;
    std::vector<kind>& kinds = counted[std::make_tuple(m_query_labels[u], out, in, row_hash(row))];
    const auto known = std::find_if(kinds.begin(), kinds.end(),
                                    [&](const kind& k) { return same_row(k.row, row); });
    if (known != kinds.end()) {
      weights[u] += known->count;
      continue;
    }
    // One pass over the graph for a kind not met before. Degrees may be larger than the query
    // node's, since a map need not use all edges of the graph; with exact they must be equal.
    uint64_t count = 0;
    for (node_id v = 0; v < static_cast<node_id>(g.n); ++v)
      if (entry.labels[v] == m_query_labels[u] && g.OutCount(v) >= out && g.InCount(v) >= in &&
          (!exact || (g.OutCount(v) == out && g.InCount(v) == in)) &&
          (!row || TesseraLibrary::matrix_view::entry(row, v)))
        ++count;
    kinds.push_back(kind{row, count});
    weights[u] += count;
  }
}

// Works on a copy fitted to one weight per query node, so a short or empty vector counts as zeros
// at its end. Each call replaces the earlier order.
void candidate_verifier::use_order(const std::vector<uint64_t>& weights) {
  std::vector<uint64_t> w = weights;
  w.resize(m_query_labels.size(), 0);
  m_ordered.reset(new OrderedMonoPlan(m_query_flat, MatchingOrder(m_query_flat, w)));
  // Whether m_ordered is null is what search() and placement_order() go by, so an unusable plan
  // has to be dropped to bring back the default walk.
  if (!m_ordered->Usable()) m_ordered.reset();
}

// Asks the ordered plan first, then the VF2 plan, the same precedence the searches use, and falls
// back on a breadth-first walk when neither fixes an order.
std::vector<node_id> candidate_verifier::placement_order() const {
  const int n = m_query_flat.n;
  std::vector<node_id> order;
  order.reserve(static_cast<std::size_t>(n));
  if (m_ordered) {
    for (int d = 0; d < m_ordered->Size(); ++d) order.push_back(m_ordered->Step(d).node);
    return order;
  }
  if (m_plan->Usable()) {
    for (int d = 0; d < n; ++d) order.push_back(m_plan->Step(d).node);
    return order;
  }
  std::vector<bool> seen(static_cast<std::size_t>(n), false);
  // Starting again from every node not yet seen brings in the other components, so the order holds
  // each node exactly once.
  for (int start = 0; start < n; ++start) {
    if (seen[start]) continue;
    seen[start] = true;
    order.push_back(static_cast<node_id>(start));
    // The order doubles as the queue: the loop begins at the node just added and reads its size
    // anew each round, so nodes appended by visit are walked too.
    for (std::size_t at = order.size() - 1; at < order.size(); ++at) {
      const node_id u = order[at];
      auto visit = [&](const node_id* from, const node_id* to) {
        for (const node_id* w = from; w != to; ++w)
          if (!seen[*w]) {
            seen[*w] = true;
            order.push_back(*w);
          }
      };
      // Outgoing neighbours come before incoming ones, and edge direction does not limit the walk.
      // With edges 0 to 1 and 2 to 0 and a lone node 3, the order is 0, 1, 2, 3.
      visit(m_query_flat.out + m_query_flat.out_start[u], m_query_flat.out + m_query_flat.out_start[u + 1]);
      visit(m_query_flat.in + m_query_flat.in_start[u], m_query_flat.in + m_query_flat.in_start[u + 1]);
    }
  }
  return order;
}
