#ifndef DATABASE_INDEX_GRAPH_H
#define DATABASE_INDEX_GRAPH_H

#include "TesseraLibrary/feature.h"
#include "TesseraLibrary/graph_search_utility.h"
#include "database/graph_map.h"

// Indexes one dataset graph for the build: adds its feature counts to the
// database map under graph_id and stores its bit index in graphs[graph_id].
// Same ids, counts and bit index as find_all_path into a per-graph map,
// add_graph_features and the bit index built from that map, but without the
// per-graph map.
void index_graph(const TesseraLibrary::graph_t& g, unsigned int graph_id,
                 TesseraLibrary::feature_map& db, graph_map& graphs);

#endif
