#ifndef TESSERA_CONSOLE_QUERY_FILE_H
#define TESSERA_CONSOLE_QUERY_FILE_H

// A query file as a find run reads it: once, whole, before the first report
// is touched; every later reader of the query (its features, its matcher
// graph) parses these bytes.

#include <functional>
#include <string>
#include <vector>

#include "TesseraLibrary/graph_search_utility.h"

struct query_file {
  std::string path;
  // False when the file could not be opened: the run reports it when the
  // query's turn comes, as a query without a graph.
  bool opened = false;
  std::string bytes;
  // Seconds read_query_files took to read the file and its first record.
  double read_seconds = 0;
};

// The bytes of the file, nothing parsed.
query_file load_query_file(const std::string& path);
// Reads every file and its first record with the graph list reader, so that
// a malformed query ends the run before the reports are touched, and so that
// labels never seen before get their codes here, query after query in list
// order. check, when given, is shown each query once it is read, with its
// graph (empty for a file that could not be opened); the reading stops at
// the first query it refuses, and so does it return false.
typedef std::function<bool(const query_file&, const TesseraLibrary::graph_t&)> query_check;
bool read_query_files(const std::vector<std::string>& paths, std::vector<query_file>& queries,
                      const query_check& check = nullptr);

// The query's graph from its bytes, with the graph list reader; false (and
// the message that the file could not be opened) when it was not.
bool parse_query_graph(const query_file& query, TesseraLibrary::graph_t& graph);

#endif
