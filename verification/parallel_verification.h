#ifndef VERIFICATION_PARALLEL_VERIFICATION_H
#define VERIFICATION_PARALLEL_VERIFICATION_H

// The verification of a query's candidates by several workers, each with a
// verifier and a buffer of its own. What they find is handed to the sink in
// ascending graph order, candidate after candidate, exactly as one verifier
// hands it, so every output made from the sink is the one of one thread.
// verify_candidates (verify_candidates.h) is the way in; this is the part of
// it that runs on more than one thread.

#include <cstdint>
#include <vector>

#include "argedit.h"
#include "search_stop.h"
#include "verification/argedit_map.h"
#include "TesseraLibrary/candidate_list.h"
#include "verification/map_sink.h"
#include "verification/verify_plan.h"

// candidate_verifier::verify for every candidate, by plan.threads workers.
// The graphs' entries must all be flat (as the dataset readers leave them),
// so the workers only read the map. False when the sink failed; the
// candidates after the one it failed on are not handed to it. Every worker's
// verifier polls stop when there is one (the query's limit is over all of
// them) and searches in the matching order of order_weights when they are
// given.
bool verify_in_parallel(argedit_map& graphs, ARGEdit& query,
                        const TesseraLibrary::candidate_list& candidates, const verify_plan& plan, map_sink& sink, SearchStop* stop,
                        const std::vector<uint64_t>* order_weights);

#endif
