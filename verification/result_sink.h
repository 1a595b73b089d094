#ifndef VERIFICATION_RESULT_SINK_H
#define VERIFICATION_RESULT_SINK_H

// Where the verification of a query's candidates sends what it found, so the
// search is the same whatever receives it: the matches file, the vertex maps
// of the answers, the per-graph counts, or a worker's buffer that is handed
// on later in graph order.

#include <cstddef>
#include <cstdint>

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

// The section text of a candidate is its "Graph:<id>" line followed by map
// lines "(0,g0)(1,g1)..."; a sink receives it in pieces, in order, before the
// candidate's result.
class result_sink {
 public:
  virtual ~result_sink() = default;
  // to_matches_file: the piece belongs to the matches file; to_mappings: to
  // the query's vertex maps (only a matching graph's section goes there).
  virtual void section_text(const char* data, std::size_t size, bool to_matches_file,
                            bool to_mappings) = 0;
  virtual void candidate_done(const candidate_result& result) = 0;
  // False once an output has failed; a search stops at its next map then,
  // since nothing it finds can be kept.
  virtual bool ok() const = 0;
};

#endif
