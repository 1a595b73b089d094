#ifndef MATCHING_ENGINE_MATCHING_ORDER_H
#define MATCHING_ENGINE_MATCHING_ORDER_H

// An order of the pattern's nodes for a search that places them one by one:
// the rarest node first, then again and again the node with the most edges
// to the nodes already placed, so that every node after the first is tied
// to the partial mapping as tightly as the pattern allows and wrong choices
// die near the root. A pattern in several pieces starts each piece anew
// with its rarest node.

#include <cstdint>
#include <vector>

#include "argraph.h"
#include "flat_graph.h"

// weights[u] is how many target nodes pattern node u could be paired with
// (smaller is rarer); there is one per node of g. Ties: among nodes with
// equally many placed neighbours, the larger degree first, then the rarer;
// for the first node of a piece, the rarer first, then the larger degree;
// then the lower node id.
std::vector<node_id> MatchingOrder(const FlatGraph& g, const std::vector<uint64_t>& weights);

#endif
