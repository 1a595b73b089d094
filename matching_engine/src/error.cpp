/*
 * Reports a fatal error as text, to stderr or into a captured string, then leaves through a
 * replaceable exit handler. The handler is one for the whole process, whereas capture is set per
 * thread and nests, as each ErrorCapture puts back the target it found.
 */
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "argraph.h"

namespace {

void exit_process(int status) { std::exit(status); }

error_exit_handler g_error_exit = exit_process;

}  // namespace

error_exit_handler set_error_exit_handler(error_exit_handler handler) {
  error_exit_handler previous = g_error_exit;
  g_error_exit = handler ? handler : exit_process;
  return previous;
}

namespace {
thread_local std::string* g_error_capture = nullptr;
}  // namespace

ErrorCapture::ErrorCapture(std::string& into) : m_previous(g_error_capture) {
  g_error_capture = &into;
}
ErrorCapture::~ErrorCapture() { g_error_capture = m_previous; }

void error(const char* msg, ...) {
  if (g_error_capture) {
    char text[1024];
    va_list args;
    va_start(args, msg);
    std::vsnprintf(text, sizeof text, msg, args);
    va_end(args);
    *g_error_capture += "ERROR: ";
    *g_error_capture += text;
    g_error_exit(1);
    // Reached only when the handler returns, so error() never comes back to its caller.
    std::exit(1);
  }
  std::fputs("ERROR: ", stderr);
  va_list args;
  va_start(args, msg);
  std::vfprintf(stderr, msg, args);
  va_end(args);
  std::fputs("\n", stderr);
  std::fflush(stderr);
  g_error_exit(1);
  std::exit(1);
}
