#ifndef VERIFICATION_MAP_SINK_H
#define VERIFICATION_MAP_SINK_H

// Where the verification of a query's candidates sends what it finds, so the
// search is the same whatever receives it: the writers of the matches file
// and of the vertex maps, a counter, or a worker's buffer that is handed on
// later in graph order. A sink receives maps as vertex ids and formats
// nothing it is not asked to; the search knows no file.
//
// The calls for one candidate, in this order:
//   candidate_begin(id)
//   { section(uses) { map(n, query_ids, graph_ids) } }
//   candidate_end(result)
// A section is one search of the candidate whose maps are handed on; a
// candidate has at most one section per use, and a section may end without
// maps (the matches file still lists the graph then).

#include <cstddef>
#include <cstdint>

#include "argraph.h"

// What one candidate's verification found: self-contained, so it can be
// produced by any worker and committed in ascending graph order.
struct candidate_result {
  unsigned int graph_id = 0;
  // Counts as a matching graph of the query.
  bool matched = false;
  // Maps as the mode counts them: all of them, at most the cap when they are
  // only counted, 1 for a first match.
  uint64_t matches = 0;
  // matches is every map of the query into the graph.
  bool complete = false;
  // Node-pair tests made, as the comparisons column counts them.
  uint64_t comparisons = 0;
};

// Which outputs the maps of a section are for: the plan's written matches,
// and the plan's wanted maps of a matching graph.
// use_sets: the distinct vertex sets of a candidate's maps are counted.
enum map_use : unsigned int { use_matches = 1, use_maps = 2, use_sets = 4 };

class map_sink {
 public:
  virtual ~map_sink() = default;
  virtual void candidate_begin(unsigned int graph_id) = 0;
  // uses: a non-empty set of map_use bits.
  virtual void section(unsigned int uses) = 0;
  // query_ids[i] is paired with graph_ids[i], i < n. False once an output
  // has failed: the search stops there, since nothing it finds can be kept.
  virtual bool map(int n, const node_id* query_ids, const node_id* graph_ids) = 0;
  virtual void candidate_end(const candidate_result& result) = 0;
  // False once an output has failed.
  virtual bool ok() const = 0;
};

#endif
