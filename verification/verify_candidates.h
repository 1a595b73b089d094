#ifndef VERIFICATION_VERIFY_CANDIDATES_H
#define VERIFICATION_VERIFY_CANDIDATES_H

// The one way into the verification of a query's candidates: the plan says
// what to search for and how, the sink receives what is found. Everything
// the plan asks beyond the search itself is settled here: the time limit
// over the whole query, the matching order drawn from the candidates, and
// whether one thread verifies or several workers do.

#include "argedit.h"
#include "search_stop.h"
#include "verification/argedit_map.h"
#include "TesseraLibrary/candidate_list.h"
#include "verification/map_sink.h"
#include "verification/verify_plan.h"

struct verify_outcome {
  // False when the sink failed; the candidates after that one were not
  // handed to it.
  bool sink_ok = true;
  // The plan's time limit was reached: some candidates are unsearched or
  // incomplete (their results say which).
  bool timed_out = false;
};

// Every candidate, in ascending graph id, as candidate_verifier::verify
// verifies it, each with candidate_begin .. candidate_end on the sink; when
// the limit is reached, the candidates not yet begun are left out. query
// was read with the plan's method and kind. stop, when given, replaces the
// one made from the plan's limit: its caller made it with that limit (or
// none) and may raise it from another thread to end the verification early,
// which then reports timed_out as a limit would.
verify_outcome verify_candidates(argedit_map& graphs, ARGEdit& query,
                                 const TesseraLibrary::candidate_list& candidates,
                                 const verify_plan& plan, map_sink& sink,
                                 SearchStop* stop = nullptr);

#endif
