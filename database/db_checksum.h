#ifndef DATABASE_DB_CHECKSUM_H
#define DATABASE_DB_CHECKSUM_H

// The checksum that pairs a database file with its sum file: CRC-32C
// (Castagnoli) of every byte of the database file, and the file's size.
// The sum file is one text line, "crc32c <8 lower-case hex digits> <size in
// bytes>" and a line feed, so a user can read and compare it.

#include <cstddef>
#include <cstdint>
#include <string>

// CRC-32C fed in pieces of any size; the value of the bytes fed so far.
// Uses the processor's CRC instruction where there is one, a table
// otherwise; both give the same value.
class crc32c {
 public:
  void update(const void* data, std::size_t n);
  uint32_t value() const { return ~m_state; }

 private:
  uint32_t m_state = 0xFFFFFFFFu;
};

struct db_sum {
  uint32_t crc = 0;
  uint64_t size = 0;

  bool operator==(const db_sum& other) const { return crc == other.crc && size == other.size; }
  bool operator!=(const db_sum& other) const { return !(*this == other); }
};

// The sum file beside a database file.
std::string sum_file_of(const std::string& db_path);

// The sum file's text for a sum, and back. parse_sum accepts exactly what
// format_sum writes.
std::string format_sum(const db_sum& sum);
bool parse_sum(const std::string& text, db_sum& sum);

// The sum of a byte run held in memory.
db_sum sum_of(const void* data, std::size_t n);

// The CRC of a byte run by the table alone, whatever the processor has, so
// that the two ways can be compared where both exist.
uint32_t crc32c_by_table(const void* data, std::size_t n);

#endif
