#ifndef TESSERA_BENCH_BASELINE_VF2_COUNT_H
#define TESSERA_BENCH_BASELINE_VF2_COUNT_H

// The no-index baseline of the bench: a graph list reader of its own and a
// monomorphism count with Boost.Graph's VF2, sharing no code with the tool,
// so that agreeing counts mean something.

#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/vf2_sub_graph_iso.hpp>

#include <chrono>
#include <cstdint>
#include <istream>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace tessera_bench {

struct vertex_label {
  std::string label;
};

// Empty: an edge without label, which as a query edge fits any data edge.
struct edge_label {
  std::string label;
};

// Undirected; the text of each label is kept as read (its first token).
typedef boost::adjacency_list<boost::vecS, boost::vecS, boost::undirectedS, vertex_label,
                              edge_label>
    labelled_graph;

struct named_graph {
  std::string header;
  labelled_graph graph;
};

// Reads every record of a graph list: blank lines before a header are
// skipped, then the header (first token begins with '#'), the vertex count,
// one label line per vertex, the edge count and one "a b" line per edge
// (with edge_labels, "a b label", the label left out for an edge of any).
// Malformed input throws std::runtime_error naming the source and the line:
// a count below 1, a vertex number out of range, a self loop, an edge given
// twice (in either orientation) or an input that ends inside a record. The
// tool cannot hold such graphs either, so a count on them would compare
// nothing.
inline std::vector<named_graph> read_graph_list(std::istream& in, const std::string& source,
                                                bool edge_labels = false) {
  std::vector<named_graph> graphs;
  std::string line;
  std::size_t line_no = 0;
  auto fail = [&](const std::string& what) -> void {
    throw std::runtime_error(source + ":" + std::to_string(line_no) + ": " + what);
  };
  auto next_line = [&](const char* expected) {
    if (!std::getline(in, line)) {
      fail(std::string("input ends inside a record, expected ") + expected);
    }
    ++line_no;
  };
  // Tokens by hand: a string stream per line would make reading a large
  // dataset several times slower, and reading is what the bench compares the
  // tool's build against.
  auto tokens_of = [&line](std::string* tokens, int count) {
    const char* p = line.c_str();
    int found = 0;
    while (found < count) {
      while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\v' || *p == '\f' || *p == '\n') ++p;
      if (*p == '\0') break;
      const char* start = p;
      while (*p != '\0' && *p != ' ' && *p != '\t' && *p != '\r' && *p != '\v' && *p != '\f' &&
             *p != '\n') {
        ++p;
      }
      tokens[found++].assign(start, p);
    }
    return found;
  };
  // A count or vertex number: the first tokens of the line, read as decimal
  // integers; anything after them is ignored.
  std::string tokens[3];
  auto read_ints = [&](long* values, int count, const char* what) {
    if (tokens_of(tokens, count) < count) fail(std::string("missing ") + what);
    for (int i = 0; i < count; ++i) {
      const std::string& token = tokens[i];
      std::size_t used = 0;
      try {
        values[i] = std::stol(token, &used);
      } catch (const std::exception&) {
        used = 0;
      }
      if (used != token.size()) fail(std::string("not a number for ") + what + ": '" + token + "'");
    }
  };

  while (std::getline(in, line)) {
    ++line_no;
    if (tokens_of(tokens, 1) == 0) continue;
    if (tokens[0][0] != '#') fail("expected a header '#...', found '" + line + "'");

    named_graph record;
    record.header = tokens[0];
    labelled_graph& g = record.graph;

    long n = 0;
    next_line("the vertex count");
    read_ints(&n, 1, "the vertex count");
    if (n < 1) fail("vertex count below 1");
    for (long v = 0; v < n; ++v) {
      next_line("a label");
      const auto vertex = boost::add_vertex(g);
      if (tokens_of(tokens, 1) == 1) g[vertex].label = tokens[0];  // else the empty label
    }

    long m = 0;
    next_line("the edge count");
    read_ints(&m, 1, "the edge count");
    if (m < 1) fail("edge count below 1");
    for (long e = 0; e < m; ++e) {
      next_line("an edge");
      long ends[2] = {0, 0};
      read_ints(ends, 2, "an edge end");
      if (ends[0] < 0 || ends[0] >= n || ends[1] < 0 || ends[1] >= n) {
        fail("edge end outside 0.." + std::to_string(n - 1));
      }
      if (ends[0] == ends[1]) fail("self loop");
      if (boost::edge(ends[0], ends[1], g).second) fail("edge given twice");
      edge_label label;
      if (edge_labels && tokens_of(tokens, 3) == 3) label.label = tokens[2];
      boost::add_edge(ends[0], ends[1], label, g);
    }
    graphs.push_back(std::move(record));
  }
  return graphs;
}

// all: every monomorphism; capped: at most capped_matches per graph, as the
// tool counts when it does not write matches; first: stop at the first one.
enum class count_mode { all, capped, first };

constexpr std::uint64_t capped_matches = 100;

// The time limit of one query over the whole dataset. The search asks it at
// every label test, so a search that finds nothing for a long time still
// stops; once expired it stays expired, and every test fails, which unwinds
// the search at once.
class query_clock {
 public:
  query_clock() = default;  // no limit
  explicit query_clock(double seconds)
      : m_limited(true),
        m_deadline(std::chrono::steady_clock::now() +
                   std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                       std::chrono::duration<double>(seconds))) {}

  bool expired() {
    if (m_expired) return true;
    if (!m_limited || (++m_calls & 255) != 0) return false;
    m_expired = std::chrono::steady_clock::now() >= m_deadline;
    return m_expired;
  }
  bool timed_out() const { return m_expired; }

 private:
  bool m_limited = false;
  bool m_expired = false;
  std::uint32_t m_calls = 0;
  std::chrono::steady_clock::time_point m_deadline{};
};

namespace detail {

struct stop_after {
  std::uint64_t* count;
  std::uint64_t limit;
  query_clock* clock;
  // VF2 copies its callback, so the count lives outside it.
  template <typename QueryToData, typename DataToQuery>
  bool operator()(const QueryToData&, const DataToQuery&) const {
    return ++*count < limit && !clock->expired();
  }
};

struct equal_labels {
  const labelled_graph* query;
  const labelled_graph* data;
  query_clock* clock;
  template <typename QueryVertex, typename DataVertex>
  bool operator()(QueryVertex q, DataVertex d) const {
    return !clock->expired() && (*query)[q].label == (*data)[d].label;
  }
};

struct equal_edge_labels {
  const labelled_graph* query;
  const labelled_graph* data;
  template <typename QueryEdge, typename DataEdge>
  bool operator()(QueryEdge q, DataEdge d) const {
    const std::string& label = (*query)[q].label;
    return label.empty() || label == (*data)[d].label;
  }
};

}  // namespace detail

// Number of injective vertex maps of query into data that keep labels and
// carry every query edge onto a data edge of its label (any data edge for
// one without label; further data edges allowed), limited as the mode
// says. With a clock, the count stops when it expires and is then the
// number found before.
inline std::uint64_t count_monomorphisms(const labelled_graph& query, const labelled_graph& data,
                                         count_mode mode, query_clock* clock = nullptr) {
  query_clock unlimited;
  if (clock == nullptr) clock = &unlimited;
  std::uint64_t count = 0;
  if (clock->expired()) return 0;
  if (boost::num_vertices(query) > boost::num_vertices(data)) return 0;
  const std::uint64_t limit = mode == count_mode::all      ? std::numeric_limits<std::uint64_t>::max()
                              : mode == count_mode::capped ? capped_matches
                                                           : 1;
  bool labelled = false;
  for (auto range = boost::edges(query); range.first != range.second && !labelled; ++range.first)
    labelled = !query[*range.first].label.empty();
  // Queries without edge labels keep the comparison the baseline always made.
  if (labelled)
    boost::vf2_subgraph_mono(
        query, data, detail::stop_after{&count, limit, clock}, boost::vertex_order_by_mult(query),
        boost::vertices_equivalent(detail::equal_labels{&query, &data, clock})
            .edges_equivalent(detail::equal_edge_labels{&query, &data}));
  else
    boost::vf2_subgraph_mono(query, data, detail::stop_after{&count, limit, clock},
                             boost::vertex_order_by_mult(query),
                             boost::vertices_equivalent(detail::equal_labels{&query, &data, clock}));
  return count;
}

struct query_counts {
  std::uint64_t matching_graphs = 0;
  std::uint64_t matches = 0;  // in first mode: one per matching graph
  bool timed_out = false;     // the counts are then those found before the limit
};

// timeout_seconds > 0 limits the whole query, over all graphs.
inline query_counts count_in_dataset(const labelled_graph& query,
                                     const std::vector<named_graph>& dataset, count_mode mode,
                                     double timeout_seconds = 0) {
  query_counts counts;
  query_clock clock = timeout_seconds > 0 ? query_clock(timeout_seconds) : query_clock();
  for (const named_graph& record : dataset) {
    const std::uint64_t found = count_monomorphisms(query, record.graph, mode, &clock);
    counts.matches += found;
    if (found != 0) ++counts.matching_graphs;
    if (clock.timed_out()) break;
  }
  counts.timed_out = clock.timed_out();
  return counts;
}

}  // namespace tessera_bench

#endif
