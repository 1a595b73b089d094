#ifndef DATABASE_PARALLEL_INDEX_H
#define DATABASE_PARALLEL_INDEX_H

#include <istream>

#include "TesseraLibrary/feature.h"
#include "TesseraLibrary/progress.h"
#include "database/graph_map.h"

// Indexes the records of a dataset stream with `threads` workers, giving
// the database map, the bit indexes, the label codes and the path ids that
// reading and indexing the same records one after another gives: records
// are read apart, but label codes and path ids are handed out record after
// record in file order.
//
// It stops before the first record that the stream reader would refuse (or
// that it cannot delimit) and leaves the stream there, so that the stream
// reader goes on from that record and reports it as it always does; at the
// end of the input the stream is left at its end. graph_id is the id of the
// next graph, on entry and on return. The progress line counts graphs and
// bytes as they are entered.
void index_records_parallel(std::istream& in, unsigned int threads, unsigned int& graph_id,
                            TesseraLibrary::feature_map& db, graph_map& graphs,
                            TesseraLibrary::progress_meter& progress, long long total_bytes);

#endif
