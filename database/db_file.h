#ifndef DATABASE_DB_FILE_H
#define DATABASE_DB_FILE_H

// The database file on disk, beside its sum file (db_checksum.h).
//
// Writing: the bytes go to a file of a name unique to the process, created
// exclusively in the database's directory; when the last byte is written
// the sum goes to a second such file, and both are renamed over their
// targets while the process holds an exclusive lock on that directory.
// Readers take the same lock shared while they open the pair, so a reader
// never opens the database of one build with the sum of another, and
// concurrent builds leave the pair of whichever renamed last.
//
// Reading: the pair is opened as one, the sum is checked against the
// whole file, and the stream then reads the file that was checked, even if
// a build renames another over it meanwhile.

#include <cstdint>
#include <functional>
#include <istream>
#include <memory>
#include <ostream>
#include <string>

#include "database/db_checksum.h"

class db_file_writer {
 public:
  explicit db_file_writer(const std::string& db_path);
  ~db_file_writer();  // removes what was not published
  db_file_writer(const db_file_writer&) = delete;
  db_file_writer& operator=(const db_file_writer&) = delete;

  // Writes, into an open descriptor, a file derived from the database and
  // its sum; false with the reason in `why`.
  typedef std::function<bool(int fd, const db_sum& sum, std::string& why)> companion_writer;
  // A third file that publish() writes once the database's sum is known,
  // under a temporary name of its own, and renames with the pair under the
  // same lock. One that cannot be written is left out, and the pair
  // published without it; companion_why() then tells.
  void add_companion(const std::string& path, companion_writer write);

  // Creates the temporary file. False when it cannot; why() tells.
  bool open();
  // Where the database bytes go; valid after a successful open().
  std::ostream& stream();
  // Ends the file (every write, the flush and the close checked), writes
  // the sum and moves both into place. False on any failure, with nothing
  // of this writer left on disk but what was already renamed; why() tells.
  bool publish();
  // Gives the file up unpublished; why() names a write that failed, if one
  // did.
  void abandon();

  // Removes the temporaries of every writer not yet published, for a
  // process that must end at once (no destructor will run).
  static void remove_unpublished();

  // The size of the file this writer wrote, as the file system has it.
  uint64_t bytes() const { return m_bytes; }
  // The reason of the last failure: the file and the system's message.
  const std::string& why() const { return m_why; }
  // Why the companion was left out; empty when it was published.
  const std::string& companion_why() const { return m_companion_why; }

 private:
  bool write_companion(const db_sum& sum);

  class output_buffer;
  bool fail(const std::string& what, const std::string& file, int error);
  void discard();

  std::string m_db_path;
  std::string m_temp_path;
  std::string m_sum_temp_path;
  std::string m_companion_path;
  std::string m_companion_temp_path;
  companion_writer m_companion;
  std::string m_companion_why;
  std::unique_ptr<output_buffer> m_buffer;
  std::unique_ptr<std::ostream> m_stream;
  uint64_t m_bytes = 0;
  std::string m_why;
};

// The database's directory locked shared, as a reader holds it while it
// opens the files of a build, for as long as the object lives: no build
// renames its files in meanwhile. Not held where the file system has no
// locks.
class db_read_lock {
 public:
  explicit db_read_lock(const std::string& db_path);
  ~db_read_lock();
  db_read_lock(const db_read_lock&) = delete;
  db_read_lock& operator=(const db_read_lock&) = delete;

 private:
  int m_fd = -1;
};

// Opens a regular file for reading without ever blocking on a FIFO or a
// device; -1 with errno set otherwise (EINVAL for a file of another kind).
int open_regular_file(const std::string& path);

// Feeds the bytes of a file from `offset` to its end, or `length` of them
// when it ends later, into crc, through short-lived maps of the file, so
// that nothing is copied and the pages leave the process again as they are
// summed; size receives their number. False when the file cannot be read.
bool crc_of_file(int fd, uint64_t offset, crc32c& crc, uint64_t& size,
                 uint64_t length = UINT64_MAX);

class db_file_reader {
 public:
  enum status {
    opened,       // the sum matches: read stream()
    unchecked,    // no sum file: read stream(), but nothing vouches for it
    cannot_open,  // no database file, or not a regular file
    damaged       // the sum does not match, or cannot be read
  };

  db_file_reader();
  ~db_file_reader();
  db_file_reader(const db_file_reader&) = delete;
  db_file_reader& operator=(const db_file_reader&) = delete;

  status open(const std::string& db_path);
  // The same, and under the same lock the file at companion_path too (the
  // image of this build, when there is one): companion_fd receives its
  // descriptor, to be closed by the caller, or -1 with companion_errno set.
  status open(const std::string& db_path, const std::string& companion_path, int& companion_fd,
              int& companion_errno);
  // The database bytes from the first; valid after opened or unchecked.
  std::istream& stream();
  // The sum the database was checked against; valid after opened.
  const db_sum& sum() const { return m_sum; }

 private:
  class input_buffer;
  status open_pair(const std::string& db_path, const std::string* companion_path,
                   int* companion_fd, int* companion_errno);

  std::unique_ptr<input_buffer> m_buffer;
  std::unique_ptr<std::istream> m_stream;
  db_sum m_sum;
};

#endif
