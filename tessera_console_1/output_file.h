#ifndef TESSERA_CONSOLE_OUTPUT_FILE_H
#define TESSERA_CONSOLE_OUTPUT_FILE_H

// A file the find command writes, with every write, flush and close checked:
// a report that cannot be written completely is a failed run, never a short
// file passed off as a result. After the first failure every call fails and
// error() names the file and the system's reason.

#include <cstddef>
#include <memory>
#include <string>

class output_file {
 public:
  output_file() = default;
  // Closes without checking: only a run that already failed leaves a file
  // open.
  ~output_file();
  output_file(const output_file&) = delete;
  output_file& operator=(const output_file&) = delete;

  // Creates a new file whose name is prefix followed by six characters
  // chosen so that no file had it, in the same directory: no other run, and
  // no earlier file, can be written through it, and a link or a FIFO planted
  // at a report's name is never opened. Every file the tool writes starts
  // this way and is renamed over its final name when complete.
  bool create_unique(const std::string& prefix);

  // Buffered: the bytes reach the file at the latest at flush().
  bool write(const char* data, std::size_t size);
  bool write(const std::string& text) { return write(text.data(), text.size()); }
  bool flush();
  // Empties the file and starts it again from its beginning.
  bool truncate();
  bool close();
  // Closes the file and renames it over target, replacing whatever entry
  // has that name (a link is replaced, never followed); the file is removed
  // when either step fails.
  bool put_in_place(const std::string& target);
  // Gives the file the permission bits of another (a report being replaced
  // keeps its own).
  bool copy_mode(unsigned mode);
  // Closes and removes the file (a temporary one, or one that must not
  // stay behind half written).
  void discard();

  bool is_open() const { return m_fd >= 0; }
  bool ok() const { return m_error.empty(); }
  const std::string& name() const { return m_name; }
  // "Errore di scrittura del file '<name>': <reason>".
  const std::string& error() const { return m_error; }

 private:
  bool fail(int error);
  bool write_all(const char* data, std::size_t size);

  std::string m_name;
  int m_fd = -1;
  std::unique_ptr<char[]> m_buffer;
  std::size_t m_size = 0;
  // Bytes in the file, buffered ones not included.
  unsigned long long m_written = 0;
  std::string m_error;
};

#endif
