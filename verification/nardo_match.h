#ifndef VERIFICATION_NARDO_MATCH_H
#define VERIFICATION_NARDO_MATCH_H

// Verification of one candidate graph: subgraph monomorphisms of the query
// (graph 1, the pattern) into the database graph (graph 2, the target),
// counted or appended to the matches file "output" of the current
// directory: a line "Graph:<id>", then one line per match such as
// "(0,4)(1,7)(2,2)" (query vertex, database vertex, query vertices
// ascending).

#include <vector>

#include "argedit.h"

// Visitors of the match driver.
// usr_data is the open matches file (a FILE*): writes the match line.
bool my_visitor(int n, node_id* c1, node_id* c2, void* usr_data);
// usr_data is an unsigned counter: counts, and stops the search at the
// 100th match.
bool my_visitor_count(int n, node_id* c1, node_id* c2, void* usr_data);
// Stops at the first match.
bool light_visitor(int n, node_id* c1, node_id* c2, void* usr_data);

// Pairs vertices with equal labels that the candidate matrix allows; both
// graphs carry multi_point_t attributes. With all_matches and write: every
// match goes to the matches file, result 0. All matches without write: the
// number of matches, at most 100. First match only: 1 when there is one,
// else 0 (with write the file is opened but receives nothing). 0 when the
// matches file cannot be opened. unused is not looked at.
int nardo_match_by_center_multi(unsigned int graph_id, ARGEdit& graph,
                                std::vector<std::vector<bool>>& matrix, ARGEdit& query,
                                bool all_matches, unsigned int unused, bool write);

// Pairs vertices with equal labels, every match enumerated: with write they
// go to the matches file and the result is 0, without the result is the
// number of matches, at most 100.
int nardo_match_by_label(unsigned int graph_id, ARGEdit& graph, ARGEdit& query, bool write);

#endif
