#ifndef TESSERA_LIBRARY_FILE_SIZE_H
#define TESSERA_LIBRARY_FILE_SIZE_H

// The size of a file.

#include <ios>
#include <string>

namespace TesseraLibrary {

// Size in bytes of a file; throws std::runtime_error when it cannot be opened.
std::streampos get_file_size(const std::string& path);

}  // namespace TesseraLibrary

#endif
