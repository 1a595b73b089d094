#ifndef TESSERA_TESTS_REPORT_FILES_H
#define TESSERA_TESTS_REPORT_FILES_H

// Reading the find command's reports back in whole-tool tests: the rows of
// the details file and the console lines of a run.

#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace tessera_test {

const char* const details_header =
    "QueryName,FilteringTime,MatchingTime,Candidates,MatchingGraphs,Matches,TotalTime,Comparions";
const char* const results_header =
    "QuerySize,FilteringTime,MatchingTime,Candidates,MatchingGraphs,Matches,TotalTime,Comparisons";

inline std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, separator)) parts.push_back(part);
  if (!text.empty() && text.back() == separator) parts.push_back("");
  return parts;
}

// A seconds value as the reports write it: fixed point, three decimals.
inline bool is_seconds(const std::string& text) {
  static const std::regex fixed3("[0-9]+\\.[0-9]{3}");
  return std::regex_match(text, fixed3);
}

// One row of a details file. The times are only checked for their format:
// their values are the machine's.
struct details_row {
  std::string query;
  unsigned long candidates = 0;
  long matching_graphs = 0;
  long matches = 0;
  unsigned long comparisons = 0;
  bool times_well_formed = false;

  // The counts that a test can know in advance.
  std::string counts() const {
    return std::to_string(candidates) + "," + std::to_string(matching_graphs) + "," +
           std::to_string(matches);
  }
};

// The rows of a details file in file order. The header must be exact and
// every row well formed; anything else is reported through ok.
inline std::vector<details_row> parse_details(const std::string& text, bool& ok) {
  ok = false;
  std::vector<details_row> rows;
  // Rows begin with a line break, so the file never ends with one.
  if (!text.empty() && text.back() == '\n') return rows;
  const std::vector<std::string> lines = split(text, '\n');
  if (lines.empty() || lines[0] != details_header) return rows;
  static const std::regex integer("-?[0-9]+");
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::vector<std::string> cells = split(lines[i], ',');
    if (cells.size() != 8) return rows;
    for (int c : {3, 4, 5, 7})
      if (!std::regex_match(cells[c], integer)) return rows;
    details_row row;
    row.query = cells[0];
    row.times_well_formed = is_seconds(cells[1]) && is_seconds(cells[2]) && is_seconds(cells[6]);
    row.candidates = std::stoul(cells[3]);
    row.matching_graphs = std::stol(cells[4]);
    row.matches = std::stol(cells[5]);
    row.comparisons = std::stoul(cells[7]);
    rows.push_back(row);
  }
  ok = true;
  return rows;
}

// The lines of a console text that start with prefix, in order.
inline std::vector<std::string> lines_starting(const std::string& text, const std::string& prefix) {
  std::vector<std::string> found;
  for (const std::string& line : split(text, '\n'))
    if (line.compare(0, prefix.size(), prefix) == 0) found.push_back(line);
  return found;
}

}  // namespace tessera_test

#endif
