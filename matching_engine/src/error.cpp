#include <cstdarg>
#include <cstdio>
#include <cstdlib>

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

void error(const char* msg, ...) {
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
