#ifndef TESSERA_LIBRARY_WORKER_ARENA_H
#define TESSERA_LIBRARY_WORKER_ARENA_H

// Where the parallel loops of the library and of the verification run their
// tasks. Alone, a loop makes an arena of `threads` slots for itself. While a
// find works several queries at once, the loops of each query run in the
// arena the queries share instead, isolated, so that the workers a query
// leaves idle take the candidates of another and no second set of threads
// ever competes with the first.

#include <tbb/task_arena.h>

#include <atomic>

namespace TesseraLibrary {

namespace detail {
inline std::atomic<tbb::task_arena*> shared_arena{nullptr};
}  // namespace detail

// While one lives, every loop runs in `arena`, which the thread that makes
// it has entered or is about to enter. One at a time.
class shared_arena_scope {
 public:
  explicit shared_arena_scope(tbb::task_arena& arena) {
    detail::shared_arena.store(&arena, std::memory_order_release);
  }
  ~shared_arena_scope() { detail::shared_arena.store(nullptr, std::memory_order_release); }
  shared_arena_scope(const shared_arena_scope&) = delete;
  shared_arena_scope& operator=(const shared_arena_scope&) = delete;
};

// f() on the workers: in the shared arena when there is one (with its tasks
// kept apart from those of the other queries while f waits for them, so a
// query never waits behind another's), in an arena of `threads` otherwise.
template <typename F>
void on_workers(unsigned int threads, const F& f) {
  if (tbb::task_arena* shared = detail::shared_arena.load(std::memory_order_acquire)) {
    shared->execute([&] { tbb::this_task_arena::isolate(f); });
    return;
  }
  tbb::task_arena arena(static_cast<int>(threads));
  arena.execute(f);
}

}  // namespace TesseraLibrary

#endif
