#ifndef VERIFICATION_VF_READERS_H
#define VERIFICATION_VF_READERS_H

// Readers of the graph list format into the matcher's editable graphs.
// Node attributes are created here, one per node; edges carry none, or,
// when the map's graphs have edge labels, the label (EdgeLabelAttr), read
// from the third token of every dataset edge line.

#include <cstddef>
#include <string>
#include <vector>

#include "argedit.h"
#include "verification/argedit_map.h"
#include "verification/kind_method.h"
#include "verification/point.h"

// Fill the entries 0 .. map.size()-1 from the dataset file, in file order,
// with Point<std::string> attributes holding the first token of each vertex
// line. Reading stops quietly at the end of the file or at a line that is
// not a header; the remaining entries stay empty. The map keeps the graphs
// in its flat form and owns the attributes of the ARGEdits it makes of
// them. True when the file holds exactly map.size() records. With more than
// one thread, workers read the records apart; the entries, and every
// message of a malformed file, are those of one thread.
bool read_graphs_vf_by_label(argedit_map& map, const std::string& path, TesseraLibrary::Kind kind);
bool read_graphs_vf_by_label(argedit_map& map, const std::string& path, TesseraLibrary::Kind kind,
                             unsigned int threads);

// The same with multi_point_t attributes: the whole vertex line as the label
// and the vertex index.
bool read_graphs_vf_by_center_multi(argedit_map& map, const std::string& path,
                                    TesseraLibrary::Kind kind);
bool read_graphs_vf_by_center_multi(argedit_map& map, const std::string& path,
                                    TesseraLibrary::Kind kind, unsigned int threads);

// The maps that one reading of a dataset's bytes fills: the default
// matcher's graphs undirected and directed, and the label matcher's; a null
// map is not read.
struct dataset_forms {
  enum way : unsigned { center = 0, center_directed = 1, label = 2, ways = 3 };
  argedit_map* maps[ways] = {};
};

// Reads the records of `bytes`, the whole dataset file, once for every map
// of `forms`, with `threads` workers, each map filled as its reader above
// (read_graphs_vf_by_center_multi undirected or directed,
// read_graphs_vf_by_label) fills it from the file. Every map must be
// init() for the same number of graphs, with the same edge label setting.
// Returns a bit (1 << way) for every map read whole; a map without its bit
// holds a record that its reader would stop on or report, is left in no
// state to use, and is for its reader to read again, which then says why.
// Nothing is printed here and the run never ends here. record_starts, when
// given and some map was read, receives the byte offset of every record
// and of the end of the last. label_is_center, when given, is set when the
// label matcher's map would hold what the default undirected map holds
// (every vertex line is one token): the label map is then left as it was,
// its bit set all the same, and the center map stands for both.
unsigned read_dataset_forms(const char* bytes, std::size_t size, unsigned int threads,
                            const dataset_forms& forms,
                            std::vector<std::size_t>* record_starts = nullptr,
                            bool* label_is_center = nullptr);

// Reads the one graph of a query file into an empty graph: Point<int> of the
// vertex index for method_center, multi_point_t of the whole vertex line
// and the index for method_center_multi, Point<std::string> of the whole
// line otherwise. False when the file cannot be opened or does not start
// with a header. The caller owns the attributes (node_attribute_owner, point.h).
bool read_query_vf(const std::string& path, ARGEdit& graph, Method method,
                   TesseraLibrary::Kind kind);
// The same from the bytes of the file, read before; path names it in
// messages. With the dataset graphs in `dataset`, when they carry edge
// labels, the third token of an edge line is the label the edge must have
// (EdgeLabelAttr of its id there, no_edge_label for a label no graph has),
// and an edge line without one fits an edge of any label.
bool read_query_vf(const std::string& path, const std::string& bytes, ARGEdit& graph,
                   Method method, TesseraLibrary::Kind kind,
                   const argedit_map* dataset = nullptr);

// The same for a query read beside others on other threads, whose failure
// must wait for its turn to end the run. A query the matcher cannot hold
// (where the reader above ends the process) gives false with `said`, what
// the reader would have printed on standard output, and `error_text`, its
// error line, not empty; the process goes on. One reader of this kind runs
// at a time: the error exit is the process's.
bool read_query_vf_held(const std::string& path, const std::string& bytes, ARGEdit& graph,
                        Method method, TesseraLibrary::Kind kind, const argedit_map* dataset,
                        std::string& said, std::string& error_text);

#endif
