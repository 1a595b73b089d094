#ifndef TESSERA_CONSOLE_BUILD_BENCHMARK_H
#define TESSERA_CONSOLE_BUILD_BENCHMARK_H

#include <string>

// The build command: indexes the dataset into "database.data" and appends a
// row to results_dir + "resbuild.txt". False when it produced no results.
bool build_benchmark(const std::string& dataset_path, const std::string& results_dir);

#endif
