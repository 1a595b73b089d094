#ifndef TESSERA_LIBRARY_RUN_END_H
#define TESSERA_LIBRARY_RUN_END_H

// How a malformed input ends the run, and the name of the file being read
// that its message gives.

#include <string>

namespace TesseraLibrary {

// Ends the run on a malformed input: message and line end on standard
// output, then the run-end handler with status 1 (a malformed file is a
// failure). The integer is accepted for callers and has no effect.
[[noreturn]] void throw_pelago_error(std::string message, int code);

// What "ending the run" does. The default exits the process with the status;
// fuzzers and tests install a handler that throws instead. A handler that
// returns is followed by process exit.
typedef void (*run_end_handler)(int status);
// While one is in place on a thread, the reader's error messages on that
// thread are appended to `into` instead of being printed: a library caller
// turns them into errors of its own (its run-end handler must not return).
class reader_message_capture {
 public:
  explicit reader_message_capture(std::string& into);
  ~reader_message_capture();
  reader_message_capture(const reader_message_capture&) = delete;
  reader_message_capture& operator=(const reader_message_capture&) = delete;

 private:
  std::string* m_previous;
};
run_end_handler set_run_end_handler(run_end_handler handler);
[[noreturn]] void end_run(int status);

// Name of the file the reader is reading, printed before a reader error so
// that the user knows which file is malformed. Empty: nothing printed.
class reader_source_scope {
 public:
  explicit reader_source_scope(const std::string& name);
  ~reader_source_scope();
  reader_source_scope(const reader_source_scope&) = delete;
  reader_source_scope& operator=(const reader_source_scope&) = delete;

 private:
  std::string m_previous;
};
const std::string& reader_source();

}  // namespace TesseraLibrary

#endif
