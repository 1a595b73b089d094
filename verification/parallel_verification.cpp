#include "verification/parallel_verification.h"

#include <tbb/parallel_pipeline.h>

#include <algorithm>
#include <atomic>
#include <memory>

#include "TesseraLibrary/handover.h"
#include "TesseraLibrary/worker_arena.h"
#include "verification/buffered_sink.h"
#include "verification/candidate_verifier.h"
#include "verification/worker_verifiers.h"

namespace {

// Consecutive candidates, and what their verification handed on, kept
// until it is their turn.
struct batch {
  std::size_t begin, end;  // candidates [begin, end)
  buffered_sink held;
};

}  // namespace

bool verify_in_parallel(argedit_map& graphs, ARGEdit& query,
                        const TesseraLibrary::candidate_list& candidates, const verify_plan& plan, map_sink& sink, SearchStop* stop,
                        const std::vector<uint64_t>* order_weights) {
  const unsigned int threads = plan.threads;
  const std::size_t n = candidates.size();
  if (n == 0) return sink.ok();
  // Small batches keep every worker busy when graph sizes vary a lot;
  // enough of them in flight let the others go on past a slow one.
  const std::size_t step = std::max<std::size_t>(1, std::min<std::size_t>(16, n / (16 * threads)));
  worker_verifiers verifiers(graphs, query, plan, stop, order_weights);
  std::size_t next = 0;
  // Set by the last stage, read by the first, which run at the same time.
  std::atomic<bool> ok{true};

  // Stand-ins for the orderings the pipeline makes (handover.h).
  const char cut_stage = 0, commit_stage = 0;
  auto cut = [&](tbb::flow_control& fc) -> batch* {
    TesseraLibrary::take_over_setup();
    TesseraLibrary::handover_scope stage(&cut_stage, &cut_stage);
    if (next >= n || !ok.load(std::memory_order_relaxed) || (stop && stop->Raised())) {
      fc.stop();
      return nullptr;
    }
    batch* b = new batch;
    b->begin = next;
    b->end = std::min(n, next + step);
    next = b->end;
    TesseraLibrary::hand_over(b);
    return b;
  };
  auto verify = [&](batch* b) {
    TesseraLibrary::take_over_setup();
    TesseraLibrary::handover_scope token(b, b);
    candidate_verifier& verifier = verifiers.local();
    for (std::size_t i = b->begin; i < b->end; ++i)
      verifier.verify(candidates.id(i), candidates.matrix(i), plan, b->held);
    return b;
  };
  auto commit = [&](batch* b) {
    TesseraLibrary::take_over_setup();
    TesseraLibrary::handover_scope token(b, &commit_stage, &commit_stage);
    std::unique_ptr<batch> owned(b);
    if (ok.load(std::memory_order_relaxed) && !b->held.replay(sink)) ok.store(false);
  };

  const tbb::filter<void, void> chain =
      tbb::make_filter<void, batch*>(tbb::filter_mode::serial_in_order, cut) &
      tbb::make_filter<batch*, batch*>(tbb::filter_mode::parallel, verify) &
      tbb::make_filter<batch*, void>(tbb::filter_mode::serial_in_order, commit);
  // After the stages are made: the workers read them.
  TesseraLibrary::hand_over_setup();
  TesseraLibrary::on_workers(threads, [&] { tbb::parallel_pipeline(4 * threads, chain); });
  TesseraLibrary::take_over(&cut_stage);
  TesseraLibrary::take_over(&commit_stage);
  return ok.load();
}
