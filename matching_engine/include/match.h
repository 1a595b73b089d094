#ifndef MATCHING_ENGINE_MATCH_H
#define MATCHING_ENGINE_MATCH_H

// The depth-first search over states. The root state is the caller's: the
// driver neither deletes it nor leaves it changed. With VF2MonoState this is
// the reference engine (see vf2_mono_state.h); the find command runs the
// flat walk of vf2_mono_flat.h instead.

#include "argraph.h"
#include "state.h"

// Receives one complete mapping as n pairs (c1[i] in graph 1, c2[i] its
// partner), ascending by graph-1 node. The arrays belong to the driver and
// are overwritten by the next mapping. Returning true stops the search.
typedef bool (*match_visitor)(int n, node_id* c1, node_id* c2, void* usr_data);

// First complete mapping: its size through pn and its pairs into c1, c2,
// which have room for as many pairs as graph 1 has nodes.
bool match(State* s0, int* pn, node_id* c1, node_id* c2);

// Visits the mappings in search order until vis returns true; the result is
// the number of mappings reached, the one that stopped the search included.
int match(State* s0, match_visitor vis, void* usr_data = nullptr);

// The recursive steps of the two forms.
bool match(int* pn, node_id* c1, node_id* c2, State* s);
bool match(node_id* c1, node_id* c2, match_visitor vis, void* usr_data, State* s, int* pcount);

#endif
