#ifndef TESSERA_CONSOLE_BUILD_BENCHMARK_H
#define TESSERA_CONSOLE_BUILD_BENCHMARK_H

#include <string>

#include "database/database.h"

// The build command: indexes the dataset into the database file `db_path`
// and appends a row to results_dir + "resbuild.txt". False when it produced
// no results. threads: the workers that read and index the graphs.
// time_digits: decimals of the report's time; 0 writes whole seconds, as the
// report has always had them. edge_labels: the dataset's edge lines carry
// their labels (--edge-labels); without, a dataset whose edge lines have a
// third token is told once on standard error that it went unused. With
// image, the image of the loaded state is written beside the database; one
// that cannot be is said on standard error and leaves the build good. A
// report, when given, takes the build's phases and what it wrote.
class run_report;
bool build_benchmark(const std::string& dataset_path, const std::string& results_dir,
                     const std::string& db_path = default_database_file, unsigned int threads = 1,
                     int time_digits = 0, bool edge_labels = false, bool image = false,
                     run_report* report = nullptr);

#endif
