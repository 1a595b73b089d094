// The graph list reader on one record, as the query pipeline reads a query
// file. Besides crashes and leaks it checks what the reader promises of an
// accepted record: at least one vertex, every label a known code, every edge
// between existing vertices, and the same graph when the record is written
// out again in the plain format and read back.

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "TesseraLibrary/graph_search_utility.h"
#include "fuzz/fuzz_support.h"

using TesseraLibrary::graph_t;

namespace {

struct plain_graph {
  std::vector<char> codes;
  std::vector<std::pair<unsigned, unsigned>> edges;
  bool operator==(const plain_graph& o) const { return codes == o.codes && edges == o.edges; }
};

plain_graph plain_of(const graph_t& g) {
  plain_graph p;
  for (unsigned v = 0; v < boost::num_vertices(g); ++v)
    p.codes.push_back(boost::get(boost::vertex_color, g, v));
  for (auto range = boost::edges(g); range.first != range.second; ++range.first)
    p.edges.emplace_back(static_cast<unsigned>(boost::source(*range.first, g)),
                         static_cast<unsigned>(boost::target(*range.first, g)));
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
  text += std::to_string(p.edges.size()) + "\n";
  for (const auto& e : p.edges) text += std::to_string(e.first) + " " + std::to_string(e.second) + "\n";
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
  graph_t g;
  bool read = false;
  try {
    read = TesseraLibrary::read_graph_cirro(in, g);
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

  std::istringstream again(plain_text(first));
  graph_t h;
  try {
    if (!TesseraLibrary::read_graph_cirro(again, h)) tessera_fuzz::fail("the plain record is not read");
  } catch (const tessera_fuzz::run_ended&) {
    tessera_fuzz::fail("the plain spelling of an accepted record is rejected");
  }
  if (!(plain_of(h) == first)) tessera_fuzz::fail("the plain spelling reads as another graph");
  return 0;
}
