#include "tessera_console_1/queries_in_flight.h"

#include <tbb/parallel_pipeline.h>
#include <tbb/task_arena.h>

#include <atomic>
#include <cassert>
#include <memory>
#include <vector>

#include "TesseraLibrary/handover.h"
#include "TesseraLibrary/worker_arena.h"

namespace {

struct flight {
  std::size_t index;
  unsigned int lane;
};

}  // namespace

bool run_queries_in_flight(std::size_t count, unsigned int lanes, unsigned int threads,
                           const std::function<void(std::size_t, unsigned int)>& work,
                           const std::function<bool(std::size_t, unsigned int)>& turn) {
  if (count == 0) return true;
  lanes = lanes < 1 ? 1 : lanes;
  std::size_t next = 0;
  // Set by the turns, read as queries start; a run that failed works no
  // further query.
  std::atomic<bool> ok{true};
  // A lane is taken when its query starts and given back after its turn.
  // The pipeline keeps at most `lanes` queries alive and ends them in
  // order, so query i + lanes starts only after query i's turn: the mark
  // guards that reasoning.
  std::unique_ptr<std::atomic<bool>[]> busy(new std::atomic<bool>[lanes]);
  for (unsigned int l = 0; l < lanes; ++l) busy[l].store(false);

  // Stand-ins for the orderings the pipeline makes (handover.h): a turn
  // hands its lane to the start of the query that takes it next.
  const char start_stage = 0, turn_stage = 0;
  auto start = [&](tbb::flow_control& fc) -> flight* {
    TesseraLibrary::take_over_setup();
    TesseraLibrary::handover_scope stage(&start_stage, &start_stage);
    TesseraLibrary::take_over(&turn_stage);
    if (next >= count || !ok.load(std::memory_order_relaxed)) {
      fc.stop();
      return nullptr;
    }
    flight* f = new flight{next, static_cast<unsigned int>(next % lanes)};
    ++next;
    const bool was_busy = busy[f->lane].exchange(true);
    assert(!was_busy && "a lane taken by two queries");
    (void)was_busy;
    TesseraLibrary::hand_over(f);
    return f;
  };
  auto run = [&](flight* f) {
    TesseraLibrary::take_over_setup();
    TesseraLibrary::handover_scope token(f, f);
    if (ok.load(std::memory_order_relaxed)) work(f->index, f->lane);
    return f;
  };
  auto end = [&](flight* f) {
    TesseraLibrary::take_over_setup();
    TesseraLibrary::handover_scope token(f, &turn_stage, &turn_stage);
    std::unique_ptr<flight> owned(f);
    if (ok.load(std::memory_order_relaxed) && !turn(f->index, f->lane)) ok.store(false);
    busy[f->lane].store(false);
  };

  const tbb::filter<void, void> chain =
      tbb::make_filter<void, flight*>(tbb::filter_mode::serial_in_order, start) &
      tbb::make_filter<flight*, flight*>(tbb::filter_mode::parallel, run) &
      tbb::make_filter<flight*, void>(tbb::filter_mode::serial_in_order, end);
  tbb::task_arena arena(static_cast<int>(threads < 1 ? 1 : threads));
  TesseraLibrary::shared_arena_scope shared(arena);
  // After the stages are made: the workers read them.
  TesseraLibrary::hand_over_setup();
  arena.execute([&] { tbb::parallel_pipeline(lanes, chain); });
  TesseraLibrary::take_over(&start_stage);
  TesseraLibrary::take_over(&turn_stage);
  return ok.load();
}
