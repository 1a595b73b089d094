#ifndef VERIFICATION_SPLIT_VERIFICATION_H
#define VERIFICATION_SPLIT_VERIFICATION_H

// One candidate verified by several workers: its search is cut at the
// first query vertex placed, whose graph vertices are dealt out in
// consecutive ranges, each searched by a worker with a verifier of its own.
// The ranges are handed to the sink in order, as one section, so the maps
// come in the order of one search and the counts and comparisons are its:
// where a network is the whole dataset, the workers of -j share its one
// candidate instead of leaving all but one idle.
//
// Only a search that meets every map can be cut so: one that stops at a cap
// or at a first map stops where one search would, which the ranges cannot
// know.

#include <cstdint>
#include <vector>

#include "TesseraLibrary/matrix_view.h"
#include "argedit.h"
#include "search_stop.h"
#include "verification/argedit_map.h"
#include "verification/map_sink.h"
#include "verification/verify_plan.h"

// Whether verify_inside takes the plan: a count of every map.
bool splits_inside(const verify_plan& plan);

// candidate_verifier::verify of one candidate by plan.threads workers, with
// the same calls on the sink (begin, at most one section, maps, end). False
// when the sink failed. stop and order_weights as for verify_in_parallel.
bool verify_inside(argedit_map& graphs, ARGEdit& query, unsigned int graph_id,
                   const TesseraLibrary::matrix_view& matrix, const verify_plan& plan,
                   map_sink& sink, SearchStop* stop, const std::vector<uint64_t>* order_weights);

#endif
