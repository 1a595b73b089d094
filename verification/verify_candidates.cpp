#include "verification/verify_candidates.h"

#include <cstdint>
#include <memory>
#include <vector>

#include "search_stop.h"
#include "verification/candidate_verifier.h"
#include "verification/parallel_verification.h"
#include "verification/split_verification.h"

namespace {

// How many vertices each query vertex could take, summed over candidates
// spread evenly through the list: enough to tell rare from common, at a
// cost that stays small on a map of many thousands of graphs.
std::vector<uint64_t> order_weights(candidate_verifier& verifier,
                                    const TesseraLibrary::candidate_list& candidates,
                                    bool label_matcher) {
  const std::size_t most = 256;
  const std::size_t stride = (candidates.size() + most - 1) / most;
  std::vector<uint64_t> weights;
  for (std::size_t i = 0; i < candidates.size(); i += stride) {
    const TesseraLibrary::matrix_view matrix = candidates.matrix(i);
    verifier.add_weights(candidates.id(i), label_matcher ? nullptr : &matrix, weights);
  }
  return weights;
}

}  // namespace

verify_outcome verify_candidates(argedit_map& graphs, ARGEdit& query,
                                 const TesseraLibrary::candidate_list& candidates,
                                 const verify_plan& plan, map_sink& sink,
                                 SearchStop* given_stop) {
  verify_outcome outcome;
  if (candidates.empty()) return outcome;
  // The limit covers the whole verification, every candidate and worker.
  std::unique_ptr<SearchStop> own_stop;
  if (!given_stop && plan.timeout_seconds > 0) own_stop.reset(new SearchStop(plan.timeout_seconds));
  SearchStop* const stop = given_stop ? given_stop : own_stop.get();
  candidate_verifier verifier(graphs, query, plan.method);
  verifier.set_stop(stop);
  verifier.set_induced(plan.induced);
  std::vector<uint64_t> weights;
  if (plan.order) {
    weights = order_weights(verifier, candidates, plan.label_matcher());
    verifier.use_order(weights);
  }
  if (plan.threads > 1 && candidates.size() < plan.threads && splits_inside(plan)) {
    // Fewer candidates than workers (one network, most often): the workers
    // share each candidate's search instead.
    for (std::size_t i = 0; i < candidates.size(); ++i) {
      if (stop && stop->Raised()) break;
      if (!verify_inside(graphs, query, candidates.id(i), candidates.matrix(i), plan, sink, stop,
                         plan.order ? &weights : nullptr)) {
        outcome.sink_ok = false;
        break;
      }
    }
  } else if (plan.threads > 1) {
    outcome.sink_ok = verify_in_parallel(graphs, query, candidates, plan, sink, stop,
                                         plan.order ? &weights : nullptr);
  } else {
    for (std::size_t i = 0; i < candidates.size(); ++i) {
      if (stop && stop->Raised()) break;
      verifier.verify(candidates.id(i), candidates.matrix(i), plan, sink);
      if (!sink.ok()) {
        outcome.sink_ok = false;
        break;
      }
    }
  }
  outcome.timed_out = stop && stop->Raised();
  return outcome;
}
