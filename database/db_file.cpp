#include "database/db_file.h"

#include <boost/filesystem.hpp>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <exception>
#include <vector>

namespace {

// The file moves in one sequential pass; a large buffer keeps the number of
// system calls small.
const std::size_t kIoBuffer = 1 << 20;
// A sum file is one short line; anything longer is not one.
const std::size_t kMaxSumText = 64;

std::string directory_of(const std::string& path) {
  const std::string parent = boost::filesystem::path(path).parent_path().string();
  return parent.empty() ? "." : parent;
}

// flock on the directory of the database. Where the file system has no
// locks (or the directory cannot be opened) the lock is simply not held:
// each file is still replaced atomically, and a pair that does not match
// is refused on load, never read as good.
class directory_lock {
 public:
  directory_lock(const std::string& dir, int operation) {
    m_fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_fd < 0) return;
    int rc;
    do rc = ::flock(m_fd, operation);
    while (rc != 0 && errno == EINTR);
    if (rc != 0) {
      ::close(m_fd);
      m_fd = -1;
    }
  }
  ~directory_lock() {
    if (m_fd >= 0) ::close(m_fd);
  }
  directory_lock(const directory_lock&) = delete;
  directory_lock& operator=(const directory_lock&) = delete;

 private:
  int m_fd = -1;
};

// Makes the renames into the directory durable. Best effort: some file
// systems refuse fsync on a directory, and by now both files are complete
// under their names whatever happens to the directory entry.
void sync_directory(const std::string& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

bool write_all(int fd, const char* data, std::size_t n, int& error) {
  while (n > 0) {
    const ssize_t done = ::write(fd, data, n);
    if (done < 0) {
      if (errno == EINTR) continue;
      error = errno;
      return false;
    }
    data += done;
    n -= static_cast<std::size_t>(done);
  }
  return true;
}

// Reads up to n bytes; fewer only at the end of the file.
ssize_t read_full(int fd, char* data, std::size_t n) {
  std::size_t got = 0;
  while (got < n) {
    const ssize_t r = ::read(fd, data + got, n - got);
    if (r < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (r == 0) break;
    got += static_cast<std::size_t>(r);
  }
  return static_cast<ssize_t>(got);
}

// ------------------------------------------------ temporaries and signals

// A build stopped by a signal would otherwise leave its temporary behind
// under a name no later build reuses. While a writer owns temporaries, the
// termination signals left at their default remove them first and then end
// the process as they would have.
const int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGXFSZ};
const int kSignalCount = sizeof kCleanupSignals / sizeof kCleanupSignals[0];
const std::size_t kMaxPath = 4096;
char g_pending[3][kMaxPath];
volatile sig_atomic_t g_pending_active = 0;
struct sigaction g_previous[kSignalCount];
bool g_installed[kSignalCount] = {};

// Set across the two renames: a signal then is held back until both are
// done, so the database and its sum are always one build's pair, the old one
// or the new one. The renaming thread blocks the signals; one taken on
// another thread is recorded and raised again after the renames.
volatile sig_atomic_t g_deferring = 0;
volatile sig_atomic_t g_deferred = 0;

extern "C" void remove_pending_and_reraise(int sig) {
  if (g_deferring) {
    g_deferred = sig;
    return;
  }
  if (g_pending_active)
    for (auto& path : g_pending)
      if (path[0]) ::unlink(path);
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

void set_pending(int slot, const std::string& path) {
  g_pending_active = 0;
  if (path.size() < kMaxPath) {
    std::memcpy(g_pending[slot], path.c_str(), path.size() + 1);
  } else {
    g_pending[slot][0] = '\0';
  }
  g_pending_active = g_pending[0][0] || g_pending[1][0] || g_pending[2][0];
}

void install_cleanup() {
  for (int i = 0; i < kSignalCount; ++i) {
    if (g_installed[i]) continue;
    struct sigaction current;
    if (::sigaction(kCleanupSignals[i], nullptr, &current) != 0) continue;
    if ((current.sa_flags & SA_SIGINFO) || current.sa_handler != SIG_DFL) continue;
    struct sigaction ours;
    std::memset(&ours, 0, sizeof ours);
    ours.sa_handler = remove_pending_and_reraise;
    sigemptyset(&ours.sa_mask);
    for (int s : kCleanupSignals) sigaddset(&ours.sa_mask, s);
    if (::sigaction(kCleanupSignals[i], &ours, &g_previous[i]) == 0) g_installed[i] = true;
  }
}

void uninstall_cleanup() {
  g_pending_active = 0;
  g_pending[0][0] = g_pending[1][0] = g_pending[2][0] = '\0';
  for (int i = 0; i < kSignalCount; ++i)
    if (g_installed[i]) {
      ::sigaction(kCleanupSignals[i], &g_previous[i], nullptr);
      g_installed[i] = false;
    }
}

// While it lives, the cleanup signals wait; when it ends, the first one that
// came is raised again, with the handler in place to remove what is pending.
class deferred_signals {
 public:
  deferred_signals() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : kCleanupSignals) sigaddset(&set, s);
    ::pthread_sigmask(SIG_BLOCK, &set, &m_previous);
    g_deferred = 0;
    g_deferring = 1;
  }
  ~deferred_signals() {
    g_deferring = 0;
    ::pthread_sigmask(SIG_SETMASK, &m_previous, nullptr);
    if (g_deferred) ::raise(g_deferred);
  }
  deferred_signals(const deferred_signals&) = delete;
  deferred_signals& operator=(const deferred_signals&) = delete;

 private:
  sigset_t m_previous;
};

// Creates `base` + ".tmp." + a suffix no other process uses, exclusively,
// with the permissions a plain create would give (0666 less the umask).
// Open for reading too, so that a writer may fill it through a mapping.
int create_unique(const std::string& base, std::string& path, int& error) {
  static unsigned counter = 0;
  const auto now = static_cast<unsigned long long>(
      std::chrono::steady_clock::now().time_since_epoch().count());
  for (int attempt = 0; attempt < 100; ++attempt) {
    const unsigned long long mix =
        (now ^ (static_cast<unsigned long long>(++counter) * 0x9E3779B97F4A7C15ull)) & 0xFFFFFFull;
    char suffix[48];
    std::snprintf(suffix, sizeof suffix, ".tmp.%ld.%06llx", static_cast<long>(::getpid()), mix);
    path = base + suffix;
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) return fd;
    if (errno != EEXIST) {
      error = errno;
      return -1;
    }
  }
  error = EEXIST;
  return -1;
}

}  // namespace

// ------------------------------------------------------------------ writer

class db_file_writer::output_buffer : public std::streambuf {
 public:
  explicit output_buffer(int fd) : m_fd(fd), m_storage(kIoBuffer) {
    setp(m_storage.data(), m_storage.data() + m_storage.size());
  }

  // Writes what is buffered and closes the file: false with error() set
  // when a write or the close failed.
  bool finish() {
    if (m_fd < 0) return m_error == 0;
    drain();
    const int fd = m_fd;
    m_fd = -1;
    if (::close(fd) != 0 && m_error == 0) m_error = errno;
    return m_error == 0;
  }
  void abandon() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
  }
  int fd() const { return m_fd; }
  int error() const { return m_error; }
  uint32_t crc() const { return m_crc.value(); }
  uint64_t written() const { return m_written; }

 protected:
  int_type overflow(int_type c) override {
    if (!drain()) return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(c);
      pbump(1);
    }
    return traits_type::not_eof(c);
  }
  int sync() override { return drain() ? 0 : -1; }

 private:
  bool drain() {
    const std::size_t n = static_cast<std::size_t>(pptr() - pbase());
    setp(m_storage.data(), m_storage.data() + m_storage.size());
    if (m_error != 0 || m_fd < 0) return false;
    if (n == 0) return true;
    m_crc.update(m_storage.data(), n);
    if (!write_all(m_fd, m_storage.data(), n, m_error)) return false;
    m_written += n;
    return true;
  }

  int m_fd;
  std::vector<char> m_storage;
  crc32c m_crc;
  uint64_t m_written = 0;
  int m_error = 0;
};

db_file_writer::db_file_writer(const std::string& db_path) : m_db_path(db_path) {}

db_file_writer::~db_file_writer() { discard(); }

bool db_file_writer::fail(const std::string& what, const std::string& file, int error) {
  m_why = what + " '" + file + "': " + std::strerror(error);
  discard();
  return false;
}

void db_file_writer::discard() {
  m_stream.reset();
  if (m_buffer) m_buffer->abandon();
  m_buffer.reset();
  if (!m_temp_path.empty()) ::unlink(m_temp_path.c_str());
  if (!m_sum_temp_path.empty()) ::unlink(m_sum_temp_path.c_str());
  if (!m_companion_temp_path.empty()) ::unlink(m_companion_temp_path.c_str());
  m_temp_path.clear();
  m_sum_temp_path.clear();
  m_companion_temp_path.clear();
  uninstall_cleanup();
}

void db_file_writer::add_companion(const std::string& path, companion_writer write) {
  m_companion_path = path;
  m_companion = std::move(write);
}

bool db_file_writer::write_companion(const db_sum& sum) {
  int error = 0;
  int fd = -1;
  {
    deferred_signals made_and_recorded;
    fd = create_unique(m_companion_path, m_companion_temp_path, error);
    if (fd >= 0) set_pending(2, m_companion_temp_path);
  }
  if (fd < 0) {
    m_companion_temp_path.clear();
    m_companion_why = "'" + m_companion_path + "': " + std::strerror(error);
    return false;
  }
  std::string why;
  bool ok = false;
  // The companion is extra: running out of memory or threads while it is
  // made leaves it out, and the pair is published all the same.
  try {
    ok = m_companion(fd, sum, why);
  } catch (const std::exception& e) {
    why = "'" + m_companion_path + "': " + e.what();
  }
  if (ok && ::fsync(fd) != 0) {
    why = "'" + m_companion_path + "': " + std::strerror(errno);
    ok = false;
  }
  if (::close(fd) != 0 && ok) {
    why = "'" + m_companion_path + "': " + std::strerror(errno);
    ok = false;
  }
  if (!ok) {
    ::unlink(m_companion_temp_path.c_str());
    m_companion_temp_path.clear();
    set_pending(2, "");
    m_companion_why = why.empty() ? "'" + m_companion_path + "'" : why;
  }
  return ok;
}

void db_file_writer::remove_unpublished() {
  if (g_pending_active)
    for (auto& path : g_pending)
      if (path[0]) ::unlink(path);
}

bool db_file_writer::open() {
  discard();
  install_cleanup();
  int error = 0;
  int fd;
  {
    // Made and recorded in one step: no signal comes between.
    deferred_signals made_and_recorded;
    fd = create_unique(m_db_path, m_temp_path, error);
    if (fd >= 0) set_pending(0, m_temp_path);
  }
  if (fd < 0) {
    m_temp_path.clear();
    return fail("Impossibile creare il file temporaneo per", m_db_path, error);
  }
  m_buffer.reset(new output_buffer(fd));
  m_stream.reset(new std::ostream(m_buffer.get()));
  return true;
}

std::ostream& db_file_writer::stream() { return *m_stream; }

void db_file_writer::abandon() {
  if (m_buffer && m_buffer->error() != 0)
    m_why = std::string("Errore di scrittura del file '") + m_db_path + "': " +
            std::strerror(m_buffer->error());
  discard();
}

bool db_file_writer::publish() {
  if (!m_buffer) return fail("Errore di scrittura del file", m_db_path, EBADF);
  // The size recorded is the size of the file this writer made, taken
  // before the rename: afterwards the name may already be another's.
  m_stream->flush();
  if (m_buffer->error() != 0) return fail("Errore di scrittura del file", m_db_path, m_buffer->error());
  // The bytes reach the disk before the name does: after a crash or a power
  // cut the good name holds either the old database or the whole new one,
  // never a short file that the rename made visible first.
  if (::fsync(m_buffer->fd()) != 0) return fail("Errore di scrittura del file", m_db_path, errno);
  struct stat st;
  if (::fstat(m_buffer->fd(), &st) != 0) return fail("Errore di scrittura del file", m_db_path, errno);
  if (!m_buffer->finish()) return fail("Errore di scrittura del file", m_db_path, m_buffer->error());
  if (static_cast<uint64_t>(st.st_size) != m_buffer->written())
    return fail("Errore di scrittura del file", m_db_path, EIO);
  m_bytes = static_cast<uint64_t>(st.st_size);

  db_sum sum;
  sum.crc = m_buffer->crc();
  sum.size = m_bytes;
  const std::string sum_path = sum_file_of(m_db_path);
  int error = 0;
  int sum_fd;
  {
    deferred_signals made_and_recorded;
    sum_fd = create_unique(sum_path, m_sum_temp_path, error);
    if (sum_fd >= 0) set_pending(1, m_sum_temp_path);
  }
  if (sum_fd < 0) {
    m_sum_temp_path.clear();
    return fail("Impossibile creare il file temporaneo per", sum_path, error);
  }
  const std::string text = format_sum(sum);
  bool written = write_all(sum_fd, text.data(), text.size(), error);
  if (written && ::fsync(sum_fd) != 0) {
    error = errno;
    written = false;
  }
  if (::close(sum_fd) != 0 && written) error = errno;
  if (!written || error != 0) return fail("Errore di scrittura del file", sum_path, error);
  if (m_companion) write_companion(sum);

  {
    deferred_signals hold_back;
    directory_lock lock(directory_of(m_db_path), LOCK_EX);
    if (::rename(m_temp_path.c_str(), m_db_path.c_str()) != 0)
      return fail("Impossibile sostituire il file", m_db_path, errno);
    m_temp_path.clear();
    set_pending(0, "");
    if (::rename(m_sum_temp_path.c_str(), sum_path.c_str()) != 0)
      return fail("Impossibile sostituire il file", sum_path, errno);
    m_sum_temp_path.clear();
    set_pending(1, "");
    // Last, so that a pair that could not be put in place leaves no image of
    // itself either.
    if (!m_companion_temp_path.empty()) {
      if (::rename(m_companion_temp_path.c_str(), m_companion_path.c_str()) != 0) {
        m_companion_why = "'" + m_companion_path + "': " + std::strerror(errno);
        ::unlink(m_companion_temp_path.c_str());
      }
      m_companion_temp_path.clear();
      set_pending(2, "");
    }
  }
  sync_directory(directory_of(m_db_path));
  discard();
  return true;
}

// ------------------------------------------------------------------ reader

class db_file_reader::input_buffer : public std::streambuf {
 public:
  input_buffer() : m_storage(kIoBuffer) {}
  ~input_buffer() override { close(); }

  void attach(int fd) {
    close();
    m_fd = fd;
    setg(m_storage.data(), m_storage.data(), m_storage.data());
  }
  void close() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
  }

  // Whether the whole file, from its first byte, has the sum; the stream
  // is left at the first byte.
  bool has_sum(const db_sum& sum) {
    crc32c crc;
    uint64_t total = 0;
    if (!crc_of_file(m_fd, 0, crc, total)) return false;
    setg(m_storage.data(), m_storage.data(), m_storage.data());
    return total == sum.size && crc.value() == sum.crc && ::lseek(m_fd, 0, SEEK_SET) == 0;
  }

 protected:
  int_type underflow() override {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    if (m_fd < 0) return traits_type::eof();
    const ssize_t got = read_full(m_fd, m_storage.data(), m_storage.size());
    if (got <= 0) return traits_type::eof();
    setg(m_storage.data(), m_storage.data(), m_storage.data() + got);
    return traits_type::to_int_type(*gptr());
  }

 private:
  int m_fd = -1;
  std::vector<char> m_storage;
};

db_file_reader::db_file_reader()
    : m_buffer(new input_buffer), m_stream(new std::istream(m_buffer.get())) {}

db_file_reader::~db_file_reader() = default;

std::istream& db_file_reader::stream() { return *m_stream; }

bool crc_of_file(int fd, uint64_t offset, crc32c& crc, uint64_t& size, uint64_t length) {
  size = 0;
  struct stat st;
  if (::fstat(fd, &st) != 0) return false;
  uint64_t end = static_cast<uint64_t>(st.st_size);
  if (offset < end && length < end - offset) end = offset + length;
  // Windows of a few dozen megabytes: few system calls, and never more of
  // the file in the process at once.
  const uint64_t window = 64ull << 20;
  const uint64_t page = static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
  for (uint64_t at = offset; at < end;) {
    // Maps start at a page; the bytes before `at` in the first are skipped.
    const uint64_t start = at / page * page;
    const uint64_t n = std::min(window, end - start);
    void* map = ::mmap(nullptr, static_cast<std::size_t>(n), PROT_READ, MAP_SHARED | MAP_POPULATE,
                       fd, static_cast<off_t>(start));
    if (map == MAP_FAILED) {
      // Read instead, where the file cannot be mapped.
      std::vector<char> buffer(kIoBuffer);
      while (at < end) {
        const std::size_t want =
            static_cast<std::size_t>(std::min<uint64_t>(buffer.size(), end - at));
        const ssize_t got = ::pread(fd, buffer.data(), want, static_cast<off_t>(at));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) return true;
        crc.update(buffer.data(), static_cast<std::size_t>(got));
        at += static_cast<uint64_t>(got);
        size += static_cast<uint64_t>(got);
      }
      return true;
    }
    const uint64_t skip = at - start;
    crc.update(static_cast<const char*>(map) + skip, static_cast<std::size_t>(n - skip));
    ::munmap(map, static_cast<std::size_t>(n));
    size += n - skip;
    at = start + n;
  }
  return true;
}

db_read_lock::db_read_lock(const std::string& db_path) {
  m_fd = ::open(directory_of(db_path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (m_fd < 0) return;
  int rc;
  do rc = ::flock(m_fd, LOCK_SH);
  while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    ::close(m_fd);
    m_fd = -1;
  }
}

db_read_lock::~db_read_lock() {
  if (m_fd >= 0) ::close(m_fd);
}

int open_regular_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    errno = EINVAL;
    return -1;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

namespace {
int open_regular(const std::string& path) { return open_regular_file(path); }
}  // namespace

db_file_reader::status db_file_reader::open(const std::string& db_path) {
  return open_pair(db_path, nullptr, nullptr, nullptr);
}

db_file_reader::status db_file_reader::open(const std::string& db_path,
                                            const std::string& companion_path, int& companion_fd,
                                            int& companion_errno) {
  return open_pair(db_path, &companion_path, &companion_fd, &companion_errno);
}

db_file_reader::status db_file_reader::open_pair(const std::string& db_path,
                                                 const std::string* companion_path,
                                                 int* companion_fd, int* companion_errno) {
  m_buffer->close();
  m_stream->clear();
  int fd = -1;
  bool have_sum = false;
  db_sum sum;
  {
    directory_lock lock(directory_of(db_path), LOCK_SH);
    if (companion_path) {
      *companion_fd = open_regular(*companion_path);
      *companion_errno = *companion_fd < 0 ? errno : 0;
    }
    fd = open_regular(db_path);
    if (fd < 0) return cannot_open;
    m_buffer->attach(fd);
    const int sum_fd = open_regular(sum_file_of(db_path));
    if (sum_fd < 0) {
      if (errno != ENOENT) return damaged;
    } else {
      char text[kMaxSumText + 1];
      const ssize_t got = read_full(sum_fd, text, sizeof text);
      ::close(sum_fd);
      if (got < 0 || static_cast<std::size_t>(got) > kMaxSumText ||
          !parse_sum(std::string(text, static_cast<std::size_t>(got)), sum))
        return damaged;
      have_sum = true;
    }
  }
  if (!have_sum) return unchecked;
  m_sum = sum;
  return m_buffer->has_sum(sum) ? opened : damaged;
}
