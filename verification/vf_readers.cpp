#include "verification/vf_readers.h"

#include <cctype>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iostream>
#include <vector>

#include "TesseraLibrary/feature_io.h"
#include "TesseraLibrary/graph_search_utility.h"
#include "verification/point.h"

using TesseraLibrary::Kind;
using TesseraLibrary::kind_directed;
using TesseraLibrary::kind_undirected;

namespace {

// Lines of one file, numbered from 1, split as std::getline splits them: at
// every '\n', with a last line that has none, and no line after a final
// '\n'. The carriage return of a CR LF line end is part of the end, not of
// the text, so a CR LF dataset and LF queries carry the same labels. The
// file is read in large blocks: a dataset has millions of short lines.
class line_source {
 public:
  line_source(std::istream& in, const std::string& path)
      : m_in(in), m_path(path), m_buffer(1 << 16) {}

  // A line longer than the graph list reader takes ends the run with its
  // message, after at most that many bytes were held.
  bool next(std::string& line) {
    using TesseraLibrary::max_line_length;
    line.clear();
    bool found = false;
    for (;;) {
      if (m_pos == m_end && !fill()) break;
      const char* start = m_buffer.data() + m_pos;
      const size_t available = m_end - m_pos;
      const char* end = static_cast<const char*>(std::memchr(start, '\n', available));
      found = true;
      const size_t piece = end ? static_cast<size_t>(end - start) : available;
      // Room for the text and a carriage return; one byte more tells.
      if (line.size() + piece > max_line_length + 1) {
        line.append(start, max_line_length + 2 - line.size());
        too_long(line);
      }
      line.append(start, piece);
      if (end) {
        m_pos += piece + 1;
        break;
      }
      m_pos = m_end;
    }
    if (!found) return false;
    ++m_line_no;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > max_line_length) {
      --m_line_no;
      too_long(line);
    }
    return true;
  }

  const std::string& path() const { return m_path; }
  unsigned int line_no() const { return m_line_no; }

 private:
  [[noreturn]] void too_long(const std::string& line) const {
    error("File '%s', riga %u: atteso una riga di al più %zu byte, trovato '%s'", m_path.c_str(),
          m_line_no + 1, TesseraLibrary::max_line_length, TesseraLibrary::shown_line(line).c_str());
  }

  bool fill() {
    const std::streamsize got =
        m_in.rdbuf()->sgetn(m_buffer.data(), static_cast<std::streamsize>(m_buffer.size()));
    m_pos = 0;
    m_end = got > 0 ? static_cast<size_t>(got) : 0;
    return m_end > 0;
  }

  std::istream& m_in;
  const std::string& m_path;
  std::vector<char> m_buffer;
  size_t m_pos = 0, m_end = 0;
  unsigned int m_line_no = 0;
};

using TesseraLibrary::token_of;

// Numbers are read the way the graph list reader reads them, so both
// readers see the same graphs.
bool token_int(const std::string& line, int n, int& value) {
  return TesseraLibrary::parse_leading_int(token_of(line, n), value);
}

[[noreturn]] void bad_line(const line_source& src, const char* expected, const std::string& line) {
  error("File '%s', riga %u: atteso %s, trovato '%s'", src.path().c_str(), src.line_no(), expected,
        TesseraLibrary::shown_line(line).c_str());
}

void next_line(line_source& src, std::string& line, const char* expected) {
  if (!src.next(line))
    error("File '%s', riga %u: fine del file inattesa, atteso %s", src.path().c_str(),
          src.line_no() + 1, expected);
}

// The next line that is not blank, as the graph list reader skips blank
// lines before a header. False at the end of the file.
bool next_header(line_source& src, std::string& line) {
  while (src.next(line))
    if (!token_of(line, 0).empty()) return true;
  return false;
}

bool is_header(const std::string& line) { return token_of(line, 0)[0] == '#'; }

typedef void* (*attribute_maker)(const std::string& line, int index);

void* label_line(const std::string& line, int) { return new Point<std::string>(line); }
void* center(const std::string&, int index) { return new Point<int>(index); }
void* label_line_and_center(const std::string& line, int index) {
  return new multi_point_t(Point<std::string>(line), Point<int>(index));
}

const char* const vertex_count_expected = "il numero di vertici (intero da 1 a 65535)";
const char* const edge_count_expected = "il numero di archi (intero >= 0)";
const char* const edge_expected = "un arco (due numeri di vertice)";
const std::string label_expected_text =
    "un'etichetta di al più " + std::to_string(TesseraLibrary::max_label_length) + " byte";
const char* const label_expected = label_expected_text.c_str();

// The matcher's error for an edge it cannot hold (listed twice, in either
// order, or a self-loop read undirected) names neither the file nor the
// line. While a reader inserts edge lines, the error exit first prints them
// on standard output, then does what it did before.
class edge_line_context {
 public:
  explicit edge_line_context(const line_source& src)
      : m_previous_source(s_source), m_previous_handler(set_error_exit_handler(report)) {
    s_chained = m_previous_handler;
    s_source = &src;
  }
  ~edge_line_context() {
    set_error_exit_handler(m_previous_handler);
    s_chained = m_previous_handler;
    s_source = m_previous_source;
    s_line = nullptr;
  }
  edge_line_context(const edge_line_context&) = delete;
  edge_line_context& operator=(const edge_line_context&) = delete;

  // The line being inserted, or nullptr between insertions.
  static void inserting(const std::string* line) { s_line = line; }

 private:
  static void report(int status) {
    if (s_line && s_source)
      std::cout << "Errore nel file: '" << s_source->path() << "', riga " << s_source->line_no()
                << ", arco '" << TesseraLibrary::shown_line(*s_line) << "'" << std::endl;
    s_chained(status);
  }

  static const line_source* s_source;
  static const std::string* s_line;
  static error_exit_handler s_chained;
  const line_source* m_previous_source;
  error_exit_handler m_previous_handler;
};

const line_source* edge_line_context::s_source = nullptr;
const std::string* edge_line_context::s_line = nullptr;
error_exit_handler edge_line_context::s_chained = nullptr;

// Everything of a record after its header. make(line, index) gives the
// attribute of each node.
template <typename NodeMaker>
void read_body(line_source& src, ARGEdit& graph, bool undirected, NodeMaker make) {
  std::string line;
  next_line(src, line, vertex_count_expected);
  int vertices = 0;
  if (!token_int(line, 0, vertices) || vertices < 1 || vertices > NULL_NODE)
    bad_line(src, vertex_count_expected, line);

  for (int i = 0; i < vertices; ++i) {
    next_line(src, line, "una riga di vertice");
    // The same bound as the graph list reader's, so both take the same files.
    if (token_of(line, 0).size() > TesseraLibrary::max_label_length) bad_line(src, label_expected, line);
    graph.InsertNode(make(line, i));
  }

  next_line(src, line, edge_count_expected);
  int edges = 0;
  if (!token_int(line, 0, edges) || edges < 0) bad_line(src, edge_count_expected, line);

  edge_line_context context(src);
  for (int j = 0; j < edges; ++j) {
    next_line(src, line, edge_expected);
    int a = 0, b = 0;
    if (!token_int(line, 0, a) || !token_int(line, 1, b)) bad_line(src, edge_expected, line);
    for (int end : {a, b})
      if (end < 0 || end >= vertices)
        error("File '%s', riga %u: il vertice %d non esiste, il grafo ha i vertici da 0 a %d",
              src.path().c_str(), src.line_no(), end, vertices - 1);
    const node_id from = static_cast<node_id>(a);
    const node_id to = static_cast<node_id>(b);
    edge_line_context::inserting(&line);
    graph.InsertEdge(from, to, nullptr);
    if (undirected) graph.InsertEdge(to, from, nullptr);
    edge_line_context::inserting(nullptr);
  }
}

// True when the file held exactly map.size() records: no fewer, and nothing
// but blank lines after the last one. Each graph is read into a scratch
// ARGEdit without attributes, which checks its edges as ever, and stored in
// the map's flat form with the label ids of its nodes: the label is the
// first token of the vertex line for method_label, the whole line
// otherwise.
bool read_dataset(argedit_map& map, const std::string& path, Kind kind, Method method) {
  std::ifstream in(path.c_str());
  if (!in.is_open()) {
    std::cout << "Impossibile aprire il file database: '" << path << "'" << std::endl;
    return false;
  }
  line_source src(in, path);
  const bool undirected = kind == kind_undirected;
  std::vector<uint32_t> labels;
  auto label_of_line = [&map, &labels, method](const std::string& line, int) -> void* {
    labels.push_back(map.intern_label(method == method_label ? token_of(line, 0) : line));
    return nullptr;
  };
  std::string line;
  bool exact = true;
  ARGEdit graph;
  for (unsigned int g = 0; exact && g < map.size(); ++g) {
    if (!next_header(src, line) || !is_header(line)) {
      exact = false;
      break;
    }
    graph.Clear();
    labels.clear();
    try {
      read_body(src, graph, undirected, label_of_line);
    } catch (...) {
      // Only reachable with an error exit handler that throws: the entry
      // keeps what was read of the graph, as if it had been filled in place.
      labels.resize(static_cast<size_t>(graph.NodeCount()));
      map.store_flat(g, graph, labels, method);
      throw;
    }
    map.store_flat(g, graph, labels, method);
  }
  map.shrink_to_fit();
  return exact && !next_header(src, line);
}

}  // namespace

bool read_graphs_vf_by_label(argedit_map& map, const std::string& path, Kind kind) {
  return read_dataset(map, path, kind, method_label);
}

bool read_graphs_vf_by_center_multi(argedit_map& map, const std::string& path, Kind kind) {
  return read_dataset(map, path, kind, method_center_multi);
}

bool read_query_vf(const std::string& path, ARGEdit& graph, Method method, Kind kind) {
  std::ifstream in(path.c_str());
  if (!in.is_open()) {
    std::cout << "Impossibile aprire il file della query: '" << path << "'" << std::endl;
    return false;
  }
  line_source src(in, path);
  std::string line;
  if (!next_header(src, line) || !is_header(line)) return false;

  attribute_maker make = label_line;
  if (method == method_center)
    make = center;
  else if (method == method_center_multi)
    make = label_line_and_center;
  read_body(src, graph, kind != kind_directed, make);
  return true;
}

void release_node_attributes(ARGEdit& graph, Method method) {
  for (int i = 0; i < graph.NodeCount(); ++i) {
    const node_id id = static_cast<node_id>(i);
    void* attr = graph.GetNodeAttr(id);
    if (method == method_center)
      delete static_cast<Point<int>*>(attr);
    else if (method == method_center_multi)
      delete static_cast<multi_point_t*>(attr);
    else
      delete static_cast<Point<std::string>*>(attr);
    graph.SetNodeAttr(id, nullptr);
  }
}
