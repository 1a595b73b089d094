#ifndef TESSERA_CONSOLE_QUERY_RECORD_H
#define TESSERA_CONSOLE_QUERY_RECORD_H

// What one query of a find run measured, for the run report: its details
// row at full resolution, with the wall time of each of its steps. Each
// query fills its own record, so queries that run side by side never share
// one.

#include <cstdint>
#include <string>

struct query_step_times {
  // Reading the file and its first record, before the run's first query.
  double reading = 0;
  // The label paths of the query, whole and per vertex.
  double features = 0;
  // Path counts against the index, then per-vertex candidates; both
  // together are the details' FilteringTime, timed on their own.
  double first_filter = 0;
  double second_filter = 0;
  double filtering = 0;
  // The details' MatchingTime and TotalTime.
  double verification = 0;
  double total = 0;
};

struct query_record {
  std::string name;  // the file name, as the details give it
  uint32_t vertices = 0;
  uint32_t edges = 0;
  unsigned int candidates = 0;
  int matching_graphs = 0;
  uint64_t matches = 0;
  uint64_t comparisons = 0;
  bool timed_out = false;
  query_step_times times;
  // The process's peak resident memory when the query ended, KiB.
  long peak_rss_kib = 0;
};

#endif
