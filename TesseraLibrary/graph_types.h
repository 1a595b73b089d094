#ifndef TESSERA_LIBRARY_GRAPH_TYPES_H
#define TESSERA_LIBRARY_GRAPH_TYPES_H

// The graph of the indexing side: an undirected Boost Graph Library
// adjacency list whose vertices carry a label code and whose edges an edge
// label code.

#include <boost/graph/adjacency_list.hpp>

#include <string>

namespace TesseraLibrary {

typedef boost::property<boost::vertex_color_t, char> vertex_p;
// edge_color_t: the edge's label code, 0 for an edge read without one.
typedef boost::property<boost::edge_weight_t, double, boost::property<boost::edge_color_t, char>>
    edge_p;
typedef boost::property<boost::graph_name_t, std::string> graph_p;
typedef boost::adjacency_list<boost::vecS, boost::vecS, boost::undirectedS, vertex_p, edge_p,
                              graph_p, boost::listS>
    graph_t;

}  // namespace TesseraLibrary

#endif
