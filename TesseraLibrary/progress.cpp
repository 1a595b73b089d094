#include "TesseraLibrary/progress.h"

#include <unistd.h>

#include <cstdio>

namespace TesseraLibrary {

progress_meter::progress_meter()
    : m_enabled(isatty(STDERR_FILENO) == 1) {}

progress_meter::~progress_meter() {
  if (m_drawn) {
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
  }
}

void progress_meter::draw(const std::string& text) {
  std::fprintf(stderr, "\r\033[K%s", text.c_str());
  std::fflush(stderr);
  m_drawn = true;
}

}  // namespace TesseraLibrary
