#ifndef DATABASE_DATABASE_H
#define DATABASE_DATABASE_H

#include <cstdint>
#include <string>

#include "TesseraLibrary/feature.h"
#include "database/graph_map.h"
#include "verification/argedit_map.h"
#include "verification/kind_method.h"

// Reads every graph of the dataset file into the database map and the bit
// indexes. False when the dataset file cannot be opened. With more than one
// thread the graphs are read and indexed by that many workers; the maps, the
// label codes and the path ids are the same as with one. With edge_labels,
// every edge line must carry its label as third token, and the label paths
// carry the edge labels (edge_labelled_paths, saved with the database);
// without, a third token is ignored and ignored_edge_tokens_seen() tells
// whether there was one.
bool db_create(const std::string& dataset_path, TesseraLibrary::feature_map& db_map,
               graph_map& g_map, unsigned int threads = 1, bool edge_labels = false);

struct image_sources;

// The database file both commands use unless told otherwise; a relative
// name, so it lies in the working directory.
extern const char* const default_database_file;

// What a save did: the size of the database file it wrote, or why it
// failed (the file and the system's reason).
struct db_save_report {
  uint64_t bytes = 0;
  std::string why;
  // Why the image asked for was not written; the database was all the same.
  std::string image_why;
  // Seconds spent writing the image, inside the save's time.
  double image_seconds = 0;
};

// Writes the label table, the path table, the database map and the graph
// map to the named file, and its sum to file_name + ".sum" (db_file.h).
// Both are written under names of their own and moved over the targets
// only when complete, so a failed write never leaves a truncated database
// behind, and concurrent saves to one name never mix their files.
// With image sources, the image of the loaded state (db_image.h) is written
// too, and renamed with the pair.
bool db_save(const std::string& file_name, TesseraLibrary::feature_map& db_map, graph_map& g_map,
             db_save_report* report = nullptr, const image_sources* image = nullptr);

// Reads the database file `db_path` and loads every dataset graph in
// matcher form, with their edge labels when the database has them. False when the file is absent, damaged (its sum file does
// not match it), or does not belong to the dataset; `why`, when given,
// receives the message for the user. A database without a sum file loads
// with a warning on standard error. With more than one thread, workers read
// and check the files; what is loaded and every message are those of one
// thread.
bool db_load(TesseraLibrary::feature_map& db_map, graph_map& g_map, argedit_map& graphs,
             const std::string& dataset_path, Method method, TesseraLibrary::Kind kind,
             std::string* why = nullptr, const std::string& db_path = default_database_file,
             unsigned int threads = 1);

#endif
