#ifndef TESSERA_LIBRARY_PROGRESS_H
#define TESSERA_LIBRARY_PROGRESS_H

#include <chrono>
#include <cstdint>
#include <string>

namespace TesseraLibrary {

// A one-line sign of life on standard error for long runs. It shows only when
// standard error is a terminal, so every file and every byte of standard
// output stay the same whether or not someone is watching. Updates are
// throttled to a few per second; the line is erased when the meter goes.
class progress_meter {
 public:
  progress_meter();
  ~progress_meter();
  progress_meter(const progress_meter&) = delete;
  progress_meter& operator=(const progress_meter&) = delete;

  bool enabled() const { return m_enabled; }

  // Called once per item (a graph, a query). The clock is read at every
  // call: an item costs far more than that, and a run of a few huge graphs
  // must show its line after the first, not after the sixty-fourth.
  template <typename MakeText>
  void tick(MakeText make_text) {
    if (!m_enabled) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - m_last < std::chrono::milliseconds(250)) return;
    m_last = now;
    draw(make_text());
  }

  // Redraws now (throttled all the same), for callers whose steps are slow.
  template <typename MakeText>
  void step(MakeText make_text) {
    tick(make_text);
  }

  // How far a step inside one item has got, for items that run for minutes
  // (the path walk over a graph with hubs of thousands of neighbours). Any
  // thread may call it; it adds "what: done / total" to the line of the
  // meter in use, throttled as the line is, and costs one load when no line
  // shows.
  static void inner(std::uint64_t done, std::uint64_t total, const char* what);

 private:
  void draw(const std::string& text);

  bool m_enabled;
  // Starts at the clock's epoch, so the first update shows at once.
  std::chrono::steady_clock::time_point m_last{};
  // Both guarded by the drawing lock.
  std::string m_text;  // the line last drawn by this meter, without inner parts
  bool m_drawn = false;
};

}  // namespace TesseraLibrary

#endif
