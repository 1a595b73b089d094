#include "tessera_console_1/build_benchmark.h"

#include <boost/filesystem.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iomanip>
#include <iostream>
#include <sstream>

#include "TesseraLibrary/feature.h"
#include "database/database.h"
#include "database/graph_map.h"
#include "tessera_console_1/timing.h"

namespace {

// The build report, appended to by every build into one results directory,
// possibly by several at once: each piece is one write to a file opened for
// appending, so rows of concurrent builds never interleave, and the header
// is written by the one build that created the file.
class build_report {
 public:
  explicit build_report(const std::string& name) : m_name(name) {}
  ~build_report() {
    if (m_fd >= 0) ::close(m_fd);
  }
  build_report(const build_report&) = delete;
  build_report& operator=(const build_report&) = delete;

  // Opens the report, creating it with its header when absent.
  bool open(bool& created) {
    m_fd = ::open(m_name.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    created = m_fd >= 0;
    if (!created && errno == EEXIST) m_fd = ::open(m_name.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    return m_fd >= 0;
  }

  // False with the system's reason in `why` when the text is not all
  // written. A piece cut short (a full disk, a file size limit) is taken
  // back, so that the report never holds part of a row that a reader
  // would take for a whole one.
  bool append(const std::string& text, std::string& why) {
    struct stat st;
    const off_t before = ::fstat(m_fd, &st) == 0 ? st.st_size : -1;
    const char* p = text.data();
    std::size_t n = text.size();
    while (n > 0) {
      const ssize_t done = ::write(m_fd, p, n);
      if (done < 0 && errno == EINTR) continue;
      if (done < 0) {
        const int error = errno;
        take_back(before, text.size() - n);
        return failed(why, error);
      }
      p += done;
      n -= static_cast<std::size_t>(done);
    }
    return true;
  }

  // Removes the file this run created, when its header could not be
  // written: a later build then creates it again, header first.
  void remove_created() {
    ::close(m_fd);
    m_fd = -1;
    ::unlink(m_name.c_str());
  }

  bool close(std::string& why) {
    const int fd = m_fd;
    m_fd = -1;
    return ::close(fd) == 0 || failed(why, errno);
  }

 private:
  bool failed(std::string& why, int error) {
    why = "Errore di scrittura del file '" + m_name + "': " + std::strerror(error);
    return false;
  }

  // Only when the file ends with exactly the part this run wrote: if
  // another build appended meanwhile, cutting would take its row.
  void take_back(off_t before, std::size_t written) {
    struct stat st;
    if (written == 0 || before < 0 || ::fstat(m_fd, &st) != 0) return;
    if (st.st_size == before + static_cast<off_t>(written)) (void)::ftruncate(m_fd, before);
  }

  std::string m_name;
  int m_fd = -1;
};

}  // namespace

bool build_benchmark(const std::string& dataset_path, const std::string& results_dir,
                     const std::string& db_path, unsigned int threads) {
  const std::string leaf = boost::filesystem::path(dataset_path).filename().string();
  const std::string report_name = results_dir + "resbuild.txt";

  build_report report(report_name);
  bool created = false;
  if (!report.open(created)) {
    std::cout << "Impossibile aprire il file di output: '" << report_name << "'" << std::endl;
    return false;
  }
  std::string why;
  // The header must survive a run that ends inside the reader.
  if (created && !report.append("Dataset,Size (KB),Time (sec)", why)) {
    report.remove_created();
    std::cout << why << std::endl;
    return false;
  }

  std::cout << "Building..." << std::flush;

  TesseraLibrary::feature_map db_map;
  timeval stamp = start_time();
  graph_map g_map;

  if (!db_create(dataset_path, db_map, g_map, threads)) return false;
  db_save_report saved;
  if (!db_save(db_path, db_map, g_map, &saved)) {
    std::cout << "Impossibile salvare il db: '" << db_path << "'" << std::endl;
    if (!saved.why.empty()) std::cout << saved.why << std::endl;
    return false;
  }
  const double seconds = end_time(stamp);

  // The size of the file this build wrote: by now another build may have
  // put its own under the same name.
  const long long kilobytes = static_cast<long long>(saved.bytes / 1024);

  std::ostringstream row;
  row << "\n" << leaf << "," << std::fixed << std::setprecision(0) << kilobytes << "," << seconds;
  if (!report.append(row.str(), why) || !report.close(why)) {
    std::cout << why << std::endl;
    return false;
  }
  std::cout << "Done!" << std::endl;
  return true;
}
