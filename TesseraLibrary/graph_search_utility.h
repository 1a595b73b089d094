#ifndef TESSERA_LIBRARY_GRAPH_SEARCH_UTILITY_H
#define TESSERA_LIBRARY_GRAPH_SEARCH_UTILITY_H

// The small utilities of the indexing library in one include, each in a
// header of its own:
// - command_line.h: the command-line holder `options`;
// - graph_types.h: graph_t, the indexing side's graph;
// - label_codes.h: the label code tables and the reading of edge labels;
// - string_convert.h: stringto and tostring;
// - line_text.h: bounded lines, tokens and leading integers;
// - run_end.h: the end of a run on a malformed input, and the file it names;
// - file_size.h: get_file_size;
// - graph_reader.h: the graph list reader and GraphReaderStream.

#include "TesseraLibrary/command_line.h"
#include "TesseraLibrary/file_size.h"
#include "TesseraLibrary/graph_reader.h"
#include "TesseraLibrary/graph_types.h"
#include "TesseraLibrary/label_codes.h"
#include "TesseraLibrary/line_text.h"
#include "TesseraLibrary/run_end.h"
#include "TesseraLibrary/string_convert.h"

#endif
