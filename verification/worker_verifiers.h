#ifndef VERIFICATION_WORKER_VERIFIERS_H
#define VERIFICATION_WORKER_VERIFIERS_H

// The verifiers of a query's workers: one per worker thread, made when that
// worker first asks and set up as the query's own verifier is (its stop,
// induced maps, matching order), so every worker searches as one thread
// would. The query, the graphs, the stop and the weights outlive it.

#include <tbb/enumerable_thread_specific.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "argedit.h"
#include "search_stop.h"
#include "verification/argedit_map.h"
#include "verification/candidate_verifier.h"
#include "verification/verify_plan.h"

class worker_verifiers {
 public:
  worker_verifiers(argedit_map& graphs, ARGEdit& query, const verify_plan& plan, SearchStop* stop,
                   const std::vector<uint64_t>* order_weights)
      : m_graphs(graphs), m_query(query), m_plan(plan), m_stop(stop), m_weights(order_weights) {}

  // The calling worker's verifier.
  candidate_verifier& local() {
    std::unique_ptr<candidate_verifier>& verifier = m_verifiers.local();
    if (!verifier) {
      verifier.reset(new candidate_verifier(m_graphs, m_query, m_plan.method));
      verifier->set_stop(m_stop);
      verifier->set_induced(m_plan.induced);
      if (m_weights) verifier->use_order(*m_weights);
    }
    return *verifier;
  }

 private:
  argedit_map& m_graphs;
  ARGEdit& m_query;
  const verify_plan& m_plan;
  SearchStop* m_stop;
  const std::vector<uint64_t>* m_weights;
  tbb::enumerable_thread_specific<std::unique_ptr<candidate_verifier>> m_verifiers;
};

#endif
