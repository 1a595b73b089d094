#ifndef TESSERA_LIBRARY_BINARY_IO_H
#define TESSERA_LIBRARY_BINARY_IO_H

// Fixed-width fields of the database file: 4-byte integers least significant
// byte first, whatever the host order, and raw byte runs. Every read reports
// whether it got all its bytes; a short read or write also sets the stream's
// state, so callers that only look at the stream see it too.

#include <cstddef>
#include <cstdint>
#include <istream>
#include <ostream>
#include <vector>

namespace TesseraLibrary {
namespace detail {

inline bool write_bytes(std::ostream& out, const void* data, std::size_t n) {
  if (!out || out.rdbuf() == nullptr) return false;
  if (n == 0) return true;
  const std::streamsize written =
      out.rdbuf()->sputn(static_cast<const char*>(data), static_cast<std::streamsize>(n));
  if (written != static_cast<std::streamsize>(n)) {
    out.setstate(std::ios::badbit);
    return false;
  }
  return true;
}

inline bool write_u32(std::ostream& out, uint32_t value) {
  const unsigned char b[4] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
                              static_cast<unsigned char>(value >> 16),
                              static_cast<unsigned char>(value >> 24)};
  return write_bytes(out, b, 4);
}

inline bool write_i32(std::ostream& out, int32_t value) {
  return write_u32(out, static_cast<uint32_t>(value));
}

inline bool read_bytes(std::istream& in, void* data, std::size_t n) {
  if (!in || in.rdbuf() == nullptr) return false;
  if (n == 0) return true;
  const std::streamsize got =
      in.rdbuf()->sgetn(static_cast<char*>(data), static_cast<std::streamsize>(n));
  if (got != static_cast<std::streamsize>(n)) {
    in.setstate(std::ios::failbit | std::ios::eofbit);
    return false;
  }
  return true;
}

inline bool read_u32(std::istream& in, uint32_t& value) {
  unsigned char b[4];
  if (!read_bytes(in, b, 4)) return false;
  value = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
          static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
  return true;
}

inline bool read_i32(std::istream& in, int32_t& value) {
  uint32_t raw = 0;
  if (!read_u32(in, raw)) return false;
  value = static_cast<int32_t>(raw);
  return true;
}

// Fields collected in memory and written with one call: a record of many
// small fields costs one stream operation instead of one per field.
class field_buffer {
 public:
  void u32(uint32_t value) {
    const unsigned char b[4] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
                                static_cast<unsigned char>(value >> 16),
                                static_cast<unsigned char>(value >> 24)};
    m_bytes.insert(m_bytes.end(), b, b + 4);
  }
  void i32(int32_t value) { u32(static_cast<uint32_t>(value)); }
  void bytes(const void* data, std::size_t n) {
    const unsigned char* p = static_cast<const unsigned char*>(data);
    m_bytes.insert(m_bytes.end(), p, p + n);
  }
  void reserve(std::size_t n) { m_bytes.reserve(n); }
  bool write_to(std::ostream& out) const { return write_bytes(out, m_bytes.data(), m_bytes.size()); }

 private:
  std::vector<unsigned char> m_bytes;
};

// Appends n bytes of the stream to dst. The length comes from the file, so
// dst grows only by bytes that have actually arrived: a damaged length can
// neither reserve memory nor run past the end of the input. The bytes are
// read straight into dst, a chunk at a time.
inline bool read_appending(std::istream& in, std::vector<unsigned char>& dst, std::size_t n) {
  const std::size_t chunk = std::size_t(1) << 16;
  while (n > 0) {
    const std::size_t step = n < chunk ? n : chunk;
    const std::size_t at = dst.size();
    dst.resize(at + step);
    if (!read_bytes(in, dst.data() + at, step)) {
      dst.resize(at);
      return false;
    }
    n -= step;
  }
  return true;
}

// The 4-byte field at p, least significant byte first.
inline uint32_t decode_u32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace detail
}  // namespace TesseraLibrary

#endif
