// The graph list reader on one record, as the query pipeline reads a query
// file. Besides crashes and leaks it checks what the reader promises of an
// accepted record: at least one vertex, every label a known code, every edge
// between existing vertices, and the same graph when the record is written
// out again in the plain format and read back. The input's length picks how
// the third token of an edge line is read (ignored, required, optional), so
// that every seed meets all three; with labels read, every edge code is a
// known one (and not 0 where labels are required), and the plain spelling
// carries them.

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "TesseraLibrary/graph_search_utility.h"
#include "fuzz/fuzz_support.h"

using TesseraLibrary::graph_t;

namespace {

using TesseraLibrary::edge_label_reading;

struct plain_graph {
  std::vector<char> codes;
  std::vector<std::pair<unsigned, unsigned>> edges;
  std::vector<char> edge_codes;  // parallel to edges; 0: no label
  bool operator==(const plain_graph& o) const {
    return codes == o.codes && edges == o.edges && edge_codes == o.edge_codes;
  }
};

plain_graph plain_of(const graph_t& g) {
  plain_graph p;
  for (unsigned v = 0; v < boost::num_vertices(g); ++v)
    p.codes.push_back(boost::get(boost::vertex_color, g, v));
  for (auto range = boost::edges(g); range.first != range.second; ++range.first) {
    p.edges.emplace_back(static_cast<unsigned>(boost::source(*range.first, g)),
                         static_cast<unsigned>(boost::target(*range.first, g)));
    p.edge_codes.push_back(boost::get(boost::edge_color, g, *range.first));
  }
  return p;
}

// The record in the format's plainest spelling. Labels come back from the
// code table; with more than 253 labels codes are shared and any label of
// the code stands for it.
std::string plain_text(const plain_graph& p) {
  std::vector<const std::string*> label_of(256, nullptr);
  for (const auto& entry : TesseraLibrary::label_map)
    label_of[static_cast<unsigned char>(entry.second)] = &entry.first;
  std::string text = "#\n" + std::to_string(p.codes.size()) + "\n";
  for (char code : p.codes) {
    const std::string* label = label_of[static_cast<unsigned char>(code)];
    if (!label) tessera_fuzz::fail("vertex code %d is in no label table entry", code);
    text += *label + "\n";
  }
  std::vector<const std::string*> edge_label_of(256, nullptr);
  for (const auto& entry : TesseraLibrary::edge_label_map)
    edge_label_of[static_cast<unsigned char>(entry.second)] = &entry.first;
  text += std::to_string(p.edges.size()) + "\n";
  for (std::size_t i = 0; i < p.edges.size(); ++i) {
    text += std::to_string(p.edges[i].first) + " " + std::to_string(p.edges[i].second);
    if (p.edge_codes[i] != 0) {
      const std::string* label = edge_label_of[static_cast<unsigned char>(p.edge_codes[i])];
      if (!label) tessera_fuzz::fail("edge code %d is in no edge label table entry", p.edge_codes[i]);
      text += " " + *label;
    }
    text += "\n";
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tessera_fuzz::init();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tessera_fuzz::reset_tables();
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  const edge_label_reading reading = size % 3 == 0   ? edge_label_reading::ignored
                                     : size % 3 == 1 ? edge_label_reading::required
                                                     : edge_label_reading::optional;
  graph_t g;
  bool read = false;
  try {
    read = TesseraLibrary::read_graph_cirro(in, g, reading);
  } catch (const tessera_fuzz::run_ended& e) {
    if (e.status != 1) tessera_fuzz::fail("a malformed record ended the run with status %d", e.status);
    return 0;
  }
  if (!read) {
    if (boost::num_vertices(g) != 0) tessera_fuzz::fail("no record, yet the graph has vertices");
    return 0;
  }
  const unsigned n = static_cast<unsigned>(boost::num_vertices(g));
  if (n == 0) tessera_fuzz::fail("an accepted record without vertices");
  const plain_graph first = plain_of(g);
  for (const auto& e : first.edges)
    if (e.first >= n || e.second >= n) tessera_fuzz::fail("edge %u-%u in a graph of %u vertices", e.first, e.second, n);
  for (char code : first.edge_codes) {
    if (reading == edge_label_reading::ignored && code != 0)
      tessera_fuzz::fail("an edge label read while labels are ignored");
    if (reading == edge_label_reading::required && code == 0)
      tessera_fuzz::fail("an edge without label accepted while labels are required");
  }

  std::istringstream again(plain_text(first));
  graph_t h;
  try {
    if (!TesseraLibrary::read_graph_cirro(again, h, reading)) tessera_fuzz::fail("the plain record is not read");
  } catch (const tessera_fuzz::run_ended&) {
    tessera_fuzz::fail("the plain spelling of an accepted record is rejected");
  }
  if (!(plain_of(h) == first)) tessera_fuzz::fail("the plain spelling reads as another graph");
  return 0;
}
