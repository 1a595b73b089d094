#include "verification/candidate_verifier.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <iostream>

#include "matching_order.h"
#include "verification/comparators.h"
#include "verification/nardo_match.h"
#include "verification/matches_file.h"
#include "verification/point.h"

namespace {

// The buffer goes to the file whenever it holds this much.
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

[[maybe_unused]] bool matrix_covers(const std::vector<std::vector<bool>>& matrix,
                                    const std::vector<int>& rows, int graph_nodes) {
  for (int row : rows)
    if (row < 0 || static_cast<size_t>(row) >= matrix.size() ||
        matrix[static_cast<size_t>(row)].size() < static_cast<size_t>(graph_nodes))
      return false;
  return true;
}

// The comparators of nardo_match on label ids: multi_point_comparator and
// string_point_comparator.
struct center_multi_compatible {
  const uint32_t* query_labels;
  const int* query_rows;
  const uint32_t* graph_labels;
  const std::vector<std::vector<bool>>* matrix;
  bool operator()(node_id u, node_id v) const {
    return query_labels[u] == graph_labels[v] &&
           (*matrix)[static_cast<size_t>(query_rows[u])][v];
  }
};

struct label_compatible {
  const uint32_t* query_labels;
  const uint32_t* graph_labels;
  bool operator()(node_id u, node_id v) const { return query_labels[u] == graph_labels[v]; }
};

// The visitors of nardo_match: my_visitor, my_visitor_count, light_visitor.
// Lines collect in the buffer, which goes to the file whenever it is full,
// so a graph with very many matches needs no more memory than one without.
struct write_visitor {
  text_buffer* out;
  std::FILE* file;
  bool operator()(int n, const node_id* c1, const node_id* c2) const {
    // c1[i] is i: a complete mapping lists every query vertex in order.
    const size_t prefixes = out->prefix_start[static_cast<size_t>(n)];
    char* at = out->room(prefixes + 7 * static_cast<size_t>(n) + 1);
    char* const begin = at;
    const char* prefix = out->prefixes.data();
    const uint32_t* start = out->prefix_start.data();
    for (int i = 0; i < n; ++i) {
      const uint32_t from = start[c1[i]], to = start[c1[i] + 1];
      for (uint32_t k = from; k < to; ++k) *at++ = prefix[k];
      at = put_node(at, c2[i]);
      *at++ = ')';
    }
    *at++ = '\n';
    out->size += static_cast<size_t>(at - begin);
    if (out->size >= flush_at) {
      std::fwrite(out->data.get(), 1, out->size, file);
      out->size = 0;
    }
    return false;
  }
};

struct count_visitor {
  unsigned int count;
  bool operator()(int, const node_id*, const node_id*) {
    ++count;
    return count > matches_file::max_counted - 1;
  }
};

struct first_visitor {
  bool operator()(int, const node_id*, const node_id*) const { return true; }
};

}  // namespace

candidate_verifier::candidate_verifier(argedit_map& graphs, ARGEdit& query, Method method)
    : m_graphs(graphs), m_query(query), m_method(method) {
  assert((method == method_center_multi || method == method_label) &&
         "the verification compares labels");
  m_query_store.Add(query);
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

candidate_verifier::~candidate_verifier() { close(); }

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

bool candidate_verifier::open_matches_file() {
  if (!m_out) m_out = std::fopen(matches_file::name, "a");
  return m_out != nullptr;
}

void candidate_verifier::flush() {
  if (m_out && m_buffer.size) std::fwrite(m_buffer.data.get(), 1, m_buffer.size, m_out);
  m_buffer.size = 0;
}

void candidate_verifier::close() {
  flush();
  if (m_out) std::fclose(m_out);
  m_out = nullptr;
}

void candidate_verifier::add_weights(unsigned int graph_id,
                                     const std::vector<std::vector<bool>>* matrix,
                                     std::vector<uint64_t>& weights) const {
  argedit_map::flat_entry entry;
  if (!m_graphs.get_flat(graph_id, entry)) return;
  const FlatGraph& g = entry.graph;
  if (weights.size() < m_query_labels.size()) weights.resize(m_query_labels.size(), 0);
  for (size_t u = 0; u < m_query_labels.size(); ++u) {
    const node_id q = static_cast<node_id>(u);
    const int out = m_query_flat.OutCount(q), in = m_query_flat.InCount(q);
    const std::vector<bool>* row = matrix ? &(*matrix)[static_cast<size_t>(m_query_rows[u])] : nullptr;
    uint64_t count = 0;
    for (node_id v = 0; v < static_cast<node_id>(g.n); ++v)
      if (entry.labels[v] == m_query_labels[u] && g.OutCount(v) >= out && g.InCount(v) >= in &&
          (!row || (*row)[v]))
        ++count;
    weights[u] += count;
  }
}

void candidate_verifier::use_order(const std::vector<uint64_t>& weights) {
  m_ordered.reset(new OrderedMonoPlan(m_query_flat, MatchingOrder(m_query_flat, weights)));
  if (!m_ordered->Usable()) m_ordered.reset();
}

template <typename Compatible, typename Visitor>
int candidate_verifier::search(const FlatGraph& graph, Compatible& compatible, Visitor& visitor) {
  int found;
  uint32_t tests;
  if (m_ordered && m_stop) {
    OrderedMonoSearch<Compatible, Visitor, StopPoll> s(*m_ordered, m_query_flat, graph, compatible,
                                                       visitor, m_ordered_workspace,
                                                       StopPoll(m_stop));
    found = s.Run();
    tests = s.Tests();
  } else if (m_ordered) {
    OrderedMonoSearch<Compatible, Visitor> s(*m_ordered, m_query_flat, graph, compatible, visitor,
                                             m_ordered_workspace);
    found = s.Run();
    tests = s.Tests();
  } else if (m_stop) {
    VF2MonoFlatSearch<Compatible, Visitor, StopPoll> s(m_query_flat, graph, compatible, visitor,
                                                       m_workspace, m_plan.get(), StopPoll(m_stop));
    found = s.Run();
    tests = s.Tests();
  } else {
    VF2MonoFlatSearch<Compatible, Visitor> s(m_query_flat, graph, compatible, visitor, m_workspace,
                                             m_plan.get());
    found = s.Run();
    tests = s.Tests();
  }
  pc_counter += tests;
  return found;
}

void candidate_verifier::put_graph_line(unsigned int graph_id) {
  if (m_buffer.size >= flush_at) flush();
  static const char graph[] = "Graph:";
  char* at = m_buffer.room(sizeof(graph) + 11);
  char* const begin = at;
  std::memcpy(at, graph, sizeof(graph) - 1);
  at = matches_file::put_uint(at + sizeof(graph) - 1, graph_id);
  *at++ = '\n';
  m_buffer.size += static_cast<size_t>(at - begin);
}

int candidate_verifier::by_center_multi(unsigned int graph_id,
                                        std::vector<std::vector<bool>>& matrix, bool all_matches,
                                        bool write) {
  assert(m_method == method_center_multi && "the query carries no vertex indexes");
  if (m_stop && m_stop->Raised()) return 0;
  argedit_map::flat_entry entry;
  if (!m_graphs.get_flat(graph_id, entry)) {
    close();
    return nardo_match_by_center_multi(graph_id, m_graphs.get_argedit(graph_id), matrix, m_query,
                                       all_matches, 0, write);
  }
  assert(matrix_covers(matrix, m_query_rows, entry.graph.n) &&
         "the candidate matrix needs a row per query vertex and a column per graph vertex");
  if (write && !open_matches_file()) {
    std::cout << "Impossibile salvare il file di output di nardo." << std::endl;
    return 0;
  }

  center_multi_compatible compatible{m_query_labels.data(), m_query_rows.data(), entry.labels,
                                     &matrix};
  if (all_matches && write) {
    put_graph_line(graph_id);
    write_visitor visitor{&m_buffer, m_out};
    search(entry.graph, compatible, visitor);
    return 0;
  }
  if (all_matches) {
    count_visitor visitor{0};
    search(entry.graph, compatible, visitor);
    return static_cast<int>(visitor.count);
  }
  first_visitor visitor;
  return search(entry.graph, compatible, visitor) > 0 ? 1 : 0;
}

int candidate_verifier::by_label(unsigned int graph_id, bool write) {
  if (m_stop && m_stop->Raised()) return 0;
  argedit_map::flat_entry entry;
  if (!m_graphs.get_flat(graph_id, entry)) {
    close();
    return nardo_match_by_label(graph_id, m_graphs.get_argedit(graph_id), m_query, write);
  }
  if (write && !open_matches_file()) {
    std::cout << "Impossibile salvare il file di output di nardo: '" << std::endl;
    return 0;
  }

  label_compatible compatible{m_query_labels.data(), entry.labels};
  if (write) {
    put_graph_line(graph_id);
    write_visitor visitor{&m_buffer, m_out};
    search(entry.graph, compatible, visitor);
    return 0;
  }
  count_visitor visitor{0};
  search(entry.graph, compatible, visitor);
  return static_cast<int>(visitor.count);
}
