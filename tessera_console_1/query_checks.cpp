/*
 * Checks queries for edges listed twice and for labels that the dataset lacks. The edge check
 * works on one graph alone and ends in a thrown error. The label check keeps state between
 * queries: it remembers the names already in the global label tables and looks only at those a
 * newly read query added, so it has to be called after each query's reading.
 */
#include "tessera_console_1/query_checks.h"

#include <iostream>
#include <map>
#include <utility>

namespace {

// Lines counted from the record's header, as the reader's messages count
// them: header, vertex count, one line per label, edge count, then edges.
unsigned int edge_line(std::size_t vertices, std::size_t edge) {
  return static_cast<unsigned int>(vertices + 3 + edge + 1);
}

}  // namespace

void refuse_repeated_edges(const TesseraLibrary::graph_t& query, bool undirected) {
  const std::size_t vertices = boost::num_vertices(query);
  // Each edge's first line and the vertex it was listed from there.
  std::map<std::pair<std::size_t, std::size_t>, std::pair<unsigned int, std::size_t>> first;
  std::size_t index = 0;
  // The edge list keeps the file's order, so the n-th edge is the n-th line.
  for (auto range = boost::edges(query); range.first != range.second; ++range.first, ++index) {
    std::size_t a = boost::source(*range.first, query);
    std::size_t b = boost::target(*range.first, query);
    // Undirected pairs are put in ascending order, so "5 2" and "2 5" share the key (2, 5);
    // directed pairs keep their order and stay distinct.
    auto key = undirected && b < a ? std::make_pair(b, a) : std::make_pair(a, b);
    // emplace leaves an existing entry alone, so on a repeat placed.first still holds the line and
    // start vertex of the first listing, which the message needs.
    auto placed = first.emplace(key, std::make_pair(edge_line(vertices, index), a));
    if (placed.second) continue;
    const bool reversed = placed.first->second.second != a;
    TesseraLibrary::throw_pelago_error(
        "Errore grafo: " + std::to_string(a) + " " + std::to_string(b) + " nella riga " +
            std::to_string(edge_line(vertices, index)) +
            ". Atteso un arco non ancora elencato: la riga " +
            std::to_string(placed.first->second.first) + " ha lo stesso arco" +
            (reversed ? " (in un grafo non orientato 'a b' e 'b a' sono lo "
                                            "stesso arco)"
                                          : "") +
            ".",
        0);
  }
}

absent_labels::absent_labels(const argedit_map* graphs) : m_graphs(graphs) {
  for (const auto& entry : TesseraLibrary::label_map) m_seen.insert(entry.first);
  for (const auto& entry : TesseraLibrary::edge_label_map) m_seen_edges.insert(entry.first);
}

void absent_labels::name_new(const std::string& query_path, const std::string& dataset) {
  // The seen sets mirror the tables, so equal sizes mean that the query added no name. This test
  // must not return, since the vertex labels below still have to be looked at.
  if (TesseraLibrary::edge_label_map.size() != m_seen_edges.size())
    for (const auto& entry : TesseraLibrary::edge_label_map) {
      if (!m_seen_edges.insert(entry.first).second) continue;
      if (m_graphs && m_graphs->find_edge_label(entry.first) != argedit_map::no_edge_label) continue;
      std::cerr << "tessera_console_1: edge label '" << entry.first << "' of query '" << query_path
                << "' is in no graph of '" << dataset << "'" << std::endl;
    }
  if (TesseraLibrary::label_map.size() == m_seen.size()) return;
  for (const auto& entry : TesseraLibrary::label_map) {
    // Inserted before the lookup in the graphs, so a label is looked up and named at most once,
    // whether known or not.
    if (!m_seen.insert(entry.first).second) continue;
    if (m_graphs && m_graphs->find_label(entry.first) != argedit_map::no_label) continue;
    std::cerr << "tessera_console_1: label '" << entry.first << "' of query '" << query_path
              << "' is in no graph of '" << dataset << "'" << std::endl;
  }
}
