#ifndef DATABASE_DATASET_GRAPHS_H
#define DATABASE_DATASET_GRAPHS_H

// A find run without a database: the dataset's graphs for the matcher
// alone, and every one of them a candidate. Where the index cannot prune
// (one big network is always its own candidate) building and loading it is
// pure cost; the counts and maps are the same, since the second filter's
// matrix only ever rules out pairs that no map takes.

#include <string>

#include "verification/argedit_map.h"
#include "TesseraLibrary/candidate_list.h"
#include "verification/kind_method.h"

// Reads every graph of the dataset in the form of the method, as db_load
// does after checking the database. False, with the message in why, when
// the file cannot be read; a malformed record ends the run through the
// reader, naming the file and the line, as ever.
bool load_dataset_graphs(argedit_map& graphs, const std::string& dataset_path, Method method,
                         TesseraLibrary::Kind kind, std::string& why, unsigned int threads);

// Every graph of the map, ascending, each with a matrix that allows every
// pair: query_vertices rows (the query's vertex indexes) by the graph's
// vertices.
void every_graph(const argedit_map& graphs, std::size_t query_vertices,
                 TesseraLibrary::candidate_list& candidates);

#endif
