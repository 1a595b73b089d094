#ifndef TESSERA_LIBRARY_ALL_PATH_VISITOR_H
#define TESSERA_LIBRARY_ALL_PATH_VISITOR_H

namespace TesseraLibrary {

// Largest number of vertices on an enumerated path.
const int max_depth = 4;

}  // namespace TesseraLibrary

#endif
