/*
 * Fills a local bit index while adding the graph's counts to the database map, then moves it over
 * any earlier record.
 */
#include "database/index_graph.h"

#include "TesseraLibrary/all_path_visitor.h"

void index_graph(const TesseraLibrary::graph_t& g, unsigned int graph_id,
                 TesseraLibrary::feature_map& db, graph_map& graphs) {
  TesseraLibrary::feature_map_bitarray bits;
  TesseraLibrary::index_graph_features(g, graph_id, db, bits, TesseraLibrary::edge_labelled_paths);
  graphs[graph_id] = graph_info<TesseraLibrary::feature_map_bitarray>(std::move(bits));
}
