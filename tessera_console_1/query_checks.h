#ifndef TESSERA_CONSOLE_QUERY_CHECKS_H
#define TESSERA_CONSOLE_QUERY_CHECKS_H

// What is looked at in every query before a find run touches a report, so
// that a query the run cannot take ends it while the earlier reports are
// still whole, and a query that can only find nothing says why.

#include <set>
#include <string>

#include "TesseraLibrary/graph_search_utility.h"
#include "verification/argedit_map.h"

// Ends the run, as a malformed record does, on a query edge listed twice:
// the matcher cannot hold it, and a path through it would be counted twice by
// the first filter. Undirected, "a b" and "b a" are the same edge.
void refuse_repeated_edges(const TesseraLibrary::graph_t& query, bool undirected);

// The labels a query uses that no graph of the dataset has (a typo gives an
// empty answer otherwise), each named once on standard error however many
// queries use it; edge labels too, with a database that has them. Made once
// the database is loaded, when the label tables hold the dataset's labels
// and nothing else.
class absent_labels {
 public:
  // graphs: when given, a label is known when one of its graphs has it
  // (a run without a database, whose label table starts empty).
  explicit absent_labels(const argedit_map* graphs = nullptr);
  // After the query at path was read: names its labels the table did not
  // hold before.
  void name_new(const std::string& query_path, const std::string& dataset);

 private:
  std::set<std::string> m_seen;
  std::set<std::string> m_seen_edges;
  const argedit_map* m_graphs;
};

#endif
