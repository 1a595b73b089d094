#ifndef VERIFICATION_VERIFY_PLAN_H
#define VERIFICATION_VERIFY_PLAN_H

// What the verification of a query's candidates is asked to do, the same for
// every candidate of a run: one value, made once from the command line by the
// driver and read by every layer below it. Nothing here knows the command
// line, and nothing below the driver decides a setting again.

#include <cstdint>

#include "verification/kind_method.h"
#include "verification/matches_file.h"

// How the search of one candidate ends.
enum class verify_mode {
  every_map,     // every map is met, and counted
  capped_count,  // maps are counted up to the plan's cap
  first_match    // the candidate is tested for one map
};

struct verify_plan {
  // method_center_multi: labels and the candidate matrix; method_label:
  // labels alone. The query is read with this method and kind.
  Method method = method_center_multi;
  TesseraLibrary::Kind kind = TesseraLibrary::kind_undirected;
  verify_mode mode = verify_mode::every_map;
  // The counts of capped_count stop here; 0 is no cap.
  uint64_t cap = matches_file::max_counted;
  // Every map met goes to the matches file. In first_match mode a
  // candidate-vector search that finds nothing is followed by the label
  // matcher, whose maps are then written, and counted for no graph.
  bool write_matches = true;
  // The maps of each matching graph are wanted (all of them, at most the cap
  // when counted, the witness of a first match).
  bool maps = false;
  // Workers of the verification; 1 verifies on the calling thread.
  unsigned int threads = 1;
  // Limit on one query's verification, every candidate and worker, in
  // seconds; 0 is none.
  double timeout_seconds = 0;
  // Query vertices are placed in a matching order computed once per query.
  bool order = false;
  // Maps must carry the query's non-edges onto non-edges too: induced
  // subgraphs, in every walk.
  bool induced = false;
  // The maps of every counted candidate go to the sink so that their
  // distinct vertex sets can be counted (every_map and capped_count only).
  bool vertex_sets = false;

  bool label_matcher() const { return method == method_label; }
  // The count of a candidate is every map of the query into it.
  bool counts_every_map() const { return mode == verify_mode::every_map || cap == 0; }
};

#endif
