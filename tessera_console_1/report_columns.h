#ifndef TESSERA_CONSOLE_REPORT_COLUMNS_H
#define TESSERA_CONSOLE_REPORT_COLUMNS_H

// The columns of the reports the tool writes, named once for every writer:
// the find command's details, results and answers, and the build report.
// The scripts name them in tools/reports.py; both follow the files as they
// have always been written, spellings included.

#include <cstddef>
#include <string>

namespace report_columns {

// details_<dataset>: a row per query. "Comparions" is the details file's
// own spelling, kept for every reader of earlier reports.
inline constexpr const char* details[] = {"QueryName",  "FilteringTime",  "MatchingTime",
                                          "Candidates", "MatchingGraphs", "Matches",
                                          "TotalTime",  "Comparions"};
// results_<dataset>: a row per query size, the means of its queries.
inline constexpr const char* results[] = {"QuerySize",  "FilteringTime",  "MatchingTime",
                                          "Candidates", "MatchingGraphs", "Matches",
                                          "TotalTime",  "Comparisons"};
// The first column of the results when its sizes are vertex counts
// (--size-by=vertices).
inline constexpr const char* results_by_vertices = "QueryVertices";
// answers_<dataset>: a row per matching graph of a query.
inline constexpr const char* answers[] = {"QueryName", "GraphId", "GraphName", "Matches",
                                          "Occurrences"};
// resbuild.txt: a row per build.
inline constexpr const char* build[] = {"Dataset", "Size (KB)", "Time (sec)"};

// The last column of the details, results and answers of a run with a time
// limit.
inline constexpr const char* timed_out = "TimedOut";
// The answers' column after Occurrences with --answers-vertex-sets.
inline constexpr const char* vertex_sets = "VertexSets";

// The header line of a report, without its line end; `limited` adds the
// time-limit column.
template <std::size_t N>
std::string header(const char* const (&columns)[N], bool limited = false) {
  std::string line;
  for (std::size_t i = 0; i < N; ++i) {
    if (i) line += ',';
    line += columns[i];
  }
  if (limited) line += std::string(",") + timed_out;
  return line;
}

}  // namespace report_columns

#endif
