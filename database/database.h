#ifndef DATABASE_DATABASE_H
#define DATABASE_DATABASE_H

#include <string>

#include "TesseraLibrary/feature.h"
#include "database/graph_map.h"
#include "verification/argedit_map.h"
#include "verification/kind_method.h"

// Reads every graph of the dataset file into the database map and the bit
// indexes. False when the dataset file cannot be opened. With more than one
// thread the graphs are read and indexed by that many workers; the maps, the
// label codes and the path ids are the same as with one.
bool db_create(const std::string& dataset_path, TesseraLibrary::feature_map& db_map,
               graph_map& g_map, unsigned int threads = 1);

// The database file both commands use unless told otherwise; a relative
// name, so it lies in the working directory.
extern const char* const default_database_file;

// Writes the label table, the path table, the database map and the graph
// map to the named file. The file is written under a temporary name and
// moved over the target only when complete, so a failed write never leaves
// a truncated database behind.
bool db_save(const std::string& file_name, TesseraLibrary::feature_map& db_map, graph_map& g_map);

// Reads the database file `db_path` and loads every dataset graph in
// matcher form. False when the file is absent, damaged, or does not belong
// to the dataset; `why`, when given, receives the message for the user.
// With more than one thread, workers read and check the files; what is
// loaded and every message are those of one thread.
bool db_load(TesseraLibrary::feature_map& db_map, graph_map& g_map, argedit_map& graphs,
             const std::string& dataset_path, Method method, TesseraLibrary::Kind kind,
             std::string* why = nullptr, const std::string& db_path = default_database_file,
             unsigned int threads = 1);

#endif
