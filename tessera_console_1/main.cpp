// tessera_console_1: build and find benchmarks of the path index.

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <memory>
#include <string>

#include <tbb/global_control.h>

#include "TesseraLibrary/all_path_visitor.h"
#include "TesseraLibrary/graph_search_utility.h"
#include "database/db_file.h"
#include "tessera_console_1/build_benchmark.h"
#include "tessera_console_1/build_info.h"
#include "tessera_console_1/find_benchmark.h"
#include "tessera_console_1/run_options.h"
#include "tessera_console_1/run_report.h"
#include "tessera_console_1/signal_cleanup.h"

namespace {

// Exit statuses: 0 when a command ran and produced its results, 1 otherwise.
const int kSuccess = 0;
const int kFailure = 1;

const char* const build_failure =
    "\nErrore irreversibile. Impossibile generare i risultati per il building\n";
const char* const find_failure =
    "\nErrore irreversibile. Impossibile generare i risultati per il filter e match\n";
// The failure line of the command that runs.
const char* g_failure = find_failure;

// A reader or the matcher that meets what it cannot go on with ends the
// process through exit(), past every destructor: the run's temporaries go
// first.
void remove_temporaries() {
  cleanup_on_signal::remove_held();
  db_file_writer::remove_unpublished();
}

// An exception that reaches no handler: the task library's worker threads
// throw outside any task when a thread cannot be created (an address-space
// limit), and memory can run out where nothing catches. The run fails as a
// failed command does, with the reason, status 1 and no temporary left,
// instead of an abort. Only the first thread here speaks.
void say(const char* text) {
  if (::write(1, text, std::strlen(text)) < 0) {
  }
}

// Allocates nothing: memory may be what ran out. A thread that fails again
// in here (the rethrow below needs a little memory) ends the run at once.
[[noreturn]] void fail_at_once() {
  static std::atomic<bool> entered(false);
  static thread_local bool inside = false;
  const char* what = "unexpected failure";
  if (!inside) {
    inside = true;
    if (entered.exchange(true)) {
      for (;;) ::pause();
    }
    remove_temporaries();
    try {
      if (std::exception_ptr current = std::current_exception()) std::rethrow_exception(current);
    } catch (const std::exception& e) {
      what = e.what();
    } catch (...) {
    }
  }
  std::fflush(stdout);
  say(what);
  say("\n");
  say(g_failure);
  say("\n");
  ::_exit(1);
}

// A benchmark that throws (the database size cannot be read back, a
// directory cannot be walked) has not produced its results: its reason is
// printed and the run fails like any other failed command, never by an
// uncaught exception.
template <typename Command>
bool run_reporting(Command command) {
  try {
    return command();
  } catch (const std::exception& e) {
    const std::string what = e.what();
    std::cout << what;
    if (what.empty() || what.back() != '\n') std::cout << std::endl;
    return false;
  }
}

// The run report is made before the run's work, so that a path that cannot
// take it fails the run at once, and is put in place once the run has
// succeeded.
bool open_report(const run_options& opts, run_report& report) {
  std::string why;
  if (opts.run_report.empty() || report.open(opts, why)) return true;
  std::cout << why << std::endl;
  return false;
}

bool write_report(const run_options& opts, run_report& report) {
  std::string why;
  if (opts.run_report.empty() || report.write(opts, why)) return true;
  std::cout << why << std::endl;
  return false;
}

// Echoed only when given, so that a run without -j echoes what it always has.
void echo_threads(const run_options& opts) {
  if (opts.threads_given) std::cout << "threads: " << opts.threads << std::endl;
}

int run_build(const run_options& opts) {
  std::cout << "Database: " << opts.dataset << std::endl;
  std::cout << "Results dir: " << opts.results_dir_as_given << std::endl;
  std::cout << "--------------------------------" << std::endl;
  std::cout << "used parameters:" << std::endl;
  std::cout << "LP: " << TesseraLibrary::max_depth << std::endl;
  echo_threads(opts);
  if (opts.edge_labels) std::cout << "edge labels: third token of every edge line" << std::endl;

  run_report report;
  if (!run_reporting(
          [&] {
            return open_report(opts, report) &&
                   build_benchmark(opts.dataset, opts.results_dir, opts.db_path, opts.threads,
                                   opts.time_digits_given ? opts.time_digits : 0, opts.edge_labels,
                                   opts.image, opts.run_report.empty() ? nullptr : &report) &&
                   write_report(opts, report);
          })) {
    std::cout << build_failure << std::endl;
    return kFailure;
  }
  return kSuccess;
}

int run_find(const run_options& opts) {
  std::cout << "Database: " << opts.dataset << std::endl;
  std::cout << "Queries dir: " << opts.queries_dir << std::endl;
  std::cout << "Results dir: " << opts.results_dir_as_given << std::endl;
  std::cout << "--------------------------------" << std::endl;
  std::cout << "used parameters:" << std::endl;

  std::cout << "graph type: "
            << (opts.kind == TesseraLibrary::kind_directed ? "directed" : "undirected")
            << std::endl;
  if (!opts.write_matches) {
    std::cout << "Max matches number: ";
    if (opts.cap == 0)
      std::cout << "no cap";
    else
      std::cout << opts.cap;
    std::cout << std::endl;
  }
  std::cout << "find all matches : " << (opts.find_all_matches ? " true" : " false") << std::endl;
  std::cout << (opts.use_labels ? "use labels matching algorithm"
                                : "use center vector matching algorithm")
            << std::endl;
  echo_threads(opts);

  run_report report;
  if (!run_reporting([&] {
        return open_report(opts, report) &&
               find_benchmark(opts, opts.run_report.empty() ? nullptr : &report) &&
               write_report(opts, report);
      })) {
    std::cout << find_failure << std::endl;
    return kFailure;
  }
  return kSuccess;
}

}  // namespace

int main(int argc, char** argv) {
  std::set_terminate(fail_at_once);
  std::atexit(remove_temporaries);
  std::cout << "Brio " << this_build().tool_version << std::endl;
  options holder(static_cast<unsigned>(argc), argv, 6, 3);
  if (holder.is_param_enabled("-h") || holder.is_param_enabled("--help")) {
    std::cout << std::endl;
    print_help(std::cout);
    return kSuccess;
  }
  if (argc <= 2) {
    std::cout << "\nToo few parameters.\n" << std::endl;
    options::usage();
    return kFailure;
  }
  // Every value is checked before a command starts, so a mistyped switch
  // never leaves half-written reports behind.
  run_options opts;
  std::string error;
  if (!parse_run_options(holder, opts, error)) {
    std::cout.flush();
    std::cerr << "tessera_console_1: " << error << std::endl;
    return kFailure;
  }
  opts.command_line.assign(argv, argv + argc);
  for (const std::string& name : opts.unknown_switches)
    std::cerr << "tessera_console_1: unknown switch '" << name << "' ignored" << std::endl;
  // The task library keeps to the machine's threads unless told otherwise:
  // a -j beyond them is taken as asked, without its warning on stderr.
  std::unique_ptr<tbb::global_control> thread_limit;
  if (opts.threads > 1)
    thread_limit.reset(new tbb::global_control(tbb::global_control::max_allowed_parallelism,
                                               opts.threads));
  if (opts.command == run_options::build) g_failure = build_failure;
  if (opts.command == run_options::build) return run_build(opts);
  if (opts.command == run_options::find) return run_find(opts);
  options::usage();
  return kFailure;
}
