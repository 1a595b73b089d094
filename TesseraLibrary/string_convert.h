#ifndef TESSERA_LIBRARY_STRING_CONVERT_H
#define TESSERA_LIBRARY_STRING_CONVERT_H

// Text to value and value to text through string streams.

#include <sstream>
#include <string>

namespace TesseraLibrary {

template <typename T>
T stringto(const std::string& text) {
  std::istringstream in(text);
  T value{};
  in >> value;
  return value;
}

template <typename T>
void tostring(const T& value, std::string& out) {
  std::ostringstream os;
  os << value;
  out = os.str();
}

template <typename T>
std::string tostring(const T& value) {
  std::string out;
  tostring(value, out);
  return out;
}

}  // namespace TesseraLibrary

#endif
