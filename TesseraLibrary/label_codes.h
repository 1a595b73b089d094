#ifndef TESSERA_LIBRARY_LABEL_CODES_H
#define TESSERA_LIBRARY_LABEL_CODES_H

// The process-wide tables that turn labels into one-byte codes, vertex
// labels and edge labels apart, and how the readers take edge labels.

#include <map>
#include <string>

namespace TesseraLibrary {

// Label text -> one-byte code, shared by every graph read in the process.
extern std::map<std::string, char> label_map;
extern char label_val;

// Code of a label, handing out the next free one (never 0x20, 0x2F, 0x5C)
// when the label is new.
char get_label_code(const std::string& label);

// Edge label text -> one-byte code, a table of its own: edge labels and
// vertex labels never meet in a label path, so they need not share codes.
// Codes run 1 .. 255 and then start again at 1; 0 stands for an edge
// without label. A code shared by two labels only weakens the filters, as
// the verification compares the label texts.
extern std::map<std::string, char> edge_label_map;
extern char edge_label_val;
char get_edge_label_code(const std::string& label);

// The feature table's label paths carry edge labels: set by a build with
// --edge-labels and by the load of a database built so. Every graph the
// process indexes or filters is then read with its edge labels.
extern bool edge_labelled_paths;

// How a reader takes the third token of an edge line.
enum class edge_label_reading {
  ignored,   // the default reading: tokens after the two vertex numbers are not used
  required,  // every edge line must carry its label (a dataset indexed with edge labels)
  optional   // a query of such a database: an edge without one matches any label
};

// The reading of a dataset or a query under the current feature table.
inline edge_label_reading dataset_edge_reading() {
  return edge_labelled_paths ? edge_label_reading::required : edge_label_reading::ignored;
}
inline edge_label_reading query_edge_reading() {
  return edge_labelled_paths ? edge_label_reading::optional : edge_label_reading::ignored;
}

// Set by the readers when an edge line read with its labels ignored has a
// third token, so that the build can say once that they went unused.
bool ignored_edge_tokens_seen();
void note_ignored_edge_token();
void reset_ignored_edge_tokens();

}  // namespace TesseraLibrary

#endif
