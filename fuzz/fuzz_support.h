#ifndef TESSERA_FUZZ_FUZZ_SUPPORT_H
#define TESSERA_FUZZ_FUZZ_SUPPORT_H

// What every fuzz target shares: the process-ending error paths turned into
// exceptions the target catches, a private working directory for the files
// the real code reads and writes by fixed names, and the reset of the
// process-wide tables, so that every input starts from a fresh process's
// state.
//
// The tool ends the run on a malformed graph record (end_run) and on a fatal
// matcher condition (error). In the fuzzer both handlers throw; whatever the
// code under test holds must then be released by unwinding, which is what
// the leak checker sees.

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "TesseraLibrary/graph_search_utility.h"
#include "TesseraLibrary/path_table.h"
#include "argraph.h"
#include "verification/comparators.h"

namespace tessera_fuzz {

// The graph list reader ended the run (malformed record).
struct run_ended {
  int status;
};
// The matching engine reported a fatal condition.
struct engine_failed {
  int status;
};

[[noreturn]] inline void throw_run_ended(int status) { throw run_ended{status}; }
[[noreturn]] inline void throw_engine_failed(int status) { throw engine_failed{status}; }

// A copy of the real standard error taken before libFuzzer's -close_fd_mask
// discards the targets' output, so that a broken property is still told.
inline int& diagnostics_fd() {
  static int fd = 2;
  return fd;
}

// Reports a broken property and stops like a crash, so libFuzzer keeps the
// input as an artifact.
[[noreturn]] inline void fail(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;
inline void fail(const char* format, ...) {
  va_list args;
  va_start(args, format);
  dprintf(diagnostics_fd(), "fuzz property broken: ");
  vdprintf(diagnostics_fd(), format, args);
  dprintf(diagnostics_fd(), "\n");
  va_end(args);
  std::abort();
}

inline std::filesystem::path& work_dir() {
  static std::filesystem::path dir;
  return dir;
}

inline void remove_work_dir() {
  std::error_code ec;
  if (!work_dir().empty()) std::filesystem::remove_all(work_dir(), ec);
}

// Once per process: handlers, diagnostics, and a private working directory
// made the current one ("database.data" and "output" are relative names).
// libFuzzer opens its corpus, dictionary and artifacts after this, so every
// path given to a target must be absolute (scripts/fuzz.sh passes them so).
inline void init() {
  TesseraLibrary::set_run_end_handler(throw_run_ended);
  set_error_exit_handler(throw_engine_failed);
  const int copy = dup(2);
  if (copy >= 0) diagnostics_fd() = copy;

  std::string pattern = (std::filesystem::temp_directory_path() / "tessera_fuzz_XXXXXX").string();
  if (!mkdtemp(&pattern[0])) fail("cannot create a working directory");
  work_dir() = pattern;
  std::filesystem::current_path(work_dir());
  std::atexit(remove_work_dir);
}

// The state a new process starts with.
inline void reset_tables() {
  TesseraLibrary::label_map.clear();
  TesseraLibrary::label_val = 1;
  TesseraLibrary::path_map.clear();
  TesseraLibrary::path_val = 0;
  TesseraLibrary::edge_label_map.clear();
  TesseraLibrary::edge_label_val = 1;
  TesseraLibrary::edge_labelled_paths = false;
  pc_counter = 0;
}

inline void write_file(const std::string& name, const uint8_t* data, size_t size) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  out.close();
  if (!out) fail("cannot write '%s'", name.c_str());
}

inline void write_file(const std::string& name, const std::string& text) {
  write_file(name, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

inline std::string read_file(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return text;
}

}  // namespace tessera_fuzz

#endif
