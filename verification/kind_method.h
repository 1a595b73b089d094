#ifndef VERIFICATION_KIND_METHOD_H
#define VERIFICATION_KIND_METHOD_H

namespace TesseraLibrary {

// How an edge line "a b" becomes matcher edges.
enum Kind {
  kind_directed = 0,    // a->b only
  kind_undirected = 1   // a->b, then b->a
};

}  // namespace TesseraLibrary

// Which node attribute the matcher readers create.
enum Method {
  method_label = 0,        // Point<std::string>: the label
  method_center = 1,       // Point<int>: the vertex index (query reader only)
  method_center_multi = 2  // pair of label and vertex index
};

#endif
