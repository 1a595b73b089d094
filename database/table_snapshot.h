#ifndef DATABASE_TABLE_SNAPSHOT_H
#define DATABASE_TABLE_SNAPSHOT_H

#include <map>
#include <string>

#include "TesseraLibrary/graph_search_utility.h"
#include "TesseraLibrary/path_table.h"

// The process-wide tables as they were before a load, so that a refused
// file leaves no half-read labels or label paths behind.
struct table_snapshot {
  std::map<std::string, char> labels = TesseraLibrary::label_map;
  char next_code = TesseraLibrary::label_val;
  TesseraLibrary::label_path_table paths = TesseraLibrary::path_map;
  TesseraLibrary::feature_t next_id = TesseraLibrary::path_val;
  std::map<std::string, char> edge_labels = TesseraLibrary::edge_label_map;
  char next_edge_code = TesseraLibrary::edge_label_val;
  bool edge_labelled = TesseraLibrary::edge_labelled_paths;

  void restore() {
    TesseraLibrary::label_map.swap(labels);
    TesseraLibrary::label_val = next_code;
    TesseraLibrary::path_map = paths;
    TesseraLibrary::path_val = next_id;
    TesseraLibrary::edge_label_map.swap(edge_labels);
    TesseraLibrary::edge_label_val = next_edge_code;
    TesseraLibrary::edge_labelled_paths = edge_labelled;
  }
};

#endif
