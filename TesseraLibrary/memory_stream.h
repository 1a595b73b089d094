#ifndef TESSERA_LIBRARY_MEMORY_STREAM_H
#define TESSERA_LIBRARY_MEMORY_STREAM_H

// An input stream over bytes already in memory, so that a file read once can
// be parsed by every reader that takes a stream, each from its start. The
// bytes are not copied and must outlive the stream.

#include <cstddef>
#include <istream>
#include <streambuf>
#include <string>

namespace TesseraLibrary {

namespace detail {

class memory_buffer : public std::streambuf {
 public:
  memory_buffer(const char* data, std::size_t size) {
    // The get area is only read: the stream never writes through it.
    char* begin = const_cast<char*>(data);
    setg(begin, begin, begin + size);
  }
};

// Made before the istream base that reads it.
struct memory_buffer_holder {
  memory_buffer m_buffer;
  memory_buffer_holder(const char* data, std::size_t size) : m_buffer(data, size) {}
};

}  // namespace detail

class memory_istream : private detail::memory_buffer_holder, public std::istream {
 public:
  explicit memory_istream(const std::string& bytes)
      : detail::memory_buffer_holder(bytes.data(), bytes.size()), std::istream(&m_buffer) {}
};

}  // namespace TesseraLibrary

#endif
