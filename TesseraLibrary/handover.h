#ifndef TESSERA_LIBRARY_HANDOVER_H
#define TESSERA_LIBRARY_HANDOVER_H

// The task library passes work and data between threads through its own
// synchronisation, which is compiled without the thread sanitizer and so
// cannot be seen by it. These marks state each hand-over the library makes
// (from the releasing side to the acquiring side, through an address that
// stands for it), so that the sanitizer checks our code against exactly
// those orderings and no more. Outside a sanitizer build they vanish.

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

namespace TesseraLibrary {

inline void hand_over(const void* at) {
#if defined(__SANITIZE_THREAD__)
  __tsan_release(const_cast<void*>(at));
#else
  (void)at;
#endif
}

inline void take_over(const void* at) {
#if defined(__SANITIZE_THREAD__)
  __tsan_acquire(const_cast<void*>(at));
#else
  (void)at;
#endif
}

// The work set up before the library was asked to run tasks: handed over
// by the thread that asks, taken over first thing in every task. The mark
// has a fixed address, so taking it over reads nothing that the task itself
// holds.
inline const char setup_mark = 0;
inline void hand_over_setup() { hand_over(&setup_mark); }
inline void take_over_setup() { take_over(&setup_mark); }

// Marks a stage of work that the library runs on some thread: on entry it
// takes over what was handed over at `from` (and at `stage`, the state of
// a stage whose runs follow one another), on exit it hands over at `to`
// and `stage`.
class handover_scope {
 public:
  handover_scope(const void* from, const void* to, const void* stage = nullptr)
      : m_to(to), m_stage(stage) {
    take_over(from);
    if (stage) take_over(stage);
  }
  ~handover_scope() {
    if (m_stage) hand_over(m_stage);
    hand_over(m_to);
  }
  handover_scope(const handover_scope&) = delete;
  handover_scope& operator=(const handover_scope&) = delete;

 private:
  const void* m_to;
  const void* m_stage;
};

}  // namespace TesseraLibrary

#endif
