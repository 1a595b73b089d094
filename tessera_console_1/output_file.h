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

  // Creates the file or empties it.
  bool open(const std::string& name);
  // Creates a new file whose name is prefix followed by six characters
  // chosen so that no file had it, in the same directory: no other run, and
  // no earlier file, can be written through it.
  bool create_unique(const std::string& prefix);
  // Opens the file for appending, creating it when absent; created tells
  // whether this call made it. Every write lands at the file's end, so the
  // pieces of several runs appending at once never interleave.
  bool open_append(const std::string& name, bool& created);

  // Buffered: the bytes reach the file at the latest at flush().
  bool write(const char* data, std::size_t size);
  bool write(const std::string& text) { return write(text.data(), text.size()); }
  // Writes text at once and whole, or not at all: when the system takes
  // only part of it, the file is cut back to where the piece began, so the
  // file holds whole pieces only; but only while the file ends with that
  // part, since in a file others append to what follows is theirs.
  // Buffered bytes go first.
  bool write_whole(const std::string& text);
  bool flush();
  // Empties the file and starts it again from its beginning.
  bool truncate();
  bool close();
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
