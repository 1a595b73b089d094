#ifndef TESSERA_LIBRARY_PARALLEL_BLOCKS_H
#define TESSERA_LIBRARY_PARALLEL_BLOCKS_H

// A loop over [0, n) cut into blocks of `grain` indexes that `threads`
// workers take one at a time, as they become free: a two-stage pipeline of
// the task library (a serial stage that hands out blocks, a parallel stage
// that runs them). A pipeline rather than the library's parallel_for, whose
// work splitting copies the loop body between threads inside code the
// thread sanitizer can see but whose synchronisation it cannot; the
// hand-overs here are all marked (handover.h).

#include <tbb/parallel_pipeline.h>

#include <algorithm>
#include <cstddef>
#include <utility>

#include "TesseraLibrary/handover.h"
#include "TesseraLibrary/worker_arena.h"

namespace TesseraLibrary {

// body(begin, end) for consecutive blocks; returns once every block ran.
// A body runs on any worker, bodies of different blocks at the same time.
template <typename Body>
void parallel_blocks(unsigned int threads, std::size_t n, std::size_t grain, const Body& body) {
  if (n == 0) return;
  grain = std::max<std::size_t>(1, grain);
  std::size_t next = 0;
  const char handed = 0, done = 0;
  auto cut = [&](tbb::flow_control& fc) -> std::pair<std::size_t, std::size_t> {
    take_over_setup();
    handover_scope stage(&handed, &handed);
    if (next >= n) {
      fc.stop();
      return {0, 0};
    }
    const std::size_t begin = next;
    next = std::min(n, next + grain);
    return {begin, next};
  };
  auto run = [&](std::pair<std::size_t, std::size_t> block) {
    take_over_setup();
    body(block.first, block.second);
    hand_over(&done);
  };
  typedef std::pair<std::size_t, std::size_t> block;
  const tbb::filter<void, void> chain =
      tbb::make_filter<void, block>(tbb::filter_mode::serial_in_order, cut) &
      tbb::make_filter<block, void>(tbb::filter_mode::parallel, run);
  // After the stages are made: the workers read them.
  hand_over_setup();
  on_workers(threads, [&] { tbb::parallel_pipeline(4 * static_cast<std::size_t>(threads), chain); });
  take_over(&handed);
  take_over(&done);
}

}  // namespace TesseraLibrary

#endif
