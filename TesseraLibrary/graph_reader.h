#ifndef TESSERA_LIBRARY_GRAPH_READER_H
#define TESSERA_LIBRARY_GRAPH_READER_H

// The graph list reader: one record of a stream into a graph_t, its label
// codes taken from the process-wide tables.

#include <iosfwd>

#include "TesseraLibrary/graph_types.h"
#include "TesseraLibrary/label_codes.h"

namespace TesseraLibrary {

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
