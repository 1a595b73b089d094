#ifndef TESSERA_LIBRARY_BIT_ARRAY_H
#define TESSERA_LIBRARY_BIT_ARRAY_H

// Packed bit vector with an explicit size: bit i lives in byte i / 8 under
// the mask 1 << (i % 8). The storage bytes are also the on-disk form of a
// per-feature vertex array of the database file, so the layout is a contract.

#include <cassert>
#include <cstdlib>
#include <cstring>
#include <iosfwd>

namespace TesseraLibrary {

typedef unsigned char UCHAR;

class bit_array {
 public:
  bit_array() : bytes(nullptr), Bits(0), ByteCount(0) {}
  explicit bit_array(int size) : bytes(nullptr), Bits(0), ByteCount(0) {
    assert(size!=0);
    bits(size);
  }
  virtual ~bit_array() { std::free(bytes); }

  // Owning storage, never shared; subclasses that need copies define them.
  bit_array(const bit_array&) = delete;
  bit_array& operator=(const bit_array&) = delete;

  void set(int bit) {
    assert(bit >= 0 && bit < Bits);
    bytes[bit >> 3] |= static_cast<UCHAR>(1u << (bit & 7));
  }
  void clear(int bit) {
    assert(bit >= 0 && bit < Bits);
    bytes[bit >> 3] &= static_cast<UCHAR>(~(1u << (bit & 7)));
  }
  // The byte ANDed with the bit's mask: 0 or the mask itself.
  int read(int bit) const {
    assert(bit >= 0 && bit < Bits);
    return bytes[bit >> 3] & (1u << (bit & 7));
  }

  int bits() const { return Bits; }
  // Bits below min(old, new) keep their values; every bit added is clear,
  // also those in a byte that already existed. Padding bits of a newly
  // added last byte are left as the allocator delivered them.
  void bits(int size) {
    const int old_bits = Bits;
    Bits = size;
    ByteCount = size / 8 + (size % 8 != 0 ? 1 : 0);
    if (ByteCount <= 0) {
      // Nothing to hold: realloc(p, 0) may legitimately return null.
      std::free(bytes);
      bytes = nullptr;
      ByteCount = 0;
      return;
    }
    void* v = std::realloc(bytes, static_cast<size_t>(ByteCount));
    assert(v);
    bytes = static_cast<UCHAR*>(v);
    int i = old_bits < 0 ? 0 : old_bits;
    for (; i < size && (i & 7) != 0; ++i) clear(i);
    if (i < size) std::memset(bytes + (i >> 3), 0, static_cast<size_t>(ByteCount - (i >> 3)));
  }

  bit_array& operator&=(const bit_array& other) {
    assert(bits() == other.bits());
    for (int i = 0; i < ByteCount; ++i) bytes[i] &= other.bytes[i];
    return *this;
  }

  // Raw storage bytes, ByteCount of them, no length or header. load needs
  // the final size already set and leaves unread bytes as they were.
  void save(std::ostream& out) const;
  void load(std::istream& in);

  // Storage access for code that moves whole arrays (the bit index).
  const UCHAR* data() const { return bytes; }
  UCHAR* data() { return bytes; }
  int byte_count() const { return ByteCount; }

 protected:
  UCHAR* bytes;
  int Bits;
  int ByteCount;
};

}  // namespace TesseraLibrary

#endif
