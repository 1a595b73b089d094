#include "TesseraLibrary/progress.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <mutex>

namespace TesseraLibrary {

namespace {

// The meter whose line is on the terminal, for inner(). Drawing and the
// meter's going both hold the lock, so an inner update from a worker never
// meets a meter that is being destroyed.
std::atomic<progress_meter*> g_shown{nullptr};
std::mutex g_draw;
std::atomic<std::int64_t> g_inner_last{0};  // steady clock ticks of the last inner draw

}  // namespace

progress_meter::progress_meter()
    : m_enabled(isatty(STDERR_FILENO) == 1) {
  if (m_enabled) g_shown.store(this, std::memory_order_release);
}

progress_meter::~progress_meter() {
  if (!m_enabled) return;
  std::lock_guard<std::mutex> lock(g_draw);
  progress_meter* self = this;
  g_shown.compare_exchange_strong(self, nullptr);
  if (m_drawn) {
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
  }
}

void progress_meter::draw(const std::string& text) {
  std::lock_guard<std::mutex> lock(g_draw);
  m_text = text;
  m_drawn = true;
  std::fprintf(stderr, "\r\033[K%s", text.c_str());
  std::fflush(stderr);
}

void progress_meter::inner(std::uint64_t done, std::uint64_t total, const char* what) {
  if (g_shown.load(std::memory_order_relaxed) == nullptr) return;
  const std::int64_t now = std::chrono::steady_clock::now().time_since_epoch().count();
  std::int64_t last = g_inner_last.load(std::memory_order_relaxed);
  const std::int64_t gap = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                               std::chrono::milliseconds(250))
                               .count();
  if (last != 0 && now - last < gap) return;
  if (!g_inner_last.compare_exchange_strong(last, now, std::memory_order_relaxed)) return;
  std::lock_guard<std::mutex> lock(g_draw);
  progress_meter* meter = g_shown.load(std::memory_order_acquire);
  if (meter == nullptr) return;
  std::fprintf(stderr, "\r\033[K%s%s%s: %llu / %llu", meter->m_text.c_str(),
               meter->m_text.empty() ? "" : " | ", what, static_cast<unsigned long long>(done),
               static_cast<unsigned long long>(total));
  std::fflush(stderr);
  meter->m_drawn = true;
}

}  // namespace TesseraLibrary
