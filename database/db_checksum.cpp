#include "database/db_checksum.h"

#include <boost/crc.hpp>

#include <cstdio>
#include <cstring>

namespace {

// The running state is kept as the CRC instruction keeps it: reflected,
// before the final inversion. Boost keeps its remainder unreflected, so the
// state is mirrored on the way in and out.
typedef boost::crc_optimal<32, 0x1EDC6F41, 0, 0, true, true> crc32c_table;

uint32_t mirrored(uint32_t v) {
  uint32_t r = 0;
  for (int i = 0; i < 32; ++i, v >>= 1) r = r << 1 | (v & 1u);
  return r;
}

uint32_t update_table(uint32_t state, const unsigned char* p, std::size_t n) {
  crc32c_table crc(mirrored(state));
  crc.process_bytes(p, n);
  return mirrored(crc.get_interim_remainder());
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define TESSERA_CRC32C_HW 1

// The reflected CRC-32C polynomial.
const uint32_t kPoly = 0x82F63B78u;

// a * b modulo the polynomial, both reflected (bit 31 is x^0).
uint32_t multiply_mod(uint32_t a, uint32_t b) {
  uint32_t product = 0;
  for (uint32_t m = 1u << 31; m != 0; m >>= 1) {
    if (a & m) product ^= b;
    b = b & 1 ? (b >> 1) ^ kPoly : b >> 1;
  }
  return product;
}

// x^(8 * bytes) modulo the polynomial: what a state becomes over that many
// zero bytes is the state times this.
uint32_t shift_of(std::size_t bytes) {
  uint32_t result = 1u << 31;  // x^0
  uint32_t square = 1u << 23;  // x^8, one byte
  for (; bytes != 0; bytes >>= 1) {
    if (bytes & 1) result = multiply_mod(result, square);
    square = multiply_mod(square, square);
  }
  return result;
}

__attribute__((target("sse4.2"))) uint64_t update_words(uint64_t s, const unsigned char* p,
                                                         std::size_t words) {
  for (; words > 0; --words, p += 8) {
    uint64_t word;
    std::memcpy(&word, p, 8);
    s = __builtin_ia32_crc32di(s, word);
  }
  return s;
}

__attribute__((target("sse4.2"))) uint32_t update_hw(uint32_t state, const unsigned char* p,
                                                      std::size_t n) {
  // The instruction takes three cycles and issues every cycle: three
  // independent runs over three stretches keep it busy, and their states
  // are joined by the shift over the stretches that follow. A state is
  // linear in its start, so the second and third runs start from 0.
  const std::size_t stretch = 8192;
  static const uint32_t shift = shift_of(stretch);
  uint64_t s = state;
  for (; n >= 3 * stretch; n -= 3 * stretch, p += 3 * stretch) {
    uint64_t a = s, b = 0, c = 0;
    const unsigned char* pa = p;
    const unsigned char* pb = p + stretch;
    const unsigned char* pc = p + 2 * stretch;
    for (std::size_t i = 0; i < stretch; i += 8) {
      uint64_t wa, wb, wc;
      std::memcpy(&wa, pa + i, 8);
      std::memcpy(&wb, pb + i, 8);
      std::memcpy(&wc, pc + i, 8);
      a = __builtin_ia32_crc32di(a, wa);
      b = __builtin_ia32_crc32di(b, wb);
      c = __builtin_ia32_crc32di(c, wc);
    }
    const uint32_t ab = multiply_mod(static_cast<uint32_t>(a), shift) ^ static_cast<uint32_t>(b);
    s = multiply_mod(ab, shift) ^ static_cast<uint32_t>(c);
  }
  s = update_words(s, p, n / 8);
  p += n / 8 * 8;
  n %= 8;
  uint32_t s32 = static_cast<uint32_t>(s);
  for (; n > 0; --n, ++p) s32 = __builtin_ia32_crc32qi(s32, *p);
  return s32;
}

bool has_hw() {
  static const bool hw = __builtin_cpu_supports("sse4.2");
  return hw;
}
#endif

}  // namespace

void crc32c::update(const void* data, std::size_t n) {
  const unsigned char* p = static_cast<const unsigned char*>(data);
#ifdef TESSERA_CRC32C_HW
  if (has_hw()) {
    m_state = update_hw(m_state, p, n);
    return;
  }
#endif
  m_state = update_table(m_state, p, n);
}

std::string sum_file_of(const std::string& db_path) { return db_path + ".sum"; }

std::string format_sum(const db_sum& sum) {
  char text[64];
  std::snprintf(text, sizeof text, "crc32c %08x %llu\n", static_cast<unsigned>(sum.crc),
                static_cast<unsigned long long>(sum.size));
  return text;
}

bool parse_sum(const std::string& text, db_sum& sum) {
  const std::string tag = "crc32c ";
  if (text.compare(0, tag.size(), tag) != 0) return false;
  std::size_t i = tag.size();
  uint32_t crc = 0;
  for (int k = 0; k < 8; ++k, ++i) {
    if (i >= text.size()) return false;
    const char c = text[i];
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    if (digit < 0) return false;
    crc = crc << 4 | static_cast<uint32_t>(digit);
  }
  if (i >= text.size() || text[i] != ' ') return false;
  ++i;
  const std::size_t digits_start = i;
  uint64_t size = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    const uint64_t digit = static_cast<uint64_t>(text[i] - '0');
    if (size > (UINT64_MAX - digit) / 10) return false;
    size = size * 10 + digit;
  }
  // One number without leading zeros, then the line feed and nothing else.
  if (i == digits_start || (text[digits_start] == '0' && i - digits_start > 1)) return false;
  if (i + 1 != text.size() || text[i] != '\n') return false;
  sum.crc = crc;
  sum.size = size;
  return true;
}

db_sum sum_of(const void* data, std::size_t n) {
  crc32c crc;
  crc.update(data, n);
  db_sum sum;
  sum.crc = crc.value();
  sum.size = n;
  return sum;
}

uint32_t crc32c_by_table(const void* data, std::size_t n) {
  return ~update_table(0xFFFFFFFFu, static_cast<const unsigned char*>(data), n);
}
