/*
 * Buffers writes to a uniquely named temporary file and moves it to its final name once complete.
 * A file starts with create_unique, takes writes through the buffer, and ends in put_in_place or
 * discard. The first error is kept in m_error, and write, flush and truncate refuse to go on once
 * it is set.
 */
#include "tessera_console_1/output_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace {

// Large enough that a stream of map lines costs few system calls.
const std::size_t buffer_size = 1 << 20;

// The mask can only be read by setting it, so it is changed and restored at once. The static runs
// that pair a single time per process.
mode_t process_umask() {
  static const mode_t mask = [] {
    const mode_t m = ::umask(0);
    ::umask(m);
    return m;
  }();
  return mask;
}

}  // namespace

output_file::~output_file() {
  if (m_fd >= 0) ::close(m_fd);
}

bool output_file::create_unique(const std::string& prefix) {
  std::vector<char> name(prefix.begin(), prefix.end());
  for (char c : std::string("XXXXXX")) name.push_back(c);
  name.push_back('\0');
  m_error.clear();
  m_size = m_written = 0;
  // mkostemp replaces the six X's in the buffer itself, hence the writable, null-terminated copy
  // of the name.
  m_fd = ::mkostemp(name.data(), O_CLOEXEC);
  m_name = m_fd >= 0 ? name.data() : prefix + "XXXXXX";
  // The file may become a report under its final name: it gets the
  // permissions a plainly created one would have, not mkstemp's private ones.
  if (m_fd >= 0) ::fchmod(m_fd, 0666 & ~process_umask());
  return m_fd >= 0;
}

bool output_file::fail(int error) {
  if (m_error.empty())
    m_error = "Errore di scrittura del file '" + m_name + "': " + std::strerror(error);
  return false;
}

bool output_file::write_all(const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t done = ::write(m_fd, data, size);
    if (done < 0 && errno == EINTR) continue;
    if (done < 0) return fail(errno);
    // A write that takes nothing will not take more when asked again.
    if (done == 0) return fail(ENOSPC);
    data += done;
    size -= static_cast<std::size_t>(done);
    m_written += static_cast<unsigned long long>(done);
  }
  return true;
}

bool output_file::write(const char* data, std::size_t size) {
  if (!ok() || m_fd < 0) return false;
  // Flushing first keeps the bytes in order: with 1000000 buffered, 100000 more would pass
  // 1048576, so the old bytes go out before the new ones are copied or written directly.
  if (m_size + size > buffer_size && !flush()) return false;
  if (size >= buffer_size) return write_all(data, size);
  if (!m_buffer) m_buffer.reset(new char[buffer_size]);
  std::memcpy(m_buffer.get() + m_size, data, size);
  m_size += size;
  return true;
}

bool output_file::flush() {
  if (!ok() || m_fd < 0) return false;
  const std::size_t size = m_size;
  // Cleared before the write, so bytes of a failed flush are not sent again.
  m_size = 0;
  return write_all(m_buffer.get(), size);
}

bool output_file::truncate() {
  if (!ok() || m_fd < 0) return false;
  m_size = 0;
  if (::ftruncate(m_fd, 0) != 0 || ::lseek(m_fd, 0, SEEK_SET) != 0) return fail(errno);
  m_written = 0;
  return true;
}

bool output_file::close() {
  if (m_fd < 0) return ok();
  const bool flushed = flush();
  const int fd = m_fd;
  // Forgotten before the close, so the destructor or discard cannot close the same descriptor
  // number twice.
  m_fd = -1;
  if (::close(fd) != 0 && flushed) return fail(errno);
  return flushed;
}

bool output_file::put_in_place(const std::string& target) {
  if (!close()) {
    discard();
    return false;
  }
  if (::rename(m_name.c_str(), target.c_str()) == 0) return true;
  // Saved at once, because building the message or the unlink may change errno.
  const int error = errno;
  m_error = "Impossibile rinominare '" + m_name + "' in '" + target + "': " + std::strerror(error);
  ::unlink(m_name.c_str());
  return false;
}

bool output_file::copy_mode(unsigned mode) {
  if (m_fd < 0) return false;
  // The mask drops the file type bits of a stat mode: 0100644 becomes 0644.
  if (::fchmod(m_fd, static_cast<mode_t>(mode & 07777)) != 0) return fail(errno);
  return true;
}

void output_file::discard() {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
  m_size = 0;
  if (!m_name.empty()) ::unlink(m_name.c_str());
}
