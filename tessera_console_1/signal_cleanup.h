#ifndef TESSERA_CONSOLE_SIGNAL_CLEANUP_H
#define TESSERA_CONSOLE_SIGNAL_CLEANUP_H

// The temporaries of a find run, removed when Ctrl-C, kill or a hang-up ends
// it. While a cleanup_on_signal lives, the termination signals left at their
// default (SIGINT, SIGTERM, SIGHUP, SIGXFSZ) first unlink every file held in
// one of its slots and then end the process as they would have, so the shell
// sees the same status (130, 143, 129) and no temporary is left behind.
//
// A slot is updated by one thread at a time (the one that runs the find, or
// the worker of the query that owns a lane); the signal may be taken on any
// thread. A slot is marked empty while its path changes, so the handler
// never unlinks a half-written name.

#include <signal.h>

#include <cstddef>
#include <string>

class cleanup_on_signal {
 public:
  enum slot { matches, details, answers, results, mapping, report, run_report_file, slot_count };

  // A second guard while one lives only shares the slots.
  cleanup_on_signal();
  ~cleanup_on_signal();
  cleanup_on_signal(const cleanup_on_signal&) = delete;
  cleanup_on_signal& operator=(const cleanup_on_signal&) = delete;

  // path empty: nothing to remove for that slot any more.
  static void hold(slot which, const std::string& path);
  // The matches file and the maps of each query in flight have a slot of
  // their own: `which` (matches or mapping) of lane `lane`, lane 0 being
  // the slot itself. reserve_lanes comes first, before any query starts.
  static void reserve_lanes(unsigned int lanes);
  static void hold(slot which, unsigned int lane, const std::string& path);
  // Unlinks what the slots hold, for a process that must end at once: a
  // making step under way on another thread is waited for first, and none
  // begins from then on.
  static void remove_held();

  // While one lives, a cleanup signal waits: the renames that put a run's
  // files in place happen all or none. The first signal that came is raised
  // again when the last one alive (on any thread) ends.
  class deferred {
   public:
    deferred();
    ~deferred();
    deferred(const deferred&) = delete;
    deferred& operator=(const deferred&) = delete;

   private:
    sigset_t m_previous;
  };

  // One step that makes a temporary and holds it: while it lasts, a cleanup
  // signal waits and a process that ends at once waits for it, so there is
  // no moment at which the file exists and no slot names it. A thread's
  // failure elsewhere can end the process at any time (a worker that cannot
  // be created), which deferring the signals alone does not hold back.
  class making {
   public:
    making();
    ~making();
    making(const making&) = delete;
    making& operator=(const making&) = delete;
    // The process is ending: make nothing, it would outlive the clean-up.
    bool ending() const { return m_ending; }

   private:
    deferred m_signals;
    bool m_ending;
  };
};

#endif
