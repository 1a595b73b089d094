/*
 * Turns the header line of each dataset record into a name, either by walking the file line by
 * line or by slicing bytes already split into records. Both routes clear the output first and
 * append in record order, so a name's position is its graph id. A false return can leave the names
 * gathered before the failure.
 */
#include "database/graph_names.h"

#include <fstream>

#include "TesseraLibrary/graph_search_utility.h"
#include "TesseraLibrary/record_scan.h"

namespace {

bool is_blank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::string trimmed(const std::string& text) {
  std::size_t begin = 0, end = text.size();
  while (begin < end && is_blank(text[begin])) ++begin;
  while (end > begin && is_blank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

}  // namespace

std::string graph_name(const std::string& header_line) {
  std::string name = trimmed(header_line);
  // Only one '#' goes: "## x" gives "# x", and a lone "#" gives an empty name.
  if (!name.empty() && name[0] == '#') name = trimmed(name.substr(1));
  return name;
}

bool read_graph_names(const std::string& dataset_path, std::vector<std::string>& names) {
  names.clear();
  std::ifstream in(dataset_path.c_str(), std::ios::in | std::ios::binary);
  if (!in.is_open()) return false;
  std::string line;
  // The records' shape as the dataset reader walks it: blank lines before a
  // header, then the counted vertex and edge lines.
  for (;;) {
    bool header = false;
    while (std::getline(in, line)) {
      if (!TesseraLibrary::token_of(line, 0).empty()) {
        header = true;
        break;
      }
    }
    // Running out of lines here is the normal end, so an empty file gives true and no names.
    if (!header) return !in.bad();
    if (line.find('#') == std::string::npos) return false;
    names.push_back(graph_name(line));
    // Counts of 3 and 2 consume 1 + 3 + 1 + 2 = 7 lines, which leaves the stream just before the
    // next header.
    for (int section = 0; section < 2; ++section) {
      int count = 0;
      if (!std::getline(in, line) ||
          !TesseraLibrary::parse_leading_int(TesseraLibrary::token_of(line, 0), count) || count < 0)
        return false;
      for (int i = 0; i < count; ++i)
        if (!std::getline(in, line)) return false;
    }
  }
}

bool graph_names_of(const char* bytes, const std::vector<std::size_t>& record_starts,
                    std::vector<std::string>& names) {
  names.clear();
  // The last start only ends the last record; without this check the size minus one below would
  // wrap around.
  if (record_starts.empty()) return false;
  names.reserve(record_starts.size() - 1);
  for (std::size_t r = 0; r + 1 < record_starts.size(); ++r) {
    const char* at = bytes + record_starts[r];
    const char* end = bytes + record_starts[r + 1];
    const char *line_begin = nullptr, *line_end = nullptr, *token_begin = nullptr,
               *token_end = nullptr;
    bool header = false;
    while (!header && TesseraLibrary::next_line(at, end, line_begin, line_end, at))
      header = TesseraLibrary::token_in(line_begin, line_end, 0, token_begin, token_end);
    if (!header || *token_begin != '#') return false;
    names.push_back(graph_name(std::string(line_begin, line_end)));
  }
  return true;
}
