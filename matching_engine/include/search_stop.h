#ifndef MATCHING_ENGINE_SEARCH_STOP_H
#define MATCHING_ENGINE_SEARCH_STOP_H

// A time limit that stops searches from inside their walk. One SearchStop
// serves every search of one piece of work (all candidates of a query, on
// all its workers): whichever search first sees the deadline passed raises
// the flag, and every other search stops at its next poll without reading
// the clock.

#include <atomic>
#include <chrono>
#include <cstdint>

class SearchStop {
 public:
  typedef std::chrono::steady_clock clock;

  // No deadline: only Raise() stops the searches.
  SearchStop() : m_raised(false), m_limited(false) {}
  // The deadline lies seconds (> 0) from now; beyond a century, which the
  // clock's count could not hold, there is none.
  explicit SearchStop(double seconds)
      : m_raised(false), m_limited(seconds < max_seconds), m_deadline(clock::now()) {
    if (m_limited)
      m_deadline += std::chrono::duration_cast<clock::duration>(
          std::chrono::duration<double>(seconds));
  }
  SearchStop(const SearchStop&) = delete;
  SearchStop& operator=(const SearchStop&) = delete;

  void Raise() { m_raised.store(true, std::memory_order_relaxed); }
  bool Raised() const { return m_raised.load(std::memory_order_relaxed); }
  // True once the flag is up or the deadline has passed, raising the flag
  // in the latter case so that the others need no clock.
  bool Check() {
    if (Raised()) return true;
    if (!m_limited || clock::now() < m_deadline) return false;
    Raise();
    return true;
  }

 private:
  static constexpr double max_seconds = 100.0 * 365 * 24 * 3600;
  std::atomic<bool> m_raised;
  bool m_limited;
  clock::time_point m_deadline;
};

// The poll policies of the searches: called once per candidate pair, and
// told of work done in between (Charge) where a pair can cost much more
// than its neighbours. The unlimited one is a constant the compiler
// removes, so a search without a limit is the search it was.
struct NoStopPoll {
  bool operator()() const { return false; }
  void Charge(uint32_t) const {}
};

// Consults the SearchStop every `every` calls: a clock read costs tens of
// nanoseconds, a candidate pair a few, so the limit is overshot by well
// under a millisecond of walk.
class StopPoll {
 public:
  static const uint32_t every = 4096;
  explicit StopPoll(SearchStop* stop) : m_stop(stop), m_countdown(1) {}
  bool operator()() {
    if (--m_countdown != 0) return false;
    m_countdown = every;
    return m_stop->Check();
  }
  // Work worth `steps` pairs brings the next look nearer.
  void Charge(uint32_t steps) { m_countdown = steps < m_countdown ? m_countdown - steps : 1; }

 private:
  SearchStop* m_stop;
  uint32_t m_countdown;  // 1 at the start: the first poll looks at once
};

#endif
