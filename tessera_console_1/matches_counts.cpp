/*
 * Scans a matches file line by line, counting either sections that hold a match or the match lines
 * themselves. Both functions take a line containing "Graph:" as a section header.
 */
#include "tessera_console_1/matches_counts.h"

#include <fstream>
#include <iostream>

namespace TesseraLibrary {

int verified_candidates_calc(const std::string& path) {
  std::ifstream in(path.c_str());
  if (!in.is_open()) {
    std::cout << "Impossibile aprire il file database: '" << path << "'" << std::endl;
    return 0;
  }
  int count = 0;
  // True from a header until its first line with '(', so a section with three match lines adds one
  // and a header followed directly by another adds nothing.
  bool pending = false;
  std::string line;
  while (std::getline(in, line)) {
    if (line.find("Graph:") != std::string::npos) {
      pending = true;
    } else if (pending && line.find('(') != std::string::npos) {
      ++count;
      pending = false;
    }
  }
  return count;
}

uint64_t matches_calc(const std::string& path) {
  std::ifstream in(path.c_str());
  if (!in.is_open()) {
    std::cout << "Impossibile aprire il file database: '" << path << "'" << std::endl;
    return 0;
  }
  uint64_t count = 0;
  std::string line;
  while (std::getline(in, line))
    if (line.find("Graph:") == std::string::npos) ++count;
  return count;
}

}  // namespace TesseraLibrary
