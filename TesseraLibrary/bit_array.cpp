/*
 * Streams the raw storage bytes of a bit_array; an array of no bytes leaves the stream untouched.
 */
#include "TesseraLibrary/bit_array.h"

#include <istream>
#include <ostream>

namespace TesseraLibrary {

void bit_array::save(std::ostream& out) const {
  if (ByteCount > 0) out.write(reinterpret_cast<const char*>(bytes), ByteCount);
}

void bit_array::load(std::istream& in) {
  if (ByteCount > 0) in.read(reinterpret_cast<char*>(bytes), ByteCount);
}

}  // namespace TesseraLibrary
