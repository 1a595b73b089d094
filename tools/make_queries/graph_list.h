// Graph list records with their label text, for the query generator.
//
// The generator copies label text from dataset graphs into query files, so it
// keeps labels as strings instead of the one-byte codes of the index; it has
// no dependency on the indexing library.

#ifndef MAKE_QUERIES_GRAPH_LIST_H
#define MAKE_QUERIES_GRAPH_LIST_H

#include <istream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace make_queries {

struct labelled_graph {
  std::string header;                    // first token of the header line, '#' included
  std::size_t first_line = 0;            // line of the header in its file, from 1
  std::vector<std::string> labels;       // one per vertex; may be empty text
  std::vector<std::pair<int, int>> edges;  // as listed: self loops and repeats kept
  // Parallel to edges: the third token of the edge line, the edge's label in
  // a dataset built with edge labels; empty when the line has none.
  std::vector<std::string> edge_labels;
};

// "FILE:LINE: what" for a record that breaks the format.
class graph_list_error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reads every record of a graph list stream. Unlike the tool's own reader it
// is strict: counts must be decimal integers of at least 1, vertex numbers
// must lie in 0..n-1, and a record cut short by the end of the input is an
// error. Blank lines count inside a record (a blank label line is the empty
// label), as they do for the tool, so both read a file the same way.
std::vector<labelled_graph> read_graph_list(std::istream& in, const std::string& file_name);

}  // namespace make_queries

#endif
