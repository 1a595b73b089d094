#ifndef VERIFICATION_ORDERED_VERIFICATION_H
#define VERIFICATION_ORDERED_VERIFICATION_H

// The verification of a query's candidates by several workers, each with a
// verifier and a buffer of its own. What they find is handed to the sink in
// ascending graph order, candidate after candidate, exactly as one verifier
// hands it, so every output made from the sink is the one of one thread.

#include <cstdint>
#include <vector>

#include "argedit.h"
#include "TesseraLibrary/matrix_list.h"
#include "search_stop.h"
#include "verification/argedit_map.h"
#include "verification/kind_method.h"
#include "verification/result_sink.h"
#include "verification/verify_settings.h"

// Candidates in ascending graph id, each with its matrix.
typedef TesseraLibrary::matrix_list verification_list;

// candidate_verifier::verify for every candidate, by `threads` workers. The
// graphs' entries must all be flat (as the dataset readers leave them), so
// the workers only read the map. False when the sink failed; the candidates
// after the one it failed on are not handed to it. Every worker's verifier
// polls stop when there is one (the query's limit is over all of them) and
// searches in the matching order of order_weights when they are given.
bool verify_in_graph_order(argedit_map& graphs, ARGEdit& query, Method method,
                           const verification_list& candidates, const verify_settings& settings,
                           bool maps, result_sink& sink, unsigned int threads,
                           SearchStop* stop = nullptr,
                           const std::vector<uint64_t>* order_weights = nullptr);

#endif
