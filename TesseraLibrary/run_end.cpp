/*
 * Reports a reader error and ends the run through a replaceable handler. throw_pelago_error puts
 * the file name and message into the thread's capture string, or on standard output when there is
 * none, then calls end_run. The name and the capture are per thread and restored by their scopes,
 * so scopes nest; the handler is one for the whole process.
 */
#include "TesseraLibrary/run_end.h"

#include <cstdlib>
#include <iostream>

namespace TesseraLibrary {

namespace {
void exit_process(int status) {
  std::cout.flush();
  std::exit(status);
}
run_end_handler g_run_end = exit_process;
// Per thread: queries in flight are parsed on several workers at once, each
// naming its own file.
thread_local std::string g_reader_source;
}  // namespace

run_end_handler set_run_end_handler(run_end_handler handler) {
  run_end_handler previous = g_run_end;
  // A null handler brings the default back.
  g_run_end = handler ? handler : exit_process;
  return previous;
}

void end_run(int status) {
  std::cout.flush();
  g_run_end(status);
  std::exit(status);
}

namespace {
thread_local std::string* g_message_capture = nullptr;
}  // namespace

reader_message_capture::reader_message_capture(std::string& into) : m_previous(g_message_capture) {
  g_message_capture = &into;
}
reader_message_capture::~reader_message_capture() { g_message_capture = m_previous; }

void throw_pelago_error(std::string message, int /*code*/) {
  if (g_message_capture) {
    std::string& text = *g_message_capture;
    if (!g_reader_source.empty()) text += "Errore nel file: '" + g_reader_source + "'\n";
    text += message;
    // The text is complete before this call because control does not come back: a handler that
    // throws leaves the message in the caller's string.
    end_run(1);
  }
  if (!g_reader_source.empty())
    std::cout << "Errore nel file: '" << g_reader_source << "'" << std::endl;
  std::cout << message << std::endl;
  std::cout.flush();
  end_run(1);
}

reader_source_scope::reader_source_scope(const std::string& name) : m_previous(g_reader_source) {
  g_reader_source = name;
}
reader_source_scope::~reader_source_scope() { g_reader_source = m_previous; }
const std::string& reader_source() { return g_reader_source; }

}  // namespace TesseraLibrary
