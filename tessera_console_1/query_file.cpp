/*
 * Loads query files into memory and parses graphs from the stored bytes. read_query_files loads,
 * parses and checks each path in turn, while parse_query_graph can be called again later on the
 * same bytes without reopening the file.
 */
#include "tessera_console_1/query_file.h"

#include <fstream>
#include <iostream>
#include <iterator>

#include "TesseraLibrary/memory_stream.h"
#include "tessera_console_1/timing.h"

query_file load_query_file(const std::string& path) {
  query_file query;
  query.path = path;
  std::ifstream in(path.c_str(), std::ios::in | std::ios::binary);
  if (!in.is_open()) return query;
  query.opened = true;
  // Stream buffer iterators copy the bytes unchanged, whitespace and line ends included; an empty
  // file gives empty bytes with opened still true.
  query.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return query;
}

bool read_query_files(const std::vector<std::string>& paths, std::vector<query_file>& queries,
                      const query_check& check) {
  queries.clear();
  queries.reserve(paths.size());
  for (const std::string& path : paths) {
    const timeval stamp = start_time();
    queries.push_back(load_query_file(path));
    query_file& query = queries.back();
    TesseraLibrary::graph_t graph;
    // An unopened file skips the parser, so its error message is not printed at this point, and
    // the check receives an empty graph.
    if (query.opened) parse_query_graph(query, graph);
    query.read_seconds = end_time(stamp);
    // A check that refuses the query names the file, as the reader does.
    TesseraLibrary::reader_source_scope source(query.path);
    if (check && !check(query, graph)) return false;
  }
  return true;
}

bool parse_query_graph(const query_file& query, TesseraLibrary::graph_t& graph) {
  if (!query.opened) {
    std::cout << "Impossibile aprire il file della query: '" << query.path << "'" << std::endl;
    return false;
  }
  TesseraLibrary::reader_source_scope source(query.path);
  TesseraLibrary::memory_istream in(query.bytes);
  TesseraLibrary::read_graph_cirro(in, graph, TesseraLibrary::query_edge_reading());
  return true;
}
