#ifndef TESSERA_CONSOLE_MATCHES_COUNTS_H
#define TESSERA_CONSOLE_MATCHES_COUNTS_H

// Counts read back from a matches file's text. The find command counts what
// the verification reports instead, so these serve readers of a matches
// file kept by other means.

#include <cstdint>
#include <string>

namespace TesseraLibrary {
// Graph sections of a matches file that hold at least one match line; 0,
// with a message, when the file cannot be opened.
int verified_candidates_calc(const std::string& path);
// Match lines of a matches file (lines without "Graph:"); likewise.
uint64_t matches_calc(const std::string& path);
}  // namespace TesseraLibrary

#endif
