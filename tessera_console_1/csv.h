#ifndef TESSERA_CONSOLE_CSV_H
#define TESSERA_CONSOLE_CSV_H

#include <string>

// A CSV field as spreadsheet and data-frame readers take it back: quoted,
// with inner quotes doubled, when it holds a comma, a quote or a line break.
inline std::string csv_field(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

#endif
