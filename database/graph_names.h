#ifndef DATABASE_GRAPH_NAMES_H
#define DATABASE_GRAPH_NAMES_H

// The names of a dataset's graphs, for answers that say which graphs
// matched: the index keeps no names, so the dataset file is read once more,
// and only when names are asked for.

#include <cstddef>
#include <string>
#include <vector>

// A header line as a name: without its line end, the leading '#' and the
// blanks around it ("  #17 aspirin " -> "17 aspirin").
std::string graph_name(const std::string& header_line);

// The names of the dataset file's graphs by graph id (their position in the
// file). The file has been read as a dataset already, so its records are
// well formed; false when it cannot be read, or is no longer so.
bool read_graph_names(const std::string& dataset_path, std::vector<std::string>& names);

// The same from the dataset's bytes in memory, split into records by the
// dataset reader: record r is bytes[record_starts[r] .. record_starts[r + 1]),
// its leading blank lines included.
bool graph_names_of(const char* bytes, const std::vector<std::size_t>& record_starts,
                    std::vector<std::string>& names);

#endif
