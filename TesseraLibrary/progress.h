#ifndef TESSERA_LIBRARY_PROGRESS_H
#define TESSERA_LIBRARY_PROGRESS_H

#include <chrono>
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

  // Cheap to call often: the clock is read only every few calls, and the
  // line is redrawn at most every quarter of a second.
  template <typename MakeText>
  void tick(MakeText make_text) {
    if (!m_enabled || (++m_calls & 63) != 0) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - m_last < std::chrono::milliseconds(250)) return;
    m_last = now;
    draw(make_text());
  }

  // Redraws now (throttled all the same), for callers whose steps are slow.
  template <typename MakeText>
  void step(MakeText make_text) {
    if (!m_enabled) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - m_last < std::chrono::milliseconds(250)) return;
    m_last = now;
    draw(make_text());
  }

 private:
  void draw(const std::string& text);

  bool m_enabled;
  bool m_drawn = false;
  unsigned long m_calls = 0;
  // Starts at the clock's epoch, so the first update shows at once.
  std::chrono::steady_clock::time_point m_last{};
};

}  // namespace TesseraLibrary

#endif
