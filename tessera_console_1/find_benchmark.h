#ifndef TESSERA_CONSOLE_FIND_BENCHMARK_H
#define TESSERA_CONSOLE_FIND_BENCHMARK_H

#include <string>
#include <vector>

#include "tessera_console_1/run_options.h"

// The find command: loads the database, runs every query file of the
// queries directory and writes the details and results files.
bool find_benchmark(const run_options& opts);

// Appends the paths of the directory's files (not subdirectories) in
// directory order; false when nothing exists under the path.
bool multi_query_reader(const std::string& dir, std::vector<std::string>& paths);

#endif
