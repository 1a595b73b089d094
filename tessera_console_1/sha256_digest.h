#ifndef TESSERA_CONSOLE_SHA256_DIGEST_H
#define TESSERA_CONSOLE_SHA256_DIGEST_H

// SHA-256 digests of a run's inputs, in lower-case hex, so that a report
// says which dataset and which queries produced its figures.

#include <string>

// The digest of the file's bytes; false, with the reason in why, when the
// file cannot be read.
bool sha256_of_file(const std::string& path, std::string& hex, std::string& why);

// One digest of a directory of queries: for every regular file (links
// followed), in the byte order of the names, the line
// "<name>\t<sha256 of its bytes>\n" is hashed. A renamed, edited, added or
// removed query changes it; the directory's path and the files' times do
// not. bench/harness/environment.py computes the same value.
bool sha256_of_query_set(const std::string& dir, std::string& hex, std::string& why);

#endif
