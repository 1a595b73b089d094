/*
 * Finds a file's length by opening it positioned at the end and returning that position, without
 * reading its contents.
 */
#include "TesseraLibrary/file_size.h"

#include <fstream>
#include <stdexcept>

namespace TesseraLibrary {

std::streampos get_file_size(const std::string& path) {
  std::ifstream file(path.c_str(), std::ios::binary | std::ios::ate);
  if (!file.is_open())
    throw std::runtime_error("ERROR: Could not obtain file size for [" + path + "]\n");
  return file.tellg();
}

}  // namespace TesseraLibrary
