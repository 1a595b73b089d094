#ifndef TESSERA_CONSOLE_FIND_BENCHMARK_H
#define TESSERA_CONSOLE_FIND_BENCHMARK_H

#include <string>
#include <vector>

#include "tessera_console_1/run_options.h"

class run_report;

// The find command: loads the database, runs every query file of the
// queries directory and writes the details and results files (and the
// answers and vertex maps when asked for). A report, when given, takes the
// run's phases, every query's record and the means per size.
bool find_benchmark(const run_options& opts, run_report* report = nullptr);

// Appends the paths of the directory's regular files, links followed, in
// directory order; subdirectories are passed over, and any other entry
// (FIFO, socket, device, a link that leads nowhere) is named on standard
// error and passed over. False when nothing exists under the path.
bool multi_query_reader(const std::string& dir, std::vector<std::string>& paths);

#endif
