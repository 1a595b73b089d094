#ifndef VERIFICATION_MATCHES_FILE_H
#define VERIFICATION_MATCHES_FILE_H

// What the verification routines, the query pipeline and the find command
// share about the matches file and the counted matches.

namespace matches_file {

// The matches file, relative to the working directory.
inline constexpr const char* name = "output";

// Matches counted per graph when they are not written.
inline constexpr unsigned int max_counted = 100;

// Writes the decimal digits of value at out; returns the end.
inline char* put_uint(char* out, unsigned int value) {
  char digits[10];
  int k = 0;
  do {
    digits[k++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value);
  while (k) *out++ = digits[--k];
  return out;
}

}  // namespace matches_file

#endif
