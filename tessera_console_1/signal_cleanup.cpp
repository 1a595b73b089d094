#include "tessera_console_1/signal_cleanup.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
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

void unlink_held() {
  for (int i = 0; i < cleanup_on_signal::slot_count; ++i)
    if (g_held[i].load(std::memory_order_acquire)) ::unlink(g_paths[i]);
}

volatile sig_atomic_t g_deferring = 0;
volatile sig_atomic_t g_deferred = 0;

extern "C" void unlink_held_and_reraise(int sig) {
  if (g_deferring) {
    g_deferred = sig;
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
}

void cleanup_on_signal::hold(slot which, const std::string& path) {
  g_held[which].store(false, std::memory_order_release);
  if (path.empty() || path.size() >= kMaxPath) return;
  std::memcpy(g_paths[which], path.c_str(), path.size() + 1);
  g_held[which].store(true, std::memory_order_release);
  if (g_ending.load(std::memory_order_acquire)) ::unlink(path.c_str());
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
  g_deferred = 0;
  g_deferring = 1;
}

cleanup_on_signal::deferred::~deferred() {
  g_deferring = 0;
  ::pthread_sigmask(SIG_SETMASK, &m_previous, nullptr);
  if (g_deferred) ::raise(g_deferred);
}
