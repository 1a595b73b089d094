#ifndef TESSERA_CONSOLE_FIND_BENCHMARK_H
#define TESSERA_CONSOLE_FIND_BENCHMARK_H

#include <string>
#include <vector>

#include "verification/kind_method.h"

// The find command: loads "database.data", runs every query file of the
// queries directory and writes the details and results files.
bool find_benchmark(const std::string& dataset_path, const std::string& queries_dir,
                    const std::string& results_dir, TesseraLibrary::Kind kind,
                    bool find_all_matches, bool use_labels, bool write_matches);

// Appends the paths of the directory's files (not subdirectories) in
// directory order; false when nothing exists under the path.
bool multi_query_reader(const std::string& dir, std::vector<std::string>& paths);

#endif
