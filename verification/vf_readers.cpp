#include "verification/vf_readers.h"

#include <cctype>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iostream>
#include <mutex>
#include <vector>

#include <algorithm>

#include "TesseraLibrary/feature_io.h"
#include "TesseraLibrary/graph_search_utility.h"
#include "TesseraLibrary/memory_stream.h"
#include "TesseraLibrary/parallel_blocks.h"
#include "TesseraLibrary/record_scan.h"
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
  // first_line: lines of the file before the stream's position.
  line_source(std::istream& in, const std::string& path, unsigned int first_line = 0)
      : m_in(in), m_path(path), m_buffer(1 << 16), m_line_no(first_line) {}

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
  unsigned int m_line_no;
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

  // Where the line goes instead of standard output, for a held read.
  static std::string* s_said;

 private:
  static void report(int status) {
    if (s_line && s_source) {
      const std::string text = "Errore nel file: '" + s_source->path() + "', riga " +
                               std::to_string(s_source->line_no()) + ", arco '" +
                               TesseraLibrary::shown_line(*s_line) + "'";
      if (s_said)
        *s_said += text + "\n";
      else
        std::cout << text << std::endl;
    }
    s_chained(status);
  }

  static const line_source* s_source;
  static const std::string* s_line;
  static error_exit_handler s_chained;
  const line_source* m_previous_source;
  error_exit_handler m_previous_handler;
};

std::string* edge_line_context::s_said = nullptr;
const line_source* edge_line_context::s_source = nullptr;
const std::string* edge_line_context::s_line = nullptr;
error_exit_handler edge_line_context::s_chained = nullptr;

const char* const edge_label_expected =
    "un arco con la sua etichetta come terzo campo (il database ha etichette d'arco)";

// What a reader makes of the third token of an edge line: nothing, the
// label of a dataset edge (entered in the map's table; every edge must have
// one) or of a query edge (looked up; an edge without one fits any label).
struct edge_labeler {
  enum mode_t { none, dataset, query };
  mode_t mode = none;
  argedit_map* map = nullptr;
  const argedit_map* table = nullptr;

  void* operator()(const line_source& src, const std::string& line) const;
};

// Everything of a record after its header. make(line, index) gives the
// attribute of each node.
template <typename NodeMaker>
void read_body(line_source& src, ARGEdit& graph, bool undirected, NodeMaker make,
               const edge_labeler& edge_label = edge_labeler()) {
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
    void* attr = edge_label(src, line);
    edge_line_context::inserting(&line);
    graph.InsertEdge(from, to, attr);
    if (undirected) graph.InsertEdge(to, from, attr);
    edge_line_context::inserting(nullptr);
  }
}

void* edge_labeler::operator()(const line_source& src, const std::string& line) const {
  if (mode == none) return nullptr;
  const std::string label = token_of(line, 2);
  if (label.empty()) {
    if (mode == dataset) bad_line(src, edge_label_expected, line);
    return nullptr;
  }
  if (label.size() > TesseraLibrary::max_label_length) bad_line(src, label_expected, line);
  return EdgeLabelAttr(mode == dataset ? map->intern_edge_label(label)
                                       : table->find_edge_label(label));
}

// Where the stream reader takes over from the workers: the first record
// they left, its graph id, its byte offset and the lines before it.
struct resume_point {
  unsigned int graph = 0;
  long long offset = 0;
  unsigned int lines = 0;
};

// A record's lines as a worker parses them once, for every way of reading
// it into the matcher: the vertex lines (their carriage returns dropped)
// and the edges, packed as (a, b, edge label id of the part) from the high
// bits.
struct parsed_record {
  std::vector<std::pair<const char*, const char*>> vertex_lines;
  std::vector<uint64_t> edges;
};

// False when the stream reader would stop on the record or end the run on
// one of its lines (and say why), which the worker leaves to it. Lines are
// split and their carriage returns dropped as line_source does.
bool parse_record(const char* p, const char* end, TesseraLibrary::local_labels* edge_labels,
                  parsed_record& record) {
  using TesseraLibrary::token_in;
  const char* lb = nullptr;
  const char* le = nullptr;
  const char* tb = nullptr;
  const char* te = nullptr;
  auto line = [&]() {
    if (!TesseraLibrary::next_line(p, end, lb, le, p)) return false;
    if (le > lb && le[-1] == '\r') --le;
    return true;
  };
  auto first_int = [&](int n, int& value) {
    return token_in(lb, le, n, tb, te) && TesseraLibrary::parse_leading_int(tb, te, value);
  };
  record.vertex_lines.clear();
  record.edges.clear();
  do {
    if (!line()) return false;
  } while (!token_in(lb, le, 0, tb, te));
  if (*tb != '#') return false;

  int vertices = 0, edges = 0;
  if (!line() || !first_int(0, vertices) || vertices < 1 || vertices > NULL_NODE) return false;
  for (int i = 0; i < vertices; ++i) {
    if (!line()) return false;
    record.vertex_lines.emplace_back(lb, le);
  }
  if (!line() || !first_int(0, edges) || edges < 0) return false;
  for (int j = 0; j < edges; ++j) {
    int a = 0, b = 0;
    if (!line() || !first_int(0, a) || !first_int(1, b) || a < 0 || b < 0 || a >= vertices ||
        b >= vertices)
      return false;
    uint64_t label = 0;
    if (edge_labels) {
      if (!token_in(lb, le, 2, tb, te) ||
          static_cast<std::size_t>(te - tb) > TesseraLibrary::max_label_length ||
          edge_labels->size() >= argedit_map::max_edge_labels)
        return false;
      label = edge_labels->id_of(tb, te) + 1;
    }
    record.edges.push_back(static_cast<uint64_t>(a) << 32 | static_cast<uint64_t>(b) << 16 | label);
  }
  return true;
}

// The local label id of a vertex line: its first token for method_label,
// the whole line otherwise.
uint32_t vertex_label(TesseraLibrary::local_labels& labels, Method method,
                      const std::pair<const char*, const char*>& line) {
  const char* tb = nullptr;
  const char* te = nullptr;
  if (method != method_label) return labels.id_of(line.first, line.second);
  return TesseraLibrary::token_in(line.first, line.second, 0, tb, te)
             ? labels.id_of(tb, te)
             : labels.id_of(line.first, line.first);
}

// The record's graph, read undirected (every edge both ways) or directed,
// into the scratch ARGEdit, every check of ARGEdit and of the flat store
// made beforehand, so that no error exit can be reached from a worker:
// false when an arc is listed twice (a self-loop read undirected is one)
// or a degree goes beyond what the matcher holds.
bool graph_of_record(const parsed_record& record, bool undirected, bool with_edge_labels,
                     ARGEdit& graph, std::vector<uint64_t>& arcs, std::vector<uint32_t>& degree) {
  const std::size_t vertices = record.vertex_lines.size();
  arcs.clear();
  for (uint64_t edge : record.edges) {
    arcs.push_back(edge);
    if (undirected) {
      const uint64_t a = edge >> 32, b = (edge >> 16) & 0xFFFF, label = edge & 0xFFFF;
      arcs.push_back(b << 32 | a << 16 | label);
    }
  }
  std::sort(arcs.begin(), arcs.end());
  degree.assign(2 * vertices, 0);
  const uint32_t max_degree = 32767;
  for (size_t k = 0; k < arcs.size(); ++k) {
    if (k > 0 && arcs[k] >> 16 == arcs[k - 1] >> 16) return false;
    if (++degree[arcs[k] >> 32] > max_degree) return false;
    if (++degree[vertices + ((arcs[k] >> 16) & 0xFFFF)] > max_degree) return false;
  }
  graph.Clear();
  for (std::size_t i = 0; i < vertices; ++i) graph.InsertNode(nullptr);
  for (uint64_t arc : arcs)
    graph.InsertEdge(static_cast<node_id>(arc >> 32), static_cast<node_id>((arc >> 16) & 0xFFFF),
                     with_edge_labels ? EdgeLabelAttr(static_cast<edge_label_t>(arc & 0xFFFF))
                                      : nullptr);
  return true;
}

// One record of the matcher's dataset, read by a worker: false when the
// stream reader would stop on it or end the run, which the worker leaves to
// it. The labels of the vertex lines read are entered even then, as they
// were met.
bool read_record_apart(const char* p, const char* end, bool undirected, Method method,
                       TesseraLibrary::local_labels& labels, std::vector<uint32_t>& node_labels,
                       TesseraLibrary::local_labels* edge_labels, ARGEdit& graph,
                       parsed_record& record, std::vector<uint64_t>& arcs,
                       std::vector<uint32_t>& degree) {
  const bool parsed = parse_record(p, end, edge_labels, record);
  for (const auto& line : record.vertex_lines) node_labels.push_back(vertex_label(labels, method, line));
  return parsed && graph_of_record(record, undirected, edge_labels != nullptr, graph, arcs, degree);
}

// What a worker read of a range of records.
struct dataset_part {
  size_t first = 0, records = 0;  // record numbers
  size_t good = 0;                // records read; the next one is left to the stream reader
  FlatGraphStore store;
  TesseraLibrary::local_labels labels;
  TesseraLibrary::local_labels edge_labels;  // local id + 1 is the part's edge label
  std::vector<uint32_t> node_labels;  // local label ids, graph after graph
  std::vector<uint32_t> label_start;  // per graph read, and one past the last
};

// A part's graphs read one way, as the pools of a map take them: the
// store, and per node the id of its label among the labels the part met.
struct part_form {
  unsigned int first;
  const FlatGraphStore* store;
  const TesseraLibrary::local_labels* labels;
  const std::vector<uint32_t>* node_labels;
  const std::vector<uint32_t>* label_start;
  const TesseraLibrary::local_labels* edge_labels;
};

// Puts the parts into pools of their final size, one after another in file
// order, their labels entered part after part in the order they were met,
// as one reader going through the file would enter them. release(k) is
// called once part k is in, so that its memory can go back.
template <typename Release>
void store_parts(argedit_map& map, const std::vector<part_form>& parts, Method method,
                 bool with_edges, const Release& release) {
  std::vector<const FlatGraphStore*> stores;
  std::size_t labels = 0;
  for (const part_form& part : parts) {
    stores.push_back(part.store);
    labels += part.node_labels->size();
  }
  map.reserve_parts(stores, labels);
  std::vector<uint32_t> global, ids;
  std::vector<edge_label_t> global_edges;
  for (std::size_t k = 0; k < parts.size(); ++k) {
    const part_form& part = parts[k];
    global.resize(part.labels->size());
    for (size_t id = 0; id < part.labels->size(); ++id)
      global[id] = map.intern_label(part.labels->text(static_cast<uint32_t>(id)));
    ids.resize(part.node_labels->size());
    for (size_t i = 0; i < ids.size(); ++i) ids[i] = global[(*part.node_labels)[i]];
    global_edges.assign(part.edge_labels->size() + 1, 0);
    for (size_t id = 0; id < part.edge_labels->size(); ++id)
      global_edges[id + 1] = map.intern_edge_label(part.edge_labels->text(static_cast<uint32_t>(id)));
    map.store_flat_part(part.first, *part.store, ids, *part.label_start, method,
                        with_edges ? &global_edges : nullptr);
    release(k);
  }
}

// The byte offsets of the first `most` complete records (or of as many as
// there are) and of the byte after the last, and the lines before each.
void delimit_records(const char* base, const char* end, unsigned int most,
                     std::vector<size_t>& starts, std::vector<unsigned int>* lines_before) {
  starts.assign(1, 0);
  if (lines_before) lines_before->assign(1, 0);
  for (unsigned int g = 0; g < most; ++g) {
    const char* next = nullptr;
    unsigned int lines = 0;
    if (TesseraLibrary::scan_record(base + starts.back(), end, true, &next, &lines) !=
        TesseraLibrary::scan_result::complete)
      break;
    starts.push_back(static_cast<size_t>(next - base));
    if (lines_before) lines_before->push_back(lines_before->back() + lines);
  }
}

// Ranges of records for the workers: several per worker, so that a slow
// range does not hold the others up.
template <typename Part>
std::vector<Part> split_into_parts(size_t records, unsigned int threads) {
  const size_t part_count = std::min<size_t>(records, 8 * static_cast<size_t>(threads));
  std::vector<Part> parts(part_count);
  for (size_t k = 0; k < part_count; ++k) {
    parts[k].first = records * k / part_count;
    parts[k].records = records * (k + 1) / part_count - parts[k].first;
  }
  return parts;
}

// The workers' share of read_dataset: the whole file in memory, records
// delimited in one pass, ranges of them read apart and joined in file order
// (labels interned range after range in the order they were met). Fills
// entries from 0 on and says where the stream reader goes on.
resume_point read_dataset_apart(argedit_map& map, const std::string& path, Kind kind,
                                Method method, unsigned int threads) {
  resume_point resume;
  std::string bytes;
  {
    std::ifstream in(path.c_str(), std::ios::in | std::ios::binary | std::ios::ate);
    if (!in.is_open()) return resume;
    const std::streamoff size = in.tellg();
    if (size <= 0) return resume;
    bytes.resize(static_cast<size_t>(size));
    in.seekg(0);
    in.read(&bytes[0], size);
    bytes.resize(static_cast<size_t>(in.gcount() > 0 ? in.gcount() : 0));
  }
  const char* base = bytes.data();
  const char* end = base + bytes.size();
  std::vector<size_t> starts;
  std::vector<unsigned int> lines_before;
  delimit_records(base, end, map.size(), starts, &lines_before);
  const size_t records = starts.size() - 1;
  if (records == 0) return resume;

  std::vector<dataset_part> parts = split_into_parts<dataset_part>(records, threads);
  const bool undirected = kind == kind_undirected;
  const bool with_edges = map.edge_labels();
  TesseraLibrary::parallel_blocks(threads, parts.size(), 1, [&](size_t first, size_t last) {
    for (size_t k = first; k < last; ++k) {
      dataset_part& part = parts[k];
      ARGEdit graph;
      parsed_record record;
      std::vector<uint64_t> arcs;
      std::vector<uint32_t> degree;
      part.label_start.push_back(0);
      for (size_t r = part.first; r < part.first + part.records; ++r) {
        if (!read_record_apart(base + starts[r], base + starts[r + 1], undirected, method,
                               part.labels, part.node_labels,
                               with_edges ? &part.edge_labels : nullptr, graph, record, arcs,
                               degree))
          break;
        part.store.Add(graph, with_edges);
        part.label_start.push_back(static_cast<uint32_t>(part.node_labels.size()));
        ++part.good;
      }
    }
  });

  // The text is read; the parts go into pools of their final size, each
  // given back once it is in.
  std::string().swap(bytes);
  std::vector<part_form> forms;
  for (const dataset_part& part : parts) {
    forms.push_back(part_form{static_cast<unsigned int>(part.first), &part.store, &part.labels,
                              &part.node_labels, &part.label_start, &part.edge_labels});
    resume.graph = static_cast<unsigned int>(part.first + part.good);
    if (part.good < part.records) break;
  }
  store_parts(map, forms, method, with_edges,
              [&](std::size_t k) { parts[k] = dataset_part(); });
  resume.offset = static_cast<long long>(starts[resume.graph]);
  resume.lines = lines_before[resume.graph];
  return resume;
}

// What a worker read of a range of records for every way asked: the
// undirected graphs serve the default matcher and the label matcher, which
// differ in their labels only; the directed graphs the default matcher of
// a directed run.
struct forms_part {
  size_t first = 0, records = 0;
  bool read[dataset_forms::ways] = {true, true, true};  // no record of the range refused that way
  FlatGraphStore undirected, directed;
  TesseraLibrary::local_labels line_labels, token_labels, edge_labels;
  std::vector<uint32_t> line_ids, token_ids;  // by node, graph after graph
  std::vector<uint32_t> label_start;          // per graph read, and one past the last
};

}  // namespace

unsigned read_dataset_forms(const char* bytes, std::size_t size, unsigned int threads,
                            const dataset_forms& forms, std::vector<std::size_t>* record_starts,
                            bool* label_is_center) {
  argedit_map* const* map_of = forms.maps;
  unsigned wanted = 0;
  unsigned int n = 0;
  bool with_edges = false;
  for (unsigned w = 0; w < dataset_forms::ways; ++w)
    if (map_of[w]) {
      wanted |= 1u << w;
      n = map_of[w]->size();
      with_edges = map_of[w]->edge_labels();
    }
  if (record_starts) record_starts->clear();
  if (label_is_center) *label_is_center = false;
  if (wanted == 0) return 0;

  const char* end = bytes + size;
  std::vector<size_t> starts;
  delimit_records(bytes, end, n, starts, nullptr);
  const size_t records = starts.size() - 1;
  // Fewer records than graphs, or more after them: the readers say so.
  if (records != n || records == 0 ||
      TesseraLibrary::scan_record(bytes + starts.back(), end, true, nullptr) !=
          TesseraLibrary::scan_result::none)
    return 0;

  std::vector<forms_part> parts = split_into_parts<forms_part>(records, threads);
  TesseraLibrary::parallel_blocks(threads, parts.size(), 1, [&](size_t first, size_t last) {
    ARGEdit graph;
    parsed_record record;
    std::vector<uint64_t> arcs;
    std::vector<uint32_t> degree;
    for (size_t k = first; k < last; ++k) {
      forms_part& part = parts[k];
      bool* read = part.read;
      for (unsigned w = 0; w < dataset_forms::ways; ++w) read[w] = (wanted >> w & 1u) != 0;
      part.label_start.push_back(0);
      for (size_t r = part.first; r < part.first + part.records; ++r) {
        if (!parse_record(bytes + starts[r], bytes + starts[r + 1],
                          with_edges ? &part.edge_labels : nullptr, record)) {
          for (unsigned w = 0; w < dataset_forms::ways; ++w) read[w] = false;
          break;
        }
        if (read[dataset_forms::center] || read[dataset_forms::label]) {
          if (graph_of_record(record, true, with_edges, graph, arcs, degree))
            part.undirected.Add(graph, with_edges);
          else
            read[dataset_forms::center] = read[dataset_forms::label] = false;
        }
        if (read[dataset_forms::center_directed]) {
          if (graph_of_record(record, false, with_edges, graph, arcs, degree))
            part.directed.Add(graph, with_edges);
          else
            read[dataset_forms::center_directed] = false;
        }
        const bool by_line = read[dataset_forms::center] || read[dataset_forms::center_directed];
        for (const auto& line : record.vertex_lines) {
          if (by_line) part.line_ids.push_back(vertex_label(part.line_labels, method_center_multi, line));
          if (read[dataset_forms::label])
            part.token_ids.push_back(vertex_label(part.token_labels, method_label, line));
        }
        part.label_start.push_back(part.label_start.back() +
                                   static_cast<uint32_t>(record.vertex_lines.size()));
        if (!by_line && !read[dataset_forms::label]) break;
      }
    }
  });

  unsigned done = wanted;
  for (const forms_part& part : parts)
    for (unsigned w = 0; w < dataset_forms::ways; ++w)
      if (!part.read[w]) done &= ~(1u << w);

  // Where every vertex line is one token, the label matcher's labels are
  // the default matcher's, and so is all of its map.
  const unsigned both = 1u << dataset_forms::center | 1u << dataset_forms::label;
  bool same_labels = label_is_center && (done & both) == both;
  for (const forms_part& part : parts) {
    if (!same_labels) break;
    same_labels = part.line_ids == part.token_ids && part.line_labels.size() == part.token_labels.size();
    for (uint32_t id = 0; same_labels && id < part.line_labels.size(); ++id)
      same_labels = part.line_labels.text(id) == part.token_labels.text(id);
  }
  if (same_labels) *label_is_center = true;

  // One way after another, each part's graphs and labels given back once
  // the last way that reads them has them: made side by side, the ways
  // would hold every copy at once, beside the index the build holds.
  const Method method_of[dataset_forms::ways] = {method_center_multi, method_center_multi, method_label};
  const bool label_read = (done >> dataset_forms::label & 1u) && !same_labels;
  for (unsigned w : {dataset_forms::center_directed, dataset_forms::center, dataset_forms::label}) {
    if (!(done >> w & 1u) || (w == dataset_forms::label && !label_read)) continue;
    std::vector<part_form> pieces;
    for (const forms_part& part : parts)
      pieces.push_back(part_form{
          static_cast<unsigned int>(part.first),
          w == dataset_forms::center_directed ? &part.directed : &part.undirected,
          w == dataset_forms::label ? &part.token_labels : &part.line_labels,
          w == dataset_forms::label ? &part.token_ids : &part.line_ids, &part.label_start,
          &part.edge_labels});
    const bool last_undirected = w == dataset_forms::label || !label_read;
    store_parts(*map_of[w], pieces, method_of[w], with_edges, [&](std::size_t k) {
      forms_part& part = parts[k];
      if (w == dataset_forms::center_directed) part.directed = FlatGraphStore();
      if (w != dataset_forms::center_directed && last_undirected) part.undirected = FlatGraphStore();
    });
    map_of[w]->shrink_to_fit();
  }
  if (record_starts && done != 0) record_starts->assign(starts.begin(), starts.end());
  return done;
}

namespace {

// True when the file held exactly map.size() records: no fewer, and nothing
// but blank lines after the last one. Each graph is read into a scratch
// ARGEdit without attributes, which checks its edges as ever, and stored in
// the map's flat form with the label ids of its nodes: the label is the
// first token of the vertex line for method_label, the whole line
// otherwise. Workers, when there are several, read the records they can;
// the stream reader goes on from the first one they leave.
bool read_dataset(argedit_map& map, const std::string& path, Kind kind, Method method,
                  unsigned int threads) {
  std::ifstream in(path.c_str());
  if (!in.is_open()) {
    std::cout << "Impossibile aprire il file database: '" << path << "'" << std::endl;
    return false;
  }
  resume_point resume;
  if (threads > 1) resume = read_dataset_apart(map, path, kind, method, threads);
  if (resume.offset > 0) in.seekg(resume.offset);
  line_source src(in, path, resume.lines);
  const bool undirected = kind == kind_undirected;
  std::vector<uint32_t> labels;
  auto label_of_line = [&map, &labels, method](const std::string& line, int) -> void* {
    labels.push_back(map.intern_label(method == method_label ? token_of(line, 0) : line));
    return nullptr;
  };
  edge_labeler edge_label;
  if (map.edge_labels()) {
    edge_label.mode = edge_labeler::dataset;
    edge_label.map = &map;
  }
  std::string line;
  bool exact = true;
  ARGEdit graph;
  for (unsigned int g = resume.graph; exact && g < map.size(); ++g) {
    if (!next_header(src, line) || !is_header(line)) {
      exact = false;
      break;
    }
    graph.Clear();
    labels.clear();
    try {
      read_body(src, graph, undirected, label_of_line, edge_label);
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
  return read_dataset(map, path, kind, method_label, 1);
}

bool read_graphs_vf_by_center_multi(argedit_map& map, const std::string& path, Kind kind) {
  return read_dataset(map, path, kind, method_center_multi, 1);
}

bool read_graphs_vf_by_label(argedit_map& map, const std::string& path, Kind kind,
                             unsigned int threads) {
  return read_dataset(map, path, kind, method_label, threads);
}

bool read_graphs_vf_by_center_multi(argedit_map& map, const std::string& path, Kind kind,
                                    unsigned int threads) {
  return read_dataset(map, path, kind, method_center_multi, threads);
}

namespace {

bool read_query(std::istream& in, const std::string& path, ARGEdit& graph, Method method,
                Kind kind, const argedit_map* dataset) {
  line_source src(in, path);
  std::string line;
  if (!next_header(src, line) || !is_header(line)) return false;

  attribute_maker make = label_line;
  if (method == method_center)
    make = center;
  else if (method == method_center_multi)
    make = label_line_and_center;
  edge_labeler edge_label;
  if (dataset && dataset->edge_labels()) {
    edge_label.mode = edge_labeler::query;
    edge_label.table = dataset;
  }
  read_body(src, graph, kind != kind_directed, make, edge_label);
  return true;
}

}  // namespace

bool read_query_vf(const std::string& path, ARGEdit& graph, Method method, Kind kind) {
  std::ifstream in(path.c_str());
  if (!in.is_open()) {
    std::cout << "Impossibile aprire il file della query: '" << path << "'" << std::endl;
    return false;
  }
  return read_query(in, path, graph, method, kind, nullptr);
}

bool read_query_vf(const std::string& path, const std::string& bytes, ARGEdit& graph,
                   Method method, Kind kind, const argedit_map* dataset) {
  TesseraLibrary::memory_istream in(bytes);
  return read_query(in, path, graph, method, kind, dataset);
}

namespace {

struct held_failure {};
[[noreturn]] void throw_held_failure(int) { throw held_failure(); }

}  // namespace

bool read_query_vf_held(const std::string& path, const std::string& bytes, ARGEdit& graph,
                        Method method, Kind kind, const argedit_map* dataset, std::string& said,
                        std::string& error_text) {
  static std::mutex one_at_a_time;
  std::lock_guard<std::mutex> lock(one_at_a_time);
  said.clear();
  error_text.clear();
  const error_exit_handler previous = set_error_exit_handler(throw_held_failure);
  edge_line_context::s_said = &said;
  bool read = false;
  {
    ErrorCapture capture(error_text);
    try {
      TesseraLibrary::memory_istream in(bytes);
      read = read_query(in, path, graph, method, kind, dataset);
    } catch (const held_failure&) {
      read = false;
    }
  }
  edge_line_context::s_said = nullptr;
  set_error_exit_handler(previous);
  return read;
}
