#include "tessera_console_1/signal_cleanup.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cassert>
#include <ctime>
#include <cstring>

namespace {

const int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGXFSZ};
const int kSignalCount = sizeof kSignals / sizeof kSignals[0];
const std::size_t kMaxPath = 4096;

char g_paths[cleanup_on_signal::slot_count][kMaxPath];
// Lock-free, so the handler may read them; release and acquire order the
// path before its mark for a handler on another thread.
std::atomic<bool> g_held[cleanup_on_signal::slot_count];
struct sigaction g_previous[kSignalCount];
bool g_installed[kSignalCount] = {};

// Set once the process ends at once (remove_held): another thread may
// still make a temporary before the end comes, and must not leave it.
std::atomic<bool> g_ending{false};
// Making steps under way, over all threads and on this one: the end waits
// for the others' (sequentially consistent with g_ending, so a step either
// sees the end coming or is seen by it).
std::atomic<int> g_making{0};
thread_local int t_making = 0;

// The lanes beyond the first: two slots each (matches, maps). Made before
// any query runs and kept for the life of the process, so the handler may
// read whatever table it finds.
struct lane_table {
  unsigned int lanes;  // the lanes it has room for, the first included
  char (*paths)[kMaxPath];
  std::atomic<bool>* held;
};
std::atomic<lane_table*> g_lanes{nullptr};

void unlink_held() {
  for (int i = 0; i < cleanup_on_signal::slot_count; ++i)
    if (g_held[i].load(std::memory_order_acquire)) ::unlink(g_paths[i]);
  if (const lane_table* table = g_lanes.load(std::memory_order_acquire))
    for (unsigned int i = 0; i + 2 < 2 * table->lanes; ++i)
      if (table->held[i].load(std::memory_order_acquire)) ::unlink(table->paths[i]);
}

void hold_path(char* at, std::atomic<bool>& held, const std::string& path) {
  held.store(false, std::memory_order_release);
  if (path.empty() || path.size() >= kMaxPath) return;
  std::memcpy(at, path.c_str(), path.size() + 1);
  held.store(true, std::memory_order_release);
  if (g_ending.load(std::memory_order_acquire)) ::unlink(path.c_str());
}

// Deferring regions open on any thread; the signal is kept for the last.
static_assert(std::atomic<int>::is_always_lock_free, "the handler reads these");
std::atomic<int> g_deferring{0};
std::atomic<int> g_deferred{0};

extern "C" void unlink_held_and_reraise(int sig) {
  if (g_deferring.load()) {
    int none = 0;
    g_deferred.compare_exchange_strong(none, sig);
    return;
  }
  unlink_held();
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

int g_guards = 0;

}  // namespace

cleanup_on_signal::cleanup_on_signal() {
  if (g_guards++ > 0) return;
  for (int i = 0; i < kSignalCount; ++i) {
    struct sigaction current;
    if (::sigaction(kSignals[i], nullptr, &current) != 0) continue;
    // A signal the caller chose to ignore or handle stays theirs (a file
    // size limit with SIGXFSZ ignored fails the write instead).
    if ((current.sa_flags & SA_SIGINFO) || current.sa_handler != SIG_DFL) continue;
    struct sigaction ours;
    std::memset(&ours, 0, sizeof ours);
    ours.sa_handler = unlink_held_and_reraise;
    sigemptyset(&ours.sa_mask);
    for (int s : kSignals) sigaddset(&ours.sa_mask, s);
    if (::sigaction(kSignals[i], &ours, &g_previous[i]) == 0) g_installed[i] = true;
  }
}

cleanup_on_signal::~cleanup_on_signal() {
  if (--g_guards > 0) return;
  for (int i = 0; i < kSignalCount; ++i)
    if (g_installed[i]) {
      ::sigaction(kSignals[i], &g_previous[i], nullptr);
      g_installed[i] = false;
    }
  for (int i = 0; i < slot_count; ++i) g_held[i].store(false, std::memory_order_release);
  if (lane_table* table = g_lanes.load(std::memory_order_acquire))
    for (unsigned int i = 0; i + 2 < 2 * table->lanes; ++i)
      table->held[i].store(false, std::memory_order_release);
}

void cleanup_on_signal::hold(slot which, const std::string& path) {
  hold_path(g_paths[which], g_held[which], path);
}

void cleanup_on_signal::reserve_lanes(unsigned int lanes) {
  const lane_table* current = g_lanes.load(std::memory_order_acquire);
  if (lanes <= 1 || (current && current->lanes >= lanes)) return;
  // A smaller table of an earlier run stays where it is: the handler may be
  // reading it. Its slots are empty, as every run leaves them.
  lane_table* table = new lane_table;
  table->lanes = lanes;
  table->paths = new char[2 * (lanes - 1)][kMaxPath];
  table->held = new std::atomic<bool>[2 * (lanes - 1)];
  for (unsigned int i = 0; i + 2 < 2 * lanes; ++i) table->held[i].store(false);
  g_lanes.store(table, std::memory_order_release);
}

void cleanup_on_signal::hold(slot which, unsigned int lane, const std::string& path) {
  if (lane == 0) return hold(which, path);
  assert((which == matches || which == mapping) && "only the files of a query have lanes");
  lane_table* table = g_lanes.load(std::memory_order_acquire);
  assert(table && lane < table->lanes && "a lane beyond the reserved ones");
  const unsigned int i = 2 * (lane - 1) + (which == mapping ? 1 : 0);
  hold_path(table->paths[i], table->held[i], path);
}

void cleanup_on_signal::remove_held() {
  g_ending.store(true);
  // A step on this thread cannot end while it waits here; one stuck on
  // another thread must not keep the process from ending, so the wait is
  // bounded (a step is a file's creation, far shorter).
  for (int waited = 0; g_making.load() > t_making && waited < 5000; ++waited) {
    const timespec pause = {0, 1000000};
    ::nanosleep(&pause, nullptr);
  }
  unlink_held();
}

cleanup_on_signal::making::making() {
  ++t_making;
  g_making.fetch_add(1);
  m_ending = g_ending.load();
}

cleanup_on_signal::making::~making() {
  g_making.fetch_sub(1);
  --t_making;
}

// The thread that renames blocks the signals; one taken on another thread
// only records itself.
cleanup_on_signal::deferred::deferred() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : kSignals) sigaddset(&set, s);
  ::pthread_sigmask(SIG_BLOCK, &set, &m_previous);
  g_deferring.fetch_add(1);
}

cleanup_on_signal::deferred::~deferred() {
  const int sig = g_deferring.fetch_sub(1) == 1 ? g_deferred.exchange(0) : 0;
  ::pthread_sigmask(SIG_SETMASK, &m_previous, nullptr);
  if (sig) ::raise(sig);
}
