#ifndef VERIFICATION_VERIFY_SETTINGS_H
#define VERIFICATION_VERIFY_SETTINGS_H

// What the verification of a query's candidates is asked to do, the same for
// every candidate of a run. The driver fills it from its own options; nothing
// here knows the command line.

#include "verification/kind_method.h"

struct verify_settings {
  // Edge insertion for the query's matcher graph (the label matcher always
  // loads undirected).
  TesseraLibrary::Kind kind = TesseraLibrary::kind_undirected;
  // Enumerate every match, or test each candidate for a first one.
  bool find_all_matches = true;
  // The label matcher instead of the candidate-vector matcher.
  bool use_labels = false;
  // Matches go to the matches file; otherwise they are counted, at most
  // matches_file::max_counted per graph.
  bool write_matches = true;
  // Try the query's vertices in a matching order computed once per query.
  bool order = false;
  // Limit on one query's verification, in seconds; 0 is none.
  double timeout_seconds = 0;
};

#endif
