#ifndef TESSERA_CONSOLE_RUN_OPTIONS_H
#define TESSERA_CONSOLE_RUN_OPTIONS_H

// One value that describes a run of the tool: the command, its paths and
// every setting its switches chose. main parses it once, before anything is
// written, and hands it down by const reference; the verification below the
// driver takes its own part as a plan (make_verify_plan).

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "TesseraLibrary/graph_search_utility.h"
#include "database/database.h"
#include "verification/kind_method.h"
#include "verification/verify_plan.h"

// Threads a run may ask for with -j<N>.
inline constexpr unsigned int max_threads = 1024;

struct run_options {
  enum command_t { no_command, build, find };

  // -bb is looked for first, so a command line holding both builds.
  command_t command = no_command;
  bool help = false;

  // Paths in command-line order; an absent one stays empty. A results
  // directory named without its final '/' gets it.
  std::string dataset;
  std::string queries_dir;  // find only
  std::string results_dir;
  // The results directory as the command line gave it, for the settings
  // echo, which shows what was typed.
  std::string results_dir_as_given;

  // -d, -n, -l, -s.
  TesseraLibrary::Kind kind = TesseraLibrary::kind_undirected;
  bool find_all_matches = true;
  bool use_labels = false;
  bool write_matches = true;

  // -j<N>: worker threads, resolved (-j and -j0 give every hardware thread).
  unsigned int threads = 1;
  bool threads_given = false;

  // --concurrent-queries[=K]: queries of a find worked at once on the -j
  // workers (alone: as many as threads).
  unsigned int concurrent_queries = 1;

  // --timeout=SECONDS: the limit of each query's verification; 0 is none.
  double timeout_seconds = 0;
  // --order: verify in a matching order computed per query.
  bool order = false;
  // --time-digits=D: decimals of the time columns of details and results,
  // and of the build report's time when given (that report keeps whole
  // seconds otherwise).
  int time_digits = 3;
  bool time_digits_given = false;

  // --edge-labels: the build reads the third token of every edge line as
  // the edge's label; the database records it, so find needs no switch.
  bool edge_labels = false;

  // --size-by=vertices: results_ groups the queries by vertex count instead
  // of edge count.
  bool size_by_vertices = false;

  // --answers, --mappings: the find command's answer files.
  bool answers = false;
  bool mappings = false;
  // --answers-vertex-sets: the answers count each graph's distinct vertex
  // sets too.
  bool vertex_sets = false;

  // --cap=N: the most maps -s counts per graph; 0 is every map.
  uint64_t cap = 100;
  bool cap_given = false;
  // --no-index: the find command reads the dataset alone, and every graph
  // is a candidate.
  bool no_index = false;
  // --induced: maps must carry non-edges onto non-edges as well.
  bool induced = false;
  // --no-image: the build writes no image of the loaded state beside the
  // database.
  bool image = true;
  // --db=PATH: the database file of both commands.
  std::string db_path = default_database_file;
  // --run-report=FILE: the JSON document of the run's figures; empty: none.
  std::string run_report;

  // The command line as given, program name first, for the run report.
  std::vector<std::string> command_line;

  // Switches the tool does not know, in command-line order, each once.
  std::vector<std::string> unknown_switches;
};

// What the verification of every query of a find run is asked to do: the
// one place that turns the switches into a method, a mode and a kind.
verify_plan make_verify_plan(const run_options& opts);

// Fills opts from the command-line holder. False, with a message naming the
// switch in error, when a switch of the tool has a value it cannot take
// (-jx, --timeout=0, --time-digits=12, ...); opts is then incomplete.
bool parse_run_options(const options& holder, run_options& opts, std::string& error);

// The answer to -h and --help: every switch, one line each.
void print_help(std::ostream& out);

#endif
