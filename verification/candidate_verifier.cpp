#include "verification/candidate_verifier.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "TesseraLibrary/matrix_list.h"
#include "matching_order.h"
#include "verification/comparators.h"
#include "verification/matches_file.h"
#include "verification/point.h"

namespace {

// A section is handed to the sink whenever this much of it is buffered, so
// a graph with very many matches needs no more memory than one without.
const size_t flush_at = 1 << 20;

typedef candidate_verifier::text_buffer text_buffer;

// The digits of the node numbers of every graph of the data sets in view,
// looked up rather than divided out.
struct small_numbers {
  static const unsigned int count = 1000;
  char text[count][4];
  unsigned char length[count];
  small_numbers() {
    for (unsigned int v = 0; v < count; ++v)
      length[v] = static_cast<unsigned char>(matches_file::put_uint(text[v], v) - text[v]);
  }
};
const small_numbers numbers;

inline char* put_node(char* out, node_id v) {
  if (v >= small_numbers::count) return matches_file::put_uint(out, v);
  std::memcpy(out, numbers.text[v], 4);  // whole entry: cheaper than its length
  return out + numbers.length[v];
}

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
  const uint64_t* const* rows;
  bool operator()(node_id u, node_id v) const {
    return query_labels[u] == graph_labels[v] && TesseraLibrary::matrix_view::entry(rows[u], v);
  }
};

struct label_compatible {
  const uint32_t* query_labels;
  const uint32_t* graph_labels;
  bool operator()(node_id u, node_id v) const { return query_labels[u] == graph_labels[v]; }
};

// Where the lines of a section go while it is searched.
struct section_out {
  text_buffer* text;
  result_sink* sink;
  bool to_matches_file, to_mappings;

  void hand_over() {
    sink->section_text(text->data.get(), text->size, to_matches_file, to_mappings);
    text->size = 0;
  }
};

typedef candidate_verifier::line_kind line_kind;

// The visitors of nardo_match (my_visitor, my_visitor_count, light_visitor)
// in one: Cap maps stop the search (0: none does), Lines says which maps met
// are written. A full buffer goes to the sink at once; it holds maps by
// then, so the section is a matching graph's.
template <unsigned int Cap, line_kind Lines>
struct map_visitor {
  section_out* out;
  uint64_t count = 0;

  bool operator()(int n, const node_id* c1, const node_id* c2) {
    ++count;
    if (Lines == candidate_verifier::all_lines ||
        (Lines == candidate_verifier::first_line && count == 1)) {
      text_buffer& text = *out->text;
      // c1[i] is i: a complete mapping lists every query vertex in order.
      const size_t prefixes = text.prefix_start[static_cast<size_t>(n)];
      char* at = text.room(prefixes + 7 * static_cast<size_t>(n) + 1);
      char* const begin = at;
      const char* prefix = text.prefixes.data();
      const uint32_t* start = text.prefix_start.data();
      for (int i = 0; i < n; ++i) {
        const uint32_t from = start[c1[i]], to = start[c1[i] + 1];
        for (uint32_t k = from; k < to; ++k) *at++ = prefix[k];
        at = put_node(at, c2[i]);
        *at++ = ')';
      }
      *at++ = '\n';
      text.size += static_cast<size_t>(at - begin);
      if (text.size >= flush_at) {
        out->hand_over();
        if (!out->sink->ok()) return true;
      }
    }
    return Cap != 0 && count >= Cap;
  }
};

// The searches a verifier can run, with their scratch: the VF2 walk, or
// the ordered search when there is an ordered plan; polling stop when
// there is one.
struct search_tools {
  const VF2MonoFlatPlan* plan;
  VF2MonoFlatWorkspace* workspace;
  const OrderedMonoPlan* ordered;
  OrderedMonoWorkspace* ordered_workspace;
  SearchStop* stop;
};

// The searches of --order and --timeout, apart from the default one so
// that this one is compiled as it would be alone.
template <unsigned int Cap, line_kind Lines, typename Compatible>
[[gnu::noinline]] uint64_t run_other_search(const FlatGraph& query, const FlatGraph& graph,
                                            Compatible& compatible, section_out& out,
                                            const search_tools& tools, uint32_t& tests) {
  typedef map_visitor<Cap, Lines> visitor_t;
  visitor_t visitor{&out};
  if (tools.ordered && tools.stop) {
    OrderedMonoSearch<Compatible, visitor_t, StopPoll> search(*tools.ordered, query, graph,
                                                              compatible, visitor,
                                                              *tools.ordered_workspace,
                                                              StopPoll(tools.stop));
    search.Run();
    tests = search.Tests();
  } else if (tools.ordered) {
    OrderedMonoSearch<Compatible, visitor_t> search(*tools.ordered, query, graph, compatible,
                                                    visitor, *tools.ordered_workspace);
    search.Run();
    tests = search.Tests();
  } else {
    VF2MonoFlatSearch<Compatible, visitor_t, StopPoll> search(
        query, graph, compatible, visitor, *tools.workspace, tools.plan, StopPoll(tools.stop));
    search.Run();
    tests = search.Tests();
  }
  return visitor.count;
}

template <unsigned int Cap, line_kind Lines, typename Compatible>
uint64_t run_search(const FlatGraph& query, const FlatGraph& graph, Compatible& compatible,
                    section_out& out, const search_tools& tools, uint32_t& tests) {
  if (tools.ordered || tools.stop)
    return run_other_search<Cap, Lines>(query, graph, compatible, out, tools, tests);
  map_visitor<Cap, Lines> visitor{&out};
  VF2MonoFlatSearch<Compatible, map_visitor<Cap, Lines>> search(query, graph, compatible, visitor,
                                                                 *tools.workspace, tools.plan);
  search.Run();
  tests = search.Tests();
  return visitor.count;
}

// One instance of the search per stop and per line kind.
template <unsigned int Cap, typename Compatible>
uint64_t run_with_lines(line_kind lines, const FlatGraph& query, const FlatGraph& graph,
                        Compatible& compatible, section_out& out, const search_tools& tools,
                        uint32_t& tests) {
  switch (lines) {
    case candidate_verifier::all_lines:
      return run_search<Cap, candidate_verifier::all_lines>(query, graph, compatible, out, tools,
                                                            tests);
    case candidate_verifier::first_line:
      return run_search<Cap, candidate_verifier::first_line>(query, graph, compatible, out, tools,
                                                             tests);
    default:
      return run_search<Cap, candidate_verifier::no_lines>(query, graph, compatible, out, tools,
                                                           tests);
  }
}

}  // namespace

candidate_verifier::candidate_verifier(argedit_map& graphs, ARGEdit& query, Method method)
    : m_graphs(graphs), m_query(query), m_method(method) {
  assert((method == method_center_multi || method == method_label) &&
         "the verification compares labels");
  m_query_store.Add(query, graphs.edge_labels());
  m_query_flat = m_query_store.Get(0);
  m_plan.reset(new VF2MonoFlatPlan(m_query_flat));
  const int n = query.NodeCount();
  m_query_labels.resize(static_cast<size_t>(n));
  m_query_rows.resize(static_cast<size_t>(n));
  m_buffer.prefix_start.push_back(0);
  for (int i = 0; i < n; ++i) {
    char text[16] = {'('};
    char* end = matches_file::put_uint(text + 1, static_cast<unsigned int>(i));
    *end++ = ',';
    m_buffer.prefixes.insert(m_buffer.prefixes.end(), text, end);
    m_buffer.prefix_start.push_back(static_cast<uint32_t>(m_buffer.prefixes.size()));
  }
  for (int i = 0; i < n; ++i) {
    void* attr = query.GetNodeAttr(static_cast<node_id>(i));
    if (method == method_center_multi) {
      const multi_point_t* point = static_cast<const multi_point_t*>(attr);
      m_query_labels[i] = graphs.find_label(point->first.value());
      m_query_rows[i] = point->second.value();
    } else {
      m_query_labels[i] = graphs.find_label(static_cast<const Point<std::string>*>(attr)->value());
      m_query_rows[i] = i;
    }
  }
}

char* candidate_verifier::text_buffer::room(size_t n) {
  if (capacity - size < n) {
    const size_t wanted = std::max(size + n, std::max(2 * capacity, flush_at + 4096));
    std::unique_ptr<char[]> bigger(new char[wanted]);
    if (size) std::memcpy(bigger.get(), data.get(), size);
    data.swap(bigger);
    capacity = wanted;
  }
  return data.get() + size;
}

bool candidate_verifier::candidate(unsigned int graph_id, argedit_map::flat_entry& entry) {
  if (m_graphs.get_flat(graph_id, entry)) return true;
  // A handed-out entry carries the attributes the dataset reader of this
  // method creates; its labels are looked up as the query's are. A label the
  // map does not know gets an id no query label has.
  ARGEdit& graph = m_graphs.get_argedit(graph_id);
  m_scratch_store.reset(new FlatGraphStore);
  entry.graph = m_scratch_store->Get(m_scratch_store->Add(graph, m_graphs.edge_labels()));
  m_scratch_labels.resize(static_cast<size_t>(graph.NodeCount()));
  for (int i = 0; i < graph.NodeCount(); ++i) {
    void* attr = graph.GetNodeAttr(static_cast<node_id>(i));
    const std::string& text = m_method == method_center_multi
                                  ? static_cast<const multi_point_t*>(attr)->first.value()
                                  : static_cast<const Point<std::string>*>(attr)->value();
    const uint32_t id = m_graphs.find_label(text);
    m_scratch_labels[static_cast<size_t>(i)] = id == argedit_map::no_label ? id - 1 : id;
  }
  entry.labels = m_scratch_labels.data();
  return true;
}


template <typename Compatible>
candidate_verifier::outcome candidate_verifier::search(unsigned int graph_id,
                                                       const argedit_map::flat_entry& entry,
                                                       Compatible& compatible, search_kind kind,
                                                       line_kind lines, bool to_matches_file,
                                                       bool to_mappings, result_sink& sink) {
  section_out out{&m_buffer, &sink, to_matches_file, to_mappings};
  outcome found;
  if (lines != no_lines) {
    static const char graph[] = "Graph:";
    char* at = m_buffer.room(sizeof(graph) + 11);
    char* const begin = at;
    std::memcpy(at, graph, sizeof(graph) - 1);
    at = matches_file::put_uint(at + sizeof(graph) - 1, graph_id);
    *at++ = '\n';
    m_buffer.size += static_cast<size_t>(at - begin);
  }
  const FlatGraph& g = entry.graph;
  const search_tools tools{m_plan.get(), &m_workspace, m_ordered.get(), &m_ordered_workspace,
                           m_stop};
  switch (kind) {
    case every_map:
      found.maps = run_with_lines<0>(lines, m_query_flat, g, compatible, out, tools, found.tests);
      break;
    case capped_count:
      found.maps = run_with_lines<matches_file::max_counted>(lines, m_query_flat, g, compatible,
                                                             out, tools, found.tests);
      break;
    case first_map:
      found.maps = run_with_lines<1>(lines, m_query_flat, g, compatible, out, tools, found.tests);
      break;
  }
  // A section without maps is the matches file's alone.
  out.to_mappings = to_mappings && found.maps > 0;
  if (out.to_matches_file || out.to_mappings)
    out.hand_over();
  else
    m_buffer.size = 0;
  return found;
}

candidate_verifier::outcome candidate_verifier::center_multi(
    unsigned int graph_id, const TesseraLibrary::matrix_view& matrix, search_kind kind,
    line_kind lines, bool to_matches_file, bool to_mappings, result_sink& sink) {
  assert(m_method == method_center_multi && "the query carries no vertex indexes");
  argedit_map::flat_entry entry;
  candidate(graph_id, entry);
  assert(matrix_covers(matrix, m_query_rows, entry.graph.n) &&
         "the candidate matrix needs a row per query vertex and a column per graph vertex");
  m_row_of.resize(m_query_rows.size());
  for (size_t u = 0; u < m_query_rows.size(); ++u)
    m_row_of[u] = matrix.row(static_cast<size_t>(m_query_rows[u]));
  center_multi_compatible compatible{m_query_labels.data(), entry.labels, m_row_of.data()};
  return search(graph_id, entry, compatible, kind, lines, to_matches_file, to_mappings, sink);
}

candidate_verifier::outcome candidate_verifier::label(unsigned int graph_id, search_kind kind,
                                                      line_kind lines, bool to_matches_file,
                                                      bool to_mappings, result_sink& sink) {
  argedit_map::flat_entry entry;
  candidate(graph_id, entry);
  label_compatible compatible{m_query_labels.data(), entry.labels};
  return search(graph_id, entry, compatible, kind, lines, to_matches_file, to_mappings, sink);
}

int candidate_verifier::by_center_multi(unsigned int graph_id,
                                        const std::vector<std::vector<bool>>& matrix,
                                        bool all_matches, bool write, result_sink& sink) {
  const TesseraLibrary::matrix_list copy = TesseraLibrary::single_matrix(graph_id, matrix);
  return by_center_multi(graph_id, copy.matrix(0), all_matches, write, sink);
}

int candidate_verifier::by_center_multi(unsigned int graph_id,
                                        const TesseraLibrary::matrix_view& matrix,
                                        bool all_matches, bool write, result_sink& sink) {
  // The routine writes an enumeration only; a first match is never written.
  const search_kind kind = !all_matches ? first_map : write ? every_map : capped_count;
  const bool written = all_matches && write;
  const outcome found =
      center_multi(graph_id, matrix, kind, written ? all_lines : no_lines, written, false, sink);
  pc_counter += found.tests;
  if (!all_matches) return found.maps > 0 ? 1 : 0;
  return write ? 0 : static_cast<int>(found.maps);
}

int candidate_verifier::by_label(unsigned int graph_id, bool write, result_sink& sink) {
  const outcome found = label(graph_id, write ? every_map : capped_count,
                              write ? all_lines : no_lines, write, false, sink);
  pc_counter += found.tests;
  return write ? 0 : static_cast<int>(found.maps);
}

candidate_result candidate_verifier::verify(unsigned int graph_id,
                                            const std::vector<std::vector<bool>>& matrix,
                                            const verify_settings& settings, bool maps,
                                            result_sink& sink) {
  const TesseraLibrary::matrix_list copy = TesseraLibrary::single_matrix(graph_id, matrix);
  return verify(graph_id, copy.matrix(0), settings, maps, sink);
}

candidate_result candidate_verifier::verify(unsigned int graph_id,
                                            const TesseraLibrary::matrix_view& matrix,
                                            const verify_settings& settings, bool maps,
                                            result_sink& sink) {
  candidate_result result;
  result.graph_id = graph_id;
  // Past the limit a candidate is not searched; it still reports, so every
  // candidate has its result.
  if (m_stop && m_stop->Raised()) {
    sink.candidate_done(result);
    return result;
  }
  const bool write = settings.write_matches;
  outcome found;
  if (settings.find_all_matches) {
    // Counted maps are at most the cap, and so are the mapped ones.
    const search_kind kind = write ? every_map : capped_count;
    const line_kind lines = write || maps ? all_lines : no_lines;
    found = settings.use_labels ? label(graph_id, kind, lines, write, maps, sink)
                                : center_multi(graph_id, matrix, kind, lines, write, maps, sink);
    result.matched = found.maps > 0;
    result.matches = found.maps;
    // A count that stopped at the cap may have stopped short.
    result.complete = write || found.maps < matches_file::max_counted;
  } else if (!settings.use_labels) {
    found = center_multi(graph_id, matrix, first_map, maps ? first_line : no_lines, false, maps,
                         sink);
    result.matched = found.maps > 0;
    if (!result.matched && !(m_stop && m_stop->Raised())) {
      // The label matcher, as its routine runs here: written matches are
      // not counted, so the graph only matches when they are counted.
      const uint32_t first_tests = found.tests;
      const line_kind lines = write ? all_lines : maps ? first_line : no_lines;
      found = label(graph_id, write ? every_map : capped_count, lines, write, maps && !write, sink);
      found.tests += first_tests;
      result.matched = !write && found.maps > 0;
    }
    result.matches = result.matched ? 1 : 0;
  } else {
    // A first match with the label matcher: its count, never written,
    // tells whether the candidate matches; its first map is the witness.
    found = label(graph_id, capped_count, maps ? first_line : no_lines, false, maps, sink);
    result.matched = found.maps > 0;
    result.matches = result.matched ? 1 : 0;
  }
  result.comparisons = found.tests;
  // A search the limit may have cut short has not seen every map.
  if (m_stop && m_stop->Raised()) result.complete = false;
  sink.candidate_done(result);
  return result;
}

void candidate_verifier::add_weights(unsigned int graph_id,
                                     const TesseraLibrary::matrix_view* matrix,
                                     std::vector<uint64_t>& weights) {
  argedit_map::flat_entry entry;
  candidate(graph_id, entry);
  const FlatGraph& g = entry.graph;
  if (weights.size() < m_query_labels.size()) weights.resize(m_query_labels.size(), 0);
  for (size_t u = 0; u < m_query_labels.size(); ++u) {
    const node_id q = static_cast<node_id>(u);
    const int out = m_query_flat.OutCount(q), in = m_query_flat.InCount(q);
    const uint64_t* row = matrix ? matrix->row(static_cast<size_t>(m_query_rows[u])) : nullptr;
    uint64_t count = 0;
    for (node_id v = 0; v < static_cast<node_id>(g.n); ++v)
      if (entry.labels[v] == m_query_labels[u] && g.OutCount(v) >= out && g.InCount(v) >= in &&
          (!row || TesseraLibrary::matrix_view::entry(row, v)))
        ++count;
    weights[u] += count;
  }
}

void candidate_verifier::use_order(const std::vector<uint64_t>& weights) {
  std::vector<uint64_t> w = weights;
  w.resize(m_query_labels.size(), 0);
  m_ordered.reset(new OrderedMonoPlan(m_query_flat, MatchingOrder(m_query_flat, w)));
  if (!m_ordered->Usable()) m_ordered.reset();
}
