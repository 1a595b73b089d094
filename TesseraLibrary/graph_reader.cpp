/*
 * Parses one graph record, line by line, with a state machine that goes from header to vertex
 * count, vertices, edge count and edges. It stops on the last line the counts call for, so the
 * next call on the same stream starts at the following record. Labels become codes through
 * get_label_code and get_edge_label_code, and anything malformed goes to record_error, which does
 * not return.
 */
#include "TesseraLibrary/graph_reader.h"

#include <istream>
#include <string>

#include "TesseraLibrary/feature_io.h"
#include "TesseraLibrary/line_text.h"
#include "TesseraLibrary/run_end.h"
#include "TesseraLibrary/string_convert.h"

namespace TesseraLibrary {

namespace {

// The line as shown in messages: the carriage return of a CR LF end is part
// of the line end, not of the text.
std::string shown(const std::string& line) {
  if (!line.empty() && line.back() == '\r') return shown_line(line.substr(0, line.size() - 1));
  return shown_line(line);
}

// The parser goes on to use the value it has just checked, so control must not come back from
// here.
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

bool read_graph_cirro_impl(std::istream& in, graph_t& graph, edge_label_reading edges) {
  // States: 0 header, 1 vertex count, 2 vertices, 3 edge count, 4 edges, 5 done.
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
    // line_no advances inside the switch, so the line just read is still one ahead of it.
    if (got == line_read::too_long) record_error(line, line_no + 1, line_expected);
    switch (state) {
      case 0: {
        std::string first = token_of(line, 0);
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
        // Edges name a vertex by its place in this list, counted from 0, so vertices must be added
        // in input order.
        auto v = boost::add_vertex(graph);
        ++line_no;
        const std::string label = token_of(line, 0);
        // The database stores every label whole; one it cannot hold is
        // refused here, where the user can be told which line it is.
        if (label.size() > max_label_length) record_error(line, line_no, label_expected);
        // A blank line here counts as a vertex with an empty label, which gets a code like other
        // labels.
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
        // With no edges the record is complete. Going to state 4 would take a line that belongs to
        // the next record.
        state = m == 0 ? 5 : 4;
        break;
      }
      case 4: {
        ++line_no;
        int a = 0, b = 0;
        // State 1 requires at least one vertex, so n - 1 in the message is not negative. With
        // three vertices the ends may be 0 to 2.
        const int n = static_cast<int>(boost::num_vertices(graph));
        if (!parse_leading_int(token_of(line, 0), a) || !parse_leading_int(token_of(line, 1), b) ||
            a < 0 || b < 0 || a >= n || b >= n)
          record_error(line, line_no, "arco tra due vertici da 0 a " + tostring(n - 1));
        char code = 0;
        // When edge labels are ignored, a third field is just noted and the code stays 0.
        // Otherwise a missing label is an error if labels are required, and leaves 0 if not.
        if (edges == edge_label_reading::ignored) {
          if (has_token(line, 2)) note_ignored_edge_token();
        } else {
          const std::string label = token_of(line, 2);
          if (label.empty()) {
            if (edges == edge_label_reading::required)
              record_error(line, line_no, edge_label_expected);
          } else {
            if (label.size() > max_label_length) record_error(line, line_no, label_expected);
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
