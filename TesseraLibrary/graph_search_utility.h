#ifndef TESSERA_LIBRARY_GRAPH_SEARCH_UTILITY_H
#define TESSERA_LIBRARY_GRAPH_SEARCH_UTILITY_H

// The graph list reader, the process-wide label codes, the command-line
// holder and the small string and file utilities of the tool.

#include <boost/graph/adjacency_list.hpp>

#include <cstdint>
#include <iosfwd>
#include <map>
#include <sstream>
#include <string>
#include <vector>

// Command-line holder: every argument beginning with '-' is a switch, every
// other argument a path, both in command-line order.
class options {
 public:
  options(unsigned int argc, char** argv, unsigned int num_params, unsigned int num_paths);

  bool is_param_enabled(const std::string& name) const;
  bool get_path(unsigned int index, std::string& path) const;
  static void usage();

  uint32_t _num_params;
  uint32_t _num_paths;
  std::vector<std::string> _params_vect;
  std::vector<std::string> _paths_vect;
};

namespace TesseraLibrary {

typedef boost::property<boost::vertex_color_t, char> vertex_p;
// edge_color_t: the edge's label code, 0 for an edge read without one.
typedef boost::property<boost::edge_weight_t, double, boost::property<boost::edge_color_t, char>>
    edge_p;
typedef boost::property<boost::graph_name_t, std::string> graph_p;
typedef boost::adjacency_list<boost::vecS, boost::vecS, boost::undirectedS, vertex_p, edge_p,
                              graph_p, boost::listS>
    graph_t;

// Label text -> one-byte code, shared by every graph read in the process.
extern std::map<std::string, char> label_map;
extern char label_val;

// Code of a label, handing out the next free one (never 0x20, 0x2F, 0x5C)
// when the label is new.
char get_label_code(const std::string& label);

// Edge label text -> one-byte code, a table of its own: edge labels and
// vertex labels never meet in a label path, so they need not share codes.
// Codes run 1 .. 255 and then start again at 1; 0 stands for an edge
// without label. A code shared by two labels only weakens the filters, as
// the verification compares the label texts.
extern std::map<std::string, char> edge_label_map;
extern char edge_label_val;
char get_edge_label_code(const std::string& label);

// The feature table's label paths carry edge labels: set by a build with
// --edge-labels and by the load of a database built so. Every graph the
// process indexes or filters is then read with its edge labels.
extern bool edge_labelled_paths;

// How a reader takes the third token of an edge line.
enum class edge_label_reading {
  ignored,   // the default reading: tokens after the two vertex numbers are not used
  required,  // every edge line must carry its label (a dataset indexed with edge labels)
  optional   // a query of such a database: an edge without one matches any label
};

// The reading of a dataset or a query under the current feature table.
inline edge_label_reading dataset_edge_reading() {
  return edge_labelled_paths ? edge_label_reading::required : edge_label_reading::ignored;
}
inline edge_label_reading query_edge_reading() {
  return edge_labelled_paths ? edge_label_reading::optional : edge_label_reading::ignored;
}

// Set by the readers when an edge line read with its labels ignored has a
// third token, so that the build can say once that they went unused.
bool ignored_edge_tokens_seen();
void note_ignored_edge_token();
void reset_ignored_edge_tokens();

template <typename T>
T stringto(const std::string& text) {
  std::istringstream in(text);
  T value{};
  in >> value;
  return value;
}

template <typename T>
void tostring(const T& value, std::string& out) {
  std::ostringstream os;
  os << value;
  out = os.str();
}

template <typename T>
std::string tostring(const T& value) {
  std::string out;
  tostring(value, out);
  return out;
}

// The longest line, in bytes before its line end (LF or CR LF), that a
// reader of the graph list format takes: one line can never take more
// memory than that, whatever the file holds.
const std::size_t max_line_length = 1 << 20;

// A line's text as messages show it: cut after max_shown_bytes (never
// inside a UTF-8 character), with "..." in place of the rest, so that a
// message stays readable whatever the line holds.
const std::size_t max_shown_bytes = 200;
std::string shown_line(const std::string& text);

// Reads one line as std::getline does, but no more than max_line_length
// bytes of it (plus a carriage return before the line feed). too_long:
// the line is longer, and `line` holds its beginning. input_end: no line
// could be read.
enum class line_read { line, input_end, too_long };
line_read read_bounded_line(std::istream& in, std::string& line);

// The n-th (0-based) white-space-delimited token of a line; empty when the
// line has fewer tokens. Every reader of the graph list format takes its
// tokens here, so all of them see the same graphs.
std::string token_of(const std::string& line, int n);
// Whether the line has an n-th token, without copying it.
bool has_token(const std::string& line, int n);

// Reads a decimal int from the start of text as stream extraction does
// (leading white space skipped, "12abc" gives 12). False when the text does
// not begin with a number or the number does not fit an int.
bool parse_leading_int(const std::string& text, int& value);
bool parse_leading_int(const char* begin, const char* end, int& value);

// Ends the run on a malformed input: message and line end on standard
// output, then the run-end handler with status 1 (a malformed file is a
// failure). The integer is accepted for callers and has no effect.
[[noreturn]] void throw_pelago_error(std::string message, int code);

// What "ending the run" does. The default exits the process with the status;
// fuzzers and tests install a handler that throws instead. A handler that
// returns is followed by process exit.
typedef void (*run_end_handler)(int status);
// While one is in place on a thread, the reader's error messages on that
// thread are appended to `into` instead of being printed: a library caller
// turns them into errors of its own (its run-end handler must not return).
class reader_message_capture {
 public:
  explicit reader_message_capture(std::string& into);
  ~reader_message_capture();
  reader_message_capture(const reader_message_capture&) = delete;
  reader_message_capture& operator=(const reader_message_capture&) = delete;

 private:
  std::string* m_previous;
};
run_end_handler set_run_end_handler(run_end_handler handler);
[[noreturn]] void end_run(int status);

// Name of the file the reader is reading, printed before a reader error so
// that the user knows which file is malformed. Empty: nothing printed.
class reader_source_scope {
 public:
  explicit reader_source_scope(const std::string& name);
  ~reader_source_scope();
  reader_source_scope(const reader_source_scope&) = delete;
  reader_source_scope& operator=(const reader_source_scope&) = delete;

 private:
  std::string m_previous;
};
const std::string& reader_source();

// Size in bytes of a file; throws std::runtime_error when it cannot be opened.
std::streampos get_file_size(const std::string& path);

// Reads the next graph list record of the stream into an empty graph.
// False when the input ends before a header. A malformed record ends the run
// through throw_pelago_error.
bool read_graph_cirro_impl(std::istream& in, graph_t& graph,
                           edge_label_reading edges = edge_label_reading::ignored);

template <typename MutableGraph>
bool read_graph_cirro(std::istream& in, MutableGraph& graph,
                      edge_label_reading edges = edge_label_reading::ignored) {
  return read_graph_cirro_impl(in, graph, edges);
}

}  // namespace TesseraLibrary

template <typename MutableGraph>
class GraphReader {};

template <typename MutableGraph>
class GraphReaderStream : public GraphReader<MutableGraph> {
 public:
  explicit GraphReaderStream(std::istream& in, TesseraLibrary::edge_label_reading edges =
                                                   TesseraLibrary::edge_label_reading::ignored)
      : m_in(in), m_edges(edges) {}
  ~GraphReaderStream() = default;

  bool ReadNextGraph() { return TesseraLibrary::read_graph_cirro(m_in, m_graph, m_edges); }
  MutableGraph& GetGraph() { return m_graph; }
  void ReleaseGraph() { m_graph.clear(); }

 private:
  std::istream& m_in;
  TesseraLibrary::edge_label_reading m_edges;
  MutableGraph m_graph;
};

#endif
