/*
 * Adds a piece of text to the end of a report by building a complete new copy beside it and then
 * putting that copy under the report's name. append_to_report locks the directory, copies the old
 * content or starts with the header, writes the piece and swaps the copy in. The report itself is
 * only ever opened for reading here. report_usable makes the cheaper checks alone and writes
 * nothing.
 */
#include "tessera_console_1/appended_report.h"

#include <boost/filesystem.hpp>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tessera_console_1/output_file.h"
#include "tessera_console_1/signal_cleanup.h"

namespace {

std::string directory_of(const std::string& path) {
  const std::string parent = boost::filesystem::path(path).parent_path().string();
  // A bare "report.csv" has an empty parent, which open and access could not use, so it becomes
  // "."; "out/report.csv" gives "out".
  return parent.empty() ? "." : parent;
}

// flock on the report's directory; where locks are not supported the
// pieces are still whole, only concurrent runs may then lose one.
class directory_lock {
 public:
  explicit directory_lock(const std::string& dir) {
    m_fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_fd < 0) return;
    int rc;
    do rc = ::flock(m_fd, LOCK_EX);
    while (rc != 0 && errno == EINTR);
  }
  ~directory_lock() {
    // Closing the descriptor also drops the flock, so no separate unlock is needed.
    if (m_fd >= 0) ::close(m_fd);
  }
  directory_lock(const directory_lock&) = delete;
  directory_lock& operator=(const directory_lock&) = delete;

 private:
  int m_fd = -1;
};

// The report opened for copying: -1 with errno ENOENT when there is none,
// -1 with errno EINVAL when its name holds no regular file (a link, a FIFO,
// a directory), which is never opened in a way that could block.
int open_existing(const std::string& name) {
  // O_NOFOLLOW makes a link fail with ELOOP, and O_NONBLOCK keeps a FIFO without a writer from
  // hanging the open; fstat then rejects it.
  const int fd = ::open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ELOOP || errno == EISDIR || errno == ENXIO) errno = EINVAL;
    return -1;
  }
  struct stat info;
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    errno = EINVAL;
    return -1;
  }
  return fd;
}

std::string not_regular(const std::string& name) {
  return "Impossibile aprire il file di output: '" + name + "'\n'" + name +
         "' is not a regular file";
}

std::string open_failed(const std::string& name) {
  return "Impossibile aprire il file di output: '" + name + "'";
}

// The copy's failure, told of the report the user knows.
std::string copy_failed(const output_file& copy, const std::string& name) {
  std::string why = copy.error();
  const std::size_t at = why.find(copy.name());
  if (at != std::string::npos) why.replace(at, copy.name().size(), name);
  return why;
}

}  // namespace

bool report_usable(const std::string& name, std::string& why) {
  const int fd = open_existing(name);
  if (fd < 0 && errno == EINVAL) {
    why = not_regular(name);
    return false;
  }
  if (fd >= 0) ::close(fd);
  // Creating the copy and renaming it need write and search permission on the directory, not write
  // permission on the report.
  if (::access(directory_of(name).c_str(), W_OK | X_OK) != 0) {
    why = open_failed(name);
    return false;
  }
  return true;
}

bool append_to_report(const std::string& name, const std::string& header,
                      const std::string& piece, bool& created, std::string& why) {
  // Taken before the report is opened and held until return: two runs copying the same old content
  // would otherwise each drop the other's piece.
  directory_lock lock(directory_of(name));
  created = false;
  const int from = open_existing(name);
  if (from < 0 && errno != ENOENT) {
    why = errno == EINVAL ? not_regular(name) : "Impossibile aprire il file di output: '" + name +
                                                    "'\n" + std::strerror(errno);
    return false;
  }
  cleanup_on_signal guard;
  output_file copy;
  {
    // Lives until the copy's name is registered by hold, so creation and registration stay in one
    // scope.
    cleanup_on_signal::making made_and_held;
    if (made_and_held.ending() || !copy.create_unique(name + ".")) {
      why = open_failed(name);
      if (from >= 0) ::close(from);
      return false;
    }
    cleanup_on_signal::hold(cleanup_on_signal::report, copy.name());
  }
  bool ok = true;
  if (from >= 0) {
    struct stat info;
    if (::fstat(from, &info) == 0) ok = copy.copy_mode(info.st_mode);
    char buffer[1 << 16];
    for (;;) {
      const ssize_t got = ::read(from, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        why = "Impossibile leggere il file '" + name + "': " + std::strerror(errno);
        ::close(from);
        copy.discard();
        cleanup_on_signal::hold(cleanup_on_signal::report, "");
        return false;
      }
      // A failed copy_mode or write also leaves here, with ok false, and is reported after the
      // loop.
      if (got == 0 || !ok) break;
      ok = copy.write(buffer, static_cast<std::size_t>(got));
    }
    ::close(from);
  } else {
    // An existing but empty report does not come this way, so it gets no header.
    created = true;
    ok = copy.write(header);
  }
  // Short-circuiting keeps an incomplete copy from ever replacing the report.
  if (!ok || !copy.write(piece) || !copy.put_in_place(name)) {
    why = copy_failed(copy, name);
    copy.discard();
    cleanup_on_signal::hold(cleanup_on_signal::report, "");
    return false;
  }
  cleanup_on_signal::hold(cleanup_on_signal::report, "");
  return true;
}
