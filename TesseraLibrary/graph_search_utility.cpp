/*
 * Holds the command line options, the label code tables, the way a run ends, and the graph record
 * reader. The reader takes lines from read_bounded_line, cuts them into fields with token_of,
 * converts counts and vertex numbers with parse_leading_int, and turns labels into codes through
 * the shared tables. A malformed record goes through throw_pelago_error, which reports it and
 * calls end_run. The tables, the run end handler and the source name are shared by the whole
 * process, while the message capture belongs to one thread.
 */
#include "TesseraLibrary/graph_search_utility.h"

#include <atomic>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <stdexcept>

#include "TesseraLibrary/feature_io.h"

// ---------------------------------------------------------------- options

options::options(unsigned int argc, char** argv, unsigned int num_params, unsigned int num_paths)
    : _num_params(num_params), _num_paths(num_paths) {
  // Starts at 1 because argv[0] is the program name. Switches and paths are kept apart, so
  // get_path counts paths alone, wherever the switches stand.
  for (unsigned int i = 1; i < argc; ++i) {
    std::string arg(argv[i]);
    // Only a leading '-' makes a switch: "my-data.txt" is a path.
    if (!arg.empty() && arg[0] == '-')
      _params_vect.push_back(arg);
    else
      _paths_vect.push_back(arg);
  }
}

// Any number of switches is accepted: a command line with exactly
// _num_params switches is handled like any other.
bool options::is_param_enabled(const std::string& name) const {
  // The match is exact and includes the dash, so the name to ask for is "-bb", not "bb".
  for (const std::string& p : _params_vect)
    if (p == name) return true;
  return false;
}

bool options::get_path(unsigned int index, std::string& path) const {
  // On false, path keeps the value the caller gave it.
  if (index >= _paths_vect.size()) return false;
  path = _paths_vect[index];
  return true;
}

void options::usage() {
  std::cout << "\nusage:" << std::endl;
  std::cout << "tessera_console1 -bb db_file.txt res_dir\\ \t\tBuild Benchmark" << std::endl;
  std::cout << "tessera_console1 -fb -<a/n> (optional) db_file.txt query_dir\\ res_dir\\\tFind Benchmark"
            << std::endl;
}

namespace TesseraLibrary {

std::map<std::string, char> label_map;
// The next code to try. It must move together with label_map: a table loaded with an old label_val
// would give new labels codes that are already taken.
char label_val = 1;

// Returns the stored code of a known label, or adds the label with the next code. It changes
// label_map and label_val without a lock, so calls must not overlap between threads.
char get_label_code(const std::string& label) {
  auto it = label_map.find(label);
  if (it != label_map.end()) return it->second;
  while (label_val == 0x20 || label_val == 0x2F || label_val == 0x5C) ++label_val;
  // The loop above has stepped over the reserved values: after 0x1F the next label gets 0x21. The
  // path section pads with 0x20, so a label with that code would cut a stored path short.
  char code = label_val;
  label_map.emplace(label, code);
  ++label_val;
  return code;
}

std::map<std::string, char> edge_label_map;
char edge_label_val = 1;
bool edge_labelled_paths = false;

char get_edge_label_code(const std::string& label) {
  auto it = edge_label_map.find(label);
  if (it != edge_label_map.end()) return it->second;
  const char code = edge_label_val;
  edge_label_map.emplace(label, code);
  // After 255 the numbering returns to 1, which keeps 0 free to mean an edge without a label. The
  // cast matters where char is signed, because 255 would then read as -1.
  edge_label_val = static_cast<unsigned char>(code) == 255 ? 1 : static_cast<char>(code + 1);
  return code;
}

namespace {
// Relaxed order is enough because the flag stands alone: no other data is published through it.
std::atomic<bool> g_ignored_edge_tokens{false};
}  // namespace

bool ignored_edge_tokens_seen() { return g_ignored_edge_tokens.load(std::memory_order_relaxed); }
void note_ignored_edge_token() { g_ignored_edge_tokens.store(true, std::memory_order_relaxed); }
void reset_ignored_edge_tokens() { g_ignored_edge_tokens.store(false, std::memory_order_relaxed); }

bool parse_leading_int(const std::string& text, int& value) {
  return parse_leading_int(text.data(), text.data() + text.size(), value);
}

// Accepts leading blanks, one sign and then digits, and stops at the first other character, so
// "12abc" gives 12. Text without a digit at that place, or a number outside int, returns false and
// leaves value unchanged.
bool parse_leading_int(const char* begin, const char* end, int& value) {
  const char* p = begin;
  while (p < end && std::isspace(static_cast<unsigned char>(*p))) ++p;
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) {
    negative = *p == '-';
    ++p;
  }
  if (p >= end || !std::isdigit(static_cast<unsigned char>(*p))) return false;
  long long v = 0;
  for (; p < end && std::isdigit(static_cast<unsigned char>(*p)); ++p) {
    v = v * 10 + (*p - '0');
    // Stopping inside the loop keeps v from overflowing on a long run of digits. The bound is one
    // above INT_MAX so that the magnitude of INT_MIN still gets through; the check after the sign
    // is applied refuses that same number when positive.
    if (v > static_cast<long long>(INT_MAX) + 1) return false;
  }
  if (negative) v = -v;
  if (v > INT_MAX || v < INT_MIN) return false;
  value = static_cast<int>(v);
  return true;
}

// ---------------------------------------------------------------- run end

namespace {
void exit_process(int status) {
  std::cout.flush();
  std::exit(status);
}
run_end_handler g_run_end = exit_process;
std::string g_reader_source;
}  // namespace

run_end_handler set_run_end_handler(run_end_handler handler) {
  run_end_handler previous = g_run_end;
  // A null handler brings back exit_process, so g_run_end can be called without a test.
  g_run_end = handler ? handler : exit_process;
  return previous;
}

// A handler that returns falls through to std::exit, so callers can rely on not getting control
// back at their next statement.
void end_run(int status) {
  std::cout.flush();
  g_run_end(status);
  std::exit(status);
}

namespace {
// One pointer per thread, so capturing messages on one thread does not divert those of another.
thread_local std::string* g_message_capture = nullptr;
}  // namespace

// Sends this thread's error text to the given string until destruction, which restores the earlier
// target. Nested captures must therefore end in reverse order, and the string must outlive the
// object.
reader_message_capture::reader_message_capture(std::string& into) : m_previous(g_message_capture) {
  g_message_capture = &into;
}
reader_message_capture::~reader_message_capture() { g_message_capture = m_previous; }

// With a capture set, the text is appended to the captured string and nothing is printed here;
// otherwise it goes to standard output. The source name, if there is one, comes first. Both ways
// end the run with status 1, whatever code was passed.
void throw_pelago_error(std::string message, int /*code*/) {
  if (g_message_capture) {
    std::string& text = *g_message_capture;
    if (!g_reader_source.empty()) text += "Errore nel file: '" + g_reader_source + "'\n";
    text += message;
    end_run(1);
  }
  if (!g_reader_source.empty())
    std::cout << "Errore nel file: '" << g_reader_source << "'" << std::endl;
  std::cout << message << std::endl;
  std::cout.flush();
  end_run(1);
}

// Names the input for error messages while the object lives. The destructor puts the previous name
// back, so an inner scope does not lose the outer one.
reader_source_scope::reader_source_scope(const std::string& name) : m_previous(g_reader_source) {
  g_reader_source = name;
}
reader_source_scope::~reader_source_scope() { g_reader_source = m_previous; }
const std::string& reader_source() { return g_reader_source; }

std::streampos get_file_size(const std::string& path) {
  // Opening with ate puts the read position at the end, so tellg gives the length in bytes.
  std::ifstream file(path.c_str(), std::ios::binary | std::ios::ate);
  if (!file.is_open())
    throw std::runtime_error("ERROR: Could not obtain file size for [" + path + "]\n");
  return file.tellg();
}

// ---------------------------------------------------------------- reader

namespace {

// std::isspace of the "C" locale, which the tool never leaves.
inline bool is_blank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

// Returns field n, counted from 0: for the line "0 1 C", n = 2 gives "C". A field has at least one
// character, so an empty result means that the line has fewer fields.
std::string token_of(const std::string& line, int n) {
  size_t i = 0;
  const size_t len = line.size();
  for (;;) {
    while (i < len && is_blank(line[i])) ++i;
    if (i >= len) return std::string();
    size_t start = i;
    while (i < len && !is_blank(line[i])) ++i;
    if (n == 0) return line.substr(start, i - start);
    --n;
  }
}

// Walks the line as token_of does but copies nothing, and stops at the start of field n.
bool has_token(const std::string& line, int n) {
  size_t i = 0;
  const size_t len = line.size();
  for (;;) {
    while (i < len && is_blank(line[i])) ++i;
    if (i >= len) return false;
    if (n == 0) return true;
    while (i < len && !is_blank(line[i])) ++i;
    --n;
  }
}

// Long text is cut at max_shown_bytes or a little before. Bytes of the form 10xxxxxx continue a
// UTF-8 character, so the cut moves back to that character's first byte and does not split it.
std::string shown_line(const std::string& text) {
  if (text.size() <= max_shown_bytes) return text;
  std::size_t cut = max_shown_bytes;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return text.substr(0, cut) + "...";
}

line_read read_bounded_line(std::istream& in, std::string& line) {
  // Room for the longest line, its carriage return, and the terminating NUL
  // istream::getline stores. Left uninitialised: only what a line uses is
  // ever touched.
  const std::size_t room = max_line_length + 2;
  // The buffer is allocated once per thread and reused, which spares an allocation for each line.
  thread_local std::unique_ptr<char[]> buffer(new char[room]);
  in.getline(buffer.get(), static_cast<std::streamsize>(room));
  const std::size_t got = static_cast<std::size_t>(in.gcount());
  // A stream error is reported as the end of the input, so a reader in the middle of a record
  // treats it as an incomplete one.
  if (in.bad()) return line_read::input_end;
  if (in.fail()) {
    // Nothing at all before the end of the input, or a line that does not
    // fit: the stored part is room - 1 bytes and the line goes on.
    if (in.eof() && got == 0) return line_read::input_end;
    line.assign(buffer.get(), got);
    return line_read::too_long;
  }
  // The line feed, when one ended the line, is counted but not stored.
  const std::size_t stored = in.eof() ? got : got - 1;
  line.assign(buffer.get(), stored);
  // The carriage return does not count towards the limit: a line of max_line_length bytes plus a
  // carriage return is accepted, but one more byte of text is too long.
  const std::size_t text = stored > 0 && line[stored - 1] == '\r' ? stored - 1 : stored;
  return text > max_line_length ? line_read::too_long : line_read::line;
}

namespace {

// The line as shown in messages: the carriage return of a CR LF end is part
// of the line end, not of the text.
std::string shown(const std::string& line) {
  if (!line.empty() && line.back() == '\r') return shown_line(line.substr(0, line.size() - 1));
  return shown_line(line);
}

[[noreturn]] void record_error(const std::string& line, unsigned int line_no,
                               const std::string& expected) {
  throw_pelago_error("Errore grafo: " + shown(line) + " nella riga " + tostring(line_no) +
                         ". Atteso " + expected + ".",
                     0);
}

const std::string line_expected = "una riga di al più " + std::to_string(max_line_length) + " byte";
const std::string label_expected =
    "un'etichetta di al più " + std::to_string(max_label_length) + " byte";
const std::string edge_label_expected =
    "un arco con la sua etichetta come terzo campo (richiesta da --edge-labels)";

}  // namespace

// The graph must be empty on entry, since edge ends are checked against its total vertex count and
// leftover vertices would shift the numbering.
bool read_graph_cirro_impl(std::istream& in, graph_t& graph, edge_label_reading edges) {
  int state = 0;
  unsigned int line_no = 0;
  int count = 0;  // vertices or edges of the current section
  int i = 0;
  std::string line;

  while (state != 5) {
    const line_read got = read_bounded_line(in, line);
    if (got == line_read::input_end) {
      if (state == 0) return false;
      // The record is incomplete: a complete record never needs another line.
      throw_pelago_error("Fine file inattesa.", 0);
    }
    // Checked before the switch, so a cut line is not parsed in any state.
    if (got == line_read::too_long) record_error(line, line_no + 1, line_expected);
    switch (state) {
      case 0: {
        std::string first = token_of(line, 0);
        // Blank lines are skipped in this state alone; later ones are taken as the vertex, count
        // or edge expected there.
        if (first.empty()) continue;  // blank lines before a header
        ++line_no;
        if (first[0] != '#') record_error(line, line_no, "#ID");
        state = 1;
        break;
      }
      case 1: {
        ++line_no;
        int n = 0;
        if (!parse_leading_int(token_of(line, 0), n) || n < 1)
          record_error(line, line_no, "numero di vertici (intero >= 1)");
        count = n;
        i = 0;
        state = 2;
        break;
      }
      case 2: {
        auto v = boost::add_vertex(graph);
        ++line_no;
        const std::string label = token_of(line, 0);
        // The database stores every label whole; one it cannot hold is
        // refused here, where the user can be told which line it is.
        if (label.size() > max_label_length) record_error(line, line_no, label_expected);
        // Codes come from the process-wide table, so the same label has the same code in graphs
        // read by separate calls.
        boost::put(boost::vertex_color, graph, v, get_label_code(label));
        if (++i == count) state = 3;
        break;
      }
      case 3: {
        ++line_no;
        int m = 0;
        if (!parse_leading_int(token_of(line, 0), m) || m < 0)
          record_error(line, line_no, "numero di archi (intero >= 0)");
        count = m;
        i = 0;
        // An edge count of 0 finishes the record at once, leaving the next line unread.
        state = m == 0 ? 5 : 4;
        break;
      }
      case 4: {
        ++line_no;
        int a = 0, b = 0;
        const int n = static_cast<int>(boost::num_vertices(graph));
        // Both ends are parsed and range-checked before the casts to unsigned below, where a
        // negative number would become a huge index.
        if (!parse_leading_int(token_of(line, 0), a) || !parse_leading_int(token_of(line, 1), b) ||
            a < 0 || b < 0 || a >= n || b >= n)
          record_error(line, line_no, "arco tra due vertici da 0 a " + tostring(n - 1));
        char code = 0;
        if (edges == edge_label_reading::ignored) {
          if (has_token(line, 2)) note_ignored_edge_token();
        } else {
          const std::string label = token_of(line, 2);
          if (label.empty()) {
            if (edges == edge_label_reading::required)
              record_error(line, line_no, edge_label_expected);
          } else {
            if (label.size() > max_label_length) record_error(line, line_no, label_expected);
            // Nonempty labels get a code of at least 1 in unsigned terms, so they stay distinct
            // from the 0 of an edge without a label.
            code = get_edge_label_code(label);
          }
        }
        const auto added = boost::add_edge(static_cast<unsigned>(a), static_cast<unsigned>(b), graph);
        boost::put(boost::edge_color, graph, added.first, code);
        if (++i == count) state = 5;
        break;
      }
    }
  }
  return true;
}

}  // namespace TesseraLibrary
